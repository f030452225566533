#include "ModuleLink.h"

#include "LibraryText.h"
#include "ReplyArea.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

namespace {

constexpr int kAnswerTries = 5;

} // namespace

ModuleLink::~ModuleLink()
{
    close();
}

int ModuleLink::open(const QString& openText)
{
    const QByteArray text = toLibraryText(openText);
    const int result = veyraSdk().Tamo_Open(text.constData());
    m_open = result == VEYRA_OK;
    return result;
}

int ModuleLink::awaitModule()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    return readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); },
        kAnswerTries);
}

void ModuleLink::close()
{
    if (m_open)
        (void)veyraSdk().Tamo_Close();
    m_open = false;
}

// The serial-link handlers of the main window: open, close, change the module's rate.
#include "uMain.h"

#include "LibraryText.h"
#include "ModuleSession.h"
#include "PortOpenFailure.h"
#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "UiHandOver.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"
#include "uLangDefine.h"
#include "ui_uMain.h"

namespace {
constexpr int kSettingsHeightByLink = 1500;
// Otherwise every later action fails with only its code in the log.
const char16_t* const kUpgradeModeHint = u"模块处于升级模式，其它操作都会失败：请重新下载程序或重启模块";

bool isUpgradeMode(int result)
{
    return VeyraLibrary::declaredResult(result) == VEYRA_ERR_UPGRADE_MODE;
}
} // namespace

void TfrmMain::connectSerialHandlers()
{
    connect(ui->btnComOpen, &QPushButton::clicked, this, &TfrmMain::btnComOpenClick);
    // A module left unprotected is named before the link to it goes (config/uMainProtection.cpp).
    connect(ui->btnComClose, &QPushButton::clicked, this, [this] {
        if (mayCloseWithModuleAsItIs())
            btnComCloseClick();
    });
    connect(ui->btnChangeBate, &QPushButton::clicked, this, &TfrmMain::btnChangeBateClick);
}

// A port found on the machine (extras/uMainExtras.cpp) carries its device path
// as item data and opens by it; COM1 to COM9 open by their text.
QString TfrmMain::comOpenText() const
{
    const QString path = ui->cbbComName->currentData(Qt::UserRole).toString();
    const QString port = path.isEmpty() ? ui->cbbComName->currentText() : path;
    return port + QLatin1Char(':') + ui->cbbComRate->currentText();
}

// The link's state, what is learned of the module and the changes sent to it are the session's;
// the window shows them as the session tells (on the UI thread, through UiHandOver).
void TfrmMain::connectModuleSession()
{
    ModuleSession& session = ModuleSession::instance();
    session.attach(
        [](std::function<void(ModuleSession&)> step) {
            UiHandOver::post([step = std::move(step)](TfrmMain&) { step(ModuleSession::instance()); });
        },
        [this](ModuleSession::Event event) {
            if (event == ModuleSession::Event::LinkChanged)
                showLinkState();
            else if (event == ModuleSession::Event::ProtectionChanged)
                showProtection();
        });
    session.watchChanges(
        [this](const ModuleChange& change, int result) { return recordChangeSent(change, result); });
}

void TfrmMain::btnComOpenClick()
{
    // Opening, then the active upload: its result only tells whether the module is stuck in
    // upgrade mode.
    const ModuleSession::Opened opened =
        ModuleSession::instance().open(comOpenText(), ModuleSession::ActiveUpload::Yes);
    if (opened.result != VEYRA_OK) {
        m_log.line(QStringLiteral("Open Com Fail!"));
        const PortOpenFailure why = portOpenFailure(opened.result);
        const QString reason = why.ident.isEmpty() ? why.defaultText : commText(why.ident, why.defaultText);
        setStatusPanel(reason.isEmpty() ? QString() : comOpenText() + QLatin1Char(' ') + reason);
        return;
    }
    const bool upgradeMode = isUpgradeMode(opened.activeUpload);
    ui->btnComOpen->setEnabled(false);
    m_log.line(QStringLiteral("Open Com OK!"));
    setStatusPanel(comOpenText() + QStringLiteral(" OK!"));
    ui->gbChangeBate->setVisible(true);

    const ModuleReadout& statusRead = moduleReadout<CMD_READ_STATUS>();
    SizedReplyArea reply(std::size_t(statusRead.replySize()));
    const int read = veyraSdk().Tamo_ModuleSend(statusRead.code, 0, nullptr, 0, reply.data());
    if (upgradeMode || isUpgradeMode(read))
        m_log.line(commText(uLangDefine::UpgradeModeHint, QString::fromUtf16(kUpgradeModeHint)));
    if (read != VEYRA_OK)
        return;
    // Of the status record only the seal is shown here, with the status read's label.
    const std::vector<Readout::Field> status = Readout::decodeReply(statusRead, reply.bytes(), {});
    const Readout::Field* seal = Readout::fieldNamed(status, ReadoutField::Seal);
    m_log.line(seal->label + seal->text);
    if (seal->number == 1)
        revealFactoryControls(kSettingsHeightByLink, false);
}

void TfrmMain::btnComCloseClick()
{
    ModuleSession::instance().close(); // Tamo_Close, whatever the state
    ui->btnComOpen->setEnabled(true);
    setStatusPanel(QString());
    ui->gbChangeBate->setVisible(false);
}

void TfrmMain::btnChangeBateClick()
{
    const int rate = ui->cbbChangeBate->currentIndex() + 1; // 1 stands for the first rate
    const int result = veyraSdk().Tamo_ModuleSend(CMD_SET_BAUD_RATE, rate, nullptr, 0, nullptr);
    m_log.outcomeWithoutCode(ui->gbChangeBate->title(), result);
    if (result != VEYRA_OK)
        return; // the link stays as it was
    btnComCloseClick();
    ui->cbbComRate->setCurrentIndex(ui->cbbChangeBate->currentIndex());
}

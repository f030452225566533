// Read-outs of the page "其它" and the serial-number writes of the settings
// page: one module command each, its reply decoded into the log.
#include "uMain.h"

#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "SerialNumberBlock.h"
#include "VeyraLibrary.h"
#include "WindowReads.h"
#include "uDefineCmd.h"
#include "ui_uMain.h"

#include <algorithm>
#include <iterator>

namespace {

// The items as the selector holds them now: a language file may have re-labelled them.
QStringList itemTexts(const QComboBox* selector)
{
    QStringList items;
    for (int i = 0; i < selector->count(); ++i)
        items << selector->itemText(i);
    return items;
}

// Finds the selector whose items name the values of a list. ItemList::None, and a list without a
// case here, ends in null, which logModuleRead turns into an empty item list.
const QComboBox* selectorOf(const Ui::TfrmMain* ui, ItemList list)
{
    switch (list) {
    case ItemList::Country:
        return ui->cbbCountry;
    case ItemList::WindLevel:
        return ui->cbbWindLevel;
    case ItemList::WorkMode:
        return ui->cbbWorkMode;
    case ItemList::FullType:
        return ui->cbbFullType;
    case ItemList::Solution:
        return ui->cbbSetSolution;
    case ItemList::None:
        break;
    }
    return nullptr;
}

// Both serial-number writes: the edit's text as a 14-byte block. A text that
// does not fit is refused without a word, and the edit keeps it.
void writeSerialNumber(ResultLog& log, const QLineEdit* edit, std::uint32_t code,
                       const QAbstractButton* button)
{
    const std::optional<SerialNumberBlock> block = serialNumberBlock(edit->text());
    if (!block)
        return;
    // The number travels in the data block, so the value argument stays 0. Both write codes have
    // no reply in the command table, hence the null reply area.
    const int result = veyraSdk().Tamo_ModuleSend(code, 0, block->data(), int(block->size()), nullptr);
    log.outcome(button->text(), result);
}

} // namespace

// The one path of every read on this page: send the row's code, let Readout decode the reply, log
// the lines it makes. The designed handlers and the lambdas of connectTableReads differ only in
// the row and button they pass.
void logModuleRead(ResultLog& log, const ModuleReadout& read, const QAbstractButton* button,
                   const Ui::TfrmMain* ui)
{
    // The library gets only a pointer to this area and no size with it, so the row's reply size
    // must cover all that the command writes.
    SizedReplyArea area(std::size_t(read.replySize()));
    // After a failed call the area is not decoded; the log gets the failure under the button's
    // caption and nothing else.
    if (veyraSdk().Tamo_ModuleSend(read.code, 0, nullptr, 0, area.data()) != VEYRA_OK) {
        log.readFailed(button->text());
        return;
    }
    // Decoding gets the item texts through this function and so needs no widget itself. The
    // selector is looked up at the call, so the texts are those shown at that moment.
    const auto items = [ui](ItemList list) {
        const QComboBox* selector = selectorOf(ui, list);
        return selector ? itemTexts(selector) : QStringList();
    };
    for (const QString& line :
         Readout::logLines(read, button->text(), Readout::decodeReply(read, area.bytes(), items)))
        log.line(line);
}

void TfrmMain::connectReadoutHandlers()
{
    // Each read connected here must also stand in kDesignedReads. Otherwise connectTableReads
    // would connect the same button a second time, and one click would send the command twice.
    connect(ui->btnGetProtectF, &QPushButton::clicked, this, &TfrmMain::btnGetProtectFClick);
    connect(ui->btnSigningMsg, &QPushButton::clicked, this, &TfrmMain::btnSigningMsgClick);
    connect(ui->btnKivVER, &QPushButton::clicked, this, &TfrmMain::btnKivVERClick);
    connect(ui->btnReadCountry, &QPushButton::clicked, this, &TfrmMain::btnReadCountryClick);
    connect(ui->btnWindLevel, &QPushButton::clicked, this, &TfrmMain::btnWindLevelClick);
    connect(ui->btnSoftON, &QPushButton::clicked, this, &TfrmMain::btnSoftONClick);
    connect(ui->btnSing, &QPushButton::clicked, this, &TfrmMain::btnSingClick);
    connect(ui->btnReadFactoryMode, &QPushButton::clicked, this, &TfrmMain::btnReadFactoryModeClick);
    connect(ui->btnReadFallRehab, &QPushButton::clicked, this, &TfrmMain::btnReadFallRehabClick);
    connect(ui->btnReadSendMode, &QPushButton::clicked, this, &TfrmMain::btnReadSendModeClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TfrmMain::Button3Click);
    connect(ui->btnSetAdSN, &QPushButton::clicked, this, &TfrmMain::btnSetAdSNClick);
    connect(ui->btnSetSN, &QPushButton::clicked, this, &TfrmMain::btnSetSNClick);
}

// The reads that the window's designed handlers run (btnGetProtectFClick ... Button3Click, and
// btnReadGravityClick on the gravity page).
constexpr std::uint32_t kDesignedReads[] = {
    CMD_READ_STATUS,      CMD_READ_VERSION,     CMD_READ_CERT_VERSION, CMD_READ_COUNTRY,
    CMD_READ_WIND_LEVEL,  CMD_READ_SOFT_SWITCH, CMD_READ_SEAL,         CMD_READ_WORK_MODE,
    CMD_READ_FALL_REPAIR, CMD_READ_SEND_MODE,   CMD_READ_AD_SN,        CMD_READ_MODULE_SN,
    CMD_READ_CAL_POINTS,  CMD_READ_GRAVITY,
};

// Any other read of the table is run by its button through its row: a new read is its rows
// and its button, not another handler.
void TfrmMain::connectTableReads()
{
    for (const ModuleReadout& read : kModuleReadouts) {
        if (std::find(std::begin(kDesignedReads), std::end(kDesignedReads), read.code) !=
            std::end(kDesignedReads))
            continue;
        // The row's button text must equal the widget's object name exactly, as findChild compares
        // names. A renamed button shows up only at run time, as the warning below, and the
        // remaining rows are still connected.
        auto* button = findChild<QAbstractButton*>(QString::fromLatin1(read.button));
        if (!button) {
            qWarning("the window has no button %s for a read", read.button.data());
            continue;
        }
        // The captured reference is bound to the table's row, not to the loop's own variable, so
        // it stays good after the loop as long as the table lives. The button pointer is copied.
        // With the window as context, the connection ends when either object is destroyed.
        connect(button, &QAbstractButton::clicked, this,
                [this, &read, button] { logModuleRead(m_log, read, button, ui.get()); });
    }
}

void TfrmMain::btnGetProtectFClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_STATUS>(), ui->btnGetProtectF, ui.get());
}

// Despite the button's name this reads the version, a text reply.
void TfrmMain::btnSigningMsgClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_VERSION>(), ui->btnSigningMsg, ui.get());
}

void TfrmMain::btnKivVERClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_CERT_VERSION>(), ui->btnKivVER, ui.get());
}

void TfrmMain::btnReadCountryClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_COUNTRY>(), ui->btnReadCountry, ui.get());
}

// The reply is listed as a plain integer, not as an item, so the level is logged as a number even
// though cbbWindLevel has texts for it.
void TfrmMain::btnWindLevelClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_WIND_LEVEL>(), ui->btnWindLevel, ui.get());
}

void TfrmMain::btnSoftONClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_SOFT_SWITCH>(), ui->btnSoftON, ui.get());
}

void TfrmMain::btnSingClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_SEAL>(), ui->btnSing, ui.get());
}

// Reads the work mode, whose reply is a position in a selector's items and is shown as that item's
// text.
void TfrmMain::btnReadFactoryModeClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_WORK_MODE>(), ui->btnReadFactoryMode, ui.get());
}

void TfrmMain::btnReadFallRehabClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_FALL_REPAIR>(), ui->btnReadFallRehab, ui.get());
}

void TfrmMain::btnReadSendModeClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_SEND_MODE>(), ui->btnReadSendMode, ui.get());
}

// Reads back the number that btnSetAdSNClick writes; Button2Click does the same for btnSetSNClick.
void TfrmMain::Button1Click()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_AD_SN>(), ui->Button1, ui.get());
}

void TfrmMain::Button2Click()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_MODULE_SN>(), ui->Button2, ui.get());
}

void TfrmMain::Button3Click()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_CAL_POINTS>(), ui->Button3, ui.get());
}

void TfrmMain::btnSetAdSNClick()
{
    writeSerialNumber(m_log, ui->etADSN, CMD_SET_AD_SN, ui->btnSetAdSN);
}

void TfrmMain::btnSetSNClick()
{
    writeSerialNumber(m_log, ui->etMK2SN, CMD_SET_MODULE_SN, ui->btnSetSN);
}

// Read-outs of the page "其它" and the serial-number writes of the settings
// page: one module command each, its reply decoded into the log.
#include "uMain.h"

#include "ModuleStatus.h"
#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "SerialNumberBlock.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"
#include "ui_uMain.h"

#include <cstdint>

namespace {

using IntegerReply = ReplyArea<CMD_REPLY_SIZE_INTEGER>;
using VersionReply = ReplyArea<CMD_REPLY_SIZE_VERSION>;
using SerialNumberReply = ReplyArea<CMD_REPLY_SIZE_SN>;

template <std::size_t Size> int sendRead(std::uint32_t code, ReplyArea<Size>& area)
{
    return veyraSdk().Tamo_ModuleSend(code, 0, nullptr, 0, area.data());
}

// The items as the selector holds them now: a language file may have re-labelled them.
QStringList itemTexts(const QComboBox* selector)
{
    QStringList items;
    for (int i = 0; i < selector->count(); ++i)
        items << selector->itemText(i);
    return items;
}

QString itemText(const QComboBox* selector, std::int32_t position)
{
    return Readout::itemAt(itemTexts(selector), position);
}

// Both serial-number writes: the edit's text as a 14-byte block. A text that
// does not fit is refused without a word, and the edit keeps it.
void writeSerialNumber(ResultLog& log, const QLineEdit* edit, std::uint32_t code,
                       const QAbstractButton* button)
{
    const std::optional<SerialNumberBlock> block = serialNumberBlock(edit->text());
    if (!block)
        return;
    const int result = veyraSdk().Tamo_ModuleSend(code, 0, block->data(), int(block->size()), nullptr);
    log.outcome(button->text(), result);
}

} // namespace

void TfrmMain::connectReadoutHandlers()
{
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

void TfrmMain::btnGetProtectFClick()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> area;
    if (sendRead(CMD_READ_STATUS, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnGetProtectF->text());
        return;
    }
    const QStringList lines = Readout::statusLines(ui->btnGetProtectF->text(), area.as<TModuleStatus>(),
                                                   itemTexts(ui->cbbFullType), itemTexts(ui->cbbSetSolution));
    for (const QString& line : lines)
        m_log.line(line);
}

void TfrmMain::btnSigningMsgClick()
{
    VersionReply area;
    if (sendRead(CMD_READ_VERSION, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnSigningMsg->text());
        return;
    }
    m_log.line(
        Readout::line(ui->btnSigningMsg->text(), Readout::kSeparator, Readout::replyText(area.reply())));
}

void TfrmMain::btnKivVERClick()
{
    VersionReply area;
    if (sendRead(CMD_READ_CERT_VERSION, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnKivVER->text());
        return;
    }
    m_log.line(Readout::line(ui->btnKivVER->text(), Readout::kSeparator, Readout::replyText(area.reply())));
}

void TfrmMain::btnReadCountryClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_COUNTRY, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnReadCountry->text());
        return;
    }
    const QString region = itemText(ui->cbbCountry, area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnReadCountry->text(), Readout::kSeparator, region));
}

void TfrmMain::btnWindLevelClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_WIND_LEVEL, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnWindLevel->text());
        return;
    }
    const QString level = QString::number(area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnWindLevel->text(), Readout::kSeparator, level));
}

void TfrmMain::btnSoftONClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_SOFT_SWITCH, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnSoftON->text());
        return;
    }
    const QString softSwitch = QString::number(area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnSoftON->text(), Readout::kSeparator, softSwitch));
}

void TfrmMain::btnSingClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_SEAL, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnSing->text());
        return;
    }
    const QString seal = QString::number(area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnSing->text(), Readout::kSealSeparator, seal));
}

void TfrmMain::btnReadFactoryModeClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_WORK_MODE, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnReadFactoryMode->text());
        return;
    }
    const QString mode = itemText(ui->cbbWorkMode, area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnReadFactoryMode->text(), Readout::kWideSeparator, mode));
}

void TfrmMain::btnReadFallRehabClick()
{
    IntegerReply area;
    if (sendRead(CMD_READ_FALL_REPAIR, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnReadFallRehab->text());
        return;
    }
    const QString repair = QString::number(area.as<std::int32_t>());
    m_log.line(Readout::line(ui->btnReadFallRehab->text(), Readout::kWideSeparator, repair));
}

void TfrmMain::btnReadSendModeClick()
{
    ReplyArea<CMD_REPLY_SIZE_SEND_MODE> area;
    if (sendRead(CMD_READ_SEND_MODE, area) != VEYRA_OK) {
        m_log.readFailed(ui->btnReadSendMode->text());
        return;
    }
    m_log.line(
        Readout::line(ui->btnReadSendMode->text(), Readout::kSeparator, Readout::replyText(area.reply())));
}

void TfrmMain::Button1Click()
{
    SerialNumberReply area;
    if (sendRead(CMD_READ_AD_SN, area) != VEYRA_OK) {
        m_log.readFailed(ui->Button1->text());
        return;
    }
    m_log.line(Readout::line(ui->Button1->text(), Readout::kSeparator, Readout::replyText(area.reply())));
}

void TfrmMain::Button2Click()
{
    SerialNumberReply area;
    if (sendRead(CMD_READ_MODULE_SN, area) != VEYRA_OK) {
        m_log.readFailed(ui->Button2->text());
        return;
    }
    m_log.line(Readout::line(ui->Button2->text(), Readout::kSeparator, Readout::replyText(area.reply())));
}

void TfrmMain::Button3Click()
{
    ReplyArea<CMD_REPLY_SIZE_CAL_POINTS> area;
    if (sendRead(CMD_READ_CAL_POINTS, area) != VEYRA_OK) {
        m_log.readFailed(ui->Button3->text());
        return;
    }
    for (const QString& line : Readout::calPointLines(area.as<TCalPoints>()))
        m_log.line(line);
}

void TfrmMain::btnSetAdSNClick()
{
    writeSerialNumber(m_log, ui->etADSN, CMD_SET_AD_SN, ui->btnSetAdSN);
}

void TfrmMain::btnSetSNClick()
{
    writeSerialNumber(m_log, ui->etMK2SN, CMD_SET_MODULE_SN, ui->btnSetSN);
}

// Weighing operations of the page "操作" and the Orvo panel: one library call
// and one log line each.
#include "LibraryText.h"
#include "ReplyArea.h"
#include "TSpinEdit.h"
#include "VeyraLibrary.h"
#include "WheelRule.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <array>

namespace {

// The measurement read into an area of the handler's own; empty when the read failed.
struct ResultRead {
    // The library's return code, kept beside the text because an empty text alone could not tell a
    // failed read from an empty answer.
    int result;
    QString text;
};

// Takes the library function to call as its argument, so the module's read and the Orvo one share
// the buffer handling. The callable must accept a char buffer and return a code comparable with
// VEYRA_OK.
template <typename Read> ResultRead readResultText(Read read)
{
    ReplyArea<VEYRA_RESULT_TEXT_SIZE> area;
    const int result = read(static_cast<char*>(area.data()));
    // The area is looked at only after VEYRA_OK. Its text is made into a QString here because the
    // area ends with this function.
    return {result, result == VEYRA_OK ? libraryText(area.reply().data(), area.kReplySize) : QString()};
}

} // namespace

// To be called once per window: a second call would connect each button again, and one click would
// then send its command twice.
void TfrmMain::connectWeighingHandlers()
{
    connect(ui->btnGetResult, &QPushButton::clicked, this, &TfrmMain::btnGetResultClick);
    connect(ui->btnOrvoResult, &QPushButton::clicked, this, &TfrmMain::btnOrvoResultClick);
    connect(ui->btnPowOnZero, &QPushButton::clicked, this, &TfrmMain::btnPowOnZeroClick);
    connect(ui->btnSetAutoMode, &QPushButton::clicked, this, &TfrmMain::btnSetAutoModeClick);
    connect(ui->btnSendFre, &QPushButton::clicked, this, &TfrmMain::btnSendFreClick);
    connect(ui->btnSetUnit, &QPushButton::clicked, this, &TfrmMain::btnSetUnitClick);
    connect(ui->btnPreTare, &QPushButton::clicked, this, &TfrmMain::btnPreTareClick);
    connect(ui->btnZero, &QPushButton::clicked, this, &TfrmMain::btnZeroClick);
    connect(ui->btnTare, &QPushButton::clicked, this, &TfrmMain::Button5Click);
    connect(ui->btnEixtTare, &QPushButton::clicked, this, &TfrmMain::btnEixtTareClick);
    connect(ui->btnOrvoZero, &QPushButton::clicked, this, &TfrmMain::btnOrvoZeroClick);
    connect(ui->btnbtnOrvoTare, &QPushButton::clicked, this, &TfrmMain::btnbtnOrvoTareClick);
    WheelRule::leaveWheelToPage(ui->ts2);
}

// A successful read logs the measurement itself in place of an outcome.
void TfrmMain::btnGetResultClick()
{
    const ResultRead read = readResultText(veyraSdk().Tamo_GetResult);
    if (read.result == VEYRA_OK)
        m_log.line(ui->btnGetResult->text() + QStringLiteral(": ") + read.text);
    else
        m_log.outcome(ui->btnGetResult->text(), read.result); // with the code, as an action
}

// Unlike btnGetResultClick, a failed read here hands the log only the button's caption, not the
// code.
void TfrmMain::btnOrvoResultClick()
{
    const ResultRead read = readResultText(veyraSdk().Tamo_OrvoGetResult);
    if (read.result == VEYRA_OK)
        m_log.line(ui->btnOrvoResult->text() + QStringLiteral(": ") + read.text);
    else
        m_log.readFailed(ui->btnOrvoResult->text());
}

// The library call is an argument of the log call, so it has returned before the line is written.
// The other command handlers below work the same way.
void TfrmMain::btnPowOnZeroClick()
{
    m_log.outcome(ui->btnPowOnZero->text(), veyraSdk().Tamo_PowOnZero());
}

void TfrmMain::btnSetAutoModeClick()
{
    m_log.outcome(ui->btnSetAutoMode->text(), veyraSdk().Tamo_SetAutoMode());
}

void TfrmMain::btnSendFreClick()
{
    const int rate = ui->seSendFre->boundedValue();
    m_log.outcome(ui->grbSendFre->title(), veyraSdk().Tamo_SendFre(rate));
}

void TfrmMain::btnSetUnitClick()
{
    // The position in the list is what the library gets, the first entry as 0 and the third as 2,
    // so reordering the entries changes the unit that is sent.
    const int unit = ui->cbbSetUnit->currentIndex();
    m_log.outcome(ui->grbSetUnit->title(), veyraSdk().Tamo_SetUnit(unit));
}

void TfrmMain::btnPreTareClick()
{
    const int tare = ui->sePreTare->boundedValue(); // no bounds: passed unchanged
    m_log.outcome(ui->grbPreTare->title(), veyraSdk().Tamo_PreTare(tare));
}

void TfrmMain::btnZeroClick()
{
    m_log.outcome(ui->btnZero->text(), veyraSdk().Tamo_Zero());
}

// The slot of btnTare, despite its name.
void TfrmMain::Button5Click()
{
    m_log.outcomeTight(ui->btnTare->text(), veyraSdk().Tamo_Tare());
}

void TfrmMain::btnEixtTareClick()
{
    m_log.outcome(ui->btnEixtTare->text(), veyraSdk().Tamo_ExitTare());
}

void TfrmMain::btnOrvoZeroClick()
{
    m_log.outcomeWithoutCode(ui->btnOrvoZero->text(), veyraSdk().Tamo_OrvoZero());
}

void TfrmMain::btnbtnOrvoTareClick()
{
    m_log.outcomeWithoutCode(ui->btnbtnOrvoTare->text(), veyraSdk().Tamo_OrvoTare());
}

// Metrology and calibration settings of the settings page: one module command
// and one log line per button; the full scale in two steps, the drop-damage
// repair bracketed by the unprotected state, and the learning points kept in order.
#include "TSpinEdit.h"
#include "VeyraLibrary.h"
#include "WheelRule.h"
#include "uDefineCmd.h"
#include "uMain.h"
#include "ui_uMain.h"

namespace {

// The edited point yields: it is pulled into its bounds as leaving the field would,
// then moved just below (or above) the other point when it is not already.
void keepBelow(TSpinEdit* edited, const TSpinEdit* other)
{
    // Setting the value to itself is not idle: it makes the field apply its bounds to a typed
    // number that lies outside them. The comparison below then works on a value within the bounds.
    if (edited->boundedValue() != edited->value())
        edited->setValue(edited->value());
    // Equal counts as crossing, so the two points do not end up the same. With the other at 500,
    // an edited 500 or 800 becomes 499, while 300 stays. The other field is only read, through its
    // bounded value, and never moved.
    if (edited->value() >= other->boundedValue())
        edited->setValue(other->boundedValue() - 1);
}

void keepAbove(TSpinEdit* edited, const TSpinEdit* other)
{
    if (edited->boundedValue() != edited->value())
        edited->setValue(edited->value());
    // The mirror of keepBelow: with the lower point at 300, an edited 300 or 200 becomes 301,
    // while 500 stays.
    if (other->boundedValue() >= edited->value())
        edited->setValue(other->boundedValue() + 1);
}

} // namespace

void TfrmMain::connectSettingsHandlers()
{
    // Pairs each button with its handler so that one loop connects them all. The handlers take no
    // argument, so the checked flag of the clicked signal is dropped.
    const std::pair<QPushButton*, void (TfrmMain::*)()> clicks[] = {
        {ui->btnWorkMode, &TfrmMain::btnWorkModeClick},
        {ui->btnSetWindLevel, &TfrmMain::btnSetWindLevelClick},
        {ui->btnSetCountry, &TfrmMain::btnSetCountryClick},
        {ui->btnSltFullType, &TfrmMain::btnSltFullTypeClick},
        {ui->btnSetSolution, &TfrmMain::btnSetSolutionClick},
        {ui->btnStudy0, &TfrmMain::btnStudy0Click},
        {ui->btnStudy1, &TfrmMain::btnStudy1Click},
        {ui->btnStudy2, &TfrmMain::btnStudy2Click},
        {ui->btnStudyTemp0, &TfrmMain::btnStudyTemp0Click},
        {ui->btnStudyTemp1, &TfrmMain::btnStudyTemp1Click},
        {ui->btnStudyTemp2, &TfrmMain::btnStudyTemp2Click},
        {ui->btnEnTempR, &TfrmMain::btnEnTempRClick},
        {ui->btnDisTempR, &TfrmMain::btnDisTempRClick},
        {ui->btnEnterTempStudy, &TfrmMain::btnEnterTempStudyClick},
        {ui->btnExitTempStudy, &TfrmMain::btnExitTempStudyClick},
        {ui->btnTempClear, &TfrmMain::btnTempClearClick},
        {ui->btnEnterUnprotect, &TfrmMain::btnEnterUnprotectClick},
        {ui->btnExitUnprotect, &TfrmMain::btnExitUnprotectClick},
        {ui->btnFallRehab, &TfrmMain::btnFallRehabClick},
        {ui->btnClearAllPara, &TfrmMain::btnClearAllParaClick},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, handler);

    // Coupled once the user is done with a value, not on every keystroke.
    connect(ui->seStudy1, &TSpinEdit::EditFinished, this, &TfrmMain::seStudy1Change);
    // Each field has its own handler, because the point just edited is the one that yields: the
    // upper point moves up here, the lower one moves down in seStudy1Change.
    connect(ui->seStudy2, &TSpinEdit::EditFinished, this, &TfrmMain::seStudy2Change);
    connect(ui->seStudyTemp1, &TSpinEdit::EditFinished, this, &TfrmMain::seStudyTemp1Change);
    connect(ui->seStudyTemp2, &TSpinEdit::EditFinished, this, &TfrmMain::seStudyTemp2Change);

    WheelRule::leaveWheelToPage(ui->GroupBox3);
    // Beyond the designed page: reading the module's settings in, backup, restore.
    connectModuleServiceHandlers();
}

// ---- One command, one line ----

void TfrmMain::btnWorkModeClick()
{
    // The position in the selector is itself the value sent, so the order of the items is part of
    // the protocol: the first item sends 0, the second 1. Translating the items is harmless,
    // reordering them is not.
    const int mode = ui->cbbWorkMode->currentIndex();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_SET_WORK_MODE, mode, nullptr, 0, nullptr);
    m_log.outcome(ui->grbWorkMode->title(), result);
}

void TfrmMain::btnSetWindLevelClick()
{
    const int level = ui->cbbWindLevel->currentIndex();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_SET_WIND_LEVEL, level, nullptr, 0, nullptr);
    m_log.outcome(ui->grbWindLevel->title(), result);
}

void TfrmMain::btnSetCountryClick()
{
    // Sent as a position too, matching the reply of CMD_READ_COUNTRY, which the command table also
    // describes as a position in a selector's items.
    const int region = ui->cbbCountry->currentIndex();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_SET_COUNTRY, region, nullptr, 0, nullptr);
    m_log.outcome(ui->grbSetCountry->title(), result);
}

void TfrmMain::btnSetSolutionClick()
{
    // This is the position of the chosen item, not a number read from its text.
    const int precision = ui->cbbSetSolution->currentIndex();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_SET_PRECISION, precision, nullptr, 0, nullptr);
    m_log.outcome(ui->grbSetSolution->title(), result);
}

void TfrmMain::btnStudy0Click()
{
    // This step has no field of its own, so the value is a fixed 0.
    const int result = veyraSdk().Tamo_ModuleSend(CMD_WEIGHT_STUDY_0, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudy0->text(), result);
}

void TfrmMain::btnStudy1Click()
{
    // The bounded value is sent, so a typed number outside the field's limits does not reach the
    // module. The order of the two points is not looked at here; it was settled when the edit
    // finished, in seStudy1Change or seStudy2Change.
    const int point = ui->seStudy1->boundedValue();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_WEIGHT_STUDY_1, point, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudy1->text(), result);
}

void TfrmMain::btnStudy2Click()
{
    const int point = ui->seStudy2->boundedValue();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_WEIGHT_STUDY_2, point, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudy2->text(), result);
}

void TfrmMain::btnStudyTemp0Click()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_TEMP_STUDY_0, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudyTemp0->text(), result);
}

void TfrmMain::btnStudyTemp1Click()
{
    // Taken within the bounds as for the weight points; here the order comes from
    // seStudyTemp1Change and seStudyTemp2Change.
    const int point = ui->seStudyTemp1->boundedValue();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_TEMP_STUDY_1, point, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudyTemp1->text(), result);
}

void TfrmMain::btnStudyTemp2Click()
{
    const int point = ui->seStudyTemp2->boundedValue();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_TEMP_STUDY_2, point, nullptr, 0, nullptr);
    m_log.outcome(ui->btnStudyTemp2->text(), result);
}

void TfrmMain::btnEnTempRClick()
{
    // On and off are two separate commands, not one command with a switch value, so the value is 0
    // in both.
    const int result = veyraSdk().Tamo_ModuleSend(CMD_ENABLE_TEMP_COMP, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnEnTempR->text(), result);
}

void TfrmMain::btnDisTempRClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_DISABLE_TEMP_COMP, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnDisTempR->text(), result);
}

void TfrmMain::btnEnterTempStudyClick()
{
    // Entering and leaving are separate clicks here; no handler on this page brackets other
    // commands with the temperature learning state, as the drop repair does with the unprotected
    // state.
    const int result = veyraSdk().Tamo_ModuleSend(CMD_ENTER_TEMP_STUDY, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnEnterTempStudy->text(), result);
}

void TfrmMain::btnExitTempStudyClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_EXIT_TEMP_STUDY, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnExitTempStudy->text(), result);
}

void TfrmMain::btnTempClearClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_CLEAR_TEMP_COMP, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnTempClear->text(), result);
}

// Also run from code, by the bracketed commands, while the buttons are hidden.
void TfrmMain::btnEnterUnprotectClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_ENTER_UNPROTECT, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnEnterUnprotect->text(), result);
}

void TfrmMain::btnExitUnprotectClick()
{
    // Also run by mayCloseWithModuleAsItIs, which asks the session right after this returns
    // whether the module has left the state. The send must therefore be finished by then;
    // deferring it would make that answer stale.
    const int result = veyraSdk().Tamo_ModuleSend(CMD_EXIT_UNPROTECT, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnExitUnprotect->text(), result);
}

void TfrmMain::btnClearAllParaClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_CLEAR_ALL_PARAMS, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnClearAllPara->text(), result);
}

// ---- Two steps, or bracketed ----

void TfrmMain::btnSltFullTypeClick()
{
    const int count = ui->seFullValue->boundedValue();
    int result = veyraSdk().Tamo_ModuleSend(CMD_SET_FULL_SCALE, count, nullptr, 0, nullptr);
    // The type is sent only after the count was accepted; a refused count ends the sequence and
    // its result is the one logged.
    if (result == VEYRA_OK) {
        const int magnitude = ui->cbbFullType->currentIndex() + 1; // 1 stands for "g"
        // The first item sends 1, the second 2. When this step fails, the count has already been
        // accepted and is not taken back.
        result = veyraSdk().Tamo_ModuleSend(CMD_SET_FULL_SCALE_TYPE, magnitude, nullptr, 0, nullptr);
    }
    m_log.outcome(ui->grbSltFullType->title(), result); // one line, the last command's result
}

void TfrmMain::btnFallRehabClick()
{
    const bool bracketed = !fShow; // read once: what was entered is always left again
    // The result of entering is logged but does not stop the repair, so a refused entry is
    // followed by the repair's own outcome. A bracketed click gives three log lines, a plain one a
    // single line.
    if (bracketed)
        btnEnterUnprotectClick();
    const int result = veyraSdk().Tamo_ModuleSend(CMD_FALL_REPAIR, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnFallRehab->text(), result);
    // Runs whatever the repair returned, so a failed repair does not skip the way back to
    // protection.
    if (bracketed)
        btnExitUnprotectClick();
}

// ---- Learning points ----

void TfrmMain::seStudy1Change()
{
    // The point must be moved before the caption is built, so that the button names the value
    // after the move: with the other point at 500, a typed 500 gives a caption ending in (499).
    keepBelow(ui->seStudy1, ui->seStudy2);
    ui->btnStudy1->setText(ui->grbWeightStudy->title() + QStringLiteral("(%1)").arg(ui->seStudy1->value()));
}

void TfrmMain::seStudy2Change()
{
    keepAbove(ui->seStudy2, ui->seStudy1);
    ui->btnStudy2->setText(ui->grbWeightStudy->title() + QStringLiteral("(%1)").arg(ui->seStudy2->value()));
}

// The temperature twins take their caption's prefix from the weight-learning group too.
void TfrmMain::seStudyTemp1Change()
{
    keepBelow(ui->seStudyTemp1, ui->seStudyTemp2);
    ui->btnStudyTemp1->setText(ui->grbWeightStudy->title() +
                               QStringLiteral("(%1)").arg(ui->seStudyTemp1->value()));
}

void TfrmMain::seStudyTemp2Change()
{
    keepAbove(ui->seStudyTemp2, ui->seStudyTemp1);
    ui->btnStudyTemp2->setText(ui->grbWeightStudy->title() +
                               QStringLiteral("(%1)").arg(ui->seStudyTemp2->value()));
}

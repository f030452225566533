// Gravity compensation: the province and city selectors of the settings page
// propose a g value, the two edits are what is sent; clearing, and the read-out
// on the page "其它".
#include "GravityTable.h"
#include "GravityValue.h"
#include "VeyraLibrary.h"
#include "WindowReads.h"
#include "uDefineCmd.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

// Fills a row at start-up: every province, the first selected, its cities, the first selected.
void fillRow(QComboBox* provinces, QComboBox* cities)
{
    provinces->clear();
    provinces->addItems(gravityProvinces());
    provinces->setCurrentIndex(0);
    cities->clear();
    cities->addItems(gravityCitiesOf(provinces->currentText()));
    cities->setCurrentIndex(0);
}

void applyProvinceRule(const QComboBox* provinces, QComboBox* cities, QLineEdit* edit)
{
    const ProvinceProposal proposal = proposeForProvince(provinces->currentText());
    cities->clear();
    cities->addItems(proposal.cities);
    if (proposal.g)
        edit->setText(*proposal.g);
    cities->setCurrentIndex(0);
}

void applyCityRule(const QComboBox* cities, QLineEdit* edit)
{
    if (const std::optional<QString> g = proposeForCity(cities->currentText()))
        edit->setText(*g);
}

} // namespace

void TfrmMain::connectGravityHandlers()
{
    // Only the user's choice proposes a value; selections made from code stay silent.
    connect(ui->cbAdJustJZ, &QComboBox::activated, this, &TfrmMain::cbAdJustJZChange);
    connect(ui->cbAdJustSY, &QComboBox::activated, this, &TfrmMain::cbAdJustSYChange);
    connect(ui->cbAdJustJZ1, &QComboBox::activated, this, &TfrmMain::cbAdJustJZ1Change);
    connect(ui->cbAdJustSY1, &QComboBox::activated, this, &TfrmMain::cbAdJustSY1Change);
    connect(ui->btnSetAdjust, &QPushButton::clicked, this, &TfrmMain::btnSetAdjustClick);
    connect(ui->btnClearGravity, &QPushButton::clicked, this, &TfrmMain::btnClearGravityClick);
    connect(ui->btnReadGravity, &QPushButton::clicked, this, &TfrmMain::btnReadGravityClick);
}

void TfrmMain::fillGravityRows()
{
    fillRow(ui->cbAdJustSY, ui->cbAdJustSY1);
    fillRow(ui->cbAdJustJZ, ui->cbAdJustJZ1);
    applyCityRule(ui->cbAdJustSY1, ui->edAdJustSY);
    applyCityRule(ui->cbAdJustJZ1, ui->edAdJustJZ);
}

void TfrmMain::cbAdJustJZChange()
{
    applyProvinceRule(ui->cbAdJustJZ, ui->cbAdJustJZ1, ui->edAdJustJZ);
}

void TfrmMain::cbAdJustSYChange()
{
    applyProvinceRule(ui->cbAdJustSY, ui->cbAdJustSY1, ui->edAdJustSY);
}

void TfrmMain::cbAdJustJZ1Change()
{
    applyCityRule(ui->cbAdJustJZ1, ui->edAdJustJZ);
}

void TfrmMain::cbAdJustSY1Change()
{
    applyCityRule(ui->cbAdJustSY1, ui->edAdJustSY);
}

void TfrmMain::btnSetAdjustClick()
{
    const bool bracketed = !fShow; // read once: what was entered is always left again
    if (bracketed)
        btnEnterUnprotectClick();
    const std::optional<QString> notANumber = sendGravity();
    if (bracketed)
        btnExitUnprotectClick();
    // Only after leaving: the module is not kept unprotected while the box waits.
    if (notANumber)
        showConversionError(*notANumber);
}

std::optional<QString> TfrmMain::sendGravity()
{
    const std::array<const QLineEdit*, 2> edits{ui->edAdJustJZ, ui->edAdJustSY}; // calibration first
    std::array<std::uint32_t, 2> values{};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const QString text = edits[i]->text();
        const GravityReading reading = readGravityText(text, QLocale());
        if (reading.status == GravityReading::Status::NotANumber)
            return text;
        if (reading.status == GravityReading::Status::OutOfRange) {
            m_log.line(ui->btnSetAdjust->text() + text + QStringLiteral(": Value Fail!"));
            return std::nullopt;
        }
        values[i] = reading.millionths;
    }
    const auto block = gravityBlock(values[0], values[1]);
    const int result =
        veyraSdk().Tamo_ModuleSend(CMD_SET_GRAVITY, 0, block.data(), static_cast<int>(block.size()), nullptr);
    m_log.outcome(ui->btnSetAdjust->text(), result);
    return std::nullopt;
}

void TfrmMain::showConversionError(const QString& text)
{
    QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                          QStringLiteral("'%1' is not a valid floating point value.").arg(text));
}

void TfrmMain::btnClearGravityClick()
{
    const int result = veyraSdk().Tamo_ModuleSend(CMD_CLEAR_GRAVITY, 0, nullptr, 0, nullptr);
    m_log.outcome(ui->btnClearGravity->text(), result);
}

void TfrmMain::btnReadGravityClick()
{
    logModuleRead(m_log, moduleReadout<CMD_READ_GRAVITY>(), ui->btnReadGravity, ui.get());
}

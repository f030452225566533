// "读取模块设置": what the module holds, shown in the settings page's controls. Only
// reads are sent; a control is set as code sets it, without its change signals, so no
// handler runs and nothing is sent; each value read gives one log line in the style of
// the read-outs, and a value that cannot be read or shown leaves its control as it was.
#include "GravityTable.h"
#include "GravityValue.h"
#include "ModuleReading.h"
#include "ModuleSession.h"
#include "ReadoutLines.h"
#include "ServiceTexts.h"
#include "TSpinEdit.h"
#include "ToolSettings.h"
#include "VeyraLibrary.h"
#include "WeightWords.h"
#include "uDefineCmd.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QJsonObject>
#include <QSignalBlocker>

namespace {

// Each value is read once, as the buttons of "其它" read it: a click does not wait longer.
constexpr int kReadTries = 1;

// One of the two gravity rows: its caption, province and city lists and g edit.
struct GravityRow {
    const QLabel* caption;
    QComboBox* provinces;
    QComboBox* cities;
    QLineEdit* edit;
};

// Shows item `position` without a change signal; false when the list has no such item.
bool selectQuietly(QComboBox* selector, std::int64_t position)
{
    if (position < 0 || position >= selector->count())
        return false;
    const QSignalBlocker quiet(selector);
    selector->setCurrentIndex(int(position));
    return true;
}

// The row's province and city lists on `place`, the cities of its province listed, as a
// user's choice would leave them but without proposing a g value.
void selectPlaceQuietly(const GravityRow& row, const GravityPlace& place)
{
    const QSignalBlocker quietProvinces(row.provinces);
    const QSignalBlocker quietCities(row.cities);
    row.provinces->setCurrentIndex(row.provinces->findText(place.province.toString()));
    row.cities->clear();
    row.cities->addItems(gravityCitiesOf(place.province));
    row.cities->setCurrentIndex(row.cities->findText(place.city.toString()));
}

// No place: the row names none when no place of the table has the module's g.
void selectNoPlaceQuietly(const GravityRow& row)
{
    const QSignalBlocker quietProvinces(row.provinces);
    const QSignalBlocker quietCities(row.cities);
    row.provinces->setCurrentIndex(-1);
    row.cities->clear();
}

std::int64_t numberOf(const std::vector<Readout::Field>& fields, std::string_view key)
{
    const Readout::Field* field = Readout::fieldNamed(fields, key);
    return field && field->number ? *field->number : -1;
}

} // namespace

void TfrmMain::btnReadModuleClick()
{
    readSelectorIn(moduleReadout<CMD_READ_WORK_MODE>(), ui->cbbWorkMode, ui->grbWorkMode);
    readSelectorIn(moduleReadout<CMD_READ_WIND_LEVEL>(), ui->cbbWindLevel, ui->grbWindLevel);
    readSelectorIn(moduleReadout<CMD_READ_COUNTRY>(), ui->cbbCountry, ui->grbSetCountry);
    readGravityIn();
    readStatusIn();
    // The learning points are left: the module reports only the counts it learned, not the points.
}

void TfrmMain::chkReadOnOpenClick()
{
    ToolSettings().setReadModuleOnOpen(ui->chkReadOnOpen->isChecked());
}

void TfrmMain::btnComOpenReadModule()
{
    if (ui->chkReadOnOpen->isChecked() && ModuleSession::instance().isOpen())
        btnReadModuleClick();
}

QString TfrmMain::shownPosition(QComboBox* selector, std::int64_t position) const
{
    if (selectQuietly(selector, position))
        return selector->currentText();
    return serviceText(ServiceTexts::NotInList).arg(position);
}

void TfrmMain::readSelectorIn(const ModuleReadout& read, QComboBox* selector, const QGroupBox* group)
{
    const ModuleReading reading = readModule(read, kReadTries);
    if (reading.result != VEYRA_OK) {
        m_log.readFailed(group->title());
        return;
    }
    const std::int64_t position = reading.fields.front().number.value_or(-1);
    m_log.line(Readout::line(group->title(), Readout::kSeparator, shownPosition(selector, position)));
}

void TfrmMain::readGravityIn()
{
    const ModuleReading reading = readModule(moduleReadout<CMD_READ_GRAVITY>(), kReadTries);
    for (std::size_t row = 0; row < 2; ++row) {
        const QString caption = captionWord((row == 0 ? ui->lblAdjust : ui->lblAdApply)->text());
        if (reading.result != VEYRA_OK) {
            m_log.readFailed(caption);
            continue;
        }
        const QString shown = showGravity(row, reading.fields[row].number.value_or(0));
        m_log.line(Readout::line(caption, Readout::kSeparator, shown));
    }
}

// The module's g in a row (calibration place 0, place of use 1): the number in the edit and
// the place of the table that has exactly that g, or no place; a g of 0 is none at all (the
// module compensates nothing), shown as an empty edit. Answers the words for the log.
QString TfrmMain::showGravity(std::size_t row, std::int64_t millionths)
{
    const GravityRow rows[] = {{ui->lblAdjust, ui->cbAdJustJZ, ui->cbAdJustJZ1, ui->edAdJustJZ},
                               {ui->lblAdApply, ui->cbAdJustSY, ui->cbAdJustSY1, ui->edAdJustSY}};
    const GravityRow& shownRow = rows[row];
    const QString notSet = serviceText(ServiceTexts::GravityNotSet);
    QString shown = millionths == 0 ? QString() : gravityTextOf(millionths);
    {
        const QSignalBlocker quiet(shownRow.edit);
        shownRow.edit->setText(shown);
        shownRow.edit->setPlaceholderText(notSet);
    }
    if (const auto place = gravityPlaceOf(millionths, shownRow.cities->currentText())) {
        selectPlaceQuietly(shownRow, *place);
    } else {
        selectNoPlaceQuietly(shownRow);
        shown = millionths == 0 ? notSet : serviceText(ServiceTexts::GravityNotInTable).arg(shown);
    }
    describeChoicesAgain();
    return shown;
}

// After a restore's change was taken, its control shows the value the module now holds.
void TfrmMain::showChangeInPage(const ModuleChange& change)
{
    const QJsonObject to = change.to.toObject();
    const auto position = [&](int first) {
        return std::int64_t(to.value(Readout::keyText(ReadoutField::PositionValue)).toInt()) - first;
    };
    switch (change.code) {
    case CMD_SET_WORK_MODE:
        (void)selectQuietly(ui->cbbWorkMode, position(0));
        break;
    case CMD_SET_WIND_LEVEL:
        (void)selectQuietly(ui->cbbWindLevel, position(0));
        break;
    case CMD_SET_COUNTRY:
        (void)selectQuietly(ui->cbbCountry, position(0));
        break;
    case CMD_SET_PRECISION:
        (void)selectQuietly(ui->cbbSetSolution, position(0));
        break;
    case CMD_SET_FULL_SCALE_TYPE:
        (void)selectQuietly(ui->cbbFullType, position(1)); // counted from 1
        break;
    case CMD_SET_FULL_SCALE: {
        const QSignalBlocker quiet(ui->seFullValue);
        ui->seFullValue->setValue(change.to.toInt());
        break;
    }
    case CMD_SET_GRAVITY:
        (void)showGravity(0, to.value(Readout::keyText(ReadoutField::GravityCalibration)).toInteger());
        (void)showGravity(1, to.value(Readout::keyText(ReadoutField::GravityUse)).toInteger());
        break;
    case CMD_CLEAR_GRAVITY:
        (void)showGravity(0, 0);
        (void)showGravity(1, 0);
        break;
    default:
        break;
    }
}

void TfrmMain::readStatusIn()
{
    const ModuleReading reading = readModule(moduleReadout<CMD_READ_STATUS>(), kReadTries);
    const QString fullScale = ui->grbSltFullType->title();
    const QString precision = ui->grbSetSolution->title();
    if (reading.result != VEYRA_OK) {
        m_log.readFailed(fullScale);
        m_log.readFailed(precision);
        return;
    }
    const QString count = showFullScale(numberOf(reading.fields, ReadoutField::FullValue),
                                        numberOf(reading.fields, ReadoutField::FullType));
    m_log.line(Readout::line(fullScale, Readout::kSeparator, count));
    const QString solution =
        shownPosition(ui->cbbSetSolution, numberOf(reading.fields, ReadoutField::Precision));
    m_log.line(Readout::line(precision, Readout::kSeparator, solution));
}

// The count and its magnitude are one value: both are shown, or neither when one does not fit.
QString TfrmMain::showFullScale(std::int64_t count, std::int64_t type)
{
    const bool countFits = count >= ui->seFullValue->minValue() && count <= ui->seFullValue->maxValue();
    const bool typeFits = type >= 1 && type <= ui->cbbFullType->count(); // counted from 1
    if (!countFits || !typeFits)
        return serviceText(ServiceTexts::NotInList).arg(QStringLiteral("%1 %2").arg(count).arg(type));
    {
        const QSignalBlocker quiet(ui->seFullValue);
        ui->seFullValue->setValue(int(count));
    }
    (void)selectQuietly(ui->cbbFullType, type - 1);
    return QStringLiteral("%1 %2").arg(count).arg(ui->cbbFullType->currentText());
}

/*
 * Builds the commands that change the module as ModuleChange values, each pairing the call to make
 * with the value to record. Nothing is sent while one is built: the call sits in `send` and runs
 * when the caller invokes it. One table links each setting command to the read that shows its
 * effect, and shownKey(), sentValueJson() and valueBefore() all work from it, so that the values
 * before and after take the same form.
 */
#include "ModuleChange.h"

#include "GravityValue.h"
#include "ModuleReading.h"
#include "SettingItems.h"
#include "VeyraLibrary.h"

#include <QJsonObject>

namespace {

// Where the read-outs show what a command changes.
struct SettingRead {
    std::uint32_t setCode;
    std::uint32_t readCode;
    std::string_view field; // the read's value that shows it; empty: the whole read
    ItemList items;         // the list whose items its positions name
    int firstPosition;      // the number that names the list's first item
};

// Several commands may share a read: three of them show in single fields of the status record. A
// command without a row has no shown key, a null value before, and its sent value recorded as a
// plain number.
constexpr SettingRead kSettingReads[] = {
    {CMD_SET_WORK_MODE, CMD_READ_WORK_MODE, {}, ItemList::WorkMode, 0},
    {CMD_SET_WIND_LEVEL, CMD_READ_WIND_LEVEL, {}, ItemList::WindLevel, 0},
    {CMD_SET_COUNTRY, CMD_READ_COUNTRY, {}, ItemList::Country, 0},
    {CMD_SET_FULL_SCALE, CMD_READ_STATUS, ReadoutField::FullValue, ItemList::None, 0},
    {CMD_SET_FULL_SCALE_TYPE, CMD_READ_STATUS, ReadoutField::FullType, ItemList::FullType, 1},
    {CMD_SET_PRECISION, CMD_READ_STATUS, ReadoutField::Precision, ItemList::Solution, 0},
    {CMD_SET_GRAVITY, CMD_READ_GRAVITY, {}, ItemList::None, 0},
    {CMD_CLEAR_GRAVITY, CMD_READ_GRAVITY, {}, ItemList::None, 0},
    {CMD_SET_AD_SN, CMD_READ_AD_SN, {}, ItemList::None, 0},
    {CMD_SET_MODULE_SN, CMD_READ_MODULE_SN, {}, ItemList::None, 0},
    {CMD_ENTER_UNPROTECT, CMD_READ_STATUS, ReadoutField::SoftProtect, ItemList::None, 0},
    {CMD_EXIT_UNPROTECT, CMD_READ_STATUS, ReadoutField::SoftProtect, ItemList::None, 0},
    {CMD_WEIGHT_STUDY_0, CMD_READ_CAL_POINTS, {}, ItemList::None, 0},
    {CMD_WEIGHT_STUDY_1, CMD_READ_CAL_POINTS, {}, ItemList::None, 0},
    {CMD_WEIGHT_STUDY_2, CMD_READ_CAL_POINTS, {}, ItemList::None, 0},
    {CMD_FALL_REPAIR, CMD_READ_FALL_REPAIR, {}, ItemList::None, 0},
};

const SettingRead* settingRead(std::uint32_t setCode)
{
    for (const SettingRead& row : kSettingReads)
        if (row.setCode == setCode)
            return &row;
    return nullptr;
}

// For commands whose whole content is the number: no block goes out and no reply area is given.
int sendPlain(std::uint32_t code, int value)
{
    return veyraSdk().Tamo_ModuleSend(code, value, nullptr, 0, nullptr);
}

} // namespace

QJsonObject gravityJson(qint64 calibration, qint64 use)
{
    return {{Readout::keyText(ReadoutField::GravityCalibration), QJsonValue(calibration)},
            {Readout::keyText(ReadoutField::GravityUse), QJsonValue(use)}};
}

QString shownKey(std::uint32_t setCode)
{
    const SettingRead* row = settingRead(setCode);
    const ModuleReadout* read = row ? findModuleReadout(row->readCode) : nullptr;
    if (!read)
        return {};
    return Readout::keyText(row->field.empty() ? read->key : row->field);
}

QJsonValue sentValueJson(std::uint32_t setCode, int value)
{
    const SettingRead* row = settingRead(setCode);
    if (!row || row->items == ItemList::None)
        return value;
    // The list counts from 0, the module perhaps not: full-scale type 2 with first position 1
    // names item 1, the second, while work mode 2 with first position 0 names item 2, the third.
    // Widening before the subtraction keeps it from overflowing.
    const QString item =
        Readout::itemAt(SettingItems::of(row->items), std::int64_t(value) - row->firstPosition);
    return positionJson(value, item);
}

QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    // For null this is an empty object, which matches neither shape below and ends as an empty
    // text.
    const QJsonObject object = value.toObject();
    const QString text = Readout::keyText(ReadoutField::PositionText);
    // The text key marks a position, even when its item is empty; only then is the number shown in
    // its place.
    if (object.contains(text)) {
        const QString item = object.value(text).toString();
        return item.isEmpty()
                   ? QString::number(object.value(Readout::keyText(ReadoutField::PositionValue)).toInteger())
                   : item;
    }
    const QString calibration = Readout::keyText(ReadoutField::GravityCalibration);
    if (object.contains(calibration))
        return QStringLiteral("%1 %2")
            .arg(object.value(calibration).toInteger())
            .arg(object.value(Readout::keyText(ReadoutField::GravityUse)).toInteger());
    return {};
}

// Talks to the module, and a read that times out is repeated, so this can take several time-outs.
// Call it before the change is sent, or it shows the new value.
QJsonValue valueBefore(std::uint32_t setCode)
{
    const SettingRead* row = settingRead(setCode);
    const ModuleReadout* read = row ? findModuleReadout(row->readCode) : nullptr;
    if (!read)
        return QJsonValue::Null;
    const ModuleReading reading = readModule(*read);
    if (reading.result != VEYRA_OK)
        return QJsonValue::Null;
    if (row->field.empty())
        return readingJson(reading.fields);
    // The read returns its whole record; only the field this command changes is kept, and null
    // stands for a field that is not in it.
    const Readout::Field* field = Readout::fieldNamed(reading.fields, row->field);
    return field ? fieldJson(*field) : QJsonValue(QJsonValue::Null);
}

// `from` stays null here, to be filled from valueBefore() by whoever needs it. The code and value
// are copied into the call, so it can run after this function has returned.
ModuleChange settingChange(const QString& what, std::uint32_t code, int value)
{
    return {what, QJsonValue::Null, sentValueJson(code, value),
            [code, value] { return sendPlain(code, value); }, code};
}

ModuleChange gravityChange(std::uint32_t calibration, std::uint32_t use)
{
    return {QStringLiteral("set gravity"), QJsonValue::Null, gravityJson(calibration, use),
            [calibration, use] {
                // Built inside the call, so the block lives until the library has returned.
                const auto block = gravityBlock(calibration, use);
                return veyraSdk().Tamo_ModuleSend(CMD_SET_GRAVITY, 0, block.data(), int(block.size()),
                                                  nullptr);
            },
            CMD_SET_GRAVITY};
}

ModuleChange clearGravityChange()
{
    return {QStringLiteral("clear gravity"), QJsonValue::Null, gravityJson(0, 0),
            [] { return sendPlain(CMD_CLEAR_GRAVITY, 0); }, CMD_CLEAR_GRAVITY};
}

ModuleChange serialNumberChange(const QString& what, std::uint32_t code, const SerialNumberBlock& block,
                                const QString& text)
{
    // The block is captured by copy, since the caller's own may be gone when the change is sent.
    return {what, QJsonValue::Null, text,
            [code, block] {
                return veyraSdk().Tamo_ModuleSend(code, 0, block.data(), int(block.size()), nullptr);
            },
            code};
}

// The status record's soft protection: 1 protected, 0 not.
ModuleChange enterUnprotected()
{
    return {QStringLiteral("enter unprotected state"), QJsonValue::Null, 0,
            [] { return sendPlain(CMD_ENTER_UNPROTECT, 0); }, CMD_ENTER_UNPROTECT};
}

ModuleChange leaveUnprotected()
{
    return {QStringLiteral("leave unprotected state"), QJsonValue::Null, 1,
            [] { return sendPlain(CMD_EXIT_UNPROTECT, 0); }, CMD_EXIT_UNPROTECT};
}

bool insideUnprotected(const ChangeSender& send, const std::function<bool()>& sends)
{
    const bool entered = send(enterUnprotected());
    const bool sent = entered && sends();
    // A statement of its own, not the end of the && chain above: there, a failed step would skip
    // it and the module would not be told to leave the state.
    const bool left = send(leaveUnprotected());
    // A failure to leave makes the whole false even when everything inside was sent, so false does
    // not mean that nothing changed.
    return sent && left;
}

/*
 * Works out how a module differs from a backup and sends the commands that write the differing
 * settings back. Planning only reads: it takes the module's state, compares identity and settings
 * with the backup, and returns changes that carry both display texts and the steps to send.
 * Sending is a separate call that takes such a list and the caller's sender, so a plan can be
 * shown before anything is written. Nothing is kept between the two, so a plan describes the
 * module as it was when read.
 */
#include "ModuleRestore.h"

#include "ModuleReading.h"
#include "ReadoutLines.h"
#include "SettingItems.h"
#include "VeyraLib.h"
#include "uDefineCmd.h"

#include <QJsonObject>

namespace {

QString itemText(const QStringList& items, std::int64_t position)
{
    // A position the list has no text for still shows, as its bare number.
    const QString item = Readout::itemAt(items, position);
    return item.isEmpty() ? QString::number(position) : QStringLiteral("%1 %2").arg(position).arg(item);
}

QString fullScaleText(const ModuleSettings& s)
{
    // `fullType` counts from 1 and the list from 0: type 2 takes item 1. Type 0 asks for position
    // -1, and where no text comes back the count stands alone.
    const QString type = Readout::itemAt(SettingItems::FullType, std::int64_t(s.fullType) - 1);
    return type.isEmpty() ? QString::number(s.fullValue) : QStringLiteral("%1 %2").arg(s.fullValue).arg(type);
}

QString gravityText(const ModuleSettings& s)
{
    return QStringLiteral("%1 %2").arg(s.gravityCalibration).arg(s.gravityUse);
}

// A command carrying the new value, its `from` the value now.
ModuleChange stepFrom(const QString& what, std::uint32_t code, int from, int to)
{
    ModuleChange step = settingChange(what, code, to);
    // Converted under the same command code as the value being set. A `from` that is not null also
    // spares ModuleSession::send reading the old value from the module.
    step.from = sentValueJson(code, from);
    return step;
}

void addSelector(std::vector<SettingChange>& changes, const QString& setting, std::uint32_t code,
                 const QStringList& items, int from, int to)
{
    // Equal positions add no change, so no command goes out for them.
    if (from != to)
        changes.push_back({setting,
                           itemText(items, from),
                           itemText(items, to),
                           {stepFrom(QStringLiteral("set ") + setting, code, from, to)}});
}

SettingChange gravity(const ModuleSettings& now, const ModuleSettings& to)
{
    // Only a pair of zeros is a clear; with a single zero, such as 0 and 9793000, both values are
    // still written as a pair.
    const bool clear = to.gravityCalibration == 0 && to.gravityUse == 0;
    ModuleChange step =
        clear ? clearGravityChange()
              : gravityChange(std::uint32_t(to.gravityCalibration), std::uint32_t(to.gravityUse));
    // Set after the choice, so a clear carries the old pair just as a write does.
    step.from = gravityJson(now.gravityCalibration, now.gravityUse);
    return {QStringLiteral("gravity"), gravityText(now), gravityText(to), {step}};
}

SettingChange fullScale(const ModuleSettings& now, const ModuleSettings& to)
{
    // Both steps go even when one part alone differs: from 3000 type 1 to 3000 type 2, the 3000 is
    // sent again before the type.
    return {QStringLiteral("full-scale"),
            fullScaleText(now),
            fullScaleText(to),
            {stepFrom(QStringLiteral("set full-scale"), CMD_SET_FULL_SCALE, now.fullValue, to.fullValue),
             stepFrom(QStringLiteral("set full-scale type"), CMD_SET_FULL_SCALE_TYPE, now.fullType,
                      to.fullType)}};
}

} // namespace

std::vector<IdentityDifference> identityDifferences(const ModuleIdentity& module,
                                                    const ModuleIdentity& backup)
{
    std::vector<IdentityDifference> differences;
    const auto compare = [&](IdentityDifference::Serial serial, const QString& name,
                             const std::optional<QString>& onModule, const std::optional<QString>& inBackup) {
        // A number the backup lacks counts as a difference even when the module has none either,
        // since nothing then shows that the two belong together.
        if (!inBackup || onModule != inBackup)
            differences.push_back({serial, name, inBackup.value_or(QString()), onModule.value_or(QString())});
    };
    compare(IdentityDifference::Serial::Module, QStringLiteral("module serial number"), module.moduleSn,
            backup.moduleSn);
    compare(IdentityDifference::Serial::Ad, QStringLiteral("AD serial number"), module.adSn, backup.adSn);
    return differences;
}

QString differencesText(const std::vector<IdentityDifference>& differences)
{
    QStringList parts;
    for (const IdentityDifference& difference : differences)
        parts << (difference.inBackup.isEmpty()
                      ? QStringLiteral("%1: none in the backup, %2 on the module")
                            .arg(difference.name, difference.onModule)
                      : QStringLiteral("%1 %2 in the backup, %3 on the module")
                            .arg(difference.name, difference.inBackup, difference.onModule));
    return parts.join(QStringLiteral("; "));
}

QString calPointsText(const CalPoints& points)
{
    return QStringLiteral("zero %1, half %2, full %3").arg(points.zero).arg(points.half).arg(points.full);
}

std::vector<SettingChange> restoreChanges(const ModuleSettings& now, const ModuleSettings& to)
{
    std::vector<SettingChange> changes;
    addSelector(changes, QStringLiteral("work-mode"), CMD_SET_WORK_MODE, SettingItems::WorkMode, now.workMode,
                to.workMode);
    addSelector(changes, QStringLiteral("wind-level"), CMD_SET_WIND_LEVEL, SettingItems::WindLevel,
                now.windLevel, to.windLevel);
    addSelector(changes, QStringLiteral("region"), CMD_SET_COUNTRY, SettingItems::Country, now.region,
                to.region);
    // One differing value is enough to send both, as a single command covers the pair.
    if (now.gravityCalibration != to.gravityCalibration || now.gravityUse != to.gravityUse)
        changes.push_back(gravity(now, to));
    if (now.fullValue != to.fullValue || now.fullType != to.fullType)
        changes.push_back(fullScale(now, to));
    addSelector(changes, QStringLiteral("precision"), CMD_SET_PRECISION, SettingItems::Solution,
                now.precision, to.precision);
    return changes;
}

RestorePlan readRestorePlan(const Backup& backup)
{
    RestorePlan plan;
    const ModuleStateRead read = readModuleState();
    plan.result = read.result;
    plan.failedStep = read.failedStep;
    // After a failed read the differences and changes stay empty, which here does not mean that
    // the module matches; `result` has to be looked at first.
    if (read.result != VEYRA_OK)
        return plan;
    plan.state = read.state;
    const std::optional<ModuleSettings> now = settingsIn(read.state, nullptr);
    // Every read can succeed and the state still lack a setting. The plan then ends without
    // comparing, so empty lists again prove nothing.
    plan.readsComplete = now.has_value();
    if (!now)
        return plan;
    // A different serial number does not stop the plan: the changes are still worked out, and the
    // caller decides what to do about it.
    plan.differences = identityDifferences(identityIn(read.state), backup.identity);
    plan.moduleCalPoints = calPointsIn(read.state);
    plan.changes = restoreChanges(*now, backup.settings);
    return plan;
}

bool sendChanges(const std::vector<SettingChange>& changes, const ChangeSender& send,
                 const std::function<void(const SettingChange&)>& announce)
{
    for (const SettingChange& change : changes) {
        if (announce)
            announce(change);
        // Steps already taken are not undone when a later one fails: a full scale may be left with
        // its new count and old type. An empty list sends nothing and gives true.
        for (const ModuleChange& step : change.steps)
            if (!send(step))
                return false;
    }
    return true;
}

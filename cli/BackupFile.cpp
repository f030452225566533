/*
 * Turns the JSON of a backup into module settings and decides whether they may be written back.
 * Reading a file goes through parsing, picking out eight numbers by dotted path, and a range
 * check, and stops at the first step that fails with a message naming the file. The extraction
 * step does no range checking, so it also serves for values that are only to be looked at. Nothing
 * is kept between calls.
 */
#include "BackupFile.h"

#include "GravityValue.h"
#include "SettingItems.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

// A number at a dotted path ("status.fullType.value"); nothing when absent or not integral.
std::optional<std::int64_t> numberAt(const QJsonObject& object, const QString& path)
{
    // A step through something that is not an object, or to an absent key, yields an undefined
    // value instead of an error, so a broken path ends at the isDouble test.
    QJsonValue value = object;
    for (const QString& key : path.split(QLatin1Char('.')))
        value = value.toObject().value(key);
    if (!value.isDouble())
        return std::nullopt;
    // The round trip through an integer rejects fractions: 2.5 becomes 2, which differs from 2.5,
    // so nothing is returned.
    const double number = value.toDouble();
    if (number != double(std::int64_t(number)))
        return std::nullopt;
    return std::int64_t(number);
}

// One setting with its inclusive limits, so that a single loop can check them all.
struct Range {
    const char* name;
    std::int64_t value;
    std::int64_t low;
    std::int64_t high;
};

bool gravityRestorable(std::int64_t value)
{
    return value >= kGravityLowest && value <= kGravityHighest;
}

} // namespace

std::optional<ModuleSettings> settingsIn(const QJsonObject& info, QString* missing)
{
    // The order must match the fields of ModuleSettings, because the values are passed on by
    // position. A new path also needs a larger values array.
    const QStringList paths{"workMode.value",        "windLevel.value",       "region.value",
                            "gravity.calibration",   "gravity.use",           "status.fullValue",
                            "status.fullType.value", "status.precision.value"};
    std::int64_t values[8] = {};
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto value = numberAt(info, paths[i]);
        if (!value) {
            // Only the first missing path is reported, and callers may pass null if they don't
            // need it.
            if (missing)
                *missing = paths[i];
            return std::nullopt;
        }
        values[i] = *value;
    }
    return ModuleSettings{int(values[0]), int(values[1]), int(values[2]), values[3],
                          values[4],      int(values[5]), int(values[6]), int(values[7])};
}

QString unrestorable(const ModuleSettings& s)
{
    // For a list of four entries, positions 0 to 3 are accepted, but full types 1 to 4.
    const qsizetype last = 1; // positions count from 0, the full-scale magnitude from 1
    for (const Range& range :
         {Range{"workMode", s.workMode, 0, SettingItems::WorkMode.size() - last},
          Range{"windLevel", s.windLevel, 0, SettingItems::WindLevel.size() - last},
          Range{"region", s.region, 0, SettingItems::Country.size() - last},
          Range{"status.fullValue", s.fullValue, SettingItems::kFullValueLowest,
                SettingItems::kFullValueHighest},
          Range{"status.fullType", s.fullType, 1, SettingItems::FullType.size()},
          Range{"status.precision", s.precision, 0, SettingItems::Solution.size() - last}})
        if (range.value < range.low || range.value > range.high)
            return QStringLiteral("%1 is %2, outside %3 to %4")
                .arg(QLatin1String(range.name))
                .arg(range.value)
                .arg(range.low)
                .arg(range.high);
    // Gravity is judged as a pair: 0 and 0 stands for cleared, otherwise both values must lie
    // within the limits, so one good value does not make up for a bad one.
    const bool cleared = s.gravityCalibration == 0 && s.gravityUse == 0;
    if (!cleared && !(gravityRestorable(s.gravityCalibration) && gravityRestorable(s.gravityUse)))
        return QStringLiteral("gravity is %1 and %2, not both 0 nor both from %3 to %4")
            .arg(s.gravityCalibration)
            .arg(s.gravityUse)
            .arg(kGravityLowest)
            .arg(kGravityHighest);
    return {};
}

BackupRead readBackupFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error leaves a null document, so this one test catches broken JSON as well as a top
    // level that is not an object.
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("%1 is no backup: %2").arg(path, error.errorString())};
    QString missing;
    const std::optional<ModuleSettings> settings = settingsIn(document.object(), &missing);
    if (!settings)
        return {std::nullopt, QStringLiteral("%1 is no backup: %2 is missing").arg(path, missing)};
    // Must follow the test for missing values, since it dereferences the settings.
    if (const QString problem = unrestorable(*settings); !problem.isEmpty())
        return {std::nullopt, QStringLiteral("%1 cannot be restored: %2").arg(path, problem)};
    // Settings are present exactly when the problem text is empty.
    return {settings, QString()};
}

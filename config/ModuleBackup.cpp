/*
 * Turns backup files into checked settings and writes new ones. Reading goes from file to JSON
 * object to backupOf(), which turns the first failed check into a message. Values are found by
 * dotted paths built from the module's read table, so settingsIn() and calPointsIn() serve a file
 * and a fresh read alike. Writing has two steps that share the open output file: prepare() opens
 * it and commit() fills it and puts it in place, so commit() needs a successful prepare() on the
 * same object.
 */
#include "ModuleBackup.h"

#include "DiskSync.h"
#include "ModuleRanges.h"
#include "ModuleReadouts.h"
#include "ReadoutLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

const QString kFormatKey = Readout::keyText(BackupKey::FormatVersion);

// A value's place in a backup: the key of the read that gives it, then those of the values
// under it ("status.fullType.value"). Only reads a backup takes can be found there.
template <std::uint32_t Read> QString pathIn(std::initializer_list<std::string_view> values = {})
{
    static_assert(moduleReadout<Read>().joins.backup, "a backup holds what is read from it");
    QString path = Readout::keyText(moduleReadout<Read>().key);
    for (const std::string_view value : values)
        path += QLatin1Char('.') + Readout::keyText(value);
    return path;
}

// The value at a dotted path ("status.fullType.value"); undefined when absent.
QJsonValue valueAt(const QJsonObject& object, const QString& path)
{
    // Each key steps one object deeper. toObject() gives an empty object for anything that is not
    // one, so a path broken early runs on to its end and comes out undefined without a check at
    // each step.
    QJsonValue value = object;
    for (const QString& key : path.split(QLatin1Char('.')))
        value = value.toObject().value(key);
    return value;
}

// A number at a dotted path; nothing when absent or not integral.
std::optional<std::int64_t> numberAt(const QJsonObject& object, const QString& path)
{
    const QJsonValue value = valueAt(object, path);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The round trip through an integer finds fractions: 2.5 becomes 2 and is refused, while 3.0
    // comes back equal and passes.
    if (number != double(std::int64_t(number)))
        return std::nullopt;
    return std::int64_t(number);
}

// Takes one top-level key, not a dotted path. That suits the serial numbers, whose pathIn() has no
// values under the read's key.
std::optional<QString> textAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// One row of the check in unrestorable(): both ends are allowed values, and the name is the path
// the message shows.
struct Range {
    QString name;
    std::int64_t value;
    std::int64_t low;
    std::int64_t high;
};

bool gravityRestorable(std::int64_t value)
{
    return value >= kGravityLowest && value <= kGravityHighest;
}

// The version a backup names: 1 without one; nothing when it is no whole number from 1.
std::optional<std::int64_t> formatVersionOf(const QJsonObject& content)
{
    if (!content.contains(kFormatKey))
        return 1;
    const std::optional<std::int64_t> version = numberAt(content, kFormatKey);
    // A version that is present but unusable, such as 0, 2.5 or a text, gives nothing and does not
    // fall back to 1; only a missing key means version 1.
    return version && *version >= 1 ? version : std::nullopt;
}

} // namespace

// All or nothing: the first path without a whole number ends the search and is reported through
// `missing`, which may be null when the caller does not need it.
std::optional<ModuleSettings> settingsIn(const QJsonObject& info, QString* missing)
{
    using namespace ReadoutField;
    // The order here is the order in which the values fill ModuleSettings below, by position and
    // not by name. A new setting needs its path, a slot in `values` and its place in the
    // initializer, all in step.
    const QStringList paths{pathIn<CMD_READ_WORK_MODE>({PositionValue}),
                            pathIn<CMD_READ_WIND_LEVEL>({PositionValue}),
                            pathIn<CMD_READ_COUNTRY>({PositionValue}),
                            pathIn<CMD_READ_GRAVITY>({GravityCalibration}),
                            pathIn<CMD_READ_GRAVITY>({GravityUse}),
                            pathIn<CMD_READ_STATUS>({FullValue}),
                            pathIn<CMD_READ_STATUS>({FullType, PositionValue}),
                            pathIn<CMD_READ_STATUS>({Precision, PositionValue})};
    std::int64_t values[8] = {};
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto value = numberAt(info, paths[i]);
        if (!value) {
            if (missing)
                *missing = paths[i];
            return std::nullopt;
        }
        values[i] = *value;
    }
    return ModuleSettings{int(values[0]), int(values[1]), int(values[2]), values[3],
                          values[4],      int(values[5]), int(values[6]), int(values[7])};
}

// An absent serial number stays empty and is no failure, so a backup without one can still be
// restored.
ModuleIdentity identityIn(const QJsonObject& info)
{
    return {textAt(info, pathIn<CMD_READ_MODULE_SN>()), textAt(info, pathIn<CMD_READ_AD_SN>())};
}

// Three points or none: one missing point drops the other two, so a caller does not meet a
// half-filled set.
std::optional<CalPoints> calPointsIn(const QJsonObject& info)
{
    const auto zero = numberAt(info, pathIn<CMD_READ_CAL_POINTS>({ReadoutField::CalZero}));
    const auto half = numberAt(info, pathIn<CMD_READ_CAL_POINTS>({ReadoutField::CalHalf}));
    const auto full = numberAt(info, pathIn<CMD_READ_CAL_POINTS>({ReadoutField::CalFull}));
    if (!zero || !half || !full)
        return std::nullopt;
    return CalPoints{*zero, *half, *full};
}

// Gives only the inner object; calPointsIn() expects it under the key of the calibration points'
// read.
QJsonObject calPointsJson(const CalPoints& points)
{
    return {{Readout::keyText(ReadoutField::CalZero), QJsonValue(qint64(points.zero))},
            {Readout::keyText(ReadoutField::CalHalf), QJsonValue(qint64(points.half))},
            {Readout::keyText(ReadoutField::CalFull), QJsonValue(qint64(points.full))}};
}

// Stops at the first value out of range, in the order listed, and looks at gravity last. An empty
// text means that all of them can be written back.
QString unrestorable(const ModuleSettings& s)
{
    // Positions count from 0, the full-scale magnitude from 1.
    for (const Range& range :
         {Range{pathIn<CMD_READ_WORK_MODE>(), s.workMode, 0, kWorkModeHighest},
          Range{pathIn<CMD_READ_WIND_LEVEL>(), s.windLevel, 0, kWindLevelHighest},
          Range{pathIn<CMD_READ_COUNTRY>(), s.region, 0, kRegionHighest},
          Range{pathIn<CMD_READ_STATUS>({ReadoutField::FullValue}), s.fullValue, kFullValueLowest,
                kFullValueHighest},
          Range{pathIn<CMD_READ_STATUS>({ReadoutField::FullType}), s.fullType, kFullTypeLowest,
                kFullTypeHighest},
          Range{pathIn<CMD_READ_STATUS>({ReadoutField::Precision}), s.precision, 0, kPrecisionHighest}})
        if (range.value < range.low || range.value > range.high)
            return QStringLiteral("%1 is %2, outside %3 to %4")
                .arg(range.name)
                .arg(range.value)
                .arg(range.low)
                .arg(range.high);
    // The two g values are judged as a pair: both 0 is the cleared state and passes at once,
    // otherwise each must lie within the gravity limits.
    const bool cleared = s.gravityCalibration == 0 && s.gravityUse == 0;
    if (!cleared && !(gravityRestorable(s.gravityCalibration) && gravityRestorable(s.gravityUse)))
        return QStringLiteral("%1 is %2 and %3, not both 0 nor both from %4 to %5")
            .arg(pathIn<CMD_READ_GRAVITY>())
            .arg(s.gravityCalibration)
            .arg(s.gravityUse)
            .arg(kGravityLowest)
            .arg(kGravityHighest);
    return {};
}

// `path` serves the messages only; the content is already parsed. Serial numbers and calibration
// points are optional here, unlike the settings.
BackupRead backupOf(const QJsonObject& content, const QString& path)
{
    const std::optional<std::int64_t> version = formatVersionOf(content);
    if (!version)
        return {std::nullopt,
                QStringLiteral("%1 is no backup: %2 is not a whole number from 1 on").arg(path, kFormatKey)};
    // Tested before the values, so that a newer file whose keys may differ is reported as newer
    // and not as lacking a value.
    if (*version > kBackupFormatVersion)
        return {std::nullopt,
                QStringLiteral("%1 is a backup of format version %2, newer than this program reads (1 to %3)")
                    .arg(path)
                    .arg(*version)
                    .arg(kBackupFormatVersion)};
    QString missing;
    const std::optional<ModuleSettings> settings = settingsIn(content, &missing);
    if (!settings)
        return {std::nullopt, QStringLiteral("%1 is no backup: %2 is missing").arg(path, missing)};
    if (const QString problem = unrestorable(*settings); !problem.isEmpty())
        return {std::nullopt, QStringLiteral("%1 cannot be restored: %2").arg(path, problem)};
    return {Backup{int(*version), *settings, identityIn(content), calPointsIn(content)}, QString()};
}

BackupRead readBackupFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("%1 is no backup: not JSON (%2)").arg(path, error.errorString())};
    // Valid JSON can also be an array, which has no keys to look up.
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("%1 is no backup: it holds no JSON object").arg(path)};
    return backupOf(document.object(), path);
}

QByteArray backupContent(const QJsonObject& moduleState, const QString& writer, const QString& port,
                         const QDateTime& time)
{
    QJsonObject backup{{Readout::keyText(BackupKey::Writer), writer},
                       {kFormatKey, kBackupFormatVersion},
                       {Readout::keyText(BackupKey::Time), time.toUTC().toString(Qt::ISODateWithMs)},
                       {Readout::keyText(BackupKey::Port), port}};
    // Inserted last, so a key of the module's state would replace a header entry of the same name.
    // QJsonObject keeps its keys sorted, so the order of insertion does not show in the file.
    for (auto it = moduleState.begin(); it != moduleState.end(); ++it)
        backup.insert(it.key(), it.value());
    return QJsonDocument(backup).toJson(QJsonDocument::Indented);
}

// Creates just one of the two file objects, chosen by m_replace, and commit() picks its own by the
// same flag. The file stays open in between.
BackupWriter::Problem BackupWriter::prepare()
{
    if (!m_replace && QFileInfo::exists(m_path))
        return Problem::Exists;
    QFileDevice* file = nullptr;
    if (m_replace) {
        // QSaveFile writes to a temporary file and puts it in place of the old one only in its
        // commit().
        m_replacing = std::make_unique<QSaveFile>(m_path);
        file = m_replacing.get();
    } else {
        // Beside the file, so that it can be renamed into place.
        const QFileInfo target(m_path);
        // For "a.json" the template is ".a.json.XXXXXX"; QTemporaryFile replaces the X's with
        // characters that make the name unique.
        m_new = std::make_unique<QTemporaryFile>(
            target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
        file = m_new.get();
    }
    // Opened through the base class, because QTemporaryFile declares its open() with a mode as
    // protected.
    if (file->open(QIODevice::WriteOnly))
        return Problem::None;
    m_error = file->errorString();
    return Problem::CannotWrite;
}

BackupWriter::Problem BackupWriter::cannotWrite(const QFileDevice& file)
{
    m_error = file.errorString();
    return Problem::CannotWrite;
}

BackupWriter::Problem BackupWriter::commit(const QByteArray& content)
{
    if (m_replace) {
        // The old file, if any, stays as it was unless the new one is complete.
        if (m_replacing->write(content) != content.size() || !m_replacing->commit())
            return cannotWrite(*m_replacing);
        return Problem::None;
    }
    // The order matters: flush() empties Qt's buffer so that syncToDisk() has the whole content to
    // work on, and both come before the rename, so the final name appears only on a finished file.
    // On failure the temporary file is removed with its object.
    if (m_new->write(content) != content.size() || !m_new->flush() || !syncToDisk(*m_new))
        return cannotWrite(*m_new);
    // A rename that never replaces: the file may have appeared while the module was read.
    if (!m_new->rename(m_path))
        return QFileInfo::exists(m_path) ? Problem::Exists : cannotWrite(*m_new);
    // After the rename the object refers to the final path and would delete the backup when
    // destroyed. Turned off any earlier, a failed rename would leave the temporary file behind.
    m_new->setAutoRemove(false);
    // A temporary file is made for its owner alone; a backup is read like any document.
    (void)QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return Problem::None;
}

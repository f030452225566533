// backup FILE: everything readable, with the time; restore FILE: the settable
// values written back, each change shown before it is made.
#include "BackupFile.h"
#include "CliArguments.h"
#include "CliCommand.h"
#include "ModuleReads.h"
#include "ReadoutLines.h"
#include "SettingItems.h"
#include "SettingSends.h"
#include "uDefineCmd.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <memory>

namespace {

// The module's state as `info` gives it; the failure goes to `run`.
std::optional<QJsonObject> readInfo(CliRun& run)
{
    CliRun reads(run.options, run.console);
    if (!readEverything(reads)) {
        run.failure = reads.failure;
        return std::nullopt;
    }
    return reads.record.json();
}

bool writeBackup(CliRun& run, QSaveFile& file)
{
    const std::optional<QJsonObject> info = readInfo(run);
    if (!info)
        return false;
    QJsonObject backup{{QStringLiteral("backup"), QStringLiteral("veyractl")},
                       {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("port"), run.options.openText}};
    for (auto it = info->begin(); it != info->end(); ++it)
        backup.insert(it.key(), it.value());
    (void)file.write(QJsonDocument(backup).toJson(QJsonDocument::Indented));
    if (!file.commit()) // the old file, if any, stays as it was
        return run.fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()),
                        CliExit::Refused);
    run.record.add(QStringLiteral("backup"), file.fileName());
    return true;
}

CliPlanned planBackup(const QStringList& args, const CliOptions&)
{
    if (args.size() != 1)
        return CliPlanned::refuse(QStringLiteral("backup: ") + argumentCountProblem(args, 1, 1));
    auto file = std::make_shared<QSaveFile>(args[0]);
    return CliPlanned::accept(
        [file](CliRun& run) { return writeBackup(run, *file); },
        [file](CliRun& run) {
            // Before anything is sent: a file that cannot be written is a bad argument.
            return file->open(QIODevice::WriteOnly) ||
                   run.fail(QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()),
                            CliExit::Usage);
        });
}

struct Change {
    QString setting;
    QString from;
    QString to;
    std::function<bool(CliRun&)> send;
};

QString itemText(const QStringList& items, std::int64_t position)
{
    const QString item = Readout::itemAt(items, position);
    return item.isEmpty() ? QString::number(position) : QStringLiteral("%1 %2").arg(position).arg(item);
}

QString fullScaleText(const ModuleSettings& s)
{
    const QString type = Readout::itemAt(SettingItems::FullType, std::int64_t(s.fullType) - 1);
    return type.isEmpty() ? QString::number(s.fullValue) : QStringLiteral("%1 %2").arg(s.fullValue).arg(type);
}

QString gravityText(const ModuleSettings& s)
{
    return QStringLiteral("%1 %2").arg(s.gravityCalibration).arg(s.gravityUse);
}

void addSelectorChange(std::vector<Change>& changes, const QString& setting, std::uint32_t code,
                       const QStringList& items, int from, int to)
{
    if (from != to)
        changes.push_back(
            {setting, itemText(items, from), itemText(items, to), [setting, code, to](CliRun& run) {
                 return sendSetting(run, QStringLiteral("set ") + setting, code, to);
             }});
}

// In the order they are sent: the plain settings first, then the protected ones.
std::vector<Change> changesTo(const ModuleSettings& now, const ModuleSettings& to)
{
    std::vector<Change> changes;
    addSelectorChange(changes, QStringLiteral("work-mode"), CMD_SET_WORK_MODE, SettingItems::WorkMode,
                      now.workMode, to.workMode);
    addSelectorChange(changes, QStringLiteral("wind-level"), CMD_SET_WIND_LEVEL, SettingItems::WindLevel,
                      now.windLevel, to.windLevel);
    addSelectorChange(changes, QStringLiteral("region"), CMD_SET_COUNTRY, SettingItems::Country, now.region,
                      to.region);
    if (now.gravityCalibration != to.gravityCalibration || now.gravityUse != to.gravityUse)
        changes.push_back({QStringLiteral("gravity"), gravityText(now), gravityText(to), [to](CliRun& run) {
                               return to.gravityCalibration == 0 && to.gravityUse == 0
                                          ? clearGravity(run)
                                          : sendGravity(run, std::uint32_t(to.gravityCalibration),
                                                        std::uint32_t(to.gravityUse));
                           }});
    if (now.fullValue != to.fullValue || now.fullType != to.fullType)
        changes.push_back({QStringLiteral("full-scale"), fullScaleText(now), fullScaleText(to),
                           [to](CliRun& run) { return sendFullScale(run, to.fullValue, to.fullType); }});
    addSelectorChange(changes, QStringLiteral("precision"), CMD_SET_PRECISION, SettingItems::Solution,
                      now.precision, to.precision);
    return changes;
}

void showChange(CliRun& run, const Change& change, QJsonArray& shown)
{
    if (!run.options.json)
        run.console.out(QStringLiteral("%1: %2 -> %3").arg(change.setting, change.from, change.to));
    shown.append(QJsonObject{{QStringLiteral("setting"), change.setting},
                             {QStringLiteral("from"), change.from},
                             {QStringLiteral("to"), change.to}});
}

bool restore(CliRun& run, const ModuleSettings& target)
{
    const std::optional<QJsonObject> info = readInfo(run);
    const std::optional<ModuleSettings> now = info ? settingsIn(*info, nullptr) : std::nullopt;
    if (!now)
        return run.failure.has_value() ||
               run.fail(QStringLiteral("restore: the module's reads are incomplete"), CliExit::Refused);
    const std::vector<Change> changes = changesTo(*now, target);
    QJsonArray shown;
    bool sent = true;
    if (run.options.own.isSet(QStringLiteral("dry-run"))) {
        for (const Change& change : changes)
            showChange(run, change, shown);
    } else if (!changes.empty()) {
        sent = unprotected(run, [&] {
            for (const Change& change : changes) {
                showChange(run, change, shown); // before it is made
                if (!change.send(run))
                    return false;
            }
            return true;
        });
    }
    run.record.add(QStringLiteral("changes"), shown, QString());
    run.record.add(QStringLiteral("dryRun"), run.options.own.isSet(QStringLiteral("dry-run")), QString());
    if (!run.options.json)
        run.streamed = true; // the change lines were the output
    if (sent && !run.options.json)
        run.console.out(changes.empty() ? QStringLiteral("restore: nothing to change")
                        : run.options.own.isSet(QStringLiteral("dry-run"))
                            ? QStringLiteral("restore: dry run, nothing sent")
                            : QStringLiteral("restore: OK"));
    return sent;
}

CliPlanned planRestore(const QStringList& args, const CliOptions&)
{
    if (args.size() != 1)
        return CliPlanned::refuse(QStringLiteral("restore: ") + argumentCountProblem(args, 1, 1));
    const BackupRead backup = readBackupFile(args[0]);
    if (!backup.settings)
        return CliPlanned::refuse(QStringLiteral("restore: ") + backup.problem);
    return CliPlanned::accept([target = *backup.settings](CliRun& run) { return restore(run, target); });
}

} // namespace

void addBackupCommands(std::vector<CliCommand>& commands)
{
    commands.push_back({QStringLiteral("backup"), QStringLiteral("FILE.json"),
                        QStringLiteral("everything readable, with the time and the versions, into FILE.json"),
                        &planBackup});
    commands.push_back(
        {QStringLiteral("restore"),
         QStringLiteral("FILE.json"),
         QStringLiteral("write back work mode, wind level, region, gravity, full scale and "
                        "precision from FILE.json, each change shown first; --dry-run sends none"),
         &planRestore,
         {{QStringLiteral("dry-run"), QString(), QStringLiteral("show the changes, send none")},
          noUnprotectOption()}});
}

// backup FILE: everything readable, with the time and the format version; restore
// FILE: the settable values written back, each change shown before it is made. Both
// are front ends on the backup and restore the window shares (config/ModuleBackup.h,
// config/ModuleRestore.h).
#include "CliArguments.h"
#include "CliCommand.h"
#include "ModuleBackup.h"
#include "ModuleReading.h"
#include "ModuleRestore.h"
#include "RecordedChanges.h"
#include "SettingSends.h"

#include <QJsonArray>

#include <memory>

namespace {

const QString kForce = forceOption().name;
const QString kDryRun = QStringLiteral("dry-run");

// The module's state as `info` gives it; the failure goes to `run`.
std::optional<QJsonObject> readState(CliRun& run)
{
    const ModuleStateRead read = readModuleState();
    if (!run.succeeded(read.failedStep, read.result))
        return std::nullopt;
    return read.state;
}

// True for no problem; otherwise the run's failure: an existing file is bad usage (--force
// replaces it), one that cannot be written bad input.
bool acceptFile(CliRun& run, const BackupWriter& writer, BackupWriter::Problem problem)
{
    switch (problem) {
    case BackupWriter::Problem::None:
        return true;
    case BackupWriter::Problem::Exists:
        return run.fail(QStringLiteral("backup: %1 exists; --force replaces it").arg(writer.path()),
                        CliExit::Usage);
    case BackupWriter::Problem::CannotWrite:
        break;
    }
    return run.fail(QStringLiteral("cannot write %1: %2").arg(writer.path(), writer.error()),
                    CliExit::Refused);
}

bool writeBackup(CliRun& run, BackupWriter& writer)
{
    const std::optional<QJsonObject> state = readState(run);
    if (!state)
        return false;
    const QByteArray content = backupContent(*state, QStringLiteral("veyractl"), run.options.openText,
                                             QDateTime::currentDateTimeUtc());
    if (!acceptFile(run, writer, writer.commit(content)))
        return false;
    run.record.add(QStringLiteral("backup"), writer.path());
    return true;
}

CliPlanned planBackup(const QStringList& args, const CliOptions& options)
{
    if (args.size() != 1)
        return CliPlanned::refuse(QStringLiteral("backup: ") + argumentCountProblem(args, 1, 1));
    auto writer = std::make_shared<BackupWriter>(args[0], options.own.isSet(kForce));
    return CliPlanned::accept([writer](CliRun& run) { return writeBackup(run, *writer); },
                              [writer](CliRun& run) {
                                  // Before anything is sent: a file that cannot be written is a bad argument.
                                  return acceptFile(run, *writer, writer->prepare());
                              });
}

void showChange(CliRun& run, const SettingChange& change, QJsonArray& shown)
{
    if (!run.options.json)
        run.console.out(QStringLiteral("%1: %2 -> %3").arg(change.setting, change.fromText, change.toText));
    shown.append(QJsonObject{{QStringLiteral("setting"), change.setting},
                             {QStringLiteral("from"), change.fromText},
                             {QStringLiteral("to"), change.toText}});
}

QJsonValue calPointsJson(const std::optional<CalPoints>& points)
{
    return points ? QJsonValue(::calPointsJson(*points)) : QJsonValue(QJsonValue::Null);
}

// Both sets of points, which a restore leaves as the module has them.
void showCalPoints(CliRun& run, const std::optional<CalPoints>& module,
                   const std::optional<CalPoints>& backup)
{
    const auto text = [](const std::optional<CalPoints>& points) {
        return points ? calPointsText(*points) : QStringLiteral("none");
    };
    const QString key = Readout::keyText(moduleReadout<CMD_READ_CAL_POINTS>().key);
    if (!run.options.json) {
        run.console.out(key + QStringLiteral(".module: ") + text(module));
        run.console.out(key + QStringLiteral(".backup: ") + text(backup));
        run.console.out(key + QStringLiteral(": not restored; they are learned on the scale"));
    }
    run.record.add(key,
                   QJsonObject{{QStringLiteral("module"), calPointsJson(module)},
                               {QStringLiteral("backup"), calPointsJson(backup)},
                               {QStringLiteral("restored"), false}},
                   QString());
}

// A backup of another module only with --force, or shown by a dry run; which serial numbers
// differ is said either way. False: refused (the run's failure set).
bool acceptIdentity(CliRun& run, const std::vector<IdentityDifference>& differences, const QString& file)
{
    if (differences.empty())
        return true;
    const QString text = differencesText(differences);
    const QString refusal =
        QStringLiteral("restore: %1 is a backup of another module: %2; --force restores it all the same")
            .arg(file, text);
    if (!run.options.own.isSet(kForce) && !run.options.own.isSet(kDryRun))
        return run.fail(refusal, CliExit::AnotherModule);
    if (!run.options.json)
        run.console.out(QStringLiteral("restore: a backup of another module: ") + text);
    run.record.add(QStringLiteral("otherModule"), text);
    if (!run.options.own.isSet(kForce)) // the preview is shown; the run still says whose backup it is
        (void)run.fail(refusal, CliExit::AnotherModule);
    return true;
}

QString restoreSummary(bool nothingToChange, bool dryRun)
{
    if (nothingToChange)
        return QStringLiteral("restore: nothing to change");
    return dryRun ? QStringLiteral("restore: dry run, nothing sent") : QStringLiteral("restore: OK");
}

bool restore(CliRun& run, const Backup& backup, const QString& file)
{
    const RestorePlan plan = readRestorePlan(backup);
    if (!run.succeeded(plan.failedStep, plan.result))
        return false;
    if (!plan.readsComplete)
        return run.fail(QStringLiteral("restore: the module's reads are incomplete"), CliExit::Refused);
    if (!acceptIdentity(run, plan.differences, file))
        return false;
    showCalPoints(run, plan.moduleCalPoints, backup.calPoints);
    const std::vector<SettingChange>& changes = plan.changes;
    const bool dryRun = run.options.own.isSet(kDryRun);
    QJsonArray shown;
    const auto announce = [&](const SettingChange& change) { showChange(run, change, shown); };
    bool sent = true;
    if (dryRun)
        std::for_each(changes.begin(), changes.end(), announce);
    else if (!changes.empty())
        sent = unprotected(run, [&] {
            // Each change is shown before it is made, each step recorded before the next.
            return sendChanges(
                changes, [&run](const ModuleChange& step) { return sendChange(run, step); }, announce);
        });
    run.record.add(QStringLiteral("changes"), shown, QString());
    run.record.add(QStringLiteral("dryRun"), dryRun, QString());
    if (!run.options.json)
        run.streamed = true; // the lines above were the output
    if (sent && !run.options.json)
        run.console.out(restoreSummary(changes.empty(), dryRun));
    return sent && !run.failure;
}

CliPlanned planRestore(const QStringList& args, const CliOptions&)
{
    if (args.size() != 1)
        return CliPlanned::refuse(QStringLiteral("restore: ") + argumentCountProblem(args, 1, 1));
    const BackupRead read = readBackupFile(args[0]);
    if (!read.backup) // bad input, as a file that is not there
        return CliPlanned::refuse(QStringLiteral("restore: ") + read.problem, CliExit::Refused);
    return CliPlanned::accept(
        [backup = *read.backup, file = args[0]](CliRun& run) { return restore(run, backup, file); });
}

} // namespace

void addBackupCommands(std::vector<CliCommand>& commands)
{
    commands.push_back({QStringLiteral("backup"),
                        QStringLiteral("FILE.json"),
                        QStringLiteral("everything readable, with the time, the versions and the backup's "
                                       "format version, into FILE.json, a new file unless --force"),
                        &planBackup,
                        {forceOption()}});
    commands.push_back(
        {QStringLiteral("restore"),
         QStringLiteral("FILE.json"),
         QStringLiteral(
             "write back work mode, wind level, region, gravity, full scale and precision from "
             "FILE.json of this module (same serial numbers, else exit status 5 unless --force), each "
             "change shown first; the calibration points of both are shown, not restored (the module "
             "learns them on the scale); --dry-run sends none"),
         &planRestore,
         {{kDryRun, QString(), QStringLiteral("show the changes, send none")},
          noUnprotectOption(),
          forceOption()},
         CliNeeds::Module,
         true});
}

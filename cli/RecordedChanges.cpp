#include "RecordedChanges.h"

#include "ModuleReading.h"
#include "ServiceRecord.h"
#include "VeyraLib.h"
#include "uDefineCmd.h"

namespace {

const QString kStation = QStringLiteral("station");
const QString kOperator = QStringLiteral("operator");

// The serial number a read gives; nothing, with the run's failure, when the read failed.
std::optional<QString> serialNumber(CliRun& run, const ModuleReadout& read)
{
    const ModuleReading reading = readModule(read);
    if (!run.succeeded(QStringLiteral("read ") + Readout::keyText(read.readName), reading.result))
        return std::nullopt;
    return reading.fields.empty() ? QString() : reading.fields.front().text;
}

// Who the lines are about: read once, before the first change.
bool noteSubject(CliRun& run, const QString& source)
{
    const std::optional<QString> moduleSn = serialNumber(run, moduleReadout<CMD_READ_MODULE_SN>());
    const std::optional<QString> adSn =
        moduleSn ? serialNumber(run, moduleReadout<CMD_READ_AD_SN>()) : std::nullopt;
    if (!adSn)
        return false;
    RecordSubject subject{run.options.openText, *moduleSn, *adSn, source};
    subject.program = QStringLiteral("veyractl " VEYRA_VERSION);
    subject.station = run.options.own.value(kStation);
    subject.operatorName = run.options.own.value(kOperator);
    run.serviceRecord->setSubject(subject);
    return true;
}

void keepRecord(CliPlan& plan, const QString& path, const QString& source)
{
    plan.beforeOpen = [before = plan.beforeOpen, path](CliRun& run) {
        QString error;
        run.serviceRecord = ServiceRecord::open(path, error);
        if (!run.serviceRecord)
            return run.fail(QStringLiteral("--record: cannot write %1: %2").arg(path, error),
                            CliExit::Refused);
        return !before || before(run);
    };
    plan.run = [command = plan.run, source](CliRun& run) { return noteSubject(run, source) && command(run); };
}

} // namespace

CliOption recordOption()
{
    return {QStringLiteral("record"), QStringLiteral("FILE"),
            QStringLiteral("add a JSON line per change sent to FILE, on the disk before the next change")};
}

void addRecordOption(std::vector<CliCommand>& commands)
{
    const QString name = recordOption().name;
    const std::vector<CliOption> options{
        recordOption(),
        {kStation, QStringLiteral("NAME"), QStringLiteral("with --record: the station, in every line")},
        {kOperator, QStringLiteral("NAME"),
         QStringLiteral("with --record: who does the work, in every line")}};
    for (CliCommand& command : commands) {
        if (!command.changesModule)
            continue;
        command.options.insert(command.options.end(), options.begin(), options.end());
        command.plan = [plan = command.plan, source = command.name, name](const QStringList& args,
                                                                          const CliOptions& options) {
            for (const QString& line : {kStation, kOperator})
                if (options.own.isSet(line) && !options.own.isSet(name))
                    return CliPlanned::refuse(QStringLiteral("--%1 needs --%2 FILE").arg(line, name));
            CliPlanned planned = plan(args, options);
            if (planned.plan && options.own.isSet(name))
                keepRecord(*planned.plan, options.own.value(name), source);
            return planned;
        };
    }
}

bool sendChange(CliRun& run, const ModuleChange& change, int* result)
{
    const ChangeSent sent = sendRecorded(change, run.serviceRecord.get());
    if (result)
        *result = sent.result;
    if (!sent.recorded)
        return run.fail(QStringLiteral("--record: cannot write %1: %2; stopped after \"%3\" (%4)")
                            .arg(run.serviceRecord->path(), run.serviceRecord->error(), change.what,
                                 sent.result == VEYRA_OK ? QStringLiteral("OK") : QStringLiteral("failed")),
                        CliExit::Refused);
    return run.succeeded(change.what, sent.result);
}

bool recordMade(CliRun& run, ModuleChange change, int result)
{
    if (!run.serviceRecord)
        return true;
    change.send = [result] { return result; };
    if (sendRecorded(change, run.serviceRecord.get()).recorded)
        return true;
    return run.fail(QStringLiteral("--record: cannot write %1: %2 after \"%3\"")
                        .arg(run.serviceRecord->path(), run.serviceRecord->error(), change.what),
                    CliExit::Refused);
}

/*
 * Adds the service record to commands that change the module by wrapping their plans, so that the
 * commands need no code of their own for it. addRecordOption wraps the planning; when --record is
 * given, keepRecord wraps the accepted plan: the file is opened in beforeOpen, then noteSubject
 * sets the subject and the session's watcher, and only then does the command run. Changes sent
 * through the session reach the record by that watcher, and sendChange and lineWritten turn a line
 * that was not written into the run's failure.
 */
#include "RecordedChanges.h"

#include "ServiceRecord.h"
#include "VeyraLib.h"

namespace {

const QString kStation = QStringLiteral("station");
const QString kOperator = QStringLiteral("operator");

// Who the lines are about, known before the first change; from then on the session hands
// every change to the record.
bool noteSubject(CliRun& run, const QString& source)
{
    ModuleSession& session = ModuleSession::instance();
    // The serial numbers in the subject come from the session, so it has to identify the module
    // before they are asked for.
    const ModuleSession::Identified identified = session.identify();
    if (!run.succeeded(identified.failedStep, identified.result))
        return false;
    RecordSubject subject{session.port(), session.moduleSn(), session.adSn(), source};
    subject.program = QStringLiteral("veyractl " VEYRA_VERSION);
    subject.station = run.options.own.value(kStation);
    subject.operatorName = run.options.own.value(kOperator);
    run.serviceRecord->setSubject(subject);
    // The watcher is set after the subject, so no change is written without one. It captures the
    // record pointer itself, not the run.
    session.watchChanges([record = run.serviceRecord](const ModuleChange& change, int result) {
        return record->write(change, result);
    });
    return true;
}

void keepRecord(CliPlan& plan, const QString& path, const QString& source)
{
    // The capture copies the old beforeOpen before the assignment replaces it; the new one calls
    // that copy, and only once the file is open. An empty one counts as success.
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
        // The wrapper outlives this loop, so the old plan and the command's name are captured by
        // value.
        command.plan = [plan = command.plan, source = command.name, name](const QStringList& args,
                                                                          const CliOptions& options) {
            for (const QString& line : {kStation, kOperator})
                if (options.own.isSet(line) && !options.own.isSet(name))
                    return CliPlanned::refuse(QStringLiteral("--%1 needs --%2 FILE").arg(line, name));
            CliPlanned planned = plan(args, options);
            // A refused line has no plan to wrap and is returned as it came.
            if (planned.plan && options.own.isSet(name))
                keepRecord(*planned.plan, options.own.value(name), source);
            return planned;
        };
    }
}

bool sendChange(CliRun& run, const ModuleChange& change, int* result)
{
    const ModuleSession::Sent sent = ModuleSession::instance().send(change);
    // Stored before either failure is reported, so the caller learns what the module said even
    // when the line was not written.
    if (result)
        *result = sent.result;
    // Checked before the module's result: a lost line stops the run even after a change that
    // succeeded, and the message says which of the two it was.
    if (!sent.recorded)
        return run.fail(QStringLiteral("--record: cannot write %1: %2; stopped after \"%3\" (%4)")
                            .arg(run.serviceRecord->path(), run.serviceRecord->error(), change.what,
                                 sent.result == VEYRA_OK ? QStringLiteral("OK") : QStringLiteral("failed")),
                        CliExit::Refused);
    return run.succeeded(change.what, sent.result);
}

bool lineWritten(CliRun& run, const ModuleSession::Sent& sent, const QString& what)
{
    if (sent.recorded)
        return true;
    return run.fail(QStringLiteral("--record: cannot write %1: %2 after \"%3\"")
                        .arg(run.serviceRecord->path(), run.serviceRecord->error(), what),
                    CliExit::Refused);
}

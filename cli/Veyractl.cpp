#include "Veyractl.h"

#include "CliCommand.h"
#include "CliParser.h"
#include "ModuleReads.h"
#include "ModuleSession.h"
#include "RecordedChanges.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace {

const std::vector<CliCommand>& allCommands()
{
    static const std::vector<CliCommand> commands = [] {
        std::vector<CliCommand> list;
        addReadCommands(list);
        addSettingCommands(list);
        addGravitySetting(list);
        addOperationCommands(list);
        addWeightCommands(list);
        addWatchCommand(list);
        addServeCommand(list);
        addBackupCommands(list);
        addDownloadCommand(list);
        addPortCommands(list);
        addRecordOption(list);
        return list;
    }();
    return commands;
}

const CliCommand* commandNamed(const QString& name)
{
    for (const CliCommand& command : allCommands())
        if (command.name == name)
            return &command;
    return nullptr;
}

// Options every command takes; the others only where the command lists them.
bool isGeneralOption(const QString& name)
{
    static const QStringList general{QStringLiteral("port"), QStringLiteral("json"),
                                     QStringLiteral("library"), QStringLiteral("wait-port")};
    return general.contains(name);
}

// The JSON of a run's end on standard output: indented for a command's one object, one line
// after the lines of a command that writes its own (watch).
void printJson(CliConsole& console, const QJsonObject& object, bool streamed)
{
    const QJsonDocument document(object);
    console.out(streamed ? QString::fromUtf8(document.toJson(QJsonDocument::Compact))
                         : QString::fromUtf8(document.toJson(QJsonDocument::Indented)).trimmed());
}

// A command line that cannot be followed (`exit`: bad usage, or a file named on it that is
// bad input); under --json also the error object, for a script.
int refuse(CliConsole& console, bool json, const QString& command, const QString& message, CliExit exit)
{
    if (json) {
        const CliFailure failure{QString(), 0, message, exit, QString()};
        printJson(console,
                  {{QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command)},
                   {QStringLiteral("ok"), false},
                   {QStringLiteral("error"), failureObject(failure)}},
                  false);
    }
    console.err(QStringLiteral("veyractl: ") + message);
    if (exit == CliExit::Usage)
        console.err(usageReminder());
    return int(exit);
}

// The command's own problem with the arguments, or with an option it does not take.
QString argumentProblem(const CliInvocation& invocation, const CliCommand& command)
{
    for (const QString& option : invocation.optionsGiven) {
        // A command that opens no port, or its own ports, would pass over a --port unnoticed.
        const bool portUnused =
            (option == u"port" || option == u"wait-port") && command.needs != CliNeeds::Module;
        if ((!isGeneralOption(option) && !command.takes(option)) || portUnused)
            return QStringLiteral("%1: the option --%2 does not apply").arg(command.name, option);
    }
    return {};
}

void loadLibrary(const CliInvocation& invocation, CliConsole& console)
{
    const QString problem = invocation.library.isEmpty() ? VeyraLibrary::loadDefault()
                                                         : VeyraLibrary::loadFrom({invocation.library});
    if (!problem.isEmpty())
        console.err(QStringLiteral("veyractl: ") + problem); // every call then fails with its code
}

// Whether an open that failed with `result` is worth waiting for: a port another program
// holds, or with a library that names no reasons any failure.
bool mayOpenLater(int result)
{
    const int declared = VeyraLibrary::declaredResult(result);
    return declared == VEYRA_ERR_PORT_IN_USE || declared == VEYRA_ERR_UNDECLARED;
}

// Opens the port; with --wait-port S tries again for up to S seconds while it is held.
ModuleSession::Opened openPort(CliRun& run)
{
    ModuleSession& session = ModuleSession::instance();
    const QString port = run.options.openText;
    ModuleSession::Opened opened = session.open(port);
    if (opened.result == VEYRA_OK || !run.options.waitPort || !mayOpenLater(opened.result))
        return opened;
    const QString who = opened.heldBy.isEmpty() ? QStringLiteral("another program") : opened.heldBy;
    const bool inUse = VeyraLibrary::declaredResult(opened.result) == VEYRA_ERR_PORT_IN_USE;
    run.console.err(
        QStringLiteral("veyractl: %1 %2; waiting up to %3 s")
            .arg(port, inUse ? QStringLiteral("is in use by ") + who : QStringLiteral("does not open"))
            .arg(run.options.waitPort->count() / 1000.0));
    const auto until = std::chrono::steady_clock::now() + *run.options.waitPort;
    StopRequest stop;
    while (opened.result != VEYRA_OK && mayOpenLater(opened.result) &&
           std::chrono::steady_clock::now() < until && !StopRequest::raised()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        opened = session.open(port);
    }
    return opened;
}

bool runWithLink(const CliPlan& plan, CliRun& run)
{
    if (plan.beforeOpen && !plan.beforeOpen(run))
        return false;
    const QString port = run.options.openText;
    const ModuleSession::Opened opened = openPort(run);
    if (!run.succeeded(QStringLiteral("open ") + port, opened.result)) {
        if (!opened.heldBy.isEmpty()) // who holds the port, where the system can tell
            run.failure->detail = opened.heldBy + QStringLiteral(" holds it");
        return false;
    }
    ModuleSession& session = ModuleSession::instance();
    const bool done =
        run.succeeded(QStringLiteral("module on ") + port, session.awaitModule()) && plan.run(run);
    session.closeIfOpen();
    return done;
}

// A run that needs the library owns the module session: its calls are made on this thread
// (a port closed to end a wait is closed on another, which teaches the session nothing), so
// what the session learns of them is taken at once.
class SessionOwner {
  public:
    SessionOwner()
    {
        ModuleSession::instance().attach(
            [](std::function<void(ModuleSession&)> step) { step(ModuleSession::instance()); }, {});
    }
    ~SessionOwner() { ModuleSession::instance().detach(); }
    SessionOwner(const SessionOwner&) = delete;
    SessionOwner& operator=(const SessionOwner&) = delete;
};

// The run's result object: the command, whether it succeeded, what it found, what it set,
// the warnings and the error.
QJsonObject resultJson(const CliCommand& command, const CliRun& run)
{
    const CliFailure* failure = run.failure ? &*run.failure : nullptr;
    QJsonObject object{{QStringLiteral("command"), command.name}, {QStringLiteral("ok"), failure == nullptr}};
    if (command.needs == CliNeeds::Module)
        object.insert(QStringLiteral("port"), run.options.openText);
    const QJsonObject found = run.record.json();
    for (auto it = found.begin(); it != found.end(); ++it)
        object.insert(it.key(), it.value());
    if (!run.echo.isEmpty())
        object.insert(QStringLiteral("set"), run.echo.json());
    if (!run.warnings.isEmpty())
        object.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(run.warnings));
    if (failure)
        object.insert(QStringLiteral("error"), failureObject(*failure));
    return object;
}

int finish(const CliCommand& command, const CliRun& run)
{
    const QString& name = command.name;
    const CliFailure* failure = run.failure ? &*run.failure : nullptr;
    // A command that wrote its own lines adds its result under --json only when it failed.
    if (run.options.json && (!run.streamed || failure)) {
        QJsonObject object = resultJson(command, run);
        if (run.streamed) // its findings were in its lines
            object = {{QStringLiteral("command"), name},
                      {QStringLiteral("ok"), false},
                      {QStringLiteral("error"), object.value(QStringLiteral("error"))}};
        printJson(run.console, object, run.streamed);
    } else if (!run.options.json && !run.streamed) {
        for (const QString& line : run.record.textLines())
            run.console.out(line);
        if (!failure && run.record.isEmpty())
            run.console.out(name + QStringLiteral(": OK"));
    }
    if (failure)
        run.console.err(QStringLiteral("veyractl: ") + failureText(*failure));
    for (const QString& warning : run.warnings)
        run.console.err(QStringLiteral("veyractl: ") + warning);
    if (!failure)
        return int(CliExit::Ok);
    if (failure->exit == CliExit::Usage)
        run.console.err(usageReminder());
    return int(failure->exit);
}

} // namespace

int runVeyractl(const QStringList& arguments, CliConsole& console)
{
    const CliInvocation invocation = parseCommandLine(arguments, allCommands());
    if (invocation.help) {
        console.out(helpText(allCommands()).trimmed());
        return int(CliExit::Ok);
    }
    if (invocation.version) {
        console.out(QStringLiteral("veyractl ") + QStringLiteral(VEYRA_VERSION));
        return int(CliExit::Ok);
    }
    // A line that did not parse still says whether a script wants JSON.
    const bool json = invocation.options.json || arguments.contains(QStringLiteral("--json"));
    const auto refuseUsage = [&](const QString& message) {
        return refuse(console, json, invocation.command, message, CliExit::Usage);
    };
    if (!invocation.usageError.isEmpty())
        return refuseUsage(invocation.usageError);
    if (invocation.command.isEmpty())
        return refuseUsage(QStringLiteral("no command given"));
    const CliCommand* command = commandNamed(invocation.command);
    if (!command)
        return refuseUsage(QStringLiteral("unknown command \"%1\"").arg(invocation.command));
    if (const QString problem = argumentProblem(invocation, *command); !problem.isEmpty())
        return refuseUsage(problem);
    const CliPlanned planned = command->plan(invocation.arguments, invocation.options);
    if (!planned.plan)
        return refuse(console, json, command->name, planned.usageError, planned.exit);

    if (command->needs != CliNeeds::Nothing)
        loadLibrary(invocation, console);
    CliRun run(invocation.options, console);
    if (command->needs == CliNeeds::Nothing) {
        (void)planned.plan->run(run);
    } else {
        const SessionOwner session;
        (void)(command->needs == CliNeeds::Module ? runWithLink(*planned.plan, run) : planned.plan->run(run));
    }
    return finish(*command, run);
}

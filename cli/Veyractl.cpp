#include "Veyractl.h"

#include "CliCommand.h"
#include "CliParser.h"
#include "ModuleLink.h"
#include "ModuleReads.h"
#include "PortHolder.h"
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
int openPort(ModuleLink& link, CliRun& run)
{
    const QString port = run.options.openText;
    int result = link.open(port);
    if (result == VEYRA_OK || !run.options.waitPort || !mayOpenLater(result))
        return result;
    const std::vector<PortHolder> holders = portHolders(port);
    const QString who = holders.empty() ? QStringLiteral("another program") : holdersText(holders);
    const bool inUse = VeyraLibrary::declaredResult(result) == VEYRA_ERR_PORT_IN_USE;
    run.console.err(
        QStringLiteral("veyractl: %1 %2; waiting up to %3 s")
            .arg(port, inUse ? QStringLiteral("is in use by ") + who : QStringLiteral("does not open"))
            .arg(run.options.waitPort->count() / 1000.0));
    const auto until = std::chrono::steady_clock::now() + *run.options.waitPort;
    StopRequest stop;
    while (result != VEYRA_OK && mayOpenLater(result) && std::chrono::steady_clock::now() < until &&
           !StopRequest::raised()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        result = link.open(port);
    }
    return result;
}

bool runWithLink(const CliPlan& plan, CliRun& run)
{
    if (plan.beforeOpen && !plan.beforeOpen(run))
        return false;
    ModuleLink link;
    const QString port = run.options.openText;
    const int opened = openPort(link, run);
    if (!run.succeeded(QStringLiteral("open ") + port, opened)) {
        // Who holds the port, where the system can tell.
        if (VeyraLibrary::declaredResult(opened) == VEYRA_ERR_PORT_IN_USE)
            if (const std::vector<PortHolder> holders = portHolders(port); !holders.empty())
                run.failure->detail = holdersText(holders) + QStringLiteral(" holds it");
        return false;
    }
    if (!run.succeeded(QStringLiteral("module on ") + port, link.awaitModule()))
        return false;
    run.link = &link;
    const bool done = plan.run(run);
    run.link = nullptr;
    return done;
}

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
    if (command->needs == CliNeeds::Module)
        (void)runWithLink(*planned.plan, run);
    else
        (void)planned.plan->run(run);
    return finish(*command, run);
}

#include "Veyractl.h"

#include "CliCommand.h"
#include "CliParser.h"
#include "ModuleLink.h"
#include "ModuleReads.h"
#include "RecordedChanges.h"
#include "VeyraLibrary.h"

#include <QJsonDocument>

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
                                     QStringLiteral("library")};
    return general.contains(name);
}

int refuseUsage(CliConsole& console, const QString& message)
{
    console.err(QStringLiteral("veyractl: ") + message);
    console.err(usageReminder());
    return int(CliExit::Usage);
}

// The command's own problem with the arguments, or with an option it does not take.
QString argumentProblem(const CliInvocation& invocation, const CliCommand& command)
{
    for (const QString& option : invocation.optionsGiven) {
        // A command that opens no port, or its own ports, would pass over a --port unnoticed.
        const bool portUnused = option == u"port" && command.needs != CliNeeds::Module;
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

bool runWithLink(const CliPlan& plan, CliRun& run)
{
    if (plan.beforeOpen && !plan.beforeOpen(run))
        return false;
    ModuleLink link;
    const QString port = run.options.openText;
    if (!run.succeeded(QStringLiteral("open ") + port, link.open(port)))
        return false;
    if (!run.succeeded(QStringLiteral("module on ") + port, link.awaitModule()))
        return false;
    return plan.run(run);
}

int finish(const CliCommand& command, const CliRun& run)
{
    const QString& name = command.name;
    const CliFailure* failure = run.failure ? &*run.failure : nullptr;
    if (run.options.json && !run.streamed) {
        QJsonObject object{{QStringLiteral("command"), name}, {QStringLiteral("ok"), failure == nullptr}};
        if (command.needs == CliNeeds::Module)
            object.insert(QStringLiteral("port"), run.options.openText);
        const QJsonObject found = run.record.json();
        for (auto it = found.begin(); it != found.end(); ++it)
            object.insert(it.key(), it.value());
        if (!run.echo.isEmpty())
            object.insert(QStringLiteral("set"), run.echo.json());
        if (failure)
            object.insert(QStringLiteral("error"), failureObject(*failure));
        run.console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed());
    } else if (!run.options.json && !run.streamed) {
        for (const QString& line : run.record.textLines())
            run.console.out(line);
        if (!failure && run.record.isEmpty())
            run.console.out(name + QStringLiteral(": OK"));
    }
    if (!failure)
        return int(CliExit::Ok);
    run.console.err(QStringLiteral("veyractl: ") + failureText(*failure));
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
    if (!invocation.usageError.isEmpty())
        return refuseUsage(console, invocation.usageError);
    if (invocation.command.isEmpty())
        return refuseUsage(console, QStringLiteral("no command given"));
    const CliCommand* command = commandNamed(invocation.command);
    if (!command)
        return refuseUsage(console, QStringLiteral("unknown command \"%1\"").arg(invocation.command));
    if (const QString problem = argumentProblem(invocation, *command); !problem.isEmpty())
        return refuseUsage(console, problem);
    const CliPlanned planned = command->plan(invocation.arguments, invocation.options);
    if (!planned.plan)
        return refuseUsage(console, planned.usageError);

    if (command->needs != CliNeeds::Nothing)
        loadLibrary(invocation, console);
    CliRun run(invocation.options, console);
    if (command->needs == CliNeeds::Module)
        (void)runWithLink(*planned.plan, run);
    else
        (void)planned.plan->run(run);
    return finish(*command, run);
}

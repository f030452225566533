// One veyractl command: its name and arguments for the help, the check of its
// arguments (before anything is sent), and what it does once the port is open.
#pragma once

#include "CliConsole.h"
#include "CliRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ServiceRecord;

// An option that only some commands take, declared beside each command that takes it;
// any other command refuses it, so that e.g. a --dry-run never passes unnoticed on a
// command that writes.
struct CliOption {
    QString name;      // without the dashes: "out"
    QString valueName; // "FILE"; empty for a switch
    QString description;
};

// The command's own options as given on the line.
class CliOptionValues {
  public:
    void set(const QString& name, const QString& value) { m_values.insert(name, value); }
    [[nodiscard]] bool isSet(const QString& name) const { return m_values.contains(name); }
    [[nodiscard]] QString value(const QString& name) const { return m_values.value(name); }

  private:
    QHash<QString, QString> m_values;
};

// The options that apply to every command, and the command's own.
struct CliOptions {
    QString openText; // port, colon, baud rate
    bool json = false;
    std::optional<std::chrono::milliseconds> waitPort; // --wait-port S: wait while the port is held
    CliOptionValues own;
};

// Exit status of veyractl. A script branches on these, so their numbers never change;
// exitStatusTable() words them for the help and the README.
enum class CliExit {
    Ok = 0,
    Refused = 1,       // a library call failed, bad input (a file), or the command's own problem
    Usage = 2,         // the command line itself is wrong; nothing was sent
    NotStable = 3,     // no stable reading within the time allowed
    NoValidWeight = 4, // overload, or no power-on zero: the module's state "F"
    AnotherModule = 5, // a backup of another module (restore without --force)
    Stopped = 6,       // Ctrl+C, SIGTERM or SIGHUP before the command was done
    LineLost = 7,      // the module's line went away, or its reports stopped
    CheckFailed = 8,   // a calibration load is not the one asked for, or the check is off
};

struct CliExitStatus {
    CliExit exit;
    QString meaning;
};
// Every exit status and what it means, in order.
[[nodiscard]] const std::vector<CliExitStatus>& exitStatusTable();

// Why a command ended early: a library call that did not return 1 (the step and its
// result code), or a problem of its own told in `message`; `detail` adds what else is known
// (who holds a port).
struct CliFailure {
    QString step;
    int result = 0;
    QString message;
    CliExit exit = CliExit::Refused;
    QString detail;
};

// What a running command may use and leaves behind.
class CliRun {
  public:
    CliRun(const CliOptions& options, CliConsole& console) : options(options), console(console) {}

    // True on 1; otherwise keeps the failure (the first one only) and answers false. A line
    // that went away (as far as the library declares its codes) is the status of a lost line.
    bool succeeded(const QString& step, int result);
    // Ends the command with a problem of its own; answers false.
    bool fail(const QString& message, CliExit exit);
    // Something the user must know beside the outcome (the module may still be unprotected):
    // on standard error after it, under "warnings" in JSON.
    void warn(const QString& text) { warnings << text; }

    const CliOptions& options;
    CliConsole& console;
    CliRecord record;
    // What a setting command set, as it reads back: printed only with --json (under "set"),
    // so a script sees the value taken without a read.
    CliRecord echo;
    std::optional<CliFailure> failure;
    // The command wrote its own output as it went (watch, download): no summary at the end.
    bool streamed = false;
    // --record FILE: every change is written there (sendChange); null without it.
    std::shared_ptr<ServiceRecord> serviceRecord;
    QStringList warnings;
};

using CliAction = std::function<bool(CliRun&)>;

// A command whose arguments passed the check.
struct CliPlan {
    CliAction run;
    // Before the port is opened (e.g. registering the report callbacks); false ends the command.
    CliAction beforeOpen;
};

// Either a plan or the reason the arguments were refused: bad usage, or bad input (a file
// named on the line that cannot be read) with the status of a refusal.
struct CliPlanned {
    std::optional<CliPlan> plan;
    QString usageError;
    CliExit exit = CliExit::Usage;

    static CliPlanned refuse(const QString& why, CliExit exit = CliExit::Usage)
    {
        return {std::nullopt, why, exit};
    }
    static CliPlanned accept(CliAction run, CliAction beforeOpen = {})
    {
        return {CliPlan{std::move(run), std::move(beforeOpen)}, QString(), CliExit::Usage};
    }
};

// What a command needs before it runs.
enum class CliNeeds {
    Module,  // the port of --port open and the module answering
    Library, // the device library alone: the command opens ports itself (no --port)
    Nothing, // neither (no --port)
};

struct CliCommand {
    QString name;
    QString synopsis; // arguments, for the help
    QString summary;  // one line, for the help
    std::function<CliPlanned(const QStringList& args, const CliOptions& options)> plan;
    std::vector<CliOption> options = {};
    CliNeeds needs = CliNeeds::Module;
    bool changesModule = false; // takes --record (see addRecordOption)
    [[nodiscard]] bool takes(const QString& option) const;
};

// --force, which several commands take, each for its own kind of "all the same".
[[nodiscard]] CliOption forceOption();

// A failure as the user reads it: its own message, or the step with the library's code
// and what the code means.
[[nodiscard]] QString failureText(const CliFailure& failure);
// The same for JSON: the library's code and its reason as fields of their own.
[[nodiscard]] QJsonObject failureObject(const CliFailure& failure);

// Each group of commands adds its own to the list.
void addOperationCommands(std::vector<CliCommand>& commands);
void addWatchCommand(std::vector<CliCommand>& commands);
void addServeCommand(std::vector<CliCommand>& commands);
void addWeightCommands(std::vector<CliCommand>& commands);
void addSettingCommands(std::vector<CliCommand>& commands); // after the reads it extends
void addGravitySetting(std::vector<CliCommand>& commands);  // likewise
void addBackupCommands(std::vector<CliCommand>& commands);
void addDownloadCommand(std::vector<CliCommand>& commands);
void addPortCommands(std::vector<CliCommand>& commands);

// The command line of veyractl: options, the command and its arguments.
#pragma once

#include "CliCommand.h"

#include <QString>
#include <QStringList>

#include <vector>

struct CliInvocation {
    bool help = false;
    bool version = false;
    QString usageError; // non-empty: refuse with exit status 2
    CliOptions options;
    QStringList optionsGiven; // names of the options on the line, for the per-command check
    QString command;
    QStringList arguments;
    QString library; // hidden --library PATH: load this VeyraSDK instead of the default
};

// The options of every command and the own options that `commands` declare.
[[nodiscard]] CliInvocation parseCommandLine(const QStringList& arguments,
                                             const std::vector<CliCommand>& commands);

// The full help: options and the commands of `commands`.
[[nodiscard]] QString helpText(const std::vector<CliCommand>& commands);
// The short reminder printed under a usage error.
[[nodiscard]] QString usageReminder();

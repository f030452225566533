// The module's read-outs for the command line: each read adds its values to
// the run's record under its key (status, version, region, ...).
#pragma once

#include "CliCommand.h"

#include <QString>

#include <cstdint>
#include <vector>

struct ModuleRead {
    QString name; // command name, e.g. "cert-version"
    QString key;  // key of the record, e.g. "certVersion"
    QString summary;
    bool inInfo; // `info` runs it
    CliAction read;
};

// Every read of the module readouts, in the order `info` runs them.
[[nodiscard]] const std::vector<ModuleRead>& moduleReads();

// The read of `code` (a read of the command table) into `into`, as `info` shows it.
[[nodiscard]] bool readModuleInto(CliRun& run, std::uint32_t code, CliRecord& into);

// The reads of `info`, stopping at the first that fails.
[[nodiscard]] bool readEverything(CliRun& run);

void addReadCommands(std::vector<CliCommand>& commands);

// Gives the command `name` a setting: with arguments it runs `set`, without it still reads.
void addSettingTo(std::vector<CliCommand>& commands, const QString& name, const QString& synopsis,
                  const QString& summary, const std::function<CliPlanned(const QStringList&)>& set);

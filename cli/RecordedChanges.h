// --record FILE: the service record of every change a command sends. The option is
// declared here once, for every command that changes the module; with it the module
// session's change watcher writes each change's line before the next change can be sent.
#pragma once

#include "CliCommand.h"
#include "ModuleSession.h"

#include <vector>

[[nodiscard]] CliOption recordOption();

// Gives --record, --station and --operator to every command that changes the module: the
// file is opened before the port (one that cannot be written is bad input), and the module's
// serial numbers are read before the command runs, for every line.
void addRecordOption(std::vector<CliCommand>& commands);

// Sends one change through the module session; with --record its line is on the disk before
// this returns (calibrate and learn record each step this way). False, with the run's failure,
// when the module did not take it or its line could not be written. `result`, when given, gets
// the library's result.
[[nodiscard]] bool sendChange(CliRun& run, const ModuleChange& change, int* result = nullptr);

// A change the command sent through the session itself (a download, whose line says more once
// it returned): false, with the run's failure, only when its line could not be written.
[[nodiscard]] bool lineWritten(CliRun& run, const ModuleSession::Sent& sent, const QString& what);

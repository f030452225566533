// Where `watch` sends the live reports: the lines (standard output or --out FILE) and, with
// --mqtt, a broker. Each destination declares its own options and reads them itself, so a
// new one is a class with the function that makes its kind, and its name in the list of
// WatchCommand.cpp; the help, the manual page and the completion take its options from it.
#pragma once

#include "CliCommand.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ReportSink;

class WatchDestination {
  public:
    virtual ~WatchDestination() = default;

    // What a failure of its sink calls it: "standard output", the file, "the broker's queue".
    [[nodiscard]] virtual QString name() const = 0;
    // Before the port opens: files and queues. False (the run's failure set) stops the watch
    // before anything is sent.
    [[nodiscard]] virtual bool prepare(CliRun& run) = 0;
    // Once the module answered (the broker's first connection); false ends the watch.
    [[nodiscard]] virtual bool connect(CliRun& /*run*/) { return true; }
    // Where the reports go; null: none (a destination that only watches).
    [[nodiscard]] virtual ReportSink* sink() = 0;
    // The module's line went away (`reason`), and came back (--reconnect).
    virtual void lineLost(const QString& /*reason*/) {}
    virtual void lineBack() {}
    // After the last report; `lost` says why the watch ends when its line was lost.
    virtual void finish(CliRun& /*run*/, const QString& /*lost*/) {}
    // A server answers its clients on the command's thread for about `time` whenever the watch
    // waits (serve); the others let the watch sleep.
    [[nodiscard]] virtual bool serves() const { return false; }
    virtual void serveFor(std::chrono::milliseconds /*time*/) {}
    // Why the watch must end now (a change that could not be recorded); empty: it goes on.
    [[nodiscard]] virtual QString stopReason() const { return {}; }
};

// One kind of destination: its options for the help and the check, and the destination of one
// watch made from them. Nothing when its options are not given (`problem` empty), or cannot be
// followed (`problem` says why; `exit` is bad usage unless a file or other input is at fault).
struct WatchDestinationKind {
    std::vector<CliOption> options;
    QString summary; // for the help of `watch`
    std::function<std::unique_ptr<WatchDestination>(const CliOptions& options, QString& problem,
                                                    CliExit& exit)>
        plan;
};

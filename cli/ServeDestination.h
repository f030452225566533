// The servers of `veyractl serve`: a destination of the reports that also answers clients
// (for now the OPC UA server, serve --opcua). It runs on the command's own thread between the
// watch's looks at the line (WatchDestination::serveFor), so that a method it answers goes to
// the module from the thread that owns the module session.
#pragma once

#include "WatchDestination.h"

struct ServerKind {
    std::vector<CliOption> options; // the switch that chooses the server, then its own
    QString summary;                // for the help of `serve`
    // The server of one run; the command's arguments are the server's (its URL). Nothing, with
    // `problem` empty, when its switch is not given.
    std::function<std::unique_ptr<WatchDestination>(const QStringList& args, const CliOptions& options,
                                                    QString& problem, CliExit& exit)>
        plan;
};

// --opcua and its own options, in the help whether or not the server was built (a veyractl
// without it refuses them with the reason).
[[nodiscard]] std::vector<CliOption> opcuaOptions();

// The OPC UA server (ServeOpcUa.cpp), or where it was not built the stand-in that refuses it
// with the reason (ServeWithoutOpcUa.cpp).
[[nodiscard]] ServerKind opcuaServer();

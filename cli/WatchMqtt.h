// `watch --mqtt URL`: every live report also goes to an MQTT broker (docs/mqtt.md). Its
// options, checked before anything is sent, and the link of one watch. The link needs
// Eclipse Paho; a veyractl built where there is none (cli/CMakeLists.txt decides) has
// WatchWithoutMqtt.cpp instead, which refuses --mqtt and says why.
#pragma once

#include "CliCommand.h"

#include <memory>
#include <vector>

class ReportSink;

class WatchMqtt {
  public:
    virtual ~WatchMqtt() = default;

    // Before the port opens: the queue, refused like a file that cannot be written.
    [[nodiscard]] virtual bool prepare(CliRun& run) = 0;
    // Once the module answered: its serial number and versions name the station, then the
    // first connection. A broker that refuses the station ends the watch; one that cannot be
    // reached does not: the reports wait in the queue.
    [[nodiscard]] virtual bool connect(CliRun& run) = 0;
    [[nodiscard]] virtual ReportSink* sink() = 0;
    // After the last report: deliver or keep what is queued, say goodbye, tell the count.
    virtual void finish(CliRun& run) = 0;
};

// What the help of `watch` says of the broker, and the options of `watch` that concern it.
[[nodiscard]] QString mqttSummary();
[[nodiscard]] std::vector<CliOption> mqttOptions();
// The link of one watch. Nothing when --mqtt is not given (`problem` empty) or cannot be
// followed (`problem` says why).
[[nodiscard]] std::unique_ptr<WatchMqtt> planMqtt(const CliOptions& options, QString& problem);

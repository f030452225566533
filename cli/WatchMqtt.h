// `watch --mqtt URL`: every live report also goes to an MQTT broker (docs/mqtt.md). Its
// options, checked before anything is sent, and the link of one watch: the queue on disk,
// the publisher and the report sink.
#pragma once

#include "CliCommand.h"
#include "DiskQueue.h"
#include "MqttPublisher.h"
#include "MqttSink.h"
#include "MqttUrl.h"

#include <chrono>
#include <memory>
#include <optional>

// A day at ten reports a second.
inline constexpr qint64 kDefaultQueueEntries = 864000;
inline constexpr std::chrono::milliseconds kMqttDrainTime{5000};

struct MqttPlan {
    MqttUrl url;
    QString user;
    std::optional<QByteArray> password;
    QString caFile;
    QString queueDirectory;
    qint64 queueEntries = kDefaultQueueEntries;
};

// The options of `watch` that concern the broker.
[[nodiscard]] std::vector<CliOption> mqttOptions();
// Nothing when --mqtt is not given (`problem` empty) or an option is wrong (`problem` says why).
[[nodiscard]] std::optional<MqttPlan> planMqtt(const CliOptions& options, QString& problem);
// Where the queue of a port lives when --mqtt-queue names no directory.
[[nodiscard]] QString defaultQueueDirectory(const QString& openText);

class WatchMqtt {
  public:
    explicit WatchMqtt(MqttPlan plan) : m_plan(std::move(plan)) {}
    ~WatchMqtt();

    // Before the port opens: the queue, refused like a file that cannot be written.
    [[nodiscard]] bool prepare(CliRun& run);
    // Once the module answered: its serial number and versions name the station, then the
    // first connection. A broker that refuses the station ends the watch; one that cannot be
    // reached does not: the reports wait in the queue.
    [[nodiscard]] bool connect(CliRun& run);
    [[nodiscard]] ReportSink* sink() { return m_sink.get(); }
    // After the last report: deliver or keep what is queued, say goodbye, tell the count.
    void finish(CliRun& run);

  private:
    MqttPlan m_plan;
    std::unique_ptr<DiskQueue> m_queue;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<MqttSink> m_sink;
    StationStatus m_station;
};

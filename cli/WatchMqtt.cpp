#include "WatchMqtt.h"

#include "DiskQueue.h"
#include "ModuleReads.h"
#include "MqttPassword.h"
#include "MqttPublisher.h"
#include "MqttSink.h"
#include "MqttUrl.h"
#include "ReportClock.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <optional>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A day at ten reports a second.
constexpr qint64 kDefaultQueueEntries = 864000;
constexpr std::chrono::milliseconds kMqttDrainTime{5000};

struct MqttPlan {
    MqttUrl url;
    QString user;
    std::optional<QByteArray> password;
    QString caFile;
    QString queueDirectory;
    qint64 queueEntries = kDefaultQueueEntries;
};

const QString kMqtt = QStringLiteral("mqtt");
const QString kUser = QStringLiteral("mqtt-user");
const QString kPasswordFile = QStringLiteral("mqtt-password-file");
const QString kCaFile = QStringLiteral("mqtt-ca");
const QString kQueue = QStringLiteral("mqtt-queue");
const QString kQueueEntries = QStringLiteral("mqtt-queue-max");

// The broker answers a connection within Paho's connect time-out (10 s).
constexpr auto kFirstAnswerWait = 12s;

QString nowText()
{
    return IsoTimeText().text(QDateTime::currentMSecsSinceEpoch());
}

// The options other than --mqtt itself; a problem, or empty.
QString readCredentials(const CliOptionValues& own, MqttPlan& plan)
{
    plan.user = own.value(kUser);
    QString problem;
    plan.password = mqttPassword(own.value(kPasswordFile), problem);
    if (!problem.isEmpty())
        return QStringLiteral("--%1: %2").arg(kPasswordFile, problem);
    if (plan.password && plan.user.isEmpty())
        return QStringLiteral("a broker password needs a user name: --%1 NAME").arg(kUser);
    plan.caFile = own.value(kCaFile);
    if (plan.caFile.isEmpty())
        return {};
    if (!plan.url.tls)
        return QStringLiteral("--%1 is for mqtts:// only").arg(kCaFile);
    const QFileInfo ca(plan.caFile);
    if (!ca.isFile() || !ca.isReadable())
        return QStringLiteral("--%1: cannot read %2").arg(kCaFile, plan.caFile);
    return {};
}

// Where the queue of a port lives when --mqtt-queue names no directory.
QString defaultQueueDirectory(const QString& openText)
{
    QString port = openText.section(u':', 0, -2);
    while (port.startsWith(u'/'))
        port.remove(0, 1);
    port.replace(u'/', u'-');
    if (port.isEmpty())
        return {};
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/veyra/mqtt/") + port;
}

QString readQueueOptions(const CliOptions& options, MqttPlan& plan)
{
    const CliOptionValues& own = options.own;
    plan.queueDirectory = own.isSet(kQueue) ? own.value(kQueue) : defaultQueueDirectory(options.openText);
    if (plan.queueDirectory.isEmpty())
        return QStringLiteral("--%1: expected a directory").arg(kQueue);
    if (!own.isSet(kQueueEntries))
        return {};
    bool ok = false;
    const qint64 entries = own.value(kQueueEntries).toLongLong(&ok);
    if (!ok || entries < 1 || entries > 1000000000)
        return QStringLiteral("--%1: expected a number of reports from 1 to 1000000000, got \"%2\"")
            .arg(kQueueEntries, own.value(kQueueEntries));
    plan.queueEntries = entries;
    return {};
}

// The module's serial number and versions; false (the run's failure set) when a read failed.
bool readStation(CliRun& run, StationStatus& station)
{
    CliRun reads(run.options, run.console);
    for (const ModuleRead& read : moduleReads()) {
        if (read.name != u"module-sn" && read.name != u"version" && read.name != u"cert-version")
            continue;
        if (!read.read(reads)) {
            run.failure = reads.failure;
            return false;
        }
    }
    const QJsonObject found = reads.record.json();
    station.port = run.options.openText;
    station.serial = found.value(QStringLiteral("moduleSn")).toString().trimmed();
    station.program = QStringLiteral(VEYRA_VERSION);
    station.firmware = found.value(QStringLiteral("version")).toString().trimmed();
    station.display = found.value(QStringLiteral("certVersion")).toString().trimmed();
    return true;
}

MqttSettings settingsFor(const MqttPlan& plan, const StationStatus& station, const MqttTopics& topics)
{
    MqttSettings settings;
    settings.url = plan.url;
    // Unique to this run, so that two modules that share a serial number never push each
    // other off the broker; the session is a clean one anyway.
    settings.clientId =
        QStringLiteral("veyractl-%1-%2").arg(topicLevel(station.serial)).arg(qint64(::getpid()));
    settings.user = plan.user;
    settings.password = plan.password;
    settings.caFile = plan.caFile;
    settings.statusTopic = topics.status;
    settings.droppedTopic = topics.dropped;
    settings.onlineStatus = [station] { return compactJson(statusMessage(station, true, nowText())); };
    settings.willStatus = compactJson(statusMessage(station, false, QString()));
    settings.droppedMessage = [serial = station.serial](qint64 count) {
        return compactJson(droppedMessage(count, serial, nowText()));
    };
    return settings;
}

// The link of one watch: the queue on disk, the publisher and the report sink.
class MqttLink final : public WatchMqtt {
  public:
    explicit MqttLink(MqttPlan plan) : m_plan(std::move(plan)) {}

    [[nodiscard]] bool prepare(CliRun& run) override;
    [[nodiscard]] bool connect(CliRun& run) override;
    [[nodiscard]] ReportSink* sink() override { return m_sink.get(); }
    void finish(CliRun& run) override;

  private:
    MqttPlan m_plan;
    std::unique_ptr<DiskQueue> m_queue;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<MqttSink> m_sink;
    StationStatus m_station;
};

} // namespace

QString mqttSummary()
{
    return QStringLiteral("--mqtt URL also publishes them to a broker");
}

std::vector<CliOption> mqttOptions()
{
    return {{kMqtt, QStringLiteral("URL"),
             QStringLiteral("also publish each report to an MQTT broker: mqtt://host[:port]/topic-prefix "
                            "or mqtts://… (docs/mqtt.md)")},
            {kUser, QStringLiteral("NAME"), QStringLiteral("the broker's user name")},
            {kPasswordFile, QStringLiteral("FILE"),
             QStringLiteral("the broker password, on the first line of a file only its owner can read "
                            "(or VEYRA_MQTT_PASSWORD)")},
            {kCaFile, QStringLiteral("FILE"), QStringLiteral("mqtts: the certificates to trust (PEM)")},
            {kQueue, QStringLiteral("DIR"),
             QStringLiteral("where reports wait for the broker (default ~/.local/state/veyra/mqtt/PORT)")},
            {kQueueEntries, QStringLiteral("N"),
             QStringLiteral("at most N reports wait; then the oldest are dropped (default 864000)")}};
}

std::unique_ptr<WatchMqtt> planMqtt(const CliOptions& options, QString& problem)
{
    const CliOptionValues& own = options.own;
    if (!own.isSet(kMqtt)) {
        for (const QString& name : {kUser, kPasswordFile, kCaFile, kQueue, kQueueEntries})
            if (own.isSet(name))
                problem = QStringLiteral("--%1 needs --%2 URL").arg(name, kMqtt);
        return nullptr;
    }
    MqttPlan plan;
    QString why;
    const std::optional<MqttUrl> url = parseMqttUrl(own.value(kMqtt), why);
    if (!url) {
        problem = QStringLiteral("--%1: %2, got \"%3\"").arg(kMqtt, why, own.value(kMqtt));
        return nullptr;
    }
    plan.url = *url;
    problem = readCredentials(own, plan);
    if (problem.isEmpty())
        problem = readQueueOptions(options, plan);
    if (!problem.isEmpty())
        return nullptr;
    return std::make_unique<MqttLink>(std::move(plan));
}

bool MqttLink::prepare(CliRun& run)
{
    QString error;
    m_queue = DiskQueue::open(m_plan.queueDirectory, m_plan.queueEntries, error);
    if (!m_queue)
        return run.fail(QStringLiteral("--%1: %2").arg(kQueue, error), CliExit::Usage);
    return true;
}

bool MqttLink::connect(CliRun& run)
{
    if (!readStation(run, m_station))
        return false;
    const QString prefix = topicPrefix(m_plan.url, m_station.serial);
    if (prefix.isEmpty())
        return run.fail(QStringLiteral("mqtt: the module has no serial number to name its topics; give a "
                                       "topic prefix in the URL (mqtt://host/PREFIX)"),
                        CliExit::Refused);
    const MqttTopics topics = mqttTopics(prefix);
    CliConsole& console = run.console;
    m_publisher = std::make_unique<MqttPublisher>(settingsFor(m_plan, m_station, topics), *m_queue,
                                                  [&console](const QString& line) { console.err(line); });
    const QString address = m_plan.url.address();
    const qint64 waiting = m_queue->size();
    QString why;
    switch (m_publisher->start(kFirstAnswerWait, why)) {
    case MqttPublisher::Start::Refused:
        return run.fail(QStringLiteral("mqtt: %1: %2").arg(address, why), CliExit::Refused);
    case MqttPublisher::Start::Unreachable:
        console.err(
            QStringLiteral("mqtt: cannot reach %1: %2; the reports wait in %3 until it can be reached")
                .arg(address, why, m_queue->directory()));
        break;
    case MqttPublisher::Start::Connected:
        console.err(QStringLiteral("mqtt: connected to %1, publishing to %2").arg(address, topics.weight));
        break;
    }
    if (waiting > 0)
        console.err(QStringLiteral("mqtt: %1 reports of an earlier run go first").arg(waiting));
    m_sink = std::make_unique<MqttSink>(*m_queue, *m_publisher, topics.weight,
                                        WeightMessageHead{0, nowText(), m_station.serial});
    return true;
}

void MqttLink::finish(CliRun& run)
{
    if (!m_publisher)
        return;
    const qint64 left =
        m_publisher->finish(kMqttDrainTime, compactJson(statusMessage(m_station, false, nowText())));
    const qint64 queued = m_sink ? m_sink->written() : 0;
    if (left == 0)
        run.console.err(QStringLiteral("mqtt: %1 reports, all delivered").arg(queued));
    else
        run.console.err(QStringLiteral("mqtt: %1 reports; %2 wait in %3 for the next start")
                            .arg(queued)
                            .arg(left)
                            .arg(m_queue->directory()));
}

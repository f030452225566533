/*
 * Publishes a watch's reports to an MQTT broker by way of a queue on disk, so that reports can
 * wait while the broker is out of reach. The options are first checked into a plan without opening
 * the queue or a connection; prepare then opens the queue and claims it for the broker, and
 * connect reads the module's identity, starts the publisher and makes the sink. These steps must
 * come in that order, as each uses what the one before made. The station's state is shared with
 * the publisher, which asks for the current status text when it needs it. At the end, finish gives
 * the queue a limited time to drain and tells what still waits.
 */
#include "WatchDestination.h"

#include "DiskQueue.h"
#include "ModuleReads.h"
#include "MqttPassword.h"
#include "MqttPublisher.h"
#include "MqttSink.h"
#include "MqttUrl.h"
#include "QueueOwner.h"
#include "ReadoutLines.h"
#include "ReportClock.h"
#include "TlsProbe.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <mutex>
#include <optional>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A day at ten reports a second.
constexpr qint64 kDefaultQueueEntries = 864000;
// The longest that finish lets the publisher send what is queued, so a slow broker cannot hold up
// the end of the watch for long.
constexpr std::chrono::milliseconds kMqttDrainTime{5000};

// The checked options of one link. The fields are filled in the order url, user and caFile, queue,
// because later checks build on earlier fields.
struct MqttPlan {
    MqttUrl url;
    QString user;
    std::optional<QByteArray> password;
    QString caFile;
    QString queueDirectory;
    bool queueByDefault = false; // the queue of this port and broker, not one given by --mqtt-queue
    qint64 queueEntries = kDefaultQueueEntries;
    // Worked out from the fields at each call, so it is right only once url, user and caFile are
    // set. The default folder's name and the note in the queue both come from it.
    [[nodiscard]] QueueOwner owner() const { return queueOwner(url, user, caFile); }
};

// Option names without their dashes: the same constants serve the option table, the look-ups and
// the messages, which add "--" themselves.
const QString kMqtt = QStringLiteral("mqtt");
const QString kUser = QStringLiteral("mqtt-user");
const QString kPasswordFile = QStringLiteral("mqtt-password-file");
const QString kCaFile = QStringLiteral("mqtt-ca");
const QString kQueue = QStringLiteral("mqtt-queue");
const QString kQueueEntries = QStringLiteral("mqtt-queue-max");

// The broker answers a connection within Paho's connect time-out (10 s).
constexpr auto kFirstAnswerWait = 12s;
constexpr auto kTlsProbeWait = 3s;

// Makes its own IsoTimeText at each call, so the publisher's callbacks and the watch's thread
// share no formatter.
QString nowText()
{
    return IsoTimeText().text(QDateTime::currentMSecsSinceEpoch());
}

// The options other than --mqtt itself; a problem, or empty. A file that is refused is bad
// input (`exit` says so); the rest is bad usage.
QString readCredentials(const CliOptionValues& own, MqttPlan& plan, CliExit& exit)
{
    plan.user = own.value(kUser);
    QString problem;
    plan.password = mqttPassword(own.value(kPasswordFile), problem);
    // Set before the test because planMqtt passes on whatever `exit` holds when a problem comes
    // back. Each check below therefore sets it anew for its own kind of failure.
    exit = CliExit::Refused;
    if (!problem.isEmpty())
        return QStringLiteral("--%1: %2").arg(kPasswordFile, problem);
    exit = CliExit::Usage;
    if (plan.password && plan.user.isEmpty())
        return QStringLiteral("a broker password needs a user name: --%1 NAME").arg(kUser);
    plan.caFile = own.value(kCaFile);
    if (plan.caFile.isEmpty())
        return {};
    if (!plan.url.tls)
        return QStringLiteral("--%1 is for mqtts:// only").arg(kCaFile);
    // A directory or an unreadable file is refused here; the certificates in the file are not
    // parsed at this point.
    const QFileInfo ca(plan.caFile);
    exit = CliExit::Refused;
    if (!ca.isFile() || !ca.isReadable())
        return QStringLiteral("--%1: cannot read %2").arg(kCaFile, plan.caFile);
    // Back to bad usage, since planMqtt goes on to readQueueOptions, which reports problems but
    // leaves `exit` alone.
    exit = CliExit::Usage;
    return {};
}

// Where the queues of a port live when --mqtt-queue names no directory: one folder for
// each broker, "<state>/veyra/mqtt/COM3@mqtts-broker-8883-1a2b3c4d".
QString queueFolderOfPort(const QString& openText)
{
    // Drops the last colon-separated field: "/dev/ttyUSB0:115200" gives "/dev/ttyUSB0", and the
    // steps below make it "dev-ttyUSB0". A text without a colon gives an empty port, and so no
    // default folder.
    QString port = openText.section(u':', 0, -2);
    while (port.startsWith(u'/'))
        port.remove(0, 1);
    // The port must become a single folder name: a slash left in it would nest the queue deeper,
    // where tellOtherQueues does not look.
    port.replace(u'/', u'-');
    if (port.isEmpty())
        return {};
    // An unset, empty or relative value is not an absolute path and falls back to ~/.local/state,
    // so the queue's place does not depend on the working directory.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/veyra/mqtt/") + port;
}

// Returns a problem, or empty. It must run after readCredentials, because the default folder's
// name contains the owner, which depends on the user and the certificate file.
QString readQueueOptions(const CliOptions& options, MqttPlan& plan)
{
    const CliOptionValues& own = options.own;
    plan.queueByDefault = !own.isSet(kQueue);
    const QString portFolder = queueFolderOfPort(options.openText);
    // The default needs both a missing --mqtt-queue and a usable port name. An option given with
    // an empty value does not fall back to it but is refused below.
    plan.queueDirectory = plan.queueByDefault && !portFolder.isEmpty()
                              ? portFolder + u'@' + plan.owner().folderName()
                              : own.value(kQueue);
    if (plan.queueDirectory.isEmpty())
        return QStringLiteral("--%1: expected a directory").arg(kQueue);
    if (!own.isSet(kQueueEntries))
        return {};
    bool ok = false;
    const qint64 entries = own.value(kQueueEntries).toLongLong(&ok);
    // `ok` is false for text that is no whole number or does not fit 64 bits. Both limits are
    // accepted themselves; 0 is refused.
    if (!ok || entries < 1 || entries > 1000000000)
        return QStringLiteral("--%1: expected a number of reports from 1 to 1000000000, got \"%2\"")
            .arg(kQueueEntries, own.value(kQueueEntries));
    plan.queueEntries = entries;
    return {};
}

// The module's serial number and versions; false (the run's failure set) when a read failed.
bool readStation(CliRun& run, StationStatus& station)
{
    // The reads get a run of their own, so their values do not land in the watch's record; only a
    // failure is copied back.
    CliRun reads(run.options, run.console);
    for (const std::uint32_t code : {CMD_READ_MODULE_SN, CMD_READ_VERSION, CMD_READ_CERT_VERSION}) {
        if (!readModuleInto(reads, code, reads.record)) {
            run.failure = reads.failure;
            return false;
        }
    }
    const QJsonObject found = reads.record.json();
    // A key that is missing or holds no string gives an empty text, not a failure. An empty serial
    // number therefore passes here and is dealt with in connect, where the topic prefix is made.
    const auto textOf = [&found](const ModuleReadout& read) {
        return found.value(Readout::keyText(read.key)).toString().trimmed();
    };
    station.port = run.options.openText;
    station.serial = textOf(moduleReadout<CMD_READ_MODULE_SN>());
    station.program = QStringLiteral(VEYRA_VERSION);
    station.firmware = textOf(moduleReadout<CMD_READ_VERSION>());
    station.display = textOf(moduleReadout<CMD_READ_CERT_VERSION>());
    return true;
}

// What the station says on its status topic now: "online", or "offline" with the reason while
// its line is lost. Shared by the watch's thread and the publisher's.
class StationState {
  public:
    explicit StationState(StationStatus station) : m_station(std::move(station)) {}
    void set(bool online, const QString& reason)
    {
        // Both fields change under one lock, so a message cannot pair the new state with the old
        // reason.
        std::lock_guard lock(m_mutex);
        m_online = online;
        m_reason = reason;
    }
    [[nodiscard]] QByteArray message() const
    {
        // The text is built at each call, so its time is that of the asking, not of the last
        // change.
        std::lock_guard lock(m_mutex);
        return compactJson(statusMessage(m_station, m_online, nowText(), m_reason));
    }
    [[nodiscard]] const StationStatus& station() const { return m_station; }

  private:
    // Const after construction, which is why station() can hand out a reference without taking the
    // lock.
    const StationStatus m_station;
    mutable std::mutex m_mutex;
    // True from the start, because connect makes the state only after the module has answered its
    // reads.
    bool m_online = true; // guarded by m_mutex
    QString m_reason;     // guarded by m_mutex
};

MqttSettings settingsFor(const MqttPlan& plan, const std::shared_ptr<StationState>& state,
                         const MqttTopics& topics)
{
    const StationStatus& station = state->station();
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
    // The publisher fetches the text through this when it needs it. The lambda holds a share of
    // the state, which therefore lives as long as the lambda does.
    settings.status = [state] { return state->message(); };
    // The will is handed to the broker on connecting and sent by it if the connection breaks off.
    // Its text must exist beforehand, and the time is left empty because that moment is not known
    // yet.
    settings.willStatus = compactJson(statusMessage(station, false, QString()));
    settings.droppedMessage = [serial = station.serial](qint64 count) {
        return compactJson(droppedMessage(count, serial, nowText()));
    };
    return settings;
}

// What waits in the queue in `directory`: reports, and a count of dropped ones not yet told.
struct QueueContent {
    qint64 reports = 0;
    qint64 dropped = 0;
    // A dropped count is still owed to the broker: 0 reports with 5 dropped is not empty, and such
    // a queue must not pass to another broker.
    [[nodiscard]] bool empty() const { return reports == 0 && dropped == 0; }
};

QueueContent contentOf(const DiskQueue& queue)
{
    return {queue.size(), queue.dropped()};
}

// The queues of this port's other brokers that still hold reports: each stays for its broker.
void tellOtherQueues(const QString& ownDirectory, CliConsole& console)
{
    const QFileInfo own(ownDirectory);
    // From "COM1@mqtts-broker-8883-1a2b3c4d" this takes "COM1@". Keeping the "@" stops COM1 from
    // matching the folders of COM10.
    const QString portPrefix = own.fileName().section(u'@', 0, 0) + u'@';
    const QDir folder = own.dir();
    for (const QString& name : folder.entryList({portPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString directory = folder.filePath(name);
        if (directory == ownDirectory)
            continue;
        const std::optional<QueueOwner> owner = readQueueOwner(directory);
        QString error;
        // A folder without an owner note is not opened at all. The queue is held for one round of
        // the loop, so it is released before the next folder's turn.
        const std::unique_ptr<DiskQueue> queue =
            owner ? DiskQueue::open(directory, kDefaultQueueEntries, error) : nullptr;
        if (!queue || queue->size() == 0)
            continue; // nothing waits there, or another program has it open
        console.err(QStringLiteral("mqtt: %1 reports for %2 wait in %3; they stay there for that broker")
                        .arg(queue->size())
                        .arg(owner->text(), directory));
    }
}

// The link of one watch: the queue on disk, the publisher and the report sink.
class MqttLink final : public WatchDestination {
  public:
    explicit MqttLink(MqttPlan plan) : m_plan(std::move(plan)) {}

    [[nodiscard]] QString name() const override { return QStringLiteral("the broker's queue"); }
    [[nodiscard]] bool prepare(CliRun& run) override;
    [[nodiscard]] bool connect(CliRun& run) override;
    // Null until connect has run to its end. Watch::start collects the sinks after every
    // destination has connected, and skips a null one.
    [[nodiscard]] ReportSink* sink() override { return m_sink.get(); }
    void lineLost(const QString& reason) override;
    void lineBack() override;
    void finish(CliRun& run, const QString& lost) override;

  private:
    [[nodiscard]] bool takeQueue(CliRun& run);

    MqttPlan m_plan;
    // Members are destroyed in reverse order: the sink, the publisher, and later the queue both
    // were given. Declared below them, the queue would go first.
    std::unique_ptr<DiskQueue> m_queue;
    std::shared_ptr<StationState> m_state;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<MqttSink> m_sink;
};

const QString kSummary = QStringLiteral("--mqtt URL also publishes them to a broker");

// The default of 864000 in the help is plain text and must be changed together with
// kDefaultQueueEntries. A new option also belongs in the list planMqtt checks when --mqtt is
// missing.
std::vector<CliOption> mqttOptions()
{
    return {
        {kMqtt, QStringLiteral("URL"),
         QStringLiteral("also publish each report to an MQTT broker: mqtt://host[:port]/topic-prefix "
                        "or mqtts://… (docs/mqtt.md)")},
        {kUser, QStringLiteral("NAME"), QStringLiteral("the broker's user name")},
        {kPasswordFile, QStringLiteral("FILE"),
         QStringLiteral("the broker password, on the first line of a file only its owner can read "
                        "(or VEYRA_MQTT_PASSWORD)")},
        {kCaFile, QStringLiteral("FILE"), QStringLiteral("mqtts: the certificates to trust (PEM)")},
        {kQueue, QStringLiteral("DIR"),
         QStringLiteral("where reports wait for the broker (default ~/.local/state/veyra/mqtt/PORT@BROKER, "
                        "one for each broker); a queue of another broker is refused")},
        {kQueueEntries, QStringLiteral("N"),
         QStringLiteral("at most N reports wait; then the oldest are dropped (default 864000)")}};
}

// The URL as it may be shown: a password in it (which is refused) is not repeated.
QString shownUrl(const QString& text)
{
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    const qsizetype at = text.indexOf(u'@');
    // Searched from behind "://", so this is the slash that ends the host part. An "@" after it
    // belongs to the topic, and the text is shown unchanged.
    const qsizetype slash = text.indexOf(u'/', schemeEnd < 0 ? 0 : schemeEnd + 3);
    if (schemeEnd < 0 || at < 0 || (slash >= 0 && at > slash))
        return text;
    const QString userInfo = text.mid(schemeEnd + 3, at - schemeEnd - 3);
    const qsizetype colon = userInfo.indexOf(u':');
    if (colon < 0)
        return text;
    return text.left(schemeEnd + 3) + userInfo.left(colon) + QStringLiteral(":***") + text.mid(at);
}

std::unique_ptr<WatchDestination> planMqtt(const CliOptions& options, QString& problem, CliExit& exit)
{
    exit = CliExit::Usage;
    const CliOptionValues& own = options.own;
    if (!own.isSet(kMqtt)) {
        // Without --mqtt its companion options are bad usage; if several are given, the last in
        // this list is named. With none, null and an empty problem tell addDestinations that no
        // broker was asked for.
        for (const QString& name : {kUser, kPasswordFile, kCaFile, kQueue, kQueueEntries})
            if (own.isSet(name))
                problem = QStringLiteral("--%1 needs --%2 URL").arg(name, kMqtt);
        return nullptr;
    }
    MqttPlan plan;
    QString why;
    const std::optional<MqttUrl> url = parseMqttUrl(own.value(kMqtt), why);
    if (!url) {
        problem = QStringLiteral("--%1: %2, got \"%3\"").arg(kMqtt, why, shownUrl(own.value(kMqtt)));
        return nullptr;
    }
    plan.url = *url;
    problem = readCredentials(own, plan, exit);
    if (problem.isEmpty())
        problem = readQueueOptions(options, plan);
    if (!problem.isEmpty())
        return nullptr;
    return std::make_unique<MqttLink>(std::move(plan));
}

} // namespace

WatchDestinationKind mqttDestination()
{
    return {mqttOptions(), kSummary, &planMqtt};
}

// The queue is this broker's: noted as its own when new or empty; refused, and left as it is,
// when it holds reports of another broker (or of an earlier veyractl that did not note it).
bool MqttLink::takeQueue(CliRun& run)
{
    const QueueOwner owner = m_plan.owner();
    const std::optional<QueueOwner> noted = readQueueOwner(m_queue->directory());
    // A missing note compares unequal to any owner. When the note matches, the queue is taken with
    // all it holds, which is how an earlier run's reports still reach their broker.
    if (noted == owner)
        return true;
    const QueueContent content = contentOf(*m_queue);
    if (!content.empty()) {
        const QString whose = noted
                                  ? QStringLiteral("for %1, which go to that broker only").arg(noted->text())
                                  : QStringLiteral("of an earlier veyractl that did not note their broker, "
                                                   "which are sent nowhere");
        // Not being empty, the queue has dropped reports if it has no waiting ones: 0 and 5 reads
        // "a count of 5 dropped reports", 3 and 5 reads "3 reports".
        const QString held = content.reports > 0
                                 ? QStringLiteral("%1 reports").arg(content.reports)
                                 : QStringLiteral("a count of %1 dropped reports").arg(content.dropped);
        // Lets go of the queue before failing. The message below therefore uses the plan's
        // directory and the counts copied earlier, not m_queue.
        m_queue.reset();
        return run.fail(QStringLiteral("--%1: %2 holds %3 %4; give this broker another --%1")
                            .arg(kQueue, m_plan.queueDirectory, held, whose),
                        CliExit::Refused);
    }
    QString error;
    if (writeQueueOwner(m_queue->directory(), owner, error))
        return true;
    // Without its note the queue must not be filled: the next run could not tell whose reports it
    // holds and would refuse it.
    m_queue.reset();
    return run.fail(QStringLiteral("--%1: %2").arg(kQueue, error), CliExit::Refused);
}

bool MqttLink::prepare(CliRun& run)
{
    QString error;
    m_queue = DiskQueue::open(m_plan.queueDirectory, m_plan.queueEntries, error);
    if (!m_queue)
        return run.fail(QStringLiteral("--%1: %2").arg(kQueue, error), CliExit::Refused);
    // Must precede any use of the queue: the publisher would otherwise send another broker's
    // reports to this one.
    if (!takeQueue(run))
        return false;
    // Only a default queue lies in a folder whose neighbours are named by port; those of a
    // directory the user gave mean nothing here.
    if (m_plan.queueByDefault)
        tellOtherQueues(m_plan.queueDirectory, run.console);
    return true;
}

bool MqttLink::connect(CliRun& run)
{
    StationStatus station;
    if (!readStation(run, station))
        return false;
    const QString prefix = topicPrefix(m_plan.url, station.serial);
    if (prefix.isEmpty())
        return run.fail(QStringLiteral("mqtt: the module has no serial number to name its topics; give a "
                                       "topic prefix in the URL (mqtt://host/PREFIX)"),
                        CliExit::Refused);
    const MqttTopics topics = mqttTopics(prefix);
    CliConsole& console = run.console;
    m_state = std::make_shared<StationState>(station);
    // The callback keeps the console by reference, so the console must outlive the publisher.
    m_publisher = std::make_unique<MqttPublisher>(settingsFor(m_plan, m_state, topics), *m_queue,
                                                  [&console](const QString& line) { console.err(line); });
    const QString address = m_plan.url.address();
    // Counted before the publisher starts and before the sink exists, so it is purely the backlog
    // of earlier runs, whatever has been sent by the time it is printed.
    const qint64 waiting = m_queue->size();
    QString why;
    switch (m_publisher->start(kFirstAnswerWait, why)) {
    case MqttPublisher::Start::Refused:
        return run.fail(QStringLiteral("mqtt: %1: %2").arg(address, why), CliExit::Refused);
    // An unreachable broker does not end the watch: unless the probe shows a port without TLS,
    // connect goes on and the reports collect on disk.
    case MqttPublisher::Start::Unreachable:
        // mqtts:// to a port that answers, but not with TLS: the URL is wrong, there is nothing to wait for.
        if (m_plan.url.tls &&
            probeTls(m_plan.url.host, m_plan.url.port, kTlsProbeWait) == TlsAnswer::NotTls) {
            m_publisher.reset();
            return run.fail(
                QStringLiteral("mqtt: %1: the port does not speak TLS (is it a plain mqtt:// port?)")
                    .arg(address),
                CliExit::Refused);
        }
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
    // Made last, once the publisher it needs is running. The head's time is read once here, so it
    // is that of connecting, not of a report.
    m_sink = std::make_unique<MqttSink>(*m_queue, *m_publisher, topics.weight,
                                        WeightMessageHead{0, nowText(), station.serial});
    return true;
}

void MqttLink::lineLost(const QString& reason)
{
    if (!m_publisher)
        return;
    // The state must change before statusChanged: the publisher fetches the text from it, and the
    // other way round could send the old status.
    m_state->set(false, reason);
    m_publisher->statusChanged();
}

void MqttLink::lineBack()
{
    if (!m_publisher)
        return;
    // The empty reason clears the one lineLost left, which would otherwise go out with "online".
    m_state->set(true, QString());
    m_publisher->statusChanged();
}

void MqttLink::finish(CliRun& run, const QString& lost)
{
    if (!m_publisher)
        return;
    // The station goes offline at every end of a watch; `lost` is empty when the line held, and
    // then no reason is given.
    m_state->set(false, lost);
    // The watch has cancelled its subscription by now, so no new report joins the queue while it
    // drains.
    const qint64 left = m_publisher->finish(kMqttDrainTime, m_state->message());
    // Counts this watch's reports alone, while `left` is the publisher's figure, so more may wait
    // than were written here. The sink is null if connect stopped after making the publisher.
    const qint64 queued = m_sink ? m_sink->written() : 0;
    if (left == 0)
        run.console.err(QStringLiteral("mqtt: %1 reports, all delivered").arg(queued));
    else
        run.console.err(QStringLiteral("mqtt: %1 reports; %2 wait in %3 for the next start")
                            .arg(queued)
                            .arg(left)
                            .arg(m_queue->directory()));
}

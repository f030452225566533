// Live reports to an MQTT broker and on to a subscriber, with Mosquitto on a loopback port.
//
//   bench_mqtt [--seconds S] [--memory-minutes M --down-minutes D]
//
// Rate: for 115200 and 1,152,000 baud, kivsim sends module reports back to back (with its
// counter and its stamp); the real library hands them to the broker link of `watch --mqtt`
// (the sink, the disk queue, the publisher) in this process for S seconds (default 10);
// a subscriber takes them from the broker. Prints reports per second at the subscriber,
// reports lost between kivsim and the library (its counter) and between the library and
// the subscriber (seq), and the latency from kivsim's stamp to the subscriber (median,
// p99, max).
// Memory: veyractl itself (watch --mqtt) at 115200 baud, kivsim at full rate, for M
// minutes with the broker stopped for D minutes in the middle; prints veyractl's resident
// memory and the queue every half minute, veyractl's standard error, and how many of its
// seqs the subscriber got.
#include "Harness.h"
#include "ModuleSession.h"
#include "MqttHarness.h"
#include "MqttPublisher.h"
#include "MqttSink.h"
#include "ReportClock.h"
#include "VeyraLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using veyra::test::monotonicMicros;

namespace {

// A payload that is not a JSON object, or has no seq, gives 0, which measureRate leaves out
// because it counts from 1. The number passes through a double, exact up to 2^53.
qint64 seqOf(const QByteArray& payload)
{
    return qint64(QJsonDocument::fromJson(payload).object().value(QStringLiteral("seq")).toDouble());
}

// Takes its own copy because it sorts. The index is share times size, held to the last element: of
// 200 values, 0.5 picks index 100, and 1.0 gives 200, cut to 199, the maximum. No values give -1.
long long percentile(std::vector<long long> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// What the library's report thread sees: each report's counter and stamp by seq.
struct Feed {
    // Held by the report callback for its whole run and by measureRate when it switches the sink,
    // so a switch never falls in the middle of a report.
    std::mutex mutex;
    MqttSink* sink = nullptr;         // null: reports are ignored
    // The leading 0 fills index 0, so that the stamp of seq 1 sits at stamps[1] and no offset is
    // needed on lookup.
    std::vector<long long> stamps{0}; // by seq
    long long firstCounter = -1;
    long long lastCounter = -1;
    ReportClock clock;
};
// The library takes a plain function without a context argument, so the callback finds the current
// run through this pointer. It does not test it for null, so it has to be set before the callback
// is registered.
Feed* g_feed = nullptr;

void VEYRA_CALL moduleReport(const char* text, int length)
{
    const QStringList fields = QString::fromLatin1(text, length).split(u',');
    std::lock_guard lock(g_feed->mutex);
    if (!g_feed->sink || fields.size() < 9)
        return;
    // Fields count from 0: the counter is the eighth and the stamp the ninth, which is why shorter
    // reports were turned away above.
    const long long counter = fields[7].toLongLong();
    if (g_feed->firstCounter < 0)
        g_feed->firstCounter = counter;
    g_feed->lastCounter = counter;
    // A stamp is kept only when the sink took the report. Keeping one for a refused report would
    // shift every later stamp by one seq and falsify the latencies.
    if (g_feed->sink->write(g_feed->clock.nowMs(), sampleFromModuleReport(QString::fromLatin1(text, length))))
        g_feed->stamps.push_back(fields[8].toLongLong());
}

// The subscriber on a thread of its own: every first arrival of a seq, until told to stop.
class Collector {
  public:
    Collector(const QString& serverUri, const QString& topic) : m_subscriber(serverUri, "bench", true)
    {
        // Subscribing happens in the constructor, so a Collector made before the publisher starts
        // is already listening when the first report goes out.
        m_ready = m_subscriber.connect({topic});
        // Set before the thread starts, as the handler runs while that thread receives.
        m_subscriber.onMessage = [this](const veyra::test::Received& message) {
            const qint64 seq = seqOf(message.payload);
            std::lock_guard lock(m_mutex);
            // insert() reports true only for a new seq, so a message delivered twice counts once
            // and keeps its first arrival time.
            if (m_seen.insert(seq).second)
                m_arrivals.push_back({seq, message.arrivedMicros});
        };
        m_thread = std::thread([this] {
            (void)m_subscriber.receiveUntil([this](const auto&) { return m_stop.load(); }, 24 * 3600 * 1000);
        });
    }
    ~Collector()
    {
        // The flag ends receiveUntil through its predicate. The join has to come before the
        // members go, since the thread uses them and destroying a joinable std::thread ends the
        // program.
        m_stop = true;
        m_thread.join();
    }
    [[nodiscard]] bool ready() const { return m_ready; }
    // Whether every seq up to `last` arrived within `timeoutMs`.
    bool waitAll(qint64 last, int timeoutMs)
    {
        // Compares a count instead of looking up each seq: with seqs running from 1 without gaps,
        // `last` distinct ones means all are there. A `last` of 0 succeeds at once.
        const long long until = monotonicMicros() + timeoutMs * 1000LL;
        while (monotonicMicros() < until) {
            if (distinct() >= std::size_t(last))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    std::size_t distinct()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    std::vector<std::pair<qint64, long long>> arrivals()
    {
        // Hands out a copy, so the caller can walk it while the thread goes on adding.
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

  private:
    veyra::test::MqttSubscriber m_subscriber;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::set<qint64> m_seen;
    std::vector<std::pair<qint64, long long>> m_arrivals; // seq, arrival
    std::thread m_thread;
};

bool measureRate(int baud, int seconds)
{
    veyra::test::RuntimeDir runtime;
    QTemporaryDir files;
    veyra::test::MosquittoBroker broker(files.filePath("broker"));
    (void)QDir().mkpath(files.filePath("broker"));
    // The broker's directory is created between its construction and this start.
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(broker.problem()));
        return false;
    }
    // The simulator and the session opened below must use the same baud rate. The counter and
    // stamp options add the two fields that moduleReport requires.
    veyra::test::Simulator sim(VEYRA_BENCH_KIVSIM,
                               {"--port", "COM2", "--baud", std::to_string(baud), "--report-hz", "max",
                                "--report-counter", "--report-stamp"});
    if (!sim.ready())
        return false;
    QString error;
    auto queue = DiskQueue::open(files.filePath("queue"), 864000, error);
    const MqttTopics topics = mqttTopics(QStringLiteral("bench"));
    MqttSettings settings;
    QString problem;
    settings.url = *parseMqttUrl(broker.url("bench"), problem);
    settings.clientId = QStringLiteral("bench-station");
    settings.statusTopic = topics.status;
    settings.droppedTopic = topics.dropped;
    settings.status = [] { return QByteArray("{\"status\":\"online\"}"); };
    settings.willStatus = "{\"status\":\"offline\"}";
    MqttPublisher publisher(settings, *queue,
                            [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    Collector collector(broker.serverUri(), topics.weight);
    if (!queue || !collector.ready() ||
        publisher.start(std::chrono::seconds(10), problem) != MqttPublisher::Start::Connected) {
        std::fprintf(stderr, "%d: no broker: %s %s\n", baud, qPrintable(error), qPrintable(problem));
        return false;
    }
    MqttSink sink(*queue, publisher, topics.weight, {0, QString(), QStringLiteral("bench")});
    Feed feed;
    g_feed = &feed;
    (void)veyraSdk().Tamo_SetModuleCallBack(&moduleReport);
    ModuleSession& session = ModuleSession::instance();
    // The order matters and || keeps it: open the port, wait for the module to answer, then switch
    // on automatic reports. The first failure skips the rest.
    if (session.open(QStringLiteral("COM2:%1").arg(baud)).result != VEYRA_OK ||
        session.awaitModule() != VEYRA_OK || veyraSdk().Tamo_SetAutoMode() != VEYRA_OK) {
        std::fprintf(stderr, "%d: the module does not answer\n", baud);
        session.closeIfOpen();
        return false;
    }
    // The sink is still null here, so reports arriving while the link settles are dropped and
    // count neither as sent nor as lost.
    QThread::msleep(500); // settle
    {
        std::lock_guard lock(feed.mutex);
        feed.sink = &sink;
    }
    const long long started = monotonicMicros();
    QThread::sleep(seconds);
    qint64 last = 0;
    {
        // Clearing the sink and reading its total under one lock makes `last` final: no write is
        // under way and none can follow.
        std::lock_guard lock(feed.mutex);
        feed.sink = nullptr;
        last = sink.written();
    }
    // Taken before the wait for stragglers, so that wait does not lower the rate.
    const double elapsed = double(monotonicMicros() - started) / 1e6;
    const bool all = collector.waitAll(last, 60000);
    const std::vector<std::pair<qint64, long long>> arrivals = collector.arrivals();
    std::vector<long long> latencies;
    // Goes by seq, not by arrival order, so late or reordered messages still meet their own stamp.
    // Both times are in microseconds; the printout divides by 1000 for milliseconds.
    for (const auto& [seq, arrived] : arrivals)
        if (seq >= 1 && seq <= last)
            latencies.push_back(arrived - feed.stamps[std::size_t(seq)]);
    // Both ends count: counters 1000 to 1999 are 1000 reports sent, and with 990 written by the
    // sink, 10 were lost before it.
    const long long sent = feed.lastCounter - feed.firstCounter + 1;
    std::printf("%8d baud  %7.1f reports/s at the subscriber (%lld in %.1f s)  lost: kivsim->library %lld, "
                "library->subscriber %lld%s  latency median %.2f ms  p99 %.2f ms  max %.2f ms\n",
                baud, double(last) / elapsed, static_cast<long long>(last), elapsed, sent - last,
                static_cast<long long>(last) - static_cast<long long>(latencies.size()),
                all ? "" : " (gave up waiting)", double(percentile(latencies, 0.5)) / 1000.0,
                double(percentile(latencies, 0.99)) / 1000.0, double(percentile(latencies, 1.0)) / 1000.0);
    std::fflush(stdout);
    session.close();
    (void)veyraSdk().Tamo_SetModuleCallBack(nullptr);
    // Cleared only after the callback is unregistered, because moduleReport would dereference the
    // null pointer.
    g_feed = nullptr;
    (void)publisher.finish(std::chrono::seconds(2), "{\"status\":\"offline\"}");
    return all;
}

long residentKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    // Reads the first word of each line and skips the rest, so a line such as "VmRSS: 5120 kB"
    // gives 5120. The result is -1 when the process is gone or the field is missing.
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

long long directoryBytes(const QString& path)
{
    long long bytes = 0;
    // Adds up the files directly in the directory, not those in subdirectories; a directory that
    // does not exist yet gives 0.
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// veyractl watch --mqtt for `minutes`, the broker away for `downMinutes` in the middle.
bool measureMemory(int minutes, int downMinutes)
{
    veyra::test::RuntimeDir runtime;
    QTemporaryDir files;
    veyra::test::MosquittoBroker broker(files.filePath("broker"));
    (void)QDir().mkpath(files.filePath("broker"));
    veyra::test::Simulator sim(VEYRA_BENCH_KIVSIM, {"--port", "COM2", "--report-hz", "max"});
    if (!broker.start() || !sim.ready())
        return false;
    // Subscribed before veyractl starts, so that its first seqs are not missed.
    Collector collector(broker.serverUri(), QStringLiteral("bench/weight"));
    QProcess station;
    // Nothing reads veyractl's output during the run. Its standard error goes to a file because
    // the final report count is taken from there afterwards.
    station.setStandardOutputFile(QProcess::nullDevice());
    station.setStandardErrorFile(files.filePath("station.err"));
    station.start(VEYRACTL_PATH, {"watch", "--out", files.filePath("lines.csv"), "--mqtt",
                                  broker.url("bench"), "--mqtt-queue", files.filePath("queue")});
    if (!collector.ready() || !station.waitForStarted())
        return false;
    // Centres the outage: 60 minutes with 10 down gives (60 - 10) * 60 / 2 = 1500 s, so the broker
    // is away from 1500 s to 2100 s with 1500 s left after it. main keeps downMinutes within
    // minutes, so this is never negative.
    const int downFrom = (minutes - downMinutes) * 60 / 2;
    const int downUntil = downFrom + downMinutes * 60;
    std::printf("memory: veyractl watch --mqtt at 115200 baud, kivsim at full rate, %d min, broker away from "
                "%d s to %d s\n",
                minutes, downFrom, downUntil);
    // Runs one turn past the last full second so that the final state is printed too. A turn is a
    // second's sleep plus its own work, so the seconds are nominal.
    for (int second = 0; second <= minutes * 60; ++second) {
        // With no down time, both conditions hold in the same turn and the broker is stopped and
        // restarted at once.
        if (second == downFrom)
            broker.stop();
        if (second == downUntil && !broker.start())
            return false;
        if (second % 30 == 0) {
            std::printf("  %5d s  resident %6ld KiB  queue on disk %8.1f MiB  received %zu  broker %s\n",
                        second, residentKiB(station.processId()),
                        double(directoryBytes(files.filePath("queue"))) / 1048576.0, collector.distinct(),
                        second >= downFrom && second < downUntil ? "away" : "up");
            std::fflush(stdout);
        }
        QThread::sleep(1);
    }
    // Asks veyractl to end and gives it up to a minute, so that its closing lines are in the file
    // before it is read.
    station.terminate();
    station.waitForFinished(60000);
    QFile errors(files.filePath("station.err"));
    const QString said = errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll()) : QString();
    std::printf("veyractl said:\n%s", qPrintable(said));
    // Takes the number from text such as "mqtt: 1234 reports,". Without a match the capture is
    // empty and converts to 0.
    static const QRegularExpression reports(QStringLiteral("mqtt: (\\d+) reports[,;]"));
    const qint64 last = reports.match(said).captured(1).toLongLong();
    // The test for a positive total is needed because waitAll(0) succeeds at once and would pass a
    // run that gave no count.
    const bool all = last > 0 && collector.waitAll(last, 60000);
    std::printf("the subscriber has %zu distinct seqs of 1 to %lld\n", collector.distinct(),
                static_cast<long long>(last));
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 10;
    int memoryMinutes = 0;
    int downMinutes = 10;
    // Options come in pairs, so a last one without a value is ignored. Text that is no number
    // becomes 0 and is then raised to the option's minimum.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--memory-minutes")
            memoryMinutes = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--down-minutes")
            downMinutes = std::max(0, std::atoi(argv[i + 1]));
    }
    if (const QString problem = VeyraLibrary::loadFrom({QStringLiteral(VEYRA_BENCH_SDK)});
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Capping the outage at the run's length keeps its start from going negative: 5 minutes with
    // the default 10 down becomes 5, with the broker away from 0 s to 300 s.
    if (memoryMinutes > 0)
        return measureMemory(memoryMinutes, std::min(downMinutes, memoryMinutes)) ? 0 : 1;
    bool ok = true;
    // measureRate stands before `&& ok`, so the second rate is still measured when the first one
    // failed.
    for (const int baud : {115200, 1152000})
        ok = measureRate(baud, seconds) && ok;
    return ok ? 0 : 1;
}

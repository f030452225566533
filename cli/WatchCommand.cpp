// watch: every live report to its destinations (the lines, and with --mqtt a broker), until
// Ctrl+C or --duration. It knows when the reports stop: after a silence it asks the module
// once for its status, and a line that is gone ends the watch with the reason and its own
// exit status, or with --reconnect is tried again until the module is back.
//
// The lines are those of the window's recording (extras/ReportSink.h). The library calls the
// report callbacks on a thread of its own. Each callback copies its report into a sample at
// once (the text pointers live only for the call) and writes it to every sink under the
// sinks' lock, handed to the system at once, so a line (or a queued message) is complete on
// disk before the next report and nothing is lost when the program is stopped.
#include "CliArguments.h"
#include "CliCommand.h"
#include "ErrorCode.h"
#include "ModuleLink.h"
#include "ModuleReading.h"
#include "ReplyArea.h"
#include "ReportClock.h"
#include "ReportCopy.h"
#include "ReportFreshness.h"
#include "ReportSink.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"
#include "WatchDestination.h"
#include "uDefineCmd.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A destination of the reports and what to call it when it cannot be written.
struct NamedSink {
    ReportSink* sink;
    QString name;
};

std::mutex g_sinkMutex;
std::vector<NamedSink> g_sinks;   // guarded by g_sinkMutex; empty while no watch runs
qint64 g_rows = 0;                // guarded by g_sinkMutex: reports taken by this watch
QString g_writeFailure;           // guarded by g_sinkMutex: the first sink that failed, and why
const ReportClock g_clock;        // times that never run backwards
std::atomic<qint64> g_arrived{0}; // reports the library delivered, for noticing a silence

void emitSample(const WeightSample& sample)
{
    const qint64 now = g_clock.nowMs();
    std::lock_guard lock(g_sinkMutex);
    if (g_sinks.empty())
        return;
    ++g_arrived;
    bool taken = false;
    for (const NamedSink& named : g_sinks) {
        if (named.sink->write(now, sample))
            taken = true;
        else if (g_writeFailure.isEmpty())
            g_writeFailure = QStringLiteral("cannot write %1: %2").arg(named.name, named.sink->error());
    }
    if (taken)
        ++g_rows;
}

void VEYRA_CALL moduleCallBack(const char* text, int length)
{
    if (length > 0)
        emitSample(sampleFromModuleReport(reportTextFrom(text, length)));
}

void VEYRA_CALL orvoCallBack(const char* text, int length)
{
    if (length > 0)
        emitSample(sampleFromOrvoReport(reportTextFrom(text, length)));
}

void VEYRA_CALL factoryCallBack(int WorkMode, int Flags, int UnitIndex, int /*unused*/, const char* NetWeight,
                                const char* TareWeight, const char* GrossWeight, int TempR_Ad, int NetWei10X,
                                int ZeroAd, int AdFilter, int RawAD)
{
    emitSample(sampleFromFactoryReport(factoryReportFrom(WorkMode, Flags, UnitIndex, NetWeight, TareWeight,
                                                         GrossWeight, TempR_Ad, NetWei10X, ZeroAd, AdFilter,
                                                         RawAD)));
}

// The library may forget its callbacks with its port: they are set before each opening.
void setCallBacks()
{
    (void)veyraSdk().Tamo_SetModuleCallBack(&moduleCallBack);
    (void)veyraSdk().Tamo_SetOrvoCallBack(&orvoCallBack);
    (void)veyraSdk().Tamo_SetCallBack("FACTORY", &factoryCallBack);
}

// How often a port that went away is tried again (--reconnect).
constexpr milliseconds kReopenInterval{500};
constexpr int kProbeTries = 2;

// One watch: its options, its destinations, and the Ctrl+C handler.
struct Watch {
    std::vector<std::unique_ptr<WatchDestination>> destinations;
    std::optional<milliseconds> duration;   // none: until Ctrl+C
    std::optional<milliseconds> maxSilence; // none: a few report intervals
    bool reconnect = false;
    std::unique_ptr<StopRequest> stop;
    std::optional<Clock::time_point> endAt;

    // From here on the callbacks write to the sinks.
    void start()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sinks.clear();
        for (const auto& destination : destinations)
            if (ReportSink* sink = destination->sink())
                g_sinks.push_back({sink, destination->name()});
        g_rows = 0;
        g_arrived = 0;
        g_writeFailure.clear();
    }
    // After this no callback writes any more.
    void end()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sinks.clear();
    }
    ~Watch() { end(); }

    [[nodiscard]] bool over() const { return StopRequest::raised() || (endAt && Clock::now() >= *endAt); }
};

// Before the port opens: every destination's files and queues (one that cannot be written is
// bad input), and the callbacks.
bool prepare(Watch& watch, CliRun& run)
{
    for (const auto& destination : watch.destinations)
        if (!destination->prepare(run))
            return false;
    watch.stop = std::make_unique<StopRequest>();
    setCallBacks();
    return true;
}

// Why the module sends no reports, by one status read; empty when it answers.
QString silenceReason()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    const int result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); },
        kProbeTries);
    switch (VeyraLibrary::declaredResult(result)) {
    case VEYRA_OK:
        return {};
    case VEYRA_ERR_LINK_LOST:
    case VEYRA_ERR_NOT_OPEN:
        return QStringLiteral("the line went away (unplugged, or the port closed)");
    case VEYRA_ERR_TIMEOUT:
        return QStringLiteral("the module does not answer");
    default:
        break;
    }
    const QString meaning = libraryErrorMeaning(result);
    return QStringLiteral("the status read failed: ") + formatErrorCode(result) +
           (meaning.isEmpty() ? QString() : QStringLiteral(" (") + meaning + QLatin1Char(')'));
}

// Opens the port again and again until the module answers there and takes active upload, or
// the watch is over.
bool reopen(Watch& watch, CliRun& run)
{
    run.link->close();
    const QString port = run.options.openText;
    while (!watch.over()) {
        if (run.link->open(port) == VEYRA_OK && run.link->awaitModule() == VEYRA_OK) {
            setCallBacks();
            if (veyraSdk().Tamo_SetAutoMode() == VEYRA_OK)
                return true;
        }
        run.link->close();
        for (auto wait = Clock::now() + kReopenInterval; Clock::now() < wait && !watch.over();)
            std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// Follows the reports until the watch is over or its line is lost; the reason then, or empty.
QString follow(Watch& watch, CliRun& run)
{
    const QString port = run.options.openText;
    ReportFreshness freshness;
    const auto nowMs = [] {
        return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
    };
    freshness.expectFrom(nowMs());
    qint64 seen = 0;
    bool askedAgain = false; // active upload asked for again in this silence
    while (!watch.over()) {
        std::this_thread::sleep_for(milliseconds(10));
        if (const qint64 arrived = g_arrived.load(); arrived != seen) {
            seen = arrived;
            askedAgain = false;
            freshness.reportArrived(nowMs());
        }
        const qint64 limit = watch.maxSilence ? qint64(watch.maxSilence->count()) : freshness.limitMs();
        if (nowMs() - freshness.lastMs() <= limit)
            continue;
        const QString silence = QStringLiteral("no report for %1 s").arg(limit / 1000.0, 0, 'f', 1);
        QString reason = silenceReason();
        if (reason.isEmpty() && !askedAgain) {
            run.console.err(
                QStringLiteral("watch: %1; the module answers: active upload asked for again").arg(silence));
            (void)veyraSdk().Tamo_SetAutoMode();
            askedAgain = true;
            freshness.expectFrom(nowMs());
            continue;
        }
        if (reason.isEmpty())
            reason = QStringLiteral("the module answers but sends no reports");
        const QString lost = QStringLiteral("line lost on %1: %2; %3").arg(port, silence, reason);
        if (!watch.reconnect)
            return lost;
        run.console.err(QStringLiteral("watch: %1; trying the port again every %2 s")
                            .arg(lost, QString::number(kReopenInterval.count() / 1000.0)));
        for (const auto& destination : watch.destinations)
            destination->lineLost(lost);
        if (!reopen(watch, run))
            return {};
        run.console.err(QStringLiteral("watch: %1 is back; the reports resume").arg(port));
        for (const auto& destination : watch.destinations)
            destination->lineBack();
        askedAgain = false;
        freshness.expectFrom(nowMs());
    }
    return {};
}

bool watchReports(Watch& watch, CliRun& run)
{
    run.streamed = true;
    for (const auto& destination : watch.destinations)
        if (!destination->connect(run))
            return false;
    watch.start();
    if (watch.duration)
        watch.endAt = Clock::now() + *watch.duration;
    // Active upload: the module sends its reports by itself from now on.
    if (!run.succeeded(QStringLiteral("active upload"), veyraSdk().Tamo_SetAutoMode()))
        return false;
    const QString lost = follow(watch, run);
    watch.end();
    for (const auto& destination : watch.destinations)
        destination->finish(run, lost);
    std::lock_guard lock(g_sinkMutex);
    run.console.err(QStringLiteral("watch: %1 reports").arg(g_rows));
    if (!g_writeFailure.isEmpty())
        return run.fail(g_writeFailure, CliExit::Refused);
    if (!lost.isEmpty())
        return run.fail(QStringLiteral("watch: ") + lost, CliExit::LineLost);
    return true;
}

const QString kDuration = QStringLiteral("duration");
const QString kMaxSilence = QStringLiteral("max-silence");
const QString kReconnect = QStringLiteral("reconnect");

// The kinds of destination, each with its options.
const std::vector<WatchDestinationKind>& destinationKinds()
{
    static const std::vector<WatchDestinationKind> kinds{lineDestination(), mqttDestination()};
    return kinds;
}

// "--duration" and "--max-silence": seconds above 0, at most a day.
std::optional<milliseconds> secondsOf(const CliOptions& options, const QString& name, QString& problem)
{
    if (!options.own.isSet(name))
        return std::nullopt;
    const QString text = options.own.value(name);
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 86400) {
        problem = QStringLiteral("--%1: expected a number of seconds above 0, at most a day, got \"%2\"")
                      .arg(name, text);
        return std::nullopt;
    }
    return milliseconds(qint64(seconds * 1000));
}

CliPlanned planWatch(const QStringList& args, const CliOptions& options)
{
    if (!args.isEmpty())
        return CliPlanned::refuse(QStringLiteral("watch: takes no arguments"));
    auto watch = std::make_shared<Watch>();
    QString problem;
    watch->duration = secondsOf(options, kDuration, problem);
    if (problem.isEmpty())
        watch->maxSilence = secondsOf(options, kMaxSilence, problem);
    if (!problem.isEmpty())
        return CliPlanned::refuse(problem);
    watch->reconnect = options.own.isSet(kReconnect);
    for (const WatchDestinationKind& kind : destinationKinds()) {
        CliExit exit = CliExit::Usage;
        auto destination = kind.plan(options, problem, exit);
        if (!problem.isEmpty())
            return CliPlanned::refuse(problem, exit);
        if (destination)
            watch->destinations.push_back(std::move(destination));
    }
    return CliPlanned::accept([watch](CliRun& run) { return watchReports(*watch, run); },
                              [watch](CliRun& run) { return prepare(*watch, run); });
}

} // namespace

void addWatchCommand(std::vector<CliCommand>& commands)
{
    std::vector<CliOption> options{
        {kDuration, QStringLiteral("S"), QStringLiteral("stop after S seconds")},
        {kMaxSilence, QStringLiteral("S"),
         QStringLiteral("a silence of the reports longer than S seconds (default: three report intervals, at "
                        "least 1) asks the module why; a lost line ends the watch with status 7")},
        {kReconnect, QString(),
         QStringLiteral("when the line is lost, try the port again until the module is back, and go on")}};
    QStringList summaries;
    for (const WatchDestinationKind& kind : destinationKinds()) {
        options.insert(options.end(), kind.options.begin(), kind.options.end());
        summaries << kind.summary;
    }
    commands.push_back(
        {QStringLiteral("watch"), QString(),
         QStringLiteral("live reports as CSV lines (those of the window's recording) until Ctrl+C "
                        "or --duration; ") +
             summaries.join(QStringLiteral("; ")),
         &planWatch, std::move(options)});
}

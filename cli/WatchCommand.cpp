// watch: every live report to its destinations (the lines, and with --mqtt a broker), until
// Ctrl+C or --duration. It knows when the reports stop: after a silence it asks the module
// once for its status, and a line that is gone ends the watch with the reason and its own
// exit status, or with --reconnect is tried again until the module is back.
//
// The lines are those of the window's recording (extras/ReportSink.h). The watch subscribes
// to the report hub, which hands each report over on the library's thread: it is written to
// every sink there, under the watch's lock and handed to the system at once, so a line (or a
// queued message) is complete on disk before the next report and nothing is lost when the
// program is stopped.
#include "CliArguments.h"
#include "CliCommand.h"
#include "ErrorCode.h"
#include "ModuleReading.h"
#include "ModuleSession.h"
#include "ReplyArea.h"
#include "ReportFreshness.h"
#include "ReportHub.h"
#include "ReportSink.h"
#include "ServeDestination.h"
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

// Every kind of destination, one name each: the function of that name, in the destination's own
// file, makes the kind (its options, its summary, and the destination of one watch).
#define VEYRA_WATCH_DESTINATIONS(KIND) KIND(lineDestination) KIND(mqttDestination)

#define VEYRA_DECLARE_KIND(name) [[nodiscard]] WatchDestinationKind name();
VEYRA_WATCH_DESTINATIONS(VEYRA_DECLARE_KIND)
#undef VEYRA_DECLARE_KIND

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A destination of the reports and what to call it when it cannot be written.
struct NamedSink {
    ReportSink* sink;
    QString name;
};

// The library may forget its callbacks with its port: they are handed to it before each opening.
void setCallBacks()
{
    ReportHub::instance().registerCallBacks();
}

// How often a port that went away is tried again (--reconnect).
constexpr milliseconds kReopenInterval{500};
constexpr int kProbeTries = 2;

// One watch: its options, its destinations, and the Ctrl+C handler.
struct Watch {
    QString command = QStringLiteral("watch"); // or serve
    std::vector<std::unique_ptr<WatchDestination>> destinations;
    std::optional<milliseconds> duration;   // none: until Ctrl+C
    std::optional<milliseconds> maxSilence; // none: a few report intervals
    bool reconnect = false;
    std::unique_ptr<StopRequest> stop;
    std::optional<Clock::time_point> endAt;

    // Written on the library's thread, as each report comes: a line or a queued message is
    // complete before the next report. Read by the watch's thread after end().
    std::mutex sinkMutex;
    std::vector<NamedSink> sinks;   // guarded by sinkMutex
    qint64 rows = 0;                // guarded by sinkMutex: reports taken by this watch
    QString writeFailure;           // guarded by sinkMutex: the first sink that failed, and why
    std::atomic<qint64> arrived{0}; // reports the library delivered, for noticing a silence
    ReportHub::Subscription subscription;

    // From here on every report goes to the sinks.
    void start()
    {
        {
            std::lock_guard lock(sinkMutex);
            sinks.clear();
            for (const auto& destination : destinations)
                if (ReportSink* sink = destination->sink())
                    sinks.push_back({sink, destination->name()});
            rows = 0;
            arrived = 0;
            writeFailure.clear();
        }
        subscription = ReportHub::instance().subscribe([this](const StampedReport& report) { take(report); });
    }
    // After this no report reaches the sinks any more.
    void end() { subscription.cancel(); }
    ~Watch() { end(); }

    void take(const StampedReport& report)
    {
        std::lock_guard lock(sinkMutex);
        ++arrived;
        bool taken = false;
        for (const NamedSink& named : sinks) {
            if (named.sink->write(report.timeMs, report.sample))
                taken = true;
            else if (writeFailure.isEmpty())
                writeFailure = QStringLiteral("cannot write %1: %2").arg(named.name, named.sink->error());
        }
        if (taken)
            ++rows;
    }

    [[nodiscard]] bool over() const
    {
        return StopRequest::raised() || (endAt && Clock::now() >= *endAt) || !stopReason().isEmpty();
    }
    [[nodiscard]] QString stopReason() const
    {
        for (const auto& destination : destinations)
            if (QString reason = destination->stopReason(); !reason.isEmpty())
                return reason;
        return {};
    }
    // Waits about `time`: a server answers its clients meanwhile.
    void pause(milliseconds time)
    {
        for (const auto& destination : destinations) {
            if (destination->serves()) {
                destination->serveFor(time);
                return;
            }
        }
        std::this_thread::sleep_for(time);
    }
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
    ModuleSession& session = ModuleSession::instance();
    session.closeIfOpen();
    const QString port = run.options.openText;
    while (!watch.over()) {
        if (session.open(port).result == VEYRA_OK && session.awaitModule() == VEYRA_OK) {
            setCallBacks();
            if (session.askActiveUpload() == VEYRA_OK)
                return true;
        }
        session.closeIfOpen();
        for (auto wait = Clock::now() + kReopenInterval; Clock::now() < wait && !watch.over();)
            watch.pause(milliseconds(10));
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
        watch.pause(milliseconds(10));
        if (const qint64 arrived = watch.arrived.load(); arrived != seen) {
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
            run.console.err(QStringLiteral("%1: %2; the module answers: active upload asked for again")
                                .arg(watch.command, silence));
            (void)ModuleSession::instance().askActiveUpload();
            askedAgain = true;
            freshness.expectFrom(nowMs());
            continue;
        }
        if (reason.isEmpty())
            reason = QStringLiteral("the module answers but sends no reports");
        const QString lost = QStringLiteral("line lost on %1: %2; %3").arg(port, silence, reason);
        if (!watch.reconnect)
            return lost;
        run.console.err(QStringLiteral("%1: %2; trying the port again every %3 s")
                            .arg(watch.command, lost, QString::number(kReopenInterval.count() / 1000.0)));
        for (const auto& destination : watch.destinations)
            destination->lineLost(lost);
        if (!reopen(watch, run))
            return {};
        run.console.err(QStringLiteral("%1: %2 is back; the reports resume").arg(watch.command, port));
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
    if (!run.succeeded(QStringLiteral("active upload"), ModuleSession::instance().askActiveUpload()))
        return false;
    const QString lost = follow(watch, run);
    watch.end();
    for (const auto& destination : watch.destinations)
        destination->finish(run, lost);
    std::lock_guard lock(watch.sinkMutex);
    run.console.err(QStringLiteral("%1: %2 reports").arg(watch.command).arg(watch.rows));
    if (!watch.writeFailure.isEmpty())
        return run.fail(watch.writeFailure, CliExit::Refused);
    if (const QString reason = watch.stopReason(); !reason.isEmpty())
        return run.fail(reason, CliExit::Refused);
    if (!lost.isEmpty())
        return run.fail(watch.command + QStringLiteral(": ") + lost, CliExit::LineLost);
    return true;
}

const QString kDuration = QStringLiteral("duration");
const QString kMaxSilence = QStringLiteral("max-silence");
const QString kReconnect = QStringLiteral("reconnect");

// The kinds of destination, each with its options, in the order the help lists them.
const std::vector<WatchDestinationKind>& destinationKinds()
{
#define VEYRA_MAKE_KIND(name) name(),
    static const std::vector<WatchDestinationKind> kinds{VEYRA_WATCH_DESTINATIONS(VEYRA_MAKE_KIND)};
#undef VEYRA_MAKE_KIND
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

// --duration and --max-silence; empty, or the problem with them.
QString readTimes(const CliOptions& options, Watch& watch)
{
    QString problem;
    watch.duration = secondsOf(options, kDuration, problem);
    if (problem.isEmpty())
        watch.maxSilence = secondsOf(options, kMaxSilence, problem);
    return problem;
}

// The destinations of `kinds` that the options ask for; false, with `refused` set, at the
// first whose options cannot be followed.
bool addDestinations(const std::vector<WatchDestinationKind>& kinds, const CliOptions& options, Watch& watch,
                     std::optional<CliPlanned>& refused)
{
    for (const WatchDestinationKind& kind : kinds) {
        CliExit exit = CliExit::Usage;
        QString problem;
        auto destination = kind.plan(options, problem, exit);
        if (!problem.isEmpty()) {
            refused = CliPlanned::refuse(problem, exit);
            return false;
        }
        if (destination)
            watch.destinations.push_back(std::move(destination));
    }
    return true;
}

CliPlanned accepted(const std::shared_ptr<Watch>& watch)
{
    return CliPlanned::accept([watch](CliRun& run) { return watchReports(*watch, run); },
                              [watch](CliRun& run) { return prepare(*watch, run); });
}

CliPlanned planWatch(const QStringList& args, const CliOptions& options)
{
    if (!args.isEmpty())
        return CliPlanned::refuse(QStringLiteral("watch: takes no arguments"));
    auto watch = std::make_shared<Watch>();
    if (const QString problem = readTimes(options, *watch); !problem.isEmpty())
        return CliPlanned::refuse(problem);
    watch->reconnect = options.own.isSet(kReconnect);
    std::optional<CliPlanned> refused;
    if (!addDestinations(destinationKinds(), options, *watch, refused))
        return *refused;
    return accepted(watch);
}

const QString kOut = QStringLiteral("out");

// serve: the server first, then what `watch` would write as well; lines only to --out FILE,
// since a server's standard output is no place for them. It always rides out a lost line.
CliPlanned planServe(const QStringList& args, const CliOptions& options)
{
    auto watch = std::make_shared<Watch>();
    watch->command = QStringLiteral("serve");
    watch->reconnect = true;
    if (const QString problem = readTimes(options, *watch); !problem.isEmpty())
        return CliPlanned::refuse(problem);
    QString problem;
    CliExit exit = CliExit::Usage;
    auto server = opcuaServer().plan(args, options, problem, exit);
    if (!problem.isEmpty())
        return CliPlanned::refuse(problem, exit);
    if (!server)
        return CliPlanned::refuse(QStringLiteral("serve: say which server: --opcua (the only one so far)"));
    watch->destinations.push_back(std::move(server));
    std::vector<WatchDestinationKind> kinds = destinationKinds();
    if (!options.own.isSet(kOut))
        kinds.erase(kinds.begin()); // the lines (the first kind), which would go to standard output
    std::optional<CliPlanned> refused;
    if (!addDestinations(kinds, options, *watch, refused))
        return *refused;
    return accepted(watch);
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

void addServeCommand(std::vector<CliCommand>& commands)
{
    const ServerKind server = opcuaServer();
    std::vector<CliOption> options = server.options;
    options.push_back({kDuration, QStringLiteral("S"), QStringLiteral("stop after S seconds")});
    options.push_back(
        {kMaxSilence, QStringLiteral("S"),
         QStringLiteral("a silence of the reports longer than S seconds (default: three report "
                        "intervals, at least 1) asks the module why; a lost line is tried again")});
    for (const WatchDestinationKind& kind : destinationKinds())
        options.insert(options.end(), kind.options.begin(), kind.options.end());
    commands.push_back(
        {QStringLiteral("serve"), QStringLiteral("[opc.tcp://HOST:PORT]"),
         server.summary + QStringLiteral("; until Ctrl+C or --duration, riding out a lost line as watch "
                                         "--reconnect does; --out and --mqtt as for watch"),
         &planServe, std::move(options), CliNeeds::Module, true});
}

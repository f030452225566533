// watch: every live report as one line, until Ctrl+C or --duration; with --mqtt also
// to a broker (WatchMqtt.h).
//
// The lines are those of the window's recording (extras/ReportSink.h), so a file from
// either reads alike, and a file is written by the same rule: continued when it exists,
// a header when it is new. The library calls the report callbacks on a thread of its own.
// Each callback copies its report into a sample at once (the text pointers live only for
// the call) and writes it to every sink under the sinks' lock, handed to the system at
// once, so a line (or a queued message) is complete on disk before the next report and
// nothing is lost when the program is stopped.
#include "CliCommand.h"
#include "ReportClock.h"
#include "ReportCopy.h"
#include "ReportSink.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"
#include "WatchMqtt.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A destination of the reports and what to call it when it cannot be written.
struct NamedSink {
    ReportSink* sink;
    QString name;
};

std::mutex g_sinkMutex;
std::vector<NamedSink> g_sinks; // guarded by g_sinkMutex; empty while no watch runs
qint64 g_rows = 0;              // guarded by g_sinkMutex: reports taken by this watch
QString g_writeFailure;         // guarded by g_sinkMutex: the first sink that failed, and why
const ReportClock g_clock;      // times that never run backwards

void emitSample(const WeightSample& sample)
{
    const qint64 now = g_clock.nowMs();
    std::lock_guard lock(g_sinkMutex);
    if (g_sinks.empty())
        return;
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

// One watch: its options, its sinks while it runs and the Ctrl+C handler.
struct Watch {
    QString outFile;                       // empty: standard output
    std::optional<double> durationSeconds; // none: until Ctrl+C
    std::unique_ptr<ReportSink> sink;      // the lines
    std::unique_ptr<WatchMqtt> mqtt;       // with --mqtt
    std::unique_ptr<StopRequest> stop;

    // From here on the callbacks write to the sinks.
    void start()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sinks = {{sink.get(), outFile.isEmpty() ? QStringLiteral("standard output") : outFile}};
        if (mqtt && mqtt->sink())
            g_sinks.push_back({mqtt->sink(), QStringLiteral("the broker's queue")});
        g_rows = 0;
        g_writeFailure.clear();
    }
    // After this no callback writes any more.
    void end()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sinks.clear();
    }
    ~Watch() { end(); }
};

// Before the port opens: the broker's queue and the sink (a file or a queue that cannot
// be written is a bad argument; a new file starts with the header) and the callbacks.
bool prepare(Watch& watch, CliRun& run)
{
    if (watch.mqtt && !watch.mqtt->prepare(run))
        return false;
    const LineFormat format = run.options.json ? LineFormat::JsonLines : LineFormat::Csv;
    if (!watch.outFile.isEmpty()) {
        QString error;
        watch.sink = LineFileSink::open(watch.outFile, format, error);
        if (!watch.sink)
            return run.fail(QStringLiteral("cannot write %1: %2").arg(watch.outFile, error), CliExit::Usage);
    } else {
        CliConsole& console = run.console;
        watch.sink = std::make_unique<LineStreamSink>(
            [&console](const QByteArray& bytes) {
                console.outBytes(bytes);
                return true;
            },
            format);
    }
    watch.stop = std::make_unique<StopRequest>();
    (void)veyraSdk().Tamo_SetModuleCallBack(&moduleCallBack);
    (void)veyraSdk().Tamo_SetOrvoCallBack(&orvoCallBack);
    (void)veyraSdk().Tamo_SetCallBack("FACTORY", &factoryCallBack);
    return true;
}

bool watchReports(Watch& watch, CliRun& run)
{
    run.streamed = true;
    if (watch.mqtt && !watch.mqtt->connect(run))
        return false;
    watch.start();
    // Active upload: the module sends its reports by itself from now on.
    if (!run.succeeded(QStringLiteral("active upload"), veyraSdk().Tamo_SetAutoMode()))
        return false;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto limit = watch.durationSeconds
                           ? std::optional(std::chrono::duration<double>(*watch.durationSeconds))
                           : std::nullopt;
    while (!StopRequest::raised() && !(limit && Clock::now() - started >= *limit))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.end();
    if (watch.mqtt)
        watch.mqtt->finish(run);
    std::lock_guard lock(g_sinkMutex);
    run.console.err(QStringLiteral("watch: %1 reports").arg(g_rows));
    if (!g_writeFailure.isEmpty())
        return run.fail(g_writeFailure, CliExit::Refused);
    return true;
}

const QString kDuration = QStringLiteral("duration");
const QString kOut = QStringLiteral("out");

CliPlanned planWatch(const QStringList& args, const CliOptions& options)
{
    if (!args.isEmpty())
        return CliPlanned::refuse(QStringLiteral("watch: takes no arguments"));
    auto watch = std::make_shared<Watch>();
    watch->outFile = options.own.value(kOut);
    if (options.own.isSet(kDuration)) {
        const QString text = options.own.value(kDuration);
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 1e9)
            return CliPlanned::refuse(
                QStringLiteral("--duration: expected a number of seconds above 0, got \"%1\"").arg(text));
        watch->durationSeconds = seconds;
    }
    QString problem;
    watch->mqtt = planMqtt(options, problem);
    if (!problem.isEmpty())
        return CliPlanned::refuse(problem);
    return CliPlanned::accept([watch](CliRun& run) { return watchReports(*watch, run); },
                              [watch](CliRun& run) { return prepare(*watch, run); });
}

} // namespace

void addWatchCommand(std::vector<CliCommand>& commands)
{
    std::vector<CliOption> options{{kDuration, QStringLiteral("S"), QStringLiteral("stop after S seconds")},
                                   {kOut, QStringLiteral("FILE"), QStringLiteral("add the lines to FILE")}};
    for (CliOption& option : mqttOptions())
        options.push_back(std::move(option));
    commands.push_back(
        {QStringLiteral("watch"), QString(),
         QStringLiteral("live reports as CSV lines (those of the window's recording) until "
                        "Ctrl+C or --duration; --out FILE adds them to FILE, each line flushed; ") +
             mqttSummary(),
         &planWatch, std::move(options)});
}

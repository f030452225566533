// watch: every live report as one line, until Ctrl+C or --duration.
//
// The lines are those of the window's recording (extras/ReportSink.h), so a file from
// either reads alike, and a file is written by the same rule: continued when it exists,
// a header when it is new. The library calls the report callbacks on a thread of its own.
// Each callback copies its report into a sample at once (the text pointers live only for
// the call) and writes it under the sink's lock, handed to the system at once, so a line
// is complete on disk before the next report and nothing is lost when the program is stopped.
#include "CliCommand.h"
#include "ReportClock.h"
#include "ReportCopy.h"
#include "ReportSink.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::mutex g_sinkMutex;
ReportSink* g_sink = nullptr; // guarded by g_sinkMutex; null while no watch runs
qint64 g_rows = 0;            // guarded by g_sinkMutex: reports written by this watch
bool g_writeFailed = false;   // guarded by g_sinkMutex
const ReportClock g_clock;    // times that never run backwards

void emitSample(const WeightSample& sample)
{
    const qint64 now = g_clock.nowMs();
    std::lock_guard lock(g_sinkMutex);
    if (!g_sink)
        return;
    if (g_sink->write(now, sample))
        ++g_rows;
    else
        g_writeFailed = true;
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

// One watch: its options, its sink while it runs and the Ctrl+C handler.
struct Watch {
    QString outFile;                       // empty: standard output
    std::optional<double> durationSeconds; // none: until Ctrl+C
    std::unique_ptr<ReportSink> sink;
    std::unique_ptr<StopRequest> stop;

    // From here on the callbacks write to the sink.
    void start()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sink = sink.get();
        g_rows = 0;
        g_writeFailed = false;
    }
    // After this no callback writes any more.
    void end()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sink = nullptr;
    }
    ~Watch() { end(); }
};

// Before the port opens: the sink (a file that cannot be written is a bad argument; a
// new one starts with the header) and the callbacks.
bool prepare(Watch& watch, CliRun& run)
{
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
    std::lock_guard lock(g_sinkMutex);
    run.console.err(QStringLiteral("watch: %1 reports").arg(g_rows));
    if (g_writeFailed)
        return run.fail(QStringLiteral("cannot write %1: %2").arg(watch.outFile, watch.sink->error()),
                        CliExit::Refused);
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
    return CliPlanned::accept([watch](CliRun& run) { return watchReports(*watch, run); },
                              [watch](CliRun& run) { return prepare(*watch, run); });
}

} // namespace

void addWatchCommand(std::vector<CliCommand>& commands)
{
    commands.push_back(
        {QStringLiteral("watch"),
         QString(),
         QStringLiteral("live reports as CSV lines (those of the window's recording) until "
                        "Ctrl+C or --duration; --out FILE adds them to FILE, each line flushed"),
         &planWatch,
         {{kDuration, QStringLiteral("S"), QStringLiteral("stop after S seconds")},
          {kOut, QStringLiteral("FILE"), QStringLiteral("add the lines to FILE")}}});
}

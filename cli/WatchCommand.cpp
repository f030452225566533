// watch: every live report as one line, until Ctrl+C or --duration.
//
// The lines are those of the window's recording (extras/ReportRecorder.h), so a
// file from either reads alike. The library calls the report callbacks on a
// thread of its own. Each callback copies its report into a sample at once (the
// text pointers live only for the call) and writes it under the sink's lock,
// handed to the system at once, so a line is complete on disk before the next
// report and nothing is lost when the program is stopped.
#include "CliCommand.h"
#include "ReportClock.h"
#include "ReportCopy.h"
#include "ReportRecorder.h"
#include "SampleJson.h"
#include "StopRequest.h"
#include "VeyraLibrary.h"

#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class ReportSink {
  public:
    ReportSink(CliConsole& console, std::unique_ptr<QFile> file, bool json)
        : m_console(console), m_file(std::move(file)), m_json(json)
    {
    }

    // Called under the sink's lock.
    void write(qint64 timeMs, const WeightSample& sample)
    {
        const QString time = m_times.text(timeMs);
        writeBytes(m_json ? QJsonDocument(sampleJson(time, sample)).toJson(QJsonDocument::Compact) + '\n'
                          : csvReportLine(time, sample));
        ++m_rows;
    }
    void writeBytes(const QByteArray& bytes)
    {
        if (!m_file)
            m_console.outBytes(bytes);
        else if (m_file->write(bytes) != bytes.size() || !m_file->flush())
            m_writeFailed = true;
    }
    [[nodiscard]] qint64 rows() const { return m_rows; }
    [[nodiscard]] bool writeFailed() const { return m_writeFailed; }

  private:
    CliConsole& m_console;
    std::unique_ptr<QFile> m_file;
    bool m_json;
    IsoTimeText m_times;
    qint64 m_rows = 0;
    bool m_writeFailed = false;
};

std::mutex g_sinkMutex;
ReportSink* g_sink = nullptr; // guarded by g_sinkMutex; null while no watch runs
const ReportClock g_clock;    // times that never run backwards

void emitSample(const WeightSample& sample)
{
    const qint64 now = g_clock.nowMs();
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink->write(now, sample);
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

// One watch: its output file, the sink while it runs and the Ctrl+C handler.
struct Watch {
    std::unique_ptr<QFile> file;
    std::unique_ptr<ReportSink> sink;
    std::unique_ptr<StopRequest> stop;

    // The header goes first, before any callback can reach the sink.
    void start(std::unique_ptr<ReportSink> newSink, const QByteArray& header)
    {
        if (!header.isEmpty())
            newSink->writeBytes(header);
        std::lock_guard lock(g_sinkMutex);
        sink = std::move(newSink);
        g_sink = sink.get();
    }
    // After this no callback writes any more.
    void end()
    {
        std::lock_guard lock(g_sinkMutex);
        g_sink = nullptr;
    }
    ~Watch() { end(); }
};

// Before the port opens: the output file (a bad path is a bad argument) and the callbacks.
bool prepare(Watch& watch, CliRun& run)
{
    if (!run.options.outFile.isEmpty()) {
        watch.file = std::make_unique<QFile>(run.options.outFile);
        if (!watch.file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return run.fail(
                QStringLiteral("cannot write %1: %2").arg(run.options.outFile, watch.file->errorString()),
                CliExit::Usage);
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
    watch.start(std::make_unique<ReportSink>(run.console, std::move(watch.file), run.options.json),
                run.options.json ? QByteArray() : csvHeaderLine());
    // Active upload: the module sends its reports by itself from now on.
    if (!run.succeeded(QStringLiteral("active upload"), veyraSdk().Tamo_SetAutoMode()))
        return false;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto limit = run.options.durationSeconds
                           ? std::optional(std::chrono::duration<double>(*run.options.durationSeconds))
                           : std::nullopt;
    while (!StopRequest::raised() && !(limit && Clock::now() - started >= *limit))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.end();
    run.console.err(QStringLiteral("watch: %1 reports").arg(watch.sink->rows()));
    if (watch.sink->writeFailed())
        return run.fail(QStringLiteral("cannot write %1").arg(run.options.outFile), CliExit::Refused);
    return true;
}

CliPlanned planWatch(const QStringList& args, const CliOptions&)
{
    if (!args.isEmpty())
        return CliPlanned::refuse(QStringLiteral("watch: takes no arguments"));
    auto watch = std::make_shared<Watch>();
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
                        "Ctrl+C or --duration; --out FILE writes them to FILE, each line flushed"),
         &planWatch,
         {QStringLiteral("duration"), QStringLiteral("out")}});
}

// The extras' cost per report and their memory, and a recording through the whole chain.
//
//   bench_extras [--reports N] [--record-seconds S]
//
// Without the window: per report, the time to make its sample, add it to the trend and
// make its CSV line; the time to gather the points of one redraw; the most points the
// trend held over N reports (default 1,000,000) at about line rate (400 a second).
// With --record-seconds: the real window (offscreen) with the real library and kivsim at
// its default 10 reports a second, the trend window open, records for S seconds; prints
// the lines written, the span of their times and the tool's CPU share.
#include "Harness.h"
#include "ReportColumns.h"
#include "ReportRecorder.h"
#include "VeyraLibrary.h"
#include "WeightTrend.h"
#include "uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void perReport(int reports)
{
    WeightTrend trend;
    std::size_t most = 0;
    qint64 checksum = 0;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    IsoTimeText times;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < reports; ++i) {
        const QString report =
            QStringLiteral("N,U,,kg,%1.%2,0.000,%1.%2").arg(i % 15).arg(i % 1000, 3, 10, QChar('0'));
        const WeightSample sample = sampleFromModuleReport(report);
        const qint64 time = start + qint64(i) * 10 / 4; // 400 a second
        trend.add(sample, time);
        checksum += csvReportLine(times.text(time), sample).size();
        if (i % 1000 == 0)
            most = std::max(most, trend.storedPoints());
    }
    const double nsPerReport = double(clock.nsecsElapsed()) / reports;
    clock.restart();
    const int redraws = 200;
    for (int i = 0; i < redraws; ++i)
        checksum += trend.net().points().size() + trend.gross().points().size();
    const double msPerRedraw = double(clock.nsecsElapsed()) / 1e6 / redraws;
    std::printf("without the window, %d reports at 400 a second:\n", reports);
    std::printf("  report text + sample + trend + CSV line: %.0f ns a report\n", nsPerReport);
    std::printf("  points of one redraw (net and gross): %.2f ms, %zu points\n", msPerRedraw,
                trend.storedPoints());
    std::printf("  most points held: %zu (bound %zu)  [checksum %lld]\n", most, trend.maxStoredPoints(),
                static_cast<long long>(checksum));
    std::fflush(stdout);
}

bool recordThroughTheTool(int seconds)
{
    veyra::test::RuntimeDir dir;
    veyra::test::Simulator sim(VEYRA_BENCH_KIVSIM, {"--port", "COM2"});
    if (!sim.ready())
        return false;
    auto window = std::make_unique<TfrmMain>();
    window->show();
    window->findChild<QPushButton*>(QStringLiteral("btnComOpen"))->click();
    auto* state = window->findChild<QLabel*>(QStringLiteral("lblState"));
    if (!QTest::qWaitFor([&] { return !state->text().isEmpty(); }, 10000)) {
        std::fprintf(stderr, "no reports after opening\n");
        return false;
    }
    window->miWeightTrendClick();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("record.csv"));
    const double cpuStart = cpuSeconds();
    if (!window->startRecording(path))
        return false;
    QTest::qWait(seconds * 1000);
    window->miStopRecordClick();
    const double cpu = cpuSeconds() - cpuStart;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeFirst(); // header
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const auto timeOf = [](const QByteArray& line) {
        return QDateTime::fromString(QString::fromUtf8(line.left(line.indexOf(','))), Qt::ISODateWithMs);
    };
    const qint64 span = lines.size() > 1 ? timeOf(lines.first()).msecsTo(timeOf(lines.last())) : 0;
    std::printf("recording through the tool for %d s (kivsim's default 10 reports a second):\n", seconds);
    std::printf("  %lld report lines (+1 header), first to last %.3f s, %.2f lines a second\n",
                static_cast<long long>(lines.size()), double(span) / 1000,
                span > 0 ? double(lines.size() - 1) * 1000 / double(span) : 0.0);
    std::printf("  tool CPU %.1f %% of one core, trend points %zu\n", 100 * cpu / seconds,
                window->weightTrend().storedPoints());
    window.reset();
    (void)veyraSdk().Tamo_Close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int reports = 1'000'000;
    int recordSeconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reports") == 0)
            reports = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--record-seconds") == 0)
            recordSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    perReport(reports);
    if (recordSeconds == 0)
        return 0;
    if (const QString problem = VeyraLibrary::loadFrom({QStringLiteral(VEYRA_BENCH_SDK)});
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    return recordThroughTheTool(recordSeconds) ? 0 : 1;
}

// The tool's live display under a flood of reports: the real window (offscreen) with
// the real library and kivsim sending module reports back to back.
//
//   bench_display [--seconds S] [--memory-minutes M]
//   bench_display --soak MINUTES
//
// For 115200 baud, ten times that and 4,000,000 baud, prints reports taken per second (each
// reaches the trend and a recording), how often the panels were rewritten, reports lost (from
// kivsim's counter), the latency from a report's last byte leaving kivsim to the label holding
// its text (median, p99, max; over the reports the panels showed), and the tool's CPU share. With
// --memory-minutes it then keeps the 115200 run going and prints resident memory once a
// minute. --soak runs the 115200 case for that long with a measurement read
// ("读取测量结果") every second, and prints resident memory at start and end, reports lost
// and the log lines that failed.
#include "Harness.h"
#include "VeyraLibrary.h"
#include "uMain.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

long long monotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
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

// Where reports went missing: when (seconds into the sample) and how many in a row.
struct Gap {
    double atSeconds;
    long long missing;
};

struct Sample {
    long long arrived = 0; // reports the window took (each a point of the trend, a recorded line)
    long long shown = 0;   // times the panels were rewritten
    long long firstCounter = -1;
    long long lastCounter = -1;
    long long startMicros = monotonicMicros();
    std::vector<long long> latencies; // microseconds
    std::vector<Gap> gaps;            // the first few, to tell a cause from a pattern
    long long gapCount = 0;
};

// Counts the module reports the window takes, by their counter field, and times the panels
// showing each newest one from its stamp field.
class Observer {
  public:
    explicit Observer(TfrmMain& window)
    {
        QObject::connect(&window, &TfrmMain::reportArrived, [this](const StampedReport& report) {
            if (report.sample.kind == ReportKind::Module)
                take(report.sample.text);
        });
        QObject::connect(&window, &TfrmMain::reportShown, [this](const WeightSample& report) {
            if (report.kind == ReportKind::Module)
                shown(report.text);
        });
    }
    void restart() { m_sample = Sample{}; }
    // Memory runs keep no latencies: the figures must show the tool's memory, not ours.
    void keepLatencies(bool keep) { m_keepLatencies = keep; }
    [[nodiscard]] const Sample& sample() const { return m_sample; }

  private:
    void take(const QString& report)
    {
        const QStringList fields = report.split(QLatin1Char(','));
        if (fields.size() < 9)
            return;
        const long long counter = fields[7].toLongLong();
        ++m_sample.arrived;
        if (m_sample.firstCounter < 0)
            m_sample.firstCounter = counter;
        else if (counter != m_sample.lastCounter + 1)
            noteGap(monotonicMicros(), counter - m_sample.lastCounter - 1);
        m_sample.lastCounter = counter;
    }
    void shown(const QString& report)
    {
        const long long now = monotonicMicros();
        const QStringList fields = report.split(QLatin1Char(','));
        if (fields.size() < 9 || m_sample.firstCounter < 0)
            return;
        ++m_sample.shown;
        if (m_keepLatencies)
            m_sample.latencies.push_back(now - fields[8].toLongLong());
    }
    void noteGap(long long now, long long missing)
    {
        ++m_sample.gapCount;
        if (m_sample.gaps.size() < 20)
            m_sample.gaps.push_back({double(now - m_sample.startMicros) / 1e6, missing});
    }
    Sample m_sample;
    bool m_keepLatencies = true;
};

// Turns the event loop as the program does. QTest::qWait sleeps 10 ms between rounds of
// events, which added a fixed 5 ms on average to every latency measured here before.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long long percentile(std::vector<long long> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

void report(const char* name, const Sample& s, double seconds, double cpu)
{
    const long long sent = s.lastCounter - s.firstCounter + 1;
    std::printf(
        "%-10s taken %7.1f/s  shown %5.1f/s  lost %lld of %lld  latency median %.2f ms  p99 %.2f ms  max "
        "%.2f ms  CPU %.1f %%\n",
        name, double(s.arrived) / seconds, double(s.shown) / seconds, sent - s.arrived, sent,
        percentile(s.latencies, 0.5) / 1000.0, percentile(s.latencies, 0.99) / 1000.0,
        percentile(s.latencies, 1.0) / 1000.0, 100.0 * cpu / seconds);
    std::fflush(stdout);
}

struct Run {
    const char* name;
    int baud;
};

bool openTool(TfrmMain& window, int baud)
{
    window.findChild<QComboBox*>(QStringLiteral("cbbComRate"))->setEditText(QString::number(baud));
    window.findChild<QPushButton*>(QStringLiteral("btnComOpen"))->click();
    auto* state = window.findChild<QLabel*>(QStringLiteral("lblState"));
    return QTest::qWaitFor([&] { return !state->text().isEmpty(); }, 10000);
}

// Runs the window against kivsim at `baud` for `seconds`, then `memoryMinutes` more.
bool measure(const Run& run, int seconds, int memoryMinutes)
{
    veyra::test::RuntimeDir dir;
    veyra::test::Simulator sim(VEYRA_BENCH_KIVSIM,
                               {"--port", "COM2", "--baud", std::to_string(run.baud), "--report-hz", "max",
                                "--report-counter", "--report-stamp"});
    if (!sim.ready())
        return false;
    auto window = std::make_unique<TfrmMain>();
    window->show();
    Observer observer(*window);
    if (!openTool(*window, run.baud)) {
        std::fprintf(stderr, "%s: no reports after opening\n", run.name);
        return false;
    }
    runEventLoopFor(1000); // settle
    observer.restart();
    const double cpuStart = cpuSeconds();
    runEventLoopFor(seconds * 1000);
    report(run.name, observer.sample(), seconds, cpuSeconds() - cpuStart);
    observer.keepLatencies(false);
    for (int minute = 1; minute <= memoryMinutes; ++minute) {
        runEventLoopFor(60 * 1000);
        std::printf("  after %2d min: resident %ld KiB, %lld reports shown\n", minute, residentKiB(),
                    observer.sample().arrived);
        std::fflush(stdout);
    }
    window.reset();
    (void)veyraSdk().Tamo_Close();
    return true;
}

long long failedLogLines(TfrmMain& window)
{
    const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"))->toPlainText();
    return log.count(QStringLiteral("Fail"));
}

// An hour at line rate: reports, and a read every second, as a technician's session would.
bool soak(int minutes)
{
    veyra::test::RuntimeDir dir;
    veyra::test::Simulator sim(
        VEYRA_BENCH_KIVSIM, {"--port", "COM2", "--report-hz", "max", "--report-counter", "--report-stamp"});
    if (!sim.ready())
        return false;
    auto window = std::make_unique<TfrmMain>();
    window->show();
    Observer observer(*window);
    if (!openTool(*window, 115200))
        return false;
    auto* read = window->findChild<QPushButton*>(QStringLiteral("btnGetResult"));
    runEventLoopFor(1000);
    observer.restart();
    observer.keepLatencies(false);
    const long startKiB = residentKiB();
    std::printf("soak: %d min at 115200, a read every second; resident at start %ld KiB\n", minutes,
                startKiB);
    long long reads = 0;
    long long failed = 0;
    for (int second = 1; second <= minutes * 60; ++second) {
        runEventLoopFor(1000);
        read->click();
        ++reads;
        if (second % 600 == 0) {
            std::printf("  after %3d min: resident %ld KiB\n", second / 60, residentKiB());
            std::fflush(stdout);
        }
        runEventLoopFor(100); // the read's line is written when the call returns
        failed += failedLogLines(*window);
        window->findChild<QPushButton*>(QStringLiteral("btnClear"))->click(); // the log grows by design
    }
    const Sample& s = observer.sample();
    const long endKiB = residentKiB();
    std::printf("soak: resident %ld -> %ld KiB (growth %ld KiB); reports taken %lld, lost %lld in %lld gaps; "
                "reads %lld, failed log lines %lld\n",
                startKiB, endKiB, endKiB - startKiB, s.arrived,
                s.lastCounter - s.firstCounter + 1 - s.arrived, s.gapCount, reads, failed);
    for (const Gap& gap : s.gaps)
        std::printf("  gap at %.3f s: %lld missing\n", gap.atSeconds, gap.missing);
    window.reset();
    (void)veyraSdk().Tamo_Close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 10;
    int memoryMinutes = 0;
    int soakMinutes = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--memory-minutes")
            memoryMinutes = std::max(0, std::atoi(argv[i + 1]));
        else if (option == "--soak")
            soakMinutes = std::max(1, std::atoi(argv[i + 1]));
    }
    if (const QString problem = VeyraLibrary::loadFrom({QStringLiteral(VEYRA_BENCH_SDK)});
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    if (soakMinutes > 0)
        return soak(soakMinutes) ? 0 : 1;
    // The common rate, ten times that, and the fastest common USB serial adapters.
    const Run runs[] = {{"115200", 115200}, {"1152000", 1152000}, {"4000000", 4000000}};
    bool ok = true;
    for (const Run& run : runs)
        ok = measure(run, seconds, 0) && ok;
    if (memoryMinutes > 0)
        ok = measure(runs[0], seconds, memoryMinutes) && ok;
    return ok ? 0 : 1;
}

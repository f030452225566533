// How long veyractl scan takes: on a port without a module (a pseudo-terminal that nothing
// answers on), for a dozen rates and for the window's five, and to find kivsim started at
// 38400 with --strict-rate. The program itself with the real library beside it, in a
// private port directory.
//
//   bench_scan [--runs N]     (default 3; each figure is the median of N runs)
#include "Harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// A dozen rates, from the slowest the module's maker names to twice its fastest.
const QString kDozen =
    QStringLiteral("1200,2400,4800,9600,14400,19200,28800,38400,56700,57600,115200,230400");
// A dozen from 9600 up.
const QString kDozenFast =
    QStringLiteral("9600,14400,19200,28800,38400,56700,57600,76800,115200,230400,460800,921600");

// A serial line with nothing at its far end: the master of a pseudo-terminal, held open
// and never read.
struct SilentLine {
    int master = -1;
    QString device;
    SilentLine()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, name, sizeof name) == 0)
            device = QString::fromLocal8Bit(name);
    }
    ~SilentLine()
    {
        if (master >= 0)
            ::close(master);
    }
    SilentLine(const SilentLine&) = delete;
    SilentLine& operator=(const SilentLine&) = delete;
};

struct Timing {
    double medianSeconds = 0;
    double minSeconds = 0;
    double maxSeconds = 0;
    int exitCode = -1;
};

Timing timeScan(const QStringList& args, int runs)
{
    std::vector<double> seconds;
    Timing timing;
    for (int i = 0; i < runs; ++i) {
        QProcess program;
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(VEYRACTL_PATH), QStringList{QStringLiteral("scan")} + args);
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
        }
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        timing.exitCode = program.exitCode();
    }
    std::sort(seconds.begin(), seconds.end());
    timing.medianSeconds = seconds[seconds.size() / 2];
    timing.minSeconds = seconds.front();
    timing.maxSeconds = seconds.back();
    return timing;
}

void print(const char* what, int rates, const Timing& t)
{
    std::printf("%-52s %2d rates  %6.2f s  (%.2f s a rate; min %.2f, max %.2f; exit %d)\n", what, rates,
                t.medianSeconds, t.medianSeconds / rates, t.minSeconds, t.maxSeconds, t.exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());

    veyra::test::RuntimeDir dir; // the library and kivsim look here, not in the user's own
    SilentLine silent;
    if (silent.device.isEmpty()) {
        std::fprintf(stderr, "bench_scan: no pseudo-terminal\n");
        return 1;
    }
    std::printf("veyractl scan, median of %d runs\n", runs);
    print("port without a module, 1200 to 230400", 12, timeScan({silent.device, "--rates", kDozen}, runs));
    print("port without a module, 9600 to 921600", 12,
          timeScan({silent.device, "--rates", kDozenFast}, runs));
    print("port without a module, the window's rates", 5, timeScan({silent.device}, runs));

    veyra::test::Simulator sim(VEYRA_BENCH_KIVSIM, {"--port", "COM2", "--baud", "38400", "--strict-rate"});
    if (!sim.ready()) {
        std::fprintf(stderr, "bench_scan: kivsim did not start\n");
        return 1;
    }
    // 115200, 9600 and 19200 go unanswered before 38400.
    print("kivsim at 38400 --strict-rate, found at the 4th rate", 4,
          timeScan({QStringLiteral("COM2")}, runs));
    return 0;
}

// A tool that records live reports until it is killed: the window with the
// test double, recording into the file named by its argument, fed with module
// reports as fast as it takes them. As the window takes each report it prints the
// report's number, by which time its line is in the file (the recording follows
// the reports before this program does).
#include "DoubleFixture.h"
#include "FireReports.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    doubleRecorder();
    TfrmMain window;
    if (!window.startRecording(QString::fromLocal8Bit(argv[1])))
        return 1;
    int taken = 0;
    QObject::connect(&window, &TfrmMain::reportArrived, [&taken] {
        std::printf("%d\n", ++taken);
        std::fflush(stdout);
    });
    // Bounded, should nobody come to kill it.
    for (int i = 1; i <= 1'000'000; ++i) {
        const std::string report =
            "N,S,,kg," + std::to_string(i) + ".000,0.000," + std::to_string(i) + ".000";
        fireModuleReport(report);
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    return 0;
}

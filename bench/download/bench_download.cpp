// Figures of the programme download through the tool: the real window (offscreen), the
// real library and kivsim pacing the line at 115200 baud.
//   - payload rate of a 128 KiB download, clicked in the window, as a share of the line
//     rate, next to the same download called on the library directly;
//   - cost of one progress event handed over to the window and shown there.
// Usage: bench_download [downloads] [events]: each download is made once through the
// window and once on the library alone (default 2); events for the hand-over (default 20000).
// On a loaded machine the library may time out now and then: the outcome line says so.
#include "ToolHarness.h"

#include "TOpenDialog.h"
#include "UiHandOver.h"
#include "VeyraLibrary.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace std::chrono;

namespace {

constexpr int kRate = 115200;
constexpr double kLineBytesPerSecond = kRate / 10.0; // 8N1: ten bits a byte
constexpr int kImageSize = 128 * 1024;

double secondsSince(steady_clock::time_point start, steady_clock::time_point end = steady_clock::now())
{
    return duration<double>(end - start).count();
}

QString writeImage(const ToolHarness& tool)
{
    const QString path = tool.privateDir() + QStringLiteral("/bench.bin");
    QFile file(path);
    QByteArray image(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i)
        image[i] = char(i * 13 + i / 251);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return {};
    return path;
}

// When the upgrade mode and the last progress came, how far that progress had got.
struct ShownTimes {
    steady_clock::time_point upgrade, lastProgress;
    int bytesSent = 0;
    int events = 0;
};

// Payload over the data phase (upgrade mode to last progress) and over the whole run.
void printRates(const ShownTimes& times, double whole, const char* wholeName)
{
    const double data = secondsSince(times.upgrade, times.lastProgress);
    std::printf("  data phase %.2f s for %d bytes: %.0f bytes/s = %.1f %% of the line rate (%.0f bytes/s)\n",
                data, times.bytesSent, times.bytesSent / data,
                100.0 * times.bytesSent / data / kLineBytesPerSecond, kLineBytesPerSecond);
    std::printf("  %s %.2f s: %.1f %% of the line rate\n", wholeName, whole,
                100.0 * times.bytesSent / whole / kLineBytesPerSecond);
}

// Returns the number of events the window showed.
int benchWindowDownload(ToolHarness& tool, const QString& path)
{
    tool.control<QTabWidget>("pcMain")->setCurrentWidget(tool.control<QWidget>("tsDownPrograms"));
    tool.control<TOpenDialog>("dlgOpen1")->setChooser([path](QWidget*, const QStringList&, const QString&) {
        return std::optional<QString>(path);
    });
    auto* log = tool.control<QPlainTextEdit>("mmoLog");
    ShownTimes shown;
    const auto watch = QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
        const QString last = log->document()->lastBlock().text();
        ++shown.events;
        if (last == QStringLiteral("进入升级模式")) {
            shown.upgrade = steady_clock::now();
        } else if (last.startsWith(QStringLiteral("进度: "))) {
            shown.lastProgress = steady_clock::now();
            shown.bytesSent = last.mid(4).section(QLatin1Char('/'), 0, 0).toInt();
        }
    });
    const auto start = steady_clock::now();
    tool.click("btnDownLoadprg");
    const bool ended = QTest::qWaitFor([&] { return tool.window().downloadsRunning() == 0; }, 300000);
    const double whole = secondsSince(start);
    QObject::disconnect(watch);
    if (!ended) {
        std::printf("window download: did not end\n");
        return 0;
    }
    const QStringList lines = tool.log();
    std::printf("download of %d bytes through the window at %d baud, paced kivsim (200 ms flash):\n",
                kImageSize, kRate);
    std::printf("  outcome: %s, %d events shown\n",
                qPrintable(lines.mid(lines.size() - 2).join(QLatin1Char(' '))), shown.events);
    printRates(shown, whole, "click to buttons back");
    return shown.events;
}

// The library alone: upgrade mode to last progress event, for comparison.
ShownTimes g_direct;
void VEYRA_CALL directProgress(int code, int index, int)
{
    ++g_direct.events;
    if (code == VEYRA_DL_UPGRADE_MODE)
        g_direct.upgrade = steady_clock::now();
    if (code == VEYRA_DL_PROGRESS) {
        g_direct.lastProgress = steady_clock::now();
        g_direct.bytesSent = index;
    }
}

void benchLibraryDownload(const QString& path)
{
    g_direct = {};
    const QByteArray file = path.toLocal8Bit();
    int result = 0;
    const auto start = steady_clock::now();
    std::thread call([&] { result = veyraSdk().Tamo_DownloadProgramme(file.constData(), directProgress); });
    call.join();
    const double whole = secondsSince(start);
    std::printf("the same download called on the library directly: result 0x%X, %d events\n",
                unsigned(result), g_direct.events);
    printRates(g_direct, whole, "whole call");
}

// Mean time per call of `send` from a worker thread while the UI thread turns its loop.
template <typename Send> double handOverMicroseconds(int count, Send send)
{
    const auto start = steady_clock::now();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < count; ++i)
            send(i);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    return secondsSince(start) * 1e6 / count;
}

void benchHandOver(TfrmMain& window, int count, int eventsOfADownload)
{
    std::printf("event hand-over, %d events from a worker thread, window shown offscreen:\n", count);
    window.btnClearClick();
    const double progress =
        handOverMicroseconds(count, [count](int i) { DownloadProgrammeInfo(0, i, count); });
    window.btnClearClick();
    const double bare =
        handOverMicroseconds(count, [](int) { (void)UiHandOver::runAndWait([](TfrmMain&) {}); });
    window.btnClearClick();
    const auto start = steady_clock::now();
    for (int i = 0; i < count; ++i)
        window.showDownloadEvent(0, i, count);
    const double onUiThread = secondsSince(start) * 1e6 / count;
    window.btnClearClick();
    std::printf("  progress event, handed over and shown (log line + bar): %.1f us per event\n", progress);
    std::printf("  of which showing it on the UI thread alone:            %.1f us per event\n", onUiThread);
    std::printf("  an empty step handed over and waited for:              %.1f us per event\n", bare);
    std::printf("  the %d events of a whole download above: %.2f ms in all\n", eventsOfADownload,
                eventsOfADownload * progress / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    const int downloads = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    const int events = argc > 2 ? std::max(1, atoi(argv[2])) : 20000;

    ToolHarness tool({"--flash-ms", "200"});
    if (!tool.ready() || !tool.open()) {
        std::printf("kivsim or the link did not come up\n");
        return 1;
    }
    const QString path = writeImage(tool);
    if (path.isEmpty()) {
        std::printf("cannot write the image\n");
        return 1;
    }
    int shown = 0;
    for (int i = 0; i < downloads; ++i) {
        shown = std::max(shown, benchWindowDownload(tool, path));
        benchLibraryDownload(path);
    }
    benchHandOver(tool.window(), events, shown);
    return 0;
}

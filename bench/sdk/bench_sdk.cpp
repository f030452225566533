// Figures of the device library against the simulator on a paced line (115200 baud):
// command round trip, sustained live reports against the line limit, download rate.
// Usage: bench_sdk [roundtrip|reports|download|all] [kivsim] [libVeyraSDK.so]
#include "Harness.h"
#include "uDefineCmd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace veyra::test;
using namespace std::chrono;

namespace {

constexpr int kRate = 115200;
// Ten bit times go to each byte (start bit, eight data bits, stop bit), so 115200 baud carries at
// most 11520 bytes per second. The report and download percentages are both taken against this
// figure.
constexpr double kLineBytesPerSecond = kRate / 10.0;

struct Env {
    std::string kivsim = VEYRA_BENCH_KIVSIM;
    std::string library = VEYRA_BENCH_SDK;
};

// Picks the sample at the nearest rank. The vector is taken by value, so sorting leaves the
// caller's samples in call order. With 300 samples, p = 0.5 gives index 150, p = 0.99 gives 296
// (296.01 + 0.5, cut off) and p = 1.0 gives 299, the maximum.
double percentile(std::vector<double> v, double p)
{
    // Without this return, size() - 1 would wrap around on an empty vector.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Times four commands one after another on one connection, then a single call against a paused
// simulator to see how long the library waits before it gives up.
void benchRoundTrip(Sdk& sdk, const Env& env)
{
    Simulator sim(env.kivsim, {"--port", "COM61"});
    if (!sim.ready() || sdk.Tamo_Open("COM61:115200") != VEYRA_OK) {
        std::printf("round trip: simulator or open failed\n");
        return;
    }
    struct Kind {
        const char* name;
        std::function<int()> call;
    };
    // The lambdas below capture these buffers by reference, so both must outlive the kinds array.
    std::vector<std::uint8_t> status(CMD_REPLY_SIZE_STATUS);
    char text[VEYRA_RESULT_TEXT_SIZE];
    const Kind kinds[] = {
        {"Tamo_Zero", [&] { return sdk.Tamo_Zero(); }},
        {"Tamo_GetResult", [&] { return sdk.Tamo_GetResult(text); }},
        {"CMD_READ_STATUS",
         [&] { return sdk.Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); }},
        {"CMD_READ_AD_SN",
         [&] {
             // Allocated anew in each call, so the measured time of this command includes the
             // allocation.
             std::vector<std::uint8_t> sn(CMD_REPLY_SIZE_SN);
             return sdk.Tamo_ModuleSend(CMD_READ_AD_SN, 0, nullptr, 0, sn.data());
         }},
    };
    std::printf("command round trip at %d baud, paced simulator, 300 calls each:\n", kRate);
    for (const auto& k : kinds) {
        std::vector<double> ms;
        int failures = 0;
        for (int i = 0; i < 300; ++i) {
            const auto t0 = steady_clock::now();
            // A failed call is counted but its time is kept as well, so time-outs show up in the
            // percentiles and the maximum.
            failures += k.call() != VEYRA_OK;
            ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        }
        std::printf("  %-16s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  failures %d\n", k.name,
                    percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), failures);
    }
    // A paused simulator cannot answer, so the next call measures the library's own time-out. The
    // result code is printed, not checked.
    sim.pause();
    const auto t0 = steady_clock::now();
    const int r = sdk.Tamo_Zero();
    std::printf("  time-out with a stopped module: result 0x%X after %.0f ms\n", r,
                duration<double, std::milli>(steady_clock::now() - t0).count());
    sim.resume();
    (void)sdk.Tamo_Close();
}

// Filled by countReport and read by benchReports while reports still arrive, hence the mutex
// around every access. A value of -1 in first or last means that no report has been counted yet.
struct ReportCount {
    std::mutex mutex;
    long first = -1, last = -1, received = 0, gaps = 0, lostReports = 0;
    std::size_t bytes = 0;
};
ReportCount g_reports;

void VEYRA_CALL countReport(const char* text, int length)
{
    // The running counter is the last comma-separated field of the report text.
    const char* comma = std::strrchr(text, ',');
    const long n = comma ? std::strtol(comma + 1, nullptr, 10) : -1;
    std::lock_guard lock(g_reports.mutex);
    // A jump from 41 to 45 is one gap with three lost reports. A counter that steps back also
    // counts as a gap, but max keeps it from subtracting from the losses.
    if (g_reports.last >= 0 && n != g_reports.last + 1) {
        ++g_reports.gaps;
        g_reports.lostReports += std::max(0L, n - g_reports.last - 1);
    }
    if (g_reports.first < 0)
        g_reports.first = n;
    g_reports.last = n;
    ++g_reports.received;
    g_reports.bytes += static_cast<std::size_t>(length);
}

void benchReports(Sdk& sdk, const Env& env)
{
    Simulator sim(env.kivsim, {"--port", "COM62", "--report-hz", "max", "--report-counter"});
    (void)sdk.Tamo_SetModuleCallBack(countReport);
    if (!sim.ready() || sdk.Tamo_Open("COM62:115200") != VEYRA_OK || sdk.Tamo_SetAutoMode() != VEYRA_OK) {
        std::printf("reports: simulator or open failed\n");
        return;
    }
    std::this_thread::sleep_for(milliseconds(500)); // settle
    long startCount = 0;
    {
        // Starts the measured window. The total received is remembered rather than cleared, and
        // last stays as it is, so a loss across this boundary is still noticed.
        std::lock_guard lock(g_reports.mutex);
        g_reports.gaps = g_reports.lostReports = 0;
        g_reports.bytes = 0;
        startCount = g_reports.received;
    }
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(seconds(10));
    // The rate uses the time that really passed, since a sleep may last longer than asked.
    const double secs = duration<double>(steady_clock::now() - t0).count();
    std::lock_guard lock(g_reports.mutex);
    const long n = g_reports.received - startCount;
    const double meanText = n ? static_cast<double>(g_reports.bytes) / static_cast<double>(n) : 0;
    const double frame = meanText + 7; // header and CRC
    // A mean text of 41 bytes makes a 48-byte frame, so the line could carry 11520 / 48 = 240
    // reports per second; 228 received per second would print as 95 %.
    const double limit = kLineBytesPerSecond / frame;
    std::printf("reports at %d baud, simulator sending back to back, %.1f s:\n", kRate, secs);
    std::printf("  received %ld (%.1f/s), mean frame %.1f bytes, line limit %.1f/s -> %.1f %% of the limit\n",
                n, n / secs, frame, limit, 100.0 * (n / secs) / limit);
    std::printf("  lost (gaps in the counter): %ld reports in %ld gaps\n", g_reports.lostReports,
                g_reports.gaps);
    (void)sdk.Tamo_Close();
    (void)sdk.Tamo_SetModuleCallBack(nullptr);
}

// Written by onProgress during the download and read by benchDownload after it; the data phase
// runs from entered to lastProgress.
struct DownloadTimes {
    std::mutex mutex;
    steady_clock::time_point entered, lastProgress;
    int total = 0, events = 0;
};
DownloadTimes g_dl;

void VEYRA_CALL onProgress(int code, int, int total)
{
    std::lock_guard lock(g_dl.mutex);
    ++g_dl.events;
    if (code == VEYRA_DL_UPGRADE_MODE)
        g_dl.entered = steady_clock::now();
    // Each progress event overwrites the time, so the last one marks the end of the data phase.
    if (code == VEYRA_DL_PROGRESS) {
        g_dl.lastProgress = steady_clock::now();
        g_dl.total = total;
    }
}

void benchDownload(Sdk& sdk, const Env& env, std::size_t size)
{
    // The flash time is repeated in the text of the last printed line, so change both together.
    Simulator sim(env.kivsim, {"--port", "COM63", "--flash-ms", "200"});
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bench.bin";
    {
        // The inner block closes the stream, which flushes the image to disk before the library
        // reads it.
        std::ofstream out(path, std::ios::binary);
        // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes: byte
        // 0 is 0 and byte 256 is 1.
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 13 + i / 251));
    }
    if (!sim.ready() || sdk.Tamo_Open("COM63:115200") != VEYRA_OK) {
        std::printf("download: simulator or open failed\n");
        return;
    }
    const auto t0 = steady_clock::now();
    const int r = sdk.Tamo_DownloadProgramme(path.c_str(), onProgress);
    const double whole = duration<double>(steady_clock::now() - t0).count();
    std::lock_guard lock(g_dl.mutex);
    // Leaves out entering upgrade mode and whatever follows the last progress event. For example,
    // 131072 bytes in 12 s are 10923 bytes per second, 94.8 % of the line rate.
    const double data = duration<double>(g_dl.lastProgress - g_dl.entered).count();
    std::printf("download of %zu bytes at %d baud, paced simulator: result 0x%X, %d events\n", size, kRate, r,
                g_dl.events);
    std::printf("  data phase %.2f s: %.0f bytes/s = %.1f %% of the line rate (%.0f bytes/s)\n", data,
                size / data, 100.0 * size / data / kLineBytesPerSecond, kLineBytesPerSecond);
    std::printf("  whole call %.2f s (file, enter, data, 200 ms flash): %.1f %% of the line rate\n", whole,
                100.0 * size / whole / kLineBytesPerSecond);
    (void)sdk.Tamo_Close();
}

} // namespace

// Returns 1 only when the library cannot be loaded. A benchmark whose simulator or port fails
// prints a line and the next one still runs.
int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "all";
    Env env;
    if (argc > 2)
        env.kivsim = argv[2];
    if (argc > 3)
        env.library = argv[3];
    // Declared before sdk, so it is destroyed after it.
    RuntimeDir dir;
    Sdk sdk;
    if (!sdk.load(env.library))
        return 1;
    if (what == "roundtrip" || what == "all")
        benchRoundTrip(sdk, env);
    if (what == "reports" || what == "all")
        benchReports(sdk, env);
    if (what == "download" || what == "all")
        benchDownload(sdk, env, 128 * 1024);
    return 0;
}

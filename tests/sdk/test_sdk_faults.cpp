// The library on a bad line: a module that stops answering, one that answers a backlog of
// stale answers after a long stop, corrupted and lost bytes, a line that goes away in the
// middle of a command and of a download.
#include "Check.h"
#include "Harness.h"
#include "Reports.h"
#include "uDefineCmd.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace veyra::test;
using namespace std::chrono;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

Paths g_paths;

std::size_t moduleReportCount()
{
    std::lock_guard lock(reports().signal.mutex);
    return reports().module.size();
}

std::int32_t le32(const Bytes& b, std::size_t at)
{
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

// A status record read into an area with guard bytes; true when it is the module's
// delivery state (full scale 15 x 1 kg, precision 5) and nothing was written past it.
bool statusLooksRight(Sdk& sdk, int& result)
{
    Bytes area(CMD_REPLY_SIZE_STATUS + 16, 0xCC);
    result = sdk.Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, area.data());
    const bool guard =
        std::all_of(area.begin() + CMD_REPLY_SIZE_STATUS, area.end(), [](auto b) { return b == 0xCC; });
    return result == VEYRA_OK && guard && le32(area, 8) == 15 && le32(area, 12) == 4 && le32(area, 16) == 5;
}

void testStalledModule(Sdk& sdk)
{
    Simulator sim(g_paths.kivsim, {"--port", "COM43", "--no-pacing", "--noise", "0"});
    CHECK(sim.ready());
    CHECK(openAndAwait(sdk, "COM43:115200"));
    CHECK(sdk.Tamo_Zero() == VEYRA_OK);
    sim.pause();
    // A long answer asked for while stopped; it comes late, after the time-out.
    Bytes serial(CMD_REPLY_SIZE_SN, 0xCC);
    const auto start = steady_clock::now();
    CHECK(sdk.Tamo_ModuleSend(CMD_READ_AD_SN, 0, nullptr, 0, serial.data()) == VEYRA_ERR_TIMEOUT);
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    std::printf("time-out with a stopped module: %lld ms\n", static_cast<long long>(elapsed));
    CHECK(elapsed < 2000); // the limit is about 320 ms; far above means a wrong time-out
    CHECK(std::all_of(serial.begin(), serial.end(), [](auto b) { return b == 0xCC; }));
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_TIMEOUT);
    sim.resume();
    // The late answers must not be taken for the next requests' answers.
    int r = 0;
    CHECK(statusLooksRight(sdk, r));
    char text[VEYRA_RESULT_TEXT_SIZE];
    CHECK(sdk.Tamo_GetResult(text) == VEYRA_OK && wellFormedModuleReport(text));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
}

// Two reads alternating, each reply compared with the first good reply of its kind.
struct AlternatingReads {
    Sdk& sdk;
    Bytes firstVersion, firstStatus;
    int ok = 0, timeouts = 0, other = 0, wrong = 0;

    void once(bool version)
    {
        const auto code = version ? CMD_READ_VERSION : CMD_READ_STATUS;
        Bytes reply(static_cast<std::size_t>(cmdReplySize(code)), 0xCC);
        const int r = sdk.Tamo_ModuleSend(code, 0, nullptr, 0, reply.data());
        ok += r == VEYRA_OK;
        timeouts += r == VEYRA_ERR_TIMEOUT;
        other += r != VEYRA_OK && r != VEYRA_ERR_TIMEOUT;
        if (r != VEYRA_OK)
            return;
        Bytes& first = version ? firstVersion : firstStatus;
        if (first.empty())
            first = reply;
        wrong += reply != first;
    }
};

// A module stopped for long while a client alternates the version and the status read:
// once it runs again it answers every request that waited, long after their time-outs.
// Shortened: a few seconds of SIGSTOP, and on SIGCONT the simulator sends its last 600
// answers again first, as a module stopped for 600 time-outs would. Not one read may
// return the other read's answer (or any but the first good one).
void testBacklogAfterLongStop(Sdk& sdk)
{
    constexpr int kBacklog = 600;
    Simulator sim(g_paths.kivsim, {"--port", "COM49", "--noise", "0", "--backlog", std::to_string(kBacklog)});
    CHECK(sim.ready());
    CHECK(openAndAwait(sdk, "COM49:115200"));
    AlternatingReads reads{sdk, {}, {}};
    bool version = true;
    while (reads.ok < kBacklog && reads.ok + reads.timeouts + reads.other < 2 * kBacklog)
        reads.once(version = !version);
    CHECK_EQ(reads.ok, kBacklog);
    const AlternatingReads before = reads;
    std::atomic<bool> resumed{false};
    std::thread stopper([&] {
        sim.pause();
        std::this_thread::sleep_for(3s); // about nine time-outs
        sim.resume();
        resumed = true;
    });
    int okAfter = 0;
    steady_clock::time_point end = steady_clock::time_point::max();
    while (steady_clock::now() < end) {
        const int okBefore = reads.ok;
        reads.once(version = !version);
        if (resumed && end == steady_clock::time_point::max())
            end = steady_clock::now() + 5s; // the replay takes about 2 s of line time
        okAfter += resumed && reads.ok > okBefore;
    }
    stopper.join();
    std::printf("stopped module with a backlog of %d: %d calls, %d time-outs, %d ok after the stop, "
                "%d wrong\n",
                kBacklog, reads.ok + reads.timeouts + reads.other - before.ok, reads.timeouts, okAfter,
                reads.wrong);
    CHECK(!sim.waitLine("600 stale answers queued", 10s).empty());
    CHECK(reads.timeouts >= 3); // the stop was felt
    CHECK(okAfter >= 100);      // and the line recovered
    CHECK_EQ(reads.other, 0);
    CHECK_EQ(reads.wrong, 0);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
}

void testStallOption(Sdk& sdk)
{
    Simulator sim(g_paths.kivsim, {"--port", "COM43", "--no-pacing", "--noise", "0", "--stall-after", "4"});
    CHECK(sim.ready());
    CHECK(openAndAwait(sdk, "COM43:115200"));
    int answered = 0;
    int r = VEYRA_OK;
    while (r == VEYRA_OK && answered < 10) {
        r = sdk.Tamo_Zero();
        answered += r == VEYRA_OK;
    }
    CHECK(answered >= 1 && answered < 4);
    CHECK(r == VEYRA_ERR_TIMEOUT);
    CHECK(sdk.Tamo_SetUnit(2) == VEYRA_ERR_TIMEOUT);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(waitReaderThreads(0));
}

struct NoiseCase {
    const char* name;
    const char* option;
    const char* port;
};

void testNoisyLine(Sdk& sdk, const NoiseCase& c)
{
    Simulator sim(g_paths.kivsim,
                  {"--port", c.port, "--no-pacing", "--noise", "0", c.option, "0.002", "--seed", "7"});
    CHECK_CASE(c.name, sim.ready());
    const std::string open = std::string(c.port) + ":115200";
    CHECK_CASE(c.name, openAndAwait(sdk, open.c_str()));
    reports().clear();
    int ok = 0, timeouts = 0, other = 0, malformed = 0;
    // Until both enough answers and enough reports have been through the noise.
    for (int i = 0; i < 400 && (ok < 150 || moduleReportCount() < 100); ++i) {
        const int set = i < 5 ? sdk.Tamo_SetAutoMode() : VEYRA_OK; // may be lost itself
        if (set == VEYRA_OK && i < 5)
            (void)sdk.Tamo_SendFre(10);
        char text[VEYRA_RESULT_TEXT_SIZE];
        const int r = sdk.Tamo_GetResult(text);
        ok += r == VEYRA_OK;
        timeouts += r == VEYRA_ERR_TIMEOUT;
        other += r != VEYRA_OK && r != VEYRA_ERR_TIMEOUT;
        malformed += r == VEYRA_OK && !wellFormedModuleReport(text);
    }
    std::printf("%s: %d answers, %d time-outs\n", c.name, ok, timeouts);
    CHECK_CASE(c.name, ok >= 150);
    CHECK_CASE(c.name, other == 0 && malformed == 0);
    std::size_t badReports = 0;
    {
        std::lock_guard lock(reports().signal.mutex);
        for (const auto& t : reports().module)
            badReports += !wellFormedModuleReport(t);
        CHECK_CASE(c.name, reports().module.size() >= 100);
    }
    CHECK_CASE(c.name, badReports == 0);
    CHECK_CASE(c.name, sdk.Tamo_Close() == VEYRA_OK);
}

void testUnplugDuringCommand(Sdk& sdk)
{
    Simulator sim(g_paths.kivsim, {"--port", "COM46", "--no-pacing", "--noise", "0", "--unplug-after", "6"});
    CHECK(sim.ready());
    CHECK(openAndAwait(sdk, "COM46:115200"));
    CHECK(waitReaderThreads(1));
    // Commands until the line goes away under one of them.
    int answered = 0;
    int r = VEYRA_OK;
    long long elapsed = 0;
    Bytes version(CMD_REPLY_SIZE_VERSION, 0xCC);
    while (r == VEYRA_OK && answered < 10) {
        std::fill(version.begin(), version.end(), 0xCC);
        const auto start = steady_clock::now();
        r = sdk.Tamo_ModuleSend(CMD_READ_VERSION, 0, nullptr, 0, version.data());
        elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
        answered += r == VEYRA_OK;
    }
    std::printf("unplug during a command: result 0x%X after %lld ms\n", r, elapsed);
    CHECK(answered >= 1 && answered < 6);
    // The line may vanish before or after the request went out: lost, or no answer in time.
    CHECK(r == VEYRA_ERR_LINK_LOST || r == VEYRA_ERR_TIMEOUT);
    CHECK(std::all_of(version.begin(), version.end(), [](auto b) { return b == 0xCC; }));
    CHECK(!sim.waitLine("unplugged", 10s).empty());
    CHECK(waitReaderThreads(0)); // the reader ended with the line
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_LINK_LOST);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
    CHECK(sdk.Tamo_Open("COM46:115200") == VEYRA_ERR_PORT_NOT_FOUND); // the link is gone
    CHECK(sim.plug());
    CHECK(openAndAwait(sdk, "COM46:115200"));
    int status = 0;
    CHECK(statusLooksRight(sdk, status));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
}

struct Events {
    std::mutex mutex;
    std::vector<int> codes;
};
Events g_events;

void VEYRA_CALL onDownload(int code, int, int)
{
    std::lock_guard lock(g_events.mutex);
    g_events.codes.push_back(code);
}

std::string writeImage(const std::string& name, std::size_t size)
{
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>((i * 7 + i / 256) & 0xFF));
    return path;
}

void testUnplugDuringDownload(Sdk& sdk)
{
    // After the open's probe, the enter and a few data blocks are answered; a later block
    // meets a dead line.
    Simulator sim(g_paths.kivsim, {"--port", "COM47", "--no-pacing", "--noise", "0", "--unplug-after", "8"});
    CHECK(sim.ready());
    const std::string image = writeImage("unplug.bin", 20 * 1024);
    CHECK(openAndAwait(sdk, "COM47:115200"));
    g_events.codes.clear();
    const int r = sdk.Tamo_DownloadProgramme(image.c_str(), onDownload);
    CHECK(r == VEYRA_ERR_LINK_LOST || r == VEYRA_ERR_TIMEOUT);
    {
        std::lock_guard lock(g_events.mutex);
        const auto& e = g_events.codes;
        CHECK(e.size() >= 4 && e.front() == VEYRA_DL_UPGRADE_MODE);
        CHECK(e.size() >= 2 && e[e.size() - 2] == VEYRA_DL_FAILURE && e.back() == VEYRA_DL_END);
        const auto progress = std::count(e.begin(), e.end(), VEYRA_DL_PROGRESS);
        CHECK(progress >= 1 && progress <= 6);
    }
    CHECK(!sim.waitLine("unplugged", 10s).empty());
    CHECK(waitReaderThreads(0));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(sim.plug());
    // The module was left in upgrade mode by the dead line; the first request that reaches
    // it again is preceded by the abort.
    CHECK(openAndAwait(sdk, "COM47:115200"));
    CHECK(sdk.Tamo_Zero() == VEYRA_OK);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
}

} // namespace

int main(int argc, char** argv)
{
    EndToEnd run(argc, argv);
    if (run.failure)
        return run.failure;
    g_paths = run.paths;
    Sdk& sdk = run.sdk;
    CHECK(sdk.Tamo_SetModuleCallBack(onModuleReport) == VEYRA_OK);
    testStalledModule(sdk);
    testBacklogAfterLongStop(sdk);
    testStallOption(sdk);
    for (const NoiseCase& c :
         {NoiseCase{"corrupted bytes", "--corrupt", "COM44"}, NoiseCase{"dropped bytes", "--drop", "COM45"}})
        testNoisyLine(sdk, c);
    testUnplugDuringCommand(sdk);
    testUnplugDuringDownload(sdk);
    return finish("test_sdk_faults");
}

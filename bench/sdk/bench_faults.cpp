// One row of the fault matrix: the device library against the simulator under one fault,
// while a client alternates the version and the status read and compares every reply
// with the first good reply of its kind. Live reports run at 100 per second throughout and
// are checked too. Run by scripts/faults.sh, one process per scenario, so that a crash
// shows as a crash of that row.
//
// Usage: bench_faults <scenario|list> [kivsim] [libVeyraSDK.so]
// Prints on standard output, last line:
//   ROW <calls> <errors> <wrong> <longest ms> <hangs> <simulator crashed 0|1> <re-open> <reports>
#include "Harness.h"
#include "Reports.h"
#include "uDefineCmd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace veyra::test;
using namespace std::chrono;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kPort = "COM62";
constexpr const char* kOpenText = "COM62:115200";
constexpr auto kHang = 2s; // a call that takes longer than this counts as a hang

std::atomic<long> g_reports{0};
std::atomic<long> g_badReports{0};

void VEYRA_CALL countReport(const char* text, int length)
{
    ++g_reports;
    g_badReports += !wellFormedModuleReport(text) || length != static_cast<int>(std::strlen(text));
}

struct Tally {
    long calls = 0;
    long errors = 0;
    long wrong = 0;
    milliseconds longest{0};
    long hangs = 0;

    void time(milliseconds took)
    {
        longest = std::max(longest, took);
        hangs += took > kHang;
    }
};

class Client {
  public:
    explicit Client(Sdk& sdk) : m_sdk(sdk) {}

    // One read, the other kind than the last one. Returns the library's result.
    int read()
    {
        m_version = !m_version;
        const auto code = m_version ? CMD_READ_VERSION : CMD_READ_STATUS;
        Bytes reply(static_cast<std::size_t>(cmdReplySize(code)), 0xCC);
        const auto start = steady_clock::now();
        const int r = m_sdk.Tamo_ModuleSend(code, 0, nullptr, 0, reply.data());
        tally.time(duration_cast<milliseconds>(steady_clock::now() - start));
        ++tally.calls;
        tally.errors += r != VEYRA_OK;
        if (r == VEYRA_OK) {
            Bytes& first = m_version ? m_firstVersion : m_firstStatus;
            if (first.empty())
                first = reply;
            tally.wrong += reply != first;
        }
        return r;
    }

    // Reads for a while, or until `until` holds.
    void readFor(milliseconds span, const std::function<bool(int)>& until = nullptr)
    {
        const auto end = steady_clock::now() + span;
        while (steady_clock::now() < end) {
            const int r = read();
            if (until && until(r))
                return;
        }
    }

    // Close, open again and read: "yes" when both kinds are answered (within a few tries
    // on a noisy line) and equal the first good ones.
    std::string reopen()
    {
        (void)m_sdk.Tamo_Close();
        if (m_sdk.Tamo_Open(kOpenText) != VEYRA_OK)
            return "no-open";
        const long wrongBefore = tally.wrong;
        bool answered[2] = {false, false};
        for (int i = 0; i < 20 && !(answered[0] && answered[1]); ++i) {
            const bool ok = read() == VEYRA_OK;
            bool& kind = answered[m_version ? 0 : 1]; // the kind just read
            kind = kind || ok;
        }
        (void)m_sdk.Tamo_Close();
        if (tally.wrong != wrongBefore)
            return "WRONG";
        return answered[0] && answered[1] ? "yes" : "silent";
    }

    // Reports on at 100 per second; a lost request here is just an error of the row.
    void startReports()
    {
        (void)m_sdk.Tamo_SetAutoMode();
        (void)m_sdk.Tamo_SendFre(10);
    }

    Tally tally;

  private:
    Sdk& m_sdk;
    bool m_version = false;
    Bytes m_firstVersion, m_firstStatus;
};

struct Env {
    std::string kivsim = VEYRA_BENCH_KIVSIM;
    std::string library = VEYRA_BENCH_SDK;
};

struct Scenario {
    const char* name;
    std::vector<std::string> simArgs;
    // Runs the fault; true when the module must be plugged in again before the re-open.
    std::function<bool(Client&, Simulator&, Sdk&)> run;
};

bool lineLost(int r)
{
    return r == VEYRA_ERR_LINK_LOST;
}

// After the line went away: a few more calls, which fail at once, then the module is
// plugged in again.
bool afterUnplug(Client& client, Simulator& sim)
{
    for (int i = 0; i < 10; ++i)
        client.read();
    return !sim.waitLine("unplugged", 10s).empty();
}

int stopSeconds()
{
    const char* text = std::getenv("FAULTS_STOP_S");
    const int s = text ? std::atoi(text) : 0;
    return s > 0 ? s : 30;
}

std::string writeImage(std::size_t size)
{
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/fault.bin";
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>((i * 13 + i / 256) & 0xFF));
    return path;
}

std::atomic<int> g_lastEvent{0};
std::atomic<long long> g_lastEventAt{0};

void VEYRA_CALL onDownload(int code, int, int)
{
    g_lastEvent = code;
    if (code == VEYRA_DL_PROGRESS || code == VEYRA_DL_UPGRADE_MODE)
        g_lastEventAt = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool unplugInDownload(Client& client, Simulator& sim, Sdk& sdk)
{
    // About 105 frames so far, with these reads; the simulator goes away at frame 141 (its
    // command line), well inside the 64 data blocks.
    for (int i = 0; i < 100; ++i)
        client.read();
    const std::string image = writeImage(64 * 1024);
    const int r = sdk.Tamo_DownloadProgramme(image.c_str(), onDownload);
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The download itself runs for seconds; what counts is how long it took to notice.
    client.tally.time(milliseconds(now - g_lastEventAt.load()));
    ++client.tally.calls;
    client.tally.errors += r != VEYRA_OK;
    client.tally.wrong += r == VEYRA_OK || g_lastEvent != VEYRA_DL_END; // a dead line cannot succeed
    return afterUnplug(client, sim);
}

// Reads on while the simulator is stopped for `stop`.
void readThroughStop(Client& client, Simulator& sim, seconds stop)
{
    std::atomic<bool> resumed{false};
    std::thread stopper([&] {
        sim.pause();
        std::this_thread::sleep_for(stop);
        sim.resume();
        resumed = true;
    });
    while (!resumed)
        client.read();
    stopper.join();
}

bool stall(Client& client, Simulator& sim, Sdk&)
{
    client.readFor(8s);
    // Silent for good: the module is power-cycled (unplugged and plugged in) first.
    sim.send("unplug");
    return !sim.waitLine("unplugged", 10s).empty();
}

bool unplugInCommand(Client& client, Simulator& sim, Sdk&)
{
    client.readFor(20s, lineLost);
    return afterUnplug(client, sim);
}

bool unplugInReport(Client& client, Simulator& sim, Sdk&)
{
    client.readFor(3s);
    sim.send("unplug"); // reports run back to back: the line is always inside one
    client.readFor(10s, lineLost);
    return afterUnplug(client, sim);
}

bool longStop(Client& client, Simulator& sim, Sdk&)
{
    client.readFor(3s);
    readThroughStop(client, sim, seconds(stopSeconds()));
    client.readFor(5s);
    return false;
}

bool stopWithBacklog(Client& client, Simulator& sim, Sdk&)
{
    client.readFor(30s, [&](int) { return client.tally.calls >= 2000; });
    readThroughStop(client, sim, 5s);
    client.readFor(8s); // the 2000 stale answers take about 7 s of line time
    return false;
}

std::vector<Scenario> scenarios()
{
    const auto readsUnder = [](milliseconds span) {
        return [span](Client& client, Simulator&, Sdk&) {
            client.readFor(span);
            return false;
        };
    };
    return {
        {"noise-1e-3", {"--corrupt", "0.001"}, readsUnder(10s)},
        {"noise-1e-2", {"--corrupt", "0.01"}, readsUnder(10s)},
        {"drop-1e-3", {"--drop", "0.001"}, readsUnder(10s)},
        {"drop-1e-2", {"--drop", "0.01"}, readsUnder(10s)},
        {"stall", {"--stall-after", "400"}, stall},
        {"unplug-command", {"--unplug-after", "500"}, unplugInCommand},
        {"unplug-report", {"--report-hz", "max"}, unplugInReport},
        {"unplug-download", {"--unplug-after", "140"}, unplugInDownload},
        {"sigstop-long", {}, longStop},
        {"sigstop-backlog", {"--backlog", "2000"}, stopWithBacklog},
    };
}

int runScenario(const Scenario& scenario, const Env& env)
{
    Sdk sdk;
    if (!sdk.load(env.library))
        return 1;
    RuntimeDir dir;
    std::vector<std::string> args{"--port", kPort, "--seed", "11"};
    args.insert(args.end(), scenario.simArgs.begin(), scenario.simArgs.end());
    Simulator sim(env.kivsim, args);
    if (!sim.ready() || sdk.Tamo_SetModuleCallBack(countReport) != VEYRA_OK ||
        !openAndAwait(sdk, kOpenText)) {
        std::fprintf(stderr, "%s: simulator or open failed\n", scenario.name);
        return 1;
    }
    Client client(sdk);
    client.startReports();
    const bool replug = scenario.run(client, sim, sdk);
    if (replug)
        (void)sdk.Tamo_Close();
    const bool plugged = !replug || sim.plug();
    const std::string reopen = plugged ? client.reopen() : "no-plug";
    (void)sdk.Tamo_Close();
    const bool simOk = sim.stop() && sim.endedCleanly();
    const Tally& t = client.tally;
    std::printf("ROW %ld %ld %ld %lld %ld %d %s %ld\n", t.calls, t.errors, t.wrong + g_badReports.load(),
                static_cast<long long>(t.longest.count()), t.hangs, simOk ? 0 : 1,
                (reopen + (replug ? "(replug)" : "")).c_str(), g_reports.load());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "list";
    Env env;
    if (argc > 2)
        env.kivsim = argv[2];
    if (argc > 3)
        env.library = argv[3];
    for (const Scenario& s : scenarios()) {
        if (what == "list")
            std::printf("%s\n", s.name);
        else if (what == s.name)
            return runScenario(s, env);
    }
    if (what == "list")
        return 0;
    std::fprintf(stderr, "unknown scenario %s (try list)\n", what.c_str());
    return 2;
}

// Live reports through the callbacks: kinds, rate, nothing lost while commands run,
// callbacks that call back into the library, several threads calling at once, closing
// while a callback runs, and many opens and closes while reports stream.
#include "Check.h"
#include "Harness.h"
#include "Reports.h"
#include "uDefineCmd.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace veyra::test;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOpenText = "COM42:115200";
constexpr auto kWait = 20s; // generous: a loaded machine may be slow, the waits end early

Sdk* g_sdk = nullptr;

// The running counter that the simulator appends to every report.
long counterOf(const std::string& text)
{
    const auto comma = text.rfind(',');
    return comma == std::string::npos ? -1 : std::strtol(text.c_str() + comma + 1, nullptr, 10);
}

// True when the counters of the recorded module reports run without a gap.
bool noGaps(const std::vector<std::string>& texts, std::size_t& gaps)
{
    gaps = 0;
    for (std::size_t i = 1; i < texts.size(); ++i)
        gaps += counterOf(texts[i]) != counterOf(texts[i - 1]) + 1;
    return gaps == 0;
}

bool waitModuleReports(std::size_t n)
{
    auto& r = reports();
    return r.signal.waitFor(kWait, [&] { return r.module.size() >= n; });
}

std::vector<std::string> moduleSnapshot()
{
    std::lock_guard lock(reports().signal.mutex);
    return reports().module;
}

void testModuleReports(Sdk& sdk)
{
    reports().clear();
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
    CHECK(sdk.Tamo_SendFre(10) == VEYRA_OK);
    CHECK(waitModuleReports(50));
    const auto texts = moduleSnapshot();
    std::size_t bad = 0;
    for (const auto& t : texts)
        bad += !wellFormedModuleReport(t);
    CHECK_EQ(bad, 0u);
    CHECK_EQ(reports().lengthMismatches, 0);
    std::size_t gaps = 0;
    CHECK(noGaps(texts, gaps));
}

// Reports per second over `count` reports at the set rate.
double measuredRate(Sdk& sdk, int sendFre, std::size_t count)
{
    CHECK(sdk.Tamo_SendFre(sendFre) == VEYRA_OK);
    reports().clear();
    if (!waitModuleReports(1))
        return 0;
    const auto start = steady_clock::now();
    if (!waitModuleReports(count + 1))
        return 0;
    return count / duration<double>(steady_clock::now() - start).count();
}

void testReportRate(Sdk& sdk)
{
    // Bounds are wide on purpose: only a rate that ignores the setting fails them.
    const double slow = measuredRate(sdk, 1, 10);   // 10 per second
    const double fast = measuredRate(sdk, 10, 100); // 100 per second
    std::printf("report rate: set 10/s measured %.1f/s, set 100/s measured %.1f/s\n", slow, fast);
    CHECK(slow > 3 && slow < 30);
    CHECK(fast > 3 * slow);
}

void testReportKinds(Sdk& sdk)
{
    auto& r = reports();
    struct Case {
        int workMode;
        int expectedCode;
    };
    for (const Case c : {Case{1, 102}, Case{2, 136}}) {
        reports().clear();
        CHECK(sdk.Tamo_ModuleSend(CMD_SET_WORK_MODE, c.workMode, nullptr, 0, nullptr) == VEYRA_OK);
        const bool got = r.signal.waitFor(
            kWait, [&] { return !r.factory.empty() && r.factory.back().values[0] == c.expectedCode; });
        CHECK_CASE(std::to_string(c.expectedCode), got);
        std::lock_guard lock(r.signal.mutex);
        if (got) {
            const auto& f = r.factory.back();
            CHECK(f.values[2] == 0 && !f.net.empty() && !f.tare.empty() && !f.gross.empty());
            CHECK(f.values[3] > 0); // the simulator's report counter
        }
    }
    CHECK(sdk.Tamo_ModuleSend(CMD_SET_WORK_MODE, 0, nullptr, 0, nullptr) == VEYRA_OK);
    // An on-demand Orvo read switches the reports to the Orvo layout until auto mode again.
    char text[VEYRA_RESULT_TEXT_SIZE];
    reports().clear();
    CHECK(sdk.Tamo_OrvoGetResult(text) == VEYRA_OK);
    CHECK(r.signal.waitFor(kWait, [&] { return r.orvo.size() >= 3; }));
    {
        std::lock_guard lock(r.signal.mutex);
        for (const auto& t : r.orvo) {
            const auto f0 = fields(t)[0];
            CHECK_CASE(t, f0 == "F" || f0 == "S" || f0 == "U");
        }
    }
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
    reports().clear();
    CHECK(waitModuleReports(3));
}

void testNothingLostDuringCommands(Sdk& sdk)
{
    reports().clear();
    char text[VEYRA_RESULT_TEXT_SIZE];
    std::vector<std::uint8_t> status(CMD_REPLY_SIZE_STATUS);
    int failures = 0;
    // Commands back to back until plenty of reports have come in between them.
    for (int i = 0; i < 20000 && moduleSnapshot().size() < 50; ++i) {
        failures += sdk.Tamo_GetResult(text) != VEYRA_OK;
        failures += sdk.Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()) != VEYRA_OK;
    }
    CHECK_EQ(failures, 0);
    const auto texts = moduleSnapshot();
    std::size_t gaps = 0;
    CHECK(texts.size() >= 50);
    CHECK(noGaps(texts, gaps));
    if (gaps)
        std::printf("gaps in the report counter: %zu of %zu\n", gaps, texts.size());
}

// --- callbacks that call into the library ---
enum class Nested { None, Commands, Close };
std::atomic<Nested> g_nested{Nested::None};
std::atomic<int> g_nestedResult{0};
std::atomic<bool> g_nestedDone{false};
std::atomic<bool> g_nestedStatusOk{false};

void VEYRA_CALL nestingCallback(const char* text, int length)
{
    onModuleReport(text, length);
    const Nested what = g_nested.exchange(Nested::None);
    if (what == Nested::Commands) {
        char result[VEYRA_RESULT_TEXT_SIZE];
        std::vector<std::uint8_t> status(CMD_REPLY_SIZE_STATUS);
        const int a = g_sdk->Tamo_GetResult(result);
        const int b = g_sdk->Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data());
        g_nestedStatusOk = b == VEYRA_OK && status[8] == 15; // FullValue
        g_nestedResult = (a == VEYRA_OK && wellFormedModuleReport(result)) ? b : -1;
    } else if (what == Nested::Close) {
        g_nestedResult = g_sdk->Tamo_Close();
        g_nestedResult = g_nestedResult + 10 * (g_sdk->Tamo_Close() == VEYRA_OK); // twice
    } else {
        return;
    }
    g_nestedDone = true;
    reports().signal.notify();
}

bool waitNested()
{
    auto& r = reports();
    return r.signal.waitFor(kWait, [] { return g_nestedDone.load(); });
}

void testCallbackCallsLibrary(Sdk& sdk)
{
    CHECK(sdk.Tamo_SetModuleCallBack(nestingCallback) == VEYRA_OK);
    reports().clear();
    g_nestedDone = false;
    g_nested = Nested::Commands;
    CHECK(waitNested());
    CHECK(g_nestedResult == VEYRA_OK);
    CHECK(g_nestedStatusOk.load());
    // Reports that came while the callback waited are delivered afterwards, in order.
    CHECK(waitModuleReports(30));
    std::size_t gaps = 0;
    CHECK(noGaps(moduleSnapshot(), gaps));

    g_nestedDone = false;
    g_nested = Nested::Close;
    CHECK(waitNested());
    CHECK(g_nestedResult == VEYRA_OK + 10);
    CHECK(waitReaderThreads(0));
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
    reports().clear();
    CHECK(waitModuleReports(5));
    CHECK(sdk.Tamo_SetModuleCallBack(onModuleReport) == VEYRA_OK);
}

// --- closing while reports are delivered ---
std::atomic<bool> g_slowArmed{false};
std::atomic<bool> g_slowInside{false};
std::atomic<int> g_afterSlow{0}; // reports seen after the slow one

void VEYRA_CALL slowCallback(const char* text, int length)
{
    if (g_slowArmed.exchange(false)) {
        g_slowInside = true;
        // Longer than a close waits for the reader.
        std::this_thread::sleep_for(2500ms);
        g_slowInside = false;
    } else {
        ++g_afterSlow;
    }
    onModuleReport(text, length);
}

void testCloseDuringSlowCallback(Sdk& sdk)
{
    CHECK(sdk.Tamo_SetModuleCallBack(slowCallback) == VEYRA_OK);
    g_afterSlow = 0;
    g_slowArmed = true;
    for (int i = 0; i < 500 && !g_slowInside; ++i)
        std::this_thread::sleep_for(10ms);
    CHECK(g_slowInside.load());
    // The close gives up waiting while the callback still runs; the reader finishes it and
    // ends on a session that is still there, and delivers nothing after the close.
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    const int seenAtClose = g_afterSlow.load();
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
    CHECK(waitReaderThreads(0));
    CHECK(!g_slowInside.load());
    CHECK_EQ(g_afterSlow.load(), seenAtClose);
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
    reports().clear();
    CHECK(waitModuleReports(5));
    CHECK(sdk.Tamo_SetModuleCallBack(onModuleReport) == VEYRA_OK);
}

// --- the program ends while a callback runs ---
std::atomic<bool> g_exitInside{false};

void VEYRA_CALL exitingCallback(const char*, int)
{
    if (g_exitInside.exchange(true))
        return;
    // Longer than the library waits for its reader at exit.
    std::this_thread::sleep_for(3s);
}

// Registered before the library's own clean-up, so it runs after it: the process is still
// alive when the callback returns into the library.
void outlastTheCallback()
{
    std::this_thread::sleep_for(4s);
}

// In a child process that has not used the library yet: exit() while the reader is inside
// a callback. The reader must come back to a session that is still there (a sanitizer build
// reports it otherwise) and the process must end normally.
void testExitDuringSlowCallback(Sdk& sdk)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::atexit(outlastTheCallback);
        (void)sdk.Tamo_SetModuleCallBack(exitingCallback);
        if (!openAndAwait(sdk, kOpenText) || sdk.Tamo_SetAutoMode() != VEYRA_OK)
            std::_Exit(3);
        for (int i = 0; i < 500 && !g_exitInside; ++i)
            std::this_thread::sleep_for(10ms);
        std::exit(g_exitInside ? 0 : 4);
    }
    int status = -1;
    for (int i = 0; i < 3000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (status == -1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("exit during a callback: status 0x%X\n", status);
}

void testOpenCloseCycles(Sdk& sdk)
{
    // Closed at any point of a report's delivery; every open gets reports again, and no
    // reader is left behind.
    int cyclesWithReports = 0;
    constexpr int kCycles = 25;
    for (int i = 0; i < kCycles; ++i) {
        reports().clear();
        if (!openAndAwait(sdk, kOpenText) || sdk.Tamo_SetAutoMode() != VEYRA_OK ||
            sdk.Tamo_SendFre(10) != VEYRA_OK)
            continue;
        cyclesWithReports += waitModuleReports(1 + i % 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
        CHECK(sdk.Tamo_Close() == VEYRA_OK);
        CHECK(readerThreads() <= 1);
    }
    CHECK_EQ(cyclesWithReports, kCycles);
    CHECK(waitReaderThreads(0));
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
}

void testThreadsCallingAtOnce(Sdk& sdk)
{
    // One exchange on the wire at a time: each thread must get its own answers.
    std::atomic<int> wrong{0};
    auto results = [&] {
        char text[VEYRA_RESULT_TEXT_SIZE];
        for (int i = 0; i < 60; ++i)
            wrong += sdk.Tamo_GetResult(text) != VEYRA_OK || !wellFormedModuleReport(text);
    };
    auto statuses = [&] {
        std::vector<std::uint8_t> status(CMD_REPLY_SIZE_STATUS + 8, 0xCC);
        for (int i = 0; i < 60; ++i) {
            wrong += sdk.Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()) != VEYRA_OK ||
                     status[8] != 15 || status[12] != 4 || status[CMD_REPLY_SIZE_STATUS] != 0xCC;
        }
    };
    reports().clear();
    std::thread a(results);
    std::thread b(statuses);
    std::thread c(results);
    a.join();
    b.join();
    c.join();
    CHECK_EQ(wrong.load(), 0);
    std::size_t gaps = 0;
    CHECK(noGaps(moduleSnapshot(), gaps));
}

} // namespace

int main(int argc, char** argv)
{
    EndToEnd run(argc, argv);
    if (run.failure)
        return run.failure;
    const Paths& paths = run.paths;
    Sdk& sdk = run.sdk;
    g_sdk = &sdk;
    Simulator sim(paths.kivsim, {"--port", "COM42", "--no-pacing", "--noise", "0", "--report-counter"});
    CHECK(sim.ready());
    if (!sim.ready())
        return finish("test_sdk_reports");
    // First, while this process has not used the library yet.
    testExitDuringSlowCallback(sdk);
    // Registered before any port is opened, as the tool does.
    CHECK(sdk.Tamo_SetModuleCallBack(onModuleReport) == VEYRA_OK);
    CHECK(sdk.Tamo_SetOrvoCallBack(onOrvoReport) == VEYRA_OK);
    CHECK(sdk.Tamo_SetCallBack("FACTORY", onFactoryReport) == VEYRA_OK);
    CHECK(openAndAwait(sdk, kOpenText));
    testModuleReports(sdk);
    testReportRate(sdk);
    testReportKinds(sdk);
    testNothingLostDuringCommands(sdk);
    testCallbackCallsLibrary(sdk);
    testThreadsCallingAtOnce(sdk);
    testCloseDuringSlowCallback(sdk);
    testOpenCloseCycles(sdk);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(waitReaderThreads(0));
    return finish("test_sdk_reports");
}

// Programme downloads against the simulator: event order, progress, bad files, refusals
// while a download runs, and the module never left in upgrade mode.
#include "Check.h"
#include "Harness.h"
#include "uDefineCmd.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace veyra::test;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Must name the port that main starts the simulator on with --port COM48.
constexpr const char* kOpenText = "COM48:115200";
Sdk* g_sdk = nullptr;

// In a progress event index rises towards total, which checkSuccessEvents compares with the image
// size in bytes.
struct Event {
    int code, index, total;
};

struct Recorder {
    std::mutex mutex;
    std::vector<Event> events;
    std::function<void(const Event&)> hook; // run on the download's thread, outside the lock

    // Drops the hook along with the events. Hooks capture a test's locals by reference, so a test
    // has to clear g_main before it downloads with onMain, or a hook left by an earlier test would
    // touch locals that are gone.
    void clear()
    {
        std::lock_guard lock(mutex);
        events.clear();
        hook = nullptr;
    }
    std::vector<int> codes()
    {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (const auto& e : events)
            out.push_back(e.code);
        return out;
    }
};
Recorder g_main;
// Kept apart from g_main so that the events of a refused second download do not mix with those of
// the running one.
Recorder g_nested;

void VEYRA_CALL onMain(int code, int index, int total)
{
    // The hook is copied under the lock and run after its release. A hook may block or call the
    // library again, and holding the mutex meanwhile would stall codes() and clear(). Counters
    // still work on the copy because the hooks capture by reference.
    std::function<void(const Event&)> hook;
    {
        std::lock_guard lock(g_main.mutex);
        g_main.events.push_back({code, index, total});
        hook = g_main.hook;
    }
    if (hook)
        hook({code, index, total});
}

void VEYRA_CALL onNested(int code, int index, int total)
{
    std::lock_guard lock(g_nested.mutex);
    g_nested.events.push_back({code, index, total});
}

std::string dirPath(const std::string& name)
{
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
}

std::string writeFile(const std::string& name, const std::string& content)
{
    const std::string path = dirPath(name);
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and the file closed before the path is handed to a download.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A file of `size` bytes without writing them (a sparse file).
std::string sizedFile(const std::string& name, std::size_t size)
{
    const std::string path = writeFile(name, "");
    CHECK(::truncate(path.c_str(), static_cast<off_t>(size)) == 0);
    return path;
}

// The i / 977 term shifts the sequence, as i * 31 alone would repeat every 256 bytes and a
// misplaced block could look right. Different seeds give different images.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + seed + i / 977) & 0xFF);
    return b;
}

// Builds one record as length, 16-bit offset, type, data and checksum, so n must fit in a byte and
// offset in 16 bits. The checksum makes all bytes add up to 0 modulo 256: type 4 with data 08 00
// sums to 0E, which gives F2 and the line :020000040800F2.
std::string hexRecord(int type, unsigned offset, const std::uint8_t* data, std::size_t n)
{
    Bytes all{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(offset >> 8),
              static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(type)};
    all.insert(all.end(), data, data + n);
    std::uint8_t sum = 0;
    for (auto b : all)
        sum = static_cast<std::uint8_t>(sum + b);
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string line = ":";
    char buf[3];
    for (auto b : all) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
    }
    return line + "\n";
}

// Intel HEX of `image` at 0x0800'0000 with a 100-byte hole after the first 1000 bytes.
std::string hexWithHole(const Bytes& image, std::size_t& imageSize)
{
    const std::uint8_t upper[2] = {0x08, 0x00};
    std::string text = hexRecord(4, 0, upper, 2);
    for (std::size_t at = 0; at < image.size(); at += 16) {
        const auto n = std::min<std::size_t>(16, image.size() - at);
        // Whole records are shifted, not single bytes. The record at 992 is the last unshifted one
        // and ends at 1007, the next goes from 1008 to 1108, so offsets 1008 to 1107 are the hole.
        // Only one upper-address record is written, so image plus hole must stay within 64 KiB.
        const auto address = at < 1000 ? at : at + 100;
        text += hexRecord(0, static_cast<unsigned>(address), image.data() + at, n);
    }
    // The hole counts as part of the image: 5000 data bytes give a total of 5100 in the progress
    // events.
    imageSize = image.size() + 100;
    return text + ":00000001FF\n";
}

std::string readVersion(Sdk& sdk, std::uint32_t code)
{
    // One zero byte more than the reply can fill, so the text is terminated even when the version
    // uses its whole field.
    Bytes v(CMD_REPLY_SIZE_VERSION + 1, 0);
    if (sdk.Tamo_ModuleSend(code, 0, nullptr, 0, v.data()) != VEYRA_OK)
        return "?";
    return reinterpret_cast<const char*>(v.data());
}

// The order of a successful download: 3, progress up to the total, 1, -2.
void checkSuccessEvents(const char* name, std::size_t total, std::size_t minProgress)
{
    std::lock_guard lock(g_main.mutex);
    const auto& e = g_main.events;
    CHECK_CASE(name, e.size() >= 3 && e.front().code == VEYRA_DL_UPGRADE_MODE);
    CHECK_CASE(name,
               e.size() >= 3 && e[e.size() - 2].code == VEYRA_DL_SUCCESS && e.back().code == VEYRA_DL_END);
    std::size_t progress = 0;
    int last = 0;
    bool ordered = true;
    // Skips the first event and the last two, which were checked above. Written as i + 2 < size
    // because size - 2 would wrap around for an empty list. Since last starts at 0, a progress
    // event with index 0 or a repeated index counts as out of order.
    for (std::size_t i = 1; i + 2 < e.size(); ++i) {
        ordered = ordered && e[i].code == VEYRA_DL_PROGRESS && e[i].index > last &&
                  e[i].total == static_cast<int>(total);
        last = e[i].index;
        ++progress;
    }
    CHECK_CASE(name, ordered);
    CHECK_CASE(name, last == static_cast<int>(total));
    CHECK_CASE(std::string(name) + " progress events " + std::to_string(progress),
               progress >= minProgress && progress <= 101);
}

void testFirmwareHex(Sdk& sdk)
{
    std::size_t size = 0;
    const std::string path = writeFile("fw.hex", hexWithHole(pattern(5000, 1), size));
    // Both versions are read before the download, so the checks below can tell that the firmware
    // version changed and the other one did not.
    const std::string before = readVersion(sdk, CMD_READ_VERSION);
    const std::string lcdBefore = readVersion(sdk, CMD_READ_CERT_VERSION);
    g_main.clear();
    CHECK(sdk.Tamo_DownloadProgramme(path.c_str(), onMain) == VEYRA_OK);
    checkSuccessEvents("firmware", size, 5); // 5100 bytes: five blocks
    CHECK(readVersion(sdk, CMD_READ_VERSION) != before);
    CHECK(readVersion(sdk, CMD_READ_CERT_VERSION) == lcdBefore);
    CHECK(sdk.Tamo_Zero() == VEYRA_OK); // out of upgrade mode
}

void testDisplayBinLarge(Sdk& sdk)
{
    // 307217 bytes, deliberately not a multiple of 1024. The check below accepts 90 to 101
    // progress events, so one event stands for about 3 KB on average.
    const Bytes image = pattern(300 * 1024 + 17, 2);
    const std::string path = writeFile("lcd.BIN", std::string(image.begin(), image.end()));
    const std::string before = readVersion(sdk, CMD_READ_CERT_VERSION);
    g_main.clear();
    CHECK(sdk.Tamo_DownloadLCDProgramme(path.c_str(), onMain) == VEYRA_OK);
    checkSuccessEvents("display", image.size(), 90);
    CHECK(readVersion(sdk, CMD_READ_CERT_VERSION) != before);
}

void testBadFiles(Sdk& sdk)
{
    const std::string version = readVersion(sdk, CMD_READ_VERSION);
    struct Case {
        const char* name;
        std::string path;
    };
    // In bad.hex the second record sums to 15 hex, so its checksum would have to be EB, not E9. In
    // over.hex the type 4 record sets the upper address to 0040, which puts the second data byte
    // at offset 4194304: two bytes of data, but a span of 4 MiB plus one.
    const Case cases[] = {
        {"missing file", dirPath("absent.hex")},
        {"bad checksum on the last data line",
         writeFile("bad.hex", ":03000000010203F7\n:03000300040506E9\n:00000001FF\n")},
        {"no end record", writeFile("cut.hex", ":03000000010203F7\n")},
        {"empty bin", writeFile("empty.bin", "")},
        {"a directory", std::string(std::getenv("XDG_RUNTIME_DIR"))},
        // The module takes 4 MiB at most: one byte more is a file error, found before the
        // module is asked.
        {"bin one byte over 4 MiB", sizedFile("over.bin", 4 * 1024 * 1024 + 1)},
        {"hex spanning one byte over 4 MiB",
         writeFile("over.hex", ":0100000011EE\n:020000040040BA\n:0100000022DD\n:00000001FF\n")},
    };
    for (const auto& c : cases) {
        g_main.clear();
        CHECK_CASE(c.name, sdk.Tamo_DownloadProgramme(c.path.c_str(), onMain) == VEYRA_ERR_BAD_ARGUMENT);
        CHECK_CASE(c.name, g_main.codes() == (std::vector<int>{VEYRA_DL_FILE_ERROR, VEYRA_DL_END}));
    }
    g_main.clear();
    CHECK(sdk.Tamo_DownloadLCDProgramme(nullptr, onMain) == VEYRA_ERR_BAD_ARGUMENT);
    CHECK(g_main.codes() == (std::vector<int>{VEYRA_DL_FILE_ERROR, VEYRA_DL_END}));
    // Nothing reached the module: not in upgrade mode, same version.
    CHECK(sdk.Tamo_Zero() == VEYRA_OK);
    CHECK(readVersion(sdk, CMD_READ_VERSION) == version);
    // No callback at all is allowed too.
    CHECK(sdk.Tamo_DownloadProgramme(dirPath("absent.bin").c_str(), nullptr) == VEYRA_ERR_BAD_ARGUMENT);
}

void testNotOpen(Sdk& sdk, const std::string& good)
{
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    g_main.clear();
    // The file is a good one, so the refusal can only come from the closed port, and the event is
    // a failure instead of a file error.
    CHECK(sdk.Tamo_DownloadProgramme(good.c_str(), onMain) == VEYRA_ERR_NOT_OPEN);
    CHECK(g_main.codes() == (std::vector<int>{VEYRA_DL_FAILURE, VEYRA_DL_END}));
    // The tests that follow expect an open port.
    CHECK(openAndAwait(sdk, kOpenText));
}

// Calls made from inside the download's own progress callback.
void testRefusalsFromProgressCallback(Sdk& sdk, const std::string& good)
{
    std::atomic<bool> done{false};
    std::vector<int> results;
    g_main.clear();
    g_nested.clear();
    g_main.hook = [&](const Event& e) {
        // The event code is tested first, so only a progress event sets done. The calls below
        // therefore run once, on the first progress event.
        if (e.code != VEYRA_DL_PROGRESS || done.exchange(true))
            return;
        char text[VEYRA_RESULT_TEXT_SIZE];
        Bytes status(CMD_REPLY_SIZE_STATUS);
        // Each call has to be refused at once with busy. If the hook never ran, results would stay
        // empty and the comparison with five busy codes would fail.
        results = {g_sdk->Tamo_DownloadLCDProgramme(good.c_str(), onNested), g_sdk->Tamo_Zero(),
                   g_sdk->Tamo_GetResult(text),
                   g_sdk->Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()),
                   g_sdk->Tamo_Open(kOpenText)};
    };
    CHECK(sdk.Tamo_DownloadProgramme(good.c_str(), onMain) == VEYRA_OK);
    CHECK(results == std::vector<int>(5, VEYRA_ERR_BUSY));
    CHECK(g_nested.codes() == (std::vector<int>{VEYRA_DL_FAILURE, VEYRA_DL_END}));
    CHECK(sdk.Tamo_Zero() == VEYRA_OK); // free again afterwards
}

// Calls made from another thread while the download waits in its callback.
void testRefusalsFromOtherThread(Sdk& sdk, const std::string& good)
{
    std::mutex m;
    std::condition_variable cv;
    bool paused = false, go = false;
    g_main.clear();
    g_nested.clear();
    g_main.hook = [&](const Event& e) {
        if (e.code != VEYRA_DL_PROGRESS)
            return;
        std::unique_lock lock(m);
        // Only the first progress event waits; later ones find paused set and let the download run
        // on.
        if (paused)
            return;
        paused = true;
        cv.notify_all();
        // Waiting releases m, so the main thread can see paused and later set go. The limit keeps
        // the worker from hanging for good if go never comes.
        cv.wait_for(lock, 30s, [&] { return go; });
    };
    int downloadResult = 0;
    std::thread worker([&] { downloadResult = sdk.Tamo_DownloadProgramme(good.c_str(), onMain); });
    {
        std::unique_lock lock(m);
        // From here the download is known to be under way and held in its callback, so the
        // refusals below do not depend on timing.
        CHECK(cv.wait_for(lock, 30s, [&] { return paused; }));
    }
    CHECK(sdk.Tamo_DownloadProgramme(good.c_str(), onNested) == VEYRA_ERR_BUSY);
    CHECK(g_nested.codes() == (std::vector<int>{VEYRA_DL_FAILURE, VEYRA_DL_END}));
    CHECK(sdk.Tamo_PreTare(10) == VEYRA_ERR_BUSY);
    CHECK(sdk.Tamo_SetModuleCallBack(nullptr) == VEYRA_OK); // registrations still work
    {
        // go changes under the mutex, so the wake-up cannot fall between the worker's test of go
        // and its going to sleep.
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    // downloadResult is written by the worker without a lock and may be read only after the join.
    worker.join();
    CHECK(downloadResult == VEYRA_OK);
    CHECK(sdk.Tamo_PreTare(10) == VEYRA_OK);
    CHECK(sdk.Tamo_ExitTare() == VEYRA_OK);
}

// The module stops answering mid-download: the download fails and the module is taken
// out of upgrade mode once it listens again.
void testFailureLeavesNoUpgradeMode(Sdk& sdk, Simulator& sim)
{
    const Bytes image = pattern(40 * 1024, 3);
    const std::string path = writeFile("stall.bin", std::string(image.begin(), image.end()));
    const std::string version = readVersion(sdk, CMD_READ_VERSION);
    g_main.clear();
    int progress = 0;
    g_main.hook = [&](const Event& e) {
        // Stopping at the second progress event means that some blocks have already been accepted,
        // so the failure falls in the middle of the transfer.
        if (e.code == VEYRA_DL_PROGRESS && ++progress == 2)
            sim.pause();
    };
    const int r = sdk.Tamo_DownloadProgramme(path.c_str(), onMain);
    // Resumed before the checks, because the calls to the module further down need it to answer
    // again.
    sim.resume();
    CHECK(r == VEYRA_ERR_TIMEOUT);
    const auto codes = g_main.codes();
    CHECK(codes.size() >= 4 && codes.front() == VEYRA_DL_UPGRADE_MODE);
    CHECK(codes.size() >= 2 && codes[codes.size() - 2] == VEYRA_DL_FAILURE && codes.back() == VEYRA_DL_END);
    CHECK(std::count(codes.begin(), codes.end(), VEYRA_DL_SUCCESS) == 0);
    // The late answers of the stalled blocks are dropped; the abort took effect.
    CHECK(sdk.Tamo_Zero() == VEYRA_OK);
    // An unchanged version shows that the partly sent image was not taken over.
    CHECK(readVersion(sdk, CMD_READ_VERSION) == version);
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
    // Flashing takes longer than a plain command may: the finish has a time-out of its own.
    Simulator sim(paths.kivsim, {"--port", "COM48", "--no-pacing", "--noise", "0", "--flash-ms", "1500"});
    CHECK(sim.ready());
    // The check above only records the failure, so the run has to be ended here; without a
    // simulator the remaining tests could not open the port.
    if (!sim.ready())
        return finish("test_sdk_download");
    CHECK(openAndAwait(sdk, kOpenText));
    const Bytes small = pattern(6 * 1024, 4);
    // One valid 6 KiB image serves the three tests that need a good file but are not about its
    // content.
    const std::string good = writeFile("small.bin", std::string(small.begin(), small.end()));
    testFirmwareHex(sdk);
    testDisplayBinLarge(sdk);
    testBadFiles(sdk);
    testNotOpen(sdk, good);
    testRefusalsFromProgressCallback(sdk, good);
    testRefusalsFromOtherThread(sdk, good);
    testFailureLeavesNoUpgradeMode(sdk, sim);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    return finish("test_sdk_download");
}

// The library against the simulator: every function and every module command round trip,
// reply areas with guard bytes, refusals and argument checks, open and close.
#include "Check.h"
#include "Harness.h"
#include "Reports.h"
#include "uDefineCmd.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif
#include <thread>
#include <unistd.h>

using namespace veyra::test;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Drives the library through its public functions while a simulator plays the module on a virtual
// COM port. Calls that need no module run first; then main starts the simulator, opens the port,
// and the tests work on one open link. They build on each other: testSettings unlocks the module
// and stores values, testLearning stores the load points, and testReadBack expects exactly those.
// The later tests change the rate, close, reopen and block the port, and the last unloads the
// library with the port open. Changing the order of the calls in main therefore changes what the
// tests must expect.
constexpr const char* kPort = "COM41";
constexpr const char* kOpenText = "COM41:115200";
// Fills buffers before a call. A byte that still holds it afterwards counts as not written, which
// is how overruns and missing replies are noticed.
constexpr std::uint8_t kGuard = 0xCC;
constexpr std::size_t kGuardSize = 32;

struct Fixture {
    Sdk& sdk;
    Simulator& sim;
};

std::int32_t le32(const Bytes& b, std::size_t at)
{
    // The top byte is widened to unsigned before the shift, so a value with bit 31 set does not
    // overflow a signed int. Bytes 0F 00 00 00 give 15, FF FF FF FF give -1. The caller must have
    // at + 4 bytes.
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

Bytes bigEndianPair(std::uint32_t a, std::uint32_t b)
{
    Bytes out;
    // The highest byte goes first, the reverse of what le32 reads: 9794000 becomes 00 95 71 D0.
    for (std::uint32_t v : {a, b})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    return out;
}

Bytes snBlock(const std::string& text)
{
    // The rest of the block stays zero, which testReadBack relies on when it looks for the end of
    // the text. The text must fit in the block, as the copy does not check.
    Bytes out(CMD_SN_BLOCK_SIZE, 0);
    std::copy(text.begin(), text.end(), out.begin());
    return out;
}

// Sends a read command into a buffer with guard bytes behind the reply size; checks the
// guard and that the reply area was written. Returns the reply bytes.
Bytes readCommand(Sdk& sdk, std::uint32_t code, int& result, const std::string& name)
{
    // The reply size comes from the command code, so the guard begins exactly where the library
    // has to stop writing.
    const auto size = static_cast<std::size_t>(cmdReplySize(code));
    Bytes area(size + kGuardSize, kGuard);
    result = sdk.Tamo_ModuleSend(code, 0, nullptr, 0, area.data());
    bool guardIntact = true;
    for (std::size_t i = size; i < area.size(); ++i)
        guardIntact = guardIntact && area[i] == kGuard;
    CHECK_CASE(name + " guard bytes", guardIntact);
    // One changed byte is enough, since a reply may contain some bytes equal to the guard. After a
    // failed call nothing is demanded here.
    bool written = false;
    for (std::size_t i = 0; i < size; ++i)
        written = written || area[i] != kGuard;
    CHECK_CASE(name + " reply written", result != VEYRA_OK || written);
    // Cuts the guard off, so callers see the reply bytes alone.
    area.resize(size);
    return area;
}

// Retries while the weight has not settled at a new load: the module refuses as not
// stable, or, before the load has begun to move, as a point too close to the last one or
// (the repair) as too far from the learned zero.
int sendWhenStable(Sdk& sdk, std::uint32_t code, int value)
{
    const auto settling = [](int r) {
        return r == VEYRA_ERR_NOT_STABLE || r == VEYRA_ERR_OUT_OF_RANGE || r == VEYRA_ERR_ZERO_RANGE;
    };
    // Starting with a settling code lets the loop run at least once.
    int r = VEYRA_ERR_NOT_STABLE;
    // Up to 100 tries with 100 ms between them, about ten seconds of waiting. Success or any other
    // error ends the loop at once; a settling code that persists is returned to the caller and
    // fails its check.
    for (int i = 0; i < 100 && settling(r); ++i) {
        r = sdk.Tamo_ModuleSend(code, value, nullptr, 0, nullptr);
        if (settling(r))
            std::this_thread::sleep_for(100ms);
    }
    return r;
}

void testNotOpen(Sdk& sdk)
{
    char text[VEYRA_RESULT_TEXT_SIZE];
    // The buffers and arguments are usable ones, so the closed port is the reason left for the
    // refusal.
    Bytes status(CMD_REPLY_SIZE_STATUS);
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"SetAutoMode", [&] { return sdk.Tamo_SetAutoMode(); }},
        {"Zero", [&] { return sdk.Tamo_Zero(); }},
        {"Tare", [&] { return sdk.Tamo_Tare(); }},
        {"ExitTare", [&] { return sdk.Tamo_ExitTare(); }},
        {"PowOnZero", [&] { return sdk.Tamo_PowOnZero(); }},
        {"OrvoZero", [&] { return sdk.Tamo_OrvoZero(); }},
        {"OrvoTare", [&] { return sdk.Tamo_OrvoTare(); }},
        {"PreTare", [&] { return sdk.Tamo_PreTare(5); }},
        {"SendFre", [&] { return sdk.Tamo_SendFre(5); }},
        {"SetUnit", [&] { return sdk.Tamo_SetUnit(1); }},
        {"GetResult", [&] { return sdk.Tamo_GetResult(text); }},
        {"OrvoGetResult", [&] { return sdk.Tamo_OrvoGetResult(text); }},
        {"ModuleSend", [&] { return sdk.Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data()); }},
    };
    for (const auto& [name, call] : calls)
        CHECK_CASE(name, call() == VEYRA_ERR_NOT_OPEN);
    CHECK(sdk.Tamo_Close() == VEYRA_OK); // closing a closed library is harmless
}

void testOpenFailures(Sdk& sdk)
{
    const std::string regularFile = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/plain-file";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the library tries to open it.
    std::ofstream(regularFile) << "not a tty";
    struct Case {
        const char* text;
        int expected;
    };
    // Kept in a variable of its own because the table stores only a pointer to its characters.
    const std::string fileText = regularFile + ":9600";
    // The first four lack a rate, have one that is no number or is negative, or lack the port. The
    // others are well formed and fail at the port itself, so the two kinds of error stay apart.
    const Case cases[] = {
        {"COM41", VEYRA_ERR_BAD_OPEN_TEXT},
        {"COM41:fast", VEYRA_ERR_BAD_OPEN_TEXT},
        {"COM41:-9600", VEYRA_ERR_BAD_OPEN_TEXT},
        {":9600", VEYRA_ERR_BAD_OPEN_TEXT},
        {"COM98:115200", VEYRA_ERR_PORT_NOT_FOUND}, // no link, no /dev/ttyS97
        {"/dev/veyra-no-such-port:9600", VEYRA_ERR_PORT_NOT_FOUND},
        {fileText.c_str(), VEYRA_ERR_NOT_SERIAL},
    };
    for (const auto& c : cases)
        CHECK_CASE(c.text, sdk.Tamo_Open(c.text) == c.expected);
    CHECK(sdk.Tamo_Open(nullptr) == VEYRA_ERR_BAD_OPEN_TEXT);
    // A failed open leaves nothing open.
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
    std::remove(regularFile.c_str());
}

void testWeighingFunctions(Sdk& sdk)
{
    // The order matters: each tare is followed by an exit before the next kind is tried, and unit
    // 6 is set back to 0, so the following tests start from the usual unit.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"SetAutoMode", [&] { return sdk.Tamo_SetAutoMode(); }},
        {"Zero", [&] { return sdk.Tamo_Zero(); }},
        {"Tare", [&] { return sdk.Tamo_Tare(); }},
        {"ExitTare", [&] { return sdk.Tamo_ExitTare(); }},
        {"PowOnZero", [&] { return sdk.Tamo_PowOnZero(); }},
        {"PreTare", [&] { return sdk.Tamo_PreTare(250); }},
        {"ExitTare after preset", [&] { return sdk.Tamo_ExitTare(); }},
        {"SendFre", [&] { return sdk.Tamo_SendFre(10); }},
        {"SetUnit", [&] { return sdk.Tamo_SetUnit(6); }},
        {"SetUnit back", [&] { return sdk.Tamo_SetUnit(0); }},
        {"OrvoZero", [&] { return sdk.Tamo_OrvoZero(); }},
        {"OrvoTare", [&] { return sdk.Tamo_OrvoTare(); }},
        {"SetAutoMode again", [&] { return sdk.Tamo_SetAutoMode(); }},
    };
    for (const auto& [name, call] : calls) {
        // The code is kept so that the case name can show it when the check fails.
        const int r = call();
        CHECK_CASE(std::string(name) + " -> " + std::to_string(r), r == VEYRA_OK);
    }
}

void testResultTexts(Sdk& sdk)
{
    using Fn = int (*)(char*);
    const std::pair<const char*, Fn> reads[] = {{"GetResult", sdk.Tamo_GetResult},
                                                {"OrvoGetResult", sdk.Tamo_OrvoGetResult}};
    for (const auto& [name, fn] : reads) {
        std::vector<char> area(VEYRA_RESULT_TEXT_SIZE + kGuardSize, static_cast<char>(kGuard));
        CHECK_CASE(name, fn(area.data()) == VEYRA_OK);
        // The search ends at the documented text size. If no zero is found, end equals that limit
        // and the termination check fails, even if a zero happens to follow later.
        const auto end = std::find(area.begin(), area.begin() + VEYRA_RESULT_TEXT_SIZE, '\0');
        CHECK_CASE(std::string(name) + " zero-terminated", end != area.begin() + VEYRA_RESULT_TEXT_SIZE);
        CHECK_CASE(std::string(name) + " not empty", end != area.begin());
        bool guardIntact = true;
        for (std::size_t i = VEYRA_RESULT_TEXT_SIZE; i < area.size(); ++i)
            guardIntact = guardIntact && area[i] == static_cast<char>(kGuard);
        CHECK_CASE(std::string(name) + " guard", guardIntact);
        CHECK_CASE(name, fn(nullptr) == VEYRA_ERR_BAD_ARGUMENT);
    }
    // Puts the module back into the mode in which testWeighingFunctions left it, after the two
    // kinds of reads.
    CHECK(sdk.Tamo_SetAutoMode() == VEYRA_OK);
}

void testProtection(Sdk& sdk)
{
    const Bytes gravity = bigEndianPair(9794000, 9801000);
    const Bytes sn = snBlock("AD-0001");
    struct Case {
        const char* name;
        std::uint32_t code;
        int value;
        // Null for commands that carry no block; the call below then passes length 0 as well.
        const Bytes* data;
    };
    const Case refused[] = {
        {"full scale", CMD_SET_FULL_SCALE, 15, nullptr},
        {"precision", CMD_SET_PRECISION, 3, nullptr},
        {"gravity", CMD_SET_GRAVITY, 0, &gravity},
        {"clear gravity", CMD_CLEAR_GRAVITY, 0, nullptr},
        {"AD serial", CMD_SET_AD_SN, 0, &sn},
        {"clear all", CMD_CLEAR_ALL_PARAMS, 0, nullptr},
    };
    // Protection is switched on explicitly, so the refusals do not depend on the state in which
    // the simulator starts. The commands carry valid values, and testSettings gets most of the
    // same ones accepted after unlocking.
    CHECK(sdk.Tamo_ModuleSend(CMD_EXIT_UNPROTECT, 0, nullptr, 0, nullptr) == VEYRA_OK);
    for (const auto& c : refused) {
        const int r = sdk.Tamo_ModuleSend(c.code, c.value, c.data ? c.data->data() : nullptr,
                                          c.data ? static_cast<int>(c.data->size()) : 0, nullptr);
        CHECK_CASE(c.name, r == VEYRA_ERR_PROTECTED);
    }
    int r = 0;
    // The switch reads 0 while protected; testReadBack expects 1 after testSettings has entered
    // the unprotected state.
    const Bytes soft = readCommand(sdk, CMD_READ_SOFT_SWITCH, r, "soft switch");
    CHECK(r == VEYRA_OK && le32(soft, 0) == 0);
}

struct SetCase {
    const char* name;
    std::uint32_t code;
    int value;
    Bytes data;
    int expected;
};

void testSettings(Sdk& sdk)
{
    // Unlocking has to come first, or the protected settings below it would be refused. The
    // accepted values are read back later, so a value changed here must be changed in testReadBack
    // too. The refused ones must leave no trace: wind level 4 is rejected and 2 is still expected.
    const std::vector<SetCase> cases = {
        {"enter unprotect", CMD_ENTER_UNPROTECT, 0, {}, VEYRA_OK},
        {"wind level", CMD_SET_WIND_LEVEL, 2, {}, VEYRA_OK},
        {"wind level out of range", CMD_SET_WIND_LEVEL, 4, {}, VEYRA_ERR_BAD_ARGUMENT},
        {"country", CMD_SET_COUNTRY, 3, {}, VEYRA_OK},
        {"full scale", CMD_SET_FULL_SCALE, 15, {}, VEYRA_OK},
        {"full scale type", CMD_SET_FULL_SCALE_TYPE, 4, {}, VEYRA_OK},
        {"precision", CMD_SET_PRECISION, 3, {}, VEYRA_OK},
        {"clear gravity", CMD_CLEAR_GRAVITY, 0, {}, VEYRA_OK},
        {"gravity", CMD_SET_GRAVITY, 0, bigEndianPair(9794000, 9801000), VEYRA_OK},
        {"gravity out of range", CMD_SET_GRAVITY, 0, bigEndianPair(9600000, 9801000), VEYRA_ERR_BAD_ARGUMENT},
        {"gravity block too short", CMD_SET_GRAVITY, 0, Bytes(4, 0), VEYRA_ERR_BAD_ARGUMENT},
        {"clear temperature compensation", CMD_CLEAR_TEMP_COMP, 0, {}, VEYRA_OK},
        {"enable temperature compensation", CMD_ENABLE_TEMP_COMP, 0, {}, VEYRA_OK},
        {"disable temperature compensation", CMD_DISABLE_TEMP_COMP, 0, {}, VEYRA_OK},
        {"enable temperature compensation again", CMD_ENABLE_TEMP_COMP, 0, {}, VEYRA_OK},
        {"AD serial", CMD_SET_AD_SN, 0, snBlock("AD-0001"), VEYRA_OK},
        {"module serial", CMD_SET_MODULE_SN, 0, snBlock("MK-0042"), VEYRA_OK},
        {"work mode normal", CMD_SET_WORK_MODE, 0, {}, VEYRA_OK},
        {"work mode out of range", CMD_SET_WORK_MODE, 3, {}, VEYRA_ERR_BAD_ARGUMENT},
        {"baud rate out of range", CMD_SET_BAUD_RATE, 6, {}, VEYRA_ERR_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        // An empty block is sent as a null pointer with length 0, the form for commands without
        // data.
        const int r = sdk.Tamo_ModuleSend(c.code, c.value, c.data.empty() ? nullptr : c.data.data(),
                                          static_cast<int>(c.data.size()), nullptr);
        CHECK_CASE(std::string(c.name) + " -> " + std::to_string(r), r == c.expected);
    }
}

void testLearning(Sdk& sdk, Simulator& sim)
{
    // Learning needs a settled weight; the load is changed through the simulator's console.
    sim.send("load 0");
    // The console command only starts the load change, so each learning step is repeated until the
    // weight has settled. The points are learnt in rising order, which testReadBack later checks
    // in the stored values.
    CHECK_EQ(sendWhenStable(sdk, CMD_WEIGHT_STUDY_0, 0), VEYRA_OK);
    sim.send("load 1");
    CHECK_EQ(sendWhenStable(sdk, CMD_WEIGHT_STUDY_1, 1), VEYRA_OK);
    sim.send("load 2");
    CHECK_EQ(sendWhenStable(sdk, CMD_WEIGHT_STUDY_2, 2), VEYRA_OK);
    sim.send("load 0");
    CHECK_EQ(sendWhenStable(sdk, CMD_FALL_REPAIR, 0), VEYRA_OK);
    // A temperature point is refused as busy until the temperature study has been entered; the
    // same command succeeds two steps further on.
    CHECK_EQ(sdk.Tamo_ModuleSend(CMD_TEMP_STUDY_0, 0, nullptr, 0, nullptr), VEYRA_ERR_BUSY);
    CHECK_EQ(sdk.Tamo_ModuleSend(CMD_ENTER_TEMP_STUDY, 0, nullptr, 0, nullptr), VEYRA_OK);
    CHECK_EQ(sendWhenStable(sdk, CMD_TEMP_STUDY_0, 0), VEYRA_OK);
    CHECK_EQ(sendWhenStable(sdk, CMD_TEMP_STUDY_1, 20), VEYRA_OK);
    CHECK_EQ(sendWhenStable(sdk, CMD_TEMP_STUDY_2, 40), VEYRA_OK);
    CHECK_EQ(sdk.Tamo_ModuleSend(CMD_EXIT_TEMP_STUDY, 0, nullptr, 0, nullptr), VEYRA_OK);
}

void testReadBack(Sdk& sdk)
{
    struct Case {
        const char* name;
        std::uint32_t code;
        std::function<bool(const Bytes&)> check;
    };
    // Accepts a text of at least one printable ASCII character, with nothing but zeros from its
    // end to the end of the block. Leftover guard bytes behind the text would therefore fail.
    auto printable = [](const Bytes& b) {
        const auto end = std::find(b.begin(), b.end(), 0);
        return end != b.begin() &&
               std::all_of(b.begin(), end, [](auto c) { return c >= 0x20 && c < 0x7F; }) &&
               std::all_of(end, b.end(), [](auto c) { return c == 0; });
    };
    auto text = [](const Bytes& b) { return std::string(b.begin(), std::find(b.begin(), b.end(), 0)); };
    // The expected values are those sent by testSettings and learnt by testLearning, so both must
    // have run on this module before.
    const std::vector<Case> cases = {
        {"country", CMD_READ_COUNTRY, [](const Bytes& b) { return le32(b, 0) == 3; }},
        {"wind level", CMD_READ_WIND_LEVEL, [](const Bytes& b) { return le32(b, 0) == 2; }},
        {"status", CMD_READ_STATUS,
         [](const Bytes& b) {
             // The 15, 4 and 3 at offsets 8, 12 and 16 are the full scale, its type and the
             // precision from testSettings.
             return le32(b, 0) == 0 && le32(b, 4) == 0 && le32(b, 8) == 15 && le32(b, 12) == 4 &&
                    le32(b, 16) == 3 && le32(b, 20) == 1;
         }},
        {"display version", CMD_READ_CERT_VERSION, printable},
        {"firmware version", CMD_READ_VERSION, printable},
        {"soft switch", CMD_READ_SOFT_SWITCH, [](const Bytes& b) { return le32(b, 0) == 1; }},
        {"seal", CMD_READ_SEAL, [](const Bytes& b) { return le32(b, 0) == 0; }},
        {"work mode", CMD_READ_WORK_MODE, [](const Bytes& b) { return le32(b, 0) == 0; }},
        {"gravity", CMD_READ_GRAVITY,
         [](const Bytes& b) { return le32(b, 0) == 9794000 && le32(b, 4) == 9801000; }},
        {"fall repair", CMD_READ_FALL_REPAIR, [](const Bytes&) { return true; }},
        {"send mode", CMD_READ_SEND_MODE, printable},
        {"AD serial", CMD_READ_AD_SN, [&](const Bytes& b) { return text(b) == "AD-0001" && printable(b); }},
        {"module serial", CMD_READ_MODULE_SN,
         [&](const Bytes& b) { return text(b) == "MK-0042" && printable(b); }},
        {"calibration points", CMD_READ_CAL_POINTS,
         [](const Bytes& b) {
             // The calibration points arrive high byte first, unlike the other numbers in this
             // table, so le32 would put them in the wrong order.
             auto be = [&](std::size_t at) {
                 return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
             };
             return be(0) < be(4) && be(4) < be(8); // zero, then the two learnt loads
         }},
    };
    for (const auto& c : cases) {
        int r = 0;
        const Bytes reply = readCommand(sdk, c.code, r, c.name);
        CHECK_CASE(std::string(c.name) + " -> " + std::to_string(r), r == VEYRA_OK);
        // After a failed read the buffer may hold nothing but guard bytes, so its content is
        // judged only on success.
        if (r == VEYRA_OK)
            CHECK_CASE(c.name, c.check(reply));
    }
}

void testArgumentChecks(Sdk& sdk)
{
    Bytes reply(64, kGuard);
    // Really 65 bytes long, so the case one over the limit still points at valid memory.
    const Bytes block(65, 1);
    struct Case {
        const char* name;
        std::uint32_t code;
        const void* data;
        int length;
        void* reply;
        int expected;
    };
    // Each case breaks one rule. A block of 13 bytes is within the general limit of 64 but has the
    // wrong size for a serial number.
    const Case cases[] = {
        {"read without reply area", CMD_READ_STATUS, nullptr, 0, nullptr, VEYRA_ERR_BAD_ARGUMENT},
        {"negative length", CMD_SET_AD_SN, block.data(), -1, nullptr, VEYRA_ERR_BAD_ARGUMENT},
        {"length over 64", CMD_SET_AD_SN, block.data(), 65, nullptr, VEYRA_ERR_BAD_ARGUMENT},
        {"length without data", CMD_SET_AD_SN, nullptr, 14, nullptr, VEYRA_ERR_BAD_ARGUMENT},
        {"unknown code", 0x30010000u, nullptr, 0, nullptr, VEYRA_ERR_UNKNOWN_COMMAND},
        {"unknown code with reply", 0x60030000u, nullptr, 0, reply.data(), VEYRA_ERR_UNKNOWN_COMMAND},
        {"wrong block size for the module", CMD_SET_AD_SN, block.data(), 13, nullptr, VEYRA_ERR_BAD_ARGUMENT},
    };
    for (const auto& c : cases)
        CHECK_CASE(c.name, sdk.Tamo_ModuleSend(c.code, 0, c.data, c.length, c.reply) == c.expected);
    // The unknown code was given this buffer; being refused, it must not have written to it.
    CHECK(std::all_of(reply.begin(), reply.end(), [](auto b) { return b == kGuard; }));
    // A command without a reply leaves a given area alone.
    CHECK(sdk.Tamo_ModuleSend(CMD_SET_WIND_LEVEL, 1, nullptr, 0, reply.data()) == VEYRA_OK);
    // This command changes the wind level from 2 to 1, which is harmless only because testReadBack
    // has already run.
    CHECK(std::all_of(reply.begin(), reply.end(), [](auto b) { return b == kGuard; }));
    CHECK(sdk.Tamo_SetCallBack("FACTORY", onFactoryReport) == VEYRA_OK);
    // Names of callbacks must match in case, and an unknown or null name is refused.
    CHECK(sdk.Tamo_SetCallBack("factory", onFactoryReport) == VEYRA_ERR_BAD_ARGUMENT);
    CHECK(sdk.Tamo_SetCallBack("MODULE", onFactoryReport) == VEYRA_ERR_BAD_ARGUMENT);
    CHECK(sdk.Tamo_SetCallBack(nullptr, onFactoryReport) == VEYRA_ERR_BAD_ARGUMENT);
}

// A request whose answer does not depend on the module's state: the line works.
bool lineWorks(Sdk& sdk)
{
    char text[VEYRA_RESULT_TEXT_SIZE];
    // The text must also have the form of a module report, so garbled bytes received at a wrong
    // rate do not pass as an answer.
    return sdk.Tamo_GetResult(text) == VEYRA_OK && wellFormedModuleReport(text);
}

void testBaudRateChange(Sdk& sdk)
{
    // The module answers at the old rate and switches; the library follows it, or reports
    // that its port cannot run at exactly the new rate.
    struct Case {
        int value;
        int rate;
    };
    // 115200 comes last, which brings the link back to the rate in kOpenText for the tests that
    // follow.
    for (const Case c : {Case{1, 9600}, Case{4, 56700}, Case{5, 115200}}) {
        const int expected = exactRateAvailable(c.rate) ? VEYRA_OK : VEYRA_ERR_OPEN_FAILED;
        CHECK_CASE(std::to_string(c.rate),
                   sdk.Tamo_ModuleSend(CMD_SET_BAUD_RATE, c.value, nullptr, 0, nullptr) == expected);
        // Checked even when the change was reported as failed: the line has to stay usable in both
        // cases.
        CHECK_CASE(std::to_string(c.rate), lineWorks(sdk));
    }
}

void testCloseAndReopen(Sdk& sdk)
{
    CHECK(readerThreads() == 1);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    // Waits for the count to drop instead of reading it once, as the thread may need a moment to
    // disappear.
    CHECK(waitReaderThreads(0));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    // The null pointer is reported although the port is closed, so arguments are checked before
    // the state of the link.
    CHECK(sdk.Tamo_GetResult(nullptr) == VEYRA_ERR_BAD_ARGUMENT);
    CHECK(sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(lineWorks(sdk));
    // Opening while open replaces the link, still one reader.
    CHECK(openAndAwait(sdk, "com41:115200"));
    CHECK(lineWorks(sdk));
    // Rates without a termios constant are set exactly; where the port cannot make a rate
    // (Wine), the open fails rather than running the line at another one.
    for (const int rate : {56700, 4800, 123457}) {
        const std::string text = std::string(kPort) + ":" + std::to_string(rate);
        if (exactRateAvailable(rate)) {
            CHECK_CASE(text, openAndAwait(sdk, text.c_str()));
            CHECK_CASE(text, lineWorks(sdk));
        } else {
            CHECK_CASE(text, sdk.Tamo_Open(text.c_str()) == VEYRA_ERR_OPEN_FAILED);
            // The link that was open before is gone too: a failed open does not fall back to the
            // earlier one.
            CHECK_CASE(text, sdk.Tamo_Zero() == VEYRA_ERR_NOT_OPEN);
        }
    }
    // The loop may leave the port at another rate or closed, so the usual link is set up again
    // before the final count.
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(waitReaderThreads(1));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(waitReaderThreads(0));
}

#ifndef _WIN32
// Ownership and modes of the port directory exist only on POSIX systems.
std::string readLinkTarget(const std::string& link)
{
    // readlink adds no terminating zero, so the returned count gives the length. A failure gives
    // an empty string.
    char target[512];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// What `run` writes to standard error (the library says there why it passed over the port
// directory).
std::string stderrOf(const std::function<void()>& run)
{
    // Text still buffered from before must reach the real standard error first, or it would end up
    // in the capture.
    std::fflush(stderr);
    // The redirection is done on the descriptor, not on the stream, so it also catches what the
    // library writes through its own means. The duplicate keeps the way back.
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    if (saved < 0 || !capture)
        return {};
    ::dup2(::fileno(capture), STDERR_FILENO);
    run();
    // Pushes the remaining output into the capture before the descriptor is restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// The simulator's link is only followed while its directory is this user's alone.
void testPortDirectoryTrust(Sdk& sdk)
{
    const std::string dir = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/veyra";
    // Giving the directory to another user takes root's rights, so that case is tried for root
    // alone.
    const bool root = ::getuid() == 0;
    struct Case {
        const char* name;
        std::function<bool()> spoil;
        std::function<bool()> restore;
        const char* reason;
    };
    // Mode 0730 gives the group write access and others none, so it shows that the group bit alone
    // is enough for refusal. Each case carries its own way back to the private state.
    const Case cases[] = {
        {"writable by others", [&] { return ::chmod(dir.c_str(), 0777) == 0; },
         [&] { return ::chmod(dir.c_str(), 0700) == 0; }, "writable by group or others (mode 0777)"},
        {"writable by the group", [&] { return ::chmod(dir.c_str(), 0730) == 0; },
         [&] { return ::chmod(dir.c_str(), 0700) == 0; }, "writable by group or others"},
        {"another user's", [&] { return root && ::chown(dir.c_str(), 65534, 65534) == 0; },
         [&] { return ::chown(dir.c_str(), ::getuid(), ::getgid()) == 0; }, "belongs to uid 65534"},
    };
    // Each case starts and ends with the port closed, so an open that succeeds is a fresh one.
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    for (const auto& c : cases) {
        if (!c.spoil()) {
            // Being unable to spoil the directory is accepted for the change of owner without root
            // and for nothing else.
            CHECK_CASE(c.name, std::string(c.name) == "another user's" && !root);
            continue;
        }
        int r = 0;
        const std::string said = stderrOf([&] { r = sdk.Tamo_Open(kOpenText); });
        CHECK_CASE(c.name, r == VEYRA_ERR_PORT_NOT_FOUND); // COM41 is then /dev/ttyS40 alone
        // The message must name both the directory and the particular reason; the captured text is
        // part of the case name, so a failure shows what was said instead.
        CHECK_CASE(c.name + (": " + said),
                   said.find("port directory not used: " + dir) != std::string::npos &&
                       said.find(c.reason) != std::string::npos);
        // The directory is repaired before the next open, which shows that the refusal is not
        // remembered.
        CHECK_CASE(c.name, c.restore());
        CHECK_CASE(c.name, openAndAwait(sdk, kOpenText));
        CHECK_CASE(c.name, sdk.Tamo_Close() == VEYRA_OK);
    }
    // A device path does not go through the directory at all.
    CHECK(::chmod(dir.c_str(), 0777) == 0);
    // The test follows the link itself and hands over the device path. With the directory still
    // open to everyone, the library must open the device without a word on standard error.
    const std::string byPath = std::string(readLinkTarget(dir + "/" + kPort)) + ":115200";
    std::string said = stderrOf([&] { CHECK(openAndAwait(sdk, byPath.c_str())); });
    CHECK(said.empty());
    CHECK(::chmod(dir.c_str(), 0700) == 0);
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
}

// The port held by another program (the window, say) is named as such, and opens once
// it is let go. Only the first candidate that exists counts: COM41 then /dev/ttyS40.
void testPortInUse(Sdk& sdk)
{
    // The library has to let go of the port first, or the lock taken below would meet the
    // library's own hold on it.
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    const std::string device =
        readLinkTarget(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/veyra/" + kPort);
    // O_NOCTTY keeps the device from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int other = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A flock lock belongs to the open file and not to the process, so this second open stands in
    // for another program although it is made here.
    CHECK(other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0);
    CHECK(sdk.Tamo_Open(kOpenText) == VEYRA_ERR_PORT_IN_USE);
    CHECK(sdk.Tamo_Open((device + ":115200").c_str()) == VEYRA_ERR_PORT_IN_USE);
    ::close(other);
    // Closing the descriptor has released the lock, so the same open now succeeds.
    CHECK(openAndAwait(sdk, kOpenText));
}

// A directory is no serial device; a file the user may not open is named as such (root
// may open anything, so that case needs another user).
void testNotSerialAndDenied(Sdk& sdk)
{
    CHECK(sdk.Tamo_Open("/tmp:9600") == VEYRA_ERR_NOT_SERIAL);
    const std::string locked = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/locked";
    std::ofstream(locked) << "x";
    // With mode 0 even the owner is refused, so an ordinary user can run this case on a file of
    // their own.
    CHECK(::chmod(locked.c_str(), 0) == 0);
    if (::getuid() != 0)
        CHECK(sdk.Tamo_Open((locked + ":9600").c_str()) == VEYRA_ERR_PORT_DENIED);
    std::remove(locked.c_str());
}
#endif

// A program may unload the library with the port still open: the unload returns, and the
// library loaded again opens the port anew.
void testUnloadWithPortOpen(Sdk& sdk, const std::string& library)
{
    CHECK(openAndAwait(sdk, kOpenText));
    // The unload happens while the reader thread is running. The time limit catches one that waits
    // too long for it; one that never returns would hang the test here.
    const auto start = std::chrono::steady_clock::now();
    sdk.unload();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    CHECK(elapsed < 5s);
    CHECK(sdk.load(library));
    // Without a loaded library the function pointers are null, and the calls below would go
    // through them.
    if (!sdk.Tamo_Open)
        return;
    CHECK(openAndAwait(sdk, kOpenText));
    CHECK(lineWorks(sdk));
    CHECK(sdk.Tamo_Close() == VEYRA_OK);
    CHECK(waitReaderThreads(0));
}

} // namespace

int main(int argc, char** argv)
{
    EndToEnd run(argc, argv);
    // A setup that failed supplies the exit status itself, before any library function is called.
    if (run.failure)
        return run.failure;
    const Paths& paths = run.paths;
    Sdk& sdk = run.sdk;
    // These two run before the simulator exists, since they need the port closed and expect no
    // module behind it.
    testNotOpen(sdk);
    testOpenFailures(sdk);
    // Without converter noise the weight is stable whenever the load holds still, so zero,
    // tare and learning are not refused by chance.
    Simulator sim(paths.kivsim, {"--port", kPort, "--no-pacing", "--noise", "0"});
    CHECK(sim.ready());
    // The remaining tests all need the module, so the run ends here; the failed check above is
    // already counted.
    if (!sim.ready())
        return veyra::test::finish("test_sdk_commands");
    // Opened once for the tests up to testCloseAndReopen, which use this link without opening it
    // themselves.
    CHECK(openAndAwait(sdk, kOpenText));
    testWeighingFunctions(sdk);
    testResultTexts(sdk);
    testProtection(sdk);
    testSettings(sdk);
    testLearning(sdk, sim);
    testReadBack(sdk);
    testArgumentChecks(sdk);
    testBaudRateChange(sdk);
    testCloseAndReopen(sdk);
#ifndef _WIN32
    testPortDirectoryTrust(sdk);
    testPortInUse(sdk);
    testNotSerialAndDenied(sdk);
#endif
    // Opens the port itself, so it does not matter in which state the tests before it leave the
    // link.
    testUnloadWithPortOpen(sdk, paths.library);
    return veyra::test::finish("test_sdk_commands");
}

// The serial side of the simulator in simulated time: answers, their sequence numbers and
// subjects,
// resynchronisation, line pacing and rate changes, report scheduling and the fault options.
#include "Bytes.h"
#include "Engine.h"
#include "Frame.h"
#include "Payload.h"
#include "SimCheck.h"
#include "uDefineCmd.h"

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace proto = veyra::proto;
using kivsim::Engine;
using kivsim::EngineOptions;
using kivsim::Module;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives a module with repeatable behaviour. Without noise the weights read exactly 0.000, which
// reportKindsAndCounter() compares as text, and flashDelay() and arbitraryRequests() count on the
// 0.4 s flash time.
Module quietModule()
{
    kivsim::ModuleSettings settings;
    settings.noiseShare = 0.0;
    settings.flashSeconds = 0.4;
    return Module(settings);
}

// With pacing off, answers don't wait for the line, so a test can collect them within a few
// milliseconds of simulated time. Tests that measure line time build their own options instead.
EngineOptions unpaced()
{
    EngineOptions o;
    o.paced = false;
    return o;
}

// The sequence number is chosen by the caller, because the tests match answers to requests by it.
Bytes request(std::uint16_t seq, const Bytes& payload)
{
    return proto::encodeFrame(proto::FrameType::Request, seq, payload);
}

Bytes op(proto::Op o)
{
    return proto::requestPayload(o);
}

// The value is sent even for commands that only read; the callers pass 0 there.
Bytes moduleCmd(std::uint32_t code, std::int32_t value)
{
    return proto::moduleCmdPayload(code, value, {});
}

// Runs the engine up to `until` in small steps and decodes everything it sent.
std::vector<proto::Frame> collect(Engine& engine, double from, double until, double step = 0.001)
{
    // Output of all steps is gathered first and decoded once at the end, so a frame that leaves in
    // pieces over several steps is still found whole. A frame cut off at `until` is lost with the
    // local decoder and isn't counted.
    Bytes wire;
    // The small margin keeps the last step when repeated adding of `step` has pushed t slightly
    // past `until`.
    for (double t = from; t <= until + 1e-9; t += step) {
        engine.update(t);
        engine.takeOutput(t, wire);
    }
    proto::FrameDecoder decoder;
    decoder.feed(wire);
    std::vector<proto::Frame> frames;
    while (auto f = decoder.next())
        frames.push_back(*f);
    return frames;
}

// Drops the reports, which can stand between answers once auto mode is on, and keeps the answers
// in the order they were sent.
std::vector<proto::Frame> answers(const std::vector<proto::Frame>& frames)
{
    std::vector<proto::Frame> out;
    for (const auto& f : frames)
        if (f.type == proto::FrameType::Answer)
            out.push_back(f);
    return out;
}

// Sends one byte string per row and expects exactly one answer to it, with the request's sequence
// number and subject. The sequence numbers 0x0100 and 0xFFFF would come back changed if one of
// their two bytes were lost on the way.
void answersEchoSeqAndSubject()
{
    // The subject is the op and, for op 0x0D, the command code; for other ops the code is 0. A
    // request without any payload is answered with op 0.
    struct Row {
        const char* name;
        Bytes wire;
        std::uint16_t seq;
        std::uint8_t status;
        std::size_t resultSize;
        proto::Subject subject;
    };
    Bytes corrupted = request(9, op(proto::Op::Zero));
    // The bit is flipped after encodeFrame has finished the frame, so its CRC no longer fits. Such
    // a frame must get no answer, not even an error: "bad crc then good" expects only the answer
    // with seq 12.
    corrupted[6] ^= 0x40;
    // The junk holds two start bytes of its own (0xA5), so it isn't enough to skip to the first
    // one. The receiver has to give up false starts and search on until it reaches the real frame.
    Bytes garbageThenGood = {0xA5, 0x01, 0xA5, 0xFF, 0xFF, 0xFF, 0x13};
    const Bytes good = request(12, moduleCmd(CMD_READ_STATUS, 0));
    garbageThenGood.insert(garbageThenGood.end(), good.begin(), good.end());
    Bytes badThenGood = corrupted;
    badThenGood.insert(badThenGood.end(), good.begin(), good.end());
    const proto::Subject status{0x0D, CMD_READ_STATUS};
    const Row rows[] = {
        {"plain", request(7, op(proto::Op::Zero)), 7, 0, 0, {0x02, 0}},
        {"seq 65535", request(0xFFFF, op(proto::Op::ExitTare)), 0xFFFF, 0, 0, {0x04, 0}},
        {"seq above 255", request(0x0100, op(proto::Op::ExitTare)), 0x0100, 0, 0, {0x04, 0}},
        {"unknown op", request(3, Bytes{0x7F}), 3, 2, 0, {0x7F, 0}},
        {"empty request", request(4, Bytes{}), 4, 2, 0, {0, 0}},
        {"argument missing", request(5, Bytes{0x0A}), 5, 3, 0, {0x0A, 0}},
        {"status record", request(6, moduleCmd(CMD_READ_STATUS, 0)), 6, 0, 24, status},
        {"version", request(8, moduleCmd(CMD_READ_VERSION, 0)), 8, 0, 26, {0x0D, CMD_READ_VERSION}},
        {"unknown command", request(9, moduleCmd(0x30010000u, 0)), 9, 2, 0, {0x0D, 0x30010000u}},
        {"garbage before", garbageThenGood, 12, 0, 24, status},
        {"bad crc then good", badThenGood, 12, 0, 24, status},
    };
    for (const Row& r : rows) {
        // A new module and engine for each row, so that a tare or a half-received frame from one
        // row can't change the result of the next.
        Module module = quietModule();
        Engine engine(module, unpaced());
        engine.receive(r.wire, 0.0);
        const auto got = answers(collect(engine, 0.0, 0.01));
        CHECK_EQ(r.name, got.size(), std::size_t{1});
        // The checks below read got[0], which doesn't exist when no answer came.
        if (got.size() != 1)
            continue;
        // The casts are for the failure message: a std::uint8_t such as the status would be
        // printed as a character, not as a number.
        CHECK_EQ(r.name, static_cast<int>(got[0].seq), static_cast<int>(r.seq));
        const auto answer = proto::parseAnswer(got[0].payload);
        CHECK(r.name, answer.has_value());
        CHECK_EQ(r.name, static_cast<int>(answer->status), static_cast<int>(r.status));
        CHECK_EQ(r.name, answer->result.size(), r.resultSize);
        CHECK(r.name, answer->subject == r.subject);
    }
}

// Tests both sides of the receive time-out: a pause of 10 ms inside a frame must be survived,
// while a frame that never completes must be dropped in the end.
void splitRequestAndPartialTimeout()
{
    Module module = quietModule();
    Engine engine(module, unpaced());
    const Bytes wire = request(1, op(proto::Op::Tare));
    // The first four bytes are no complete frame, so the engine has to keep them until the rest
    // arrives at 10 ms.
    engine.receive(std::span(wire).first(4), 0.0);
    engine.receive(std::span(wire).subspan(4), 0.010);
    CHECK_EQ("split", answers(collect(engine, 0.010, 0.02)).size(), std::size_t{1});

    // A start byte with a huge-but-legal length, then silence: given up after a while,
    // so the next request is heard.
    const Bytes stuck{0xA5, 0x01, 0x02, 0x00, 0x00, 0x10};
    engine.receive(stuck, 1.0);
    // This request arrives while the engine still waits for the payload of the stuck header, so
    // its bytes are first taken as part of that payload. Until 1.05 s nothing may be answered.
    const Bytes next = request(2, op(proto::Op::ExitTare));
    engine.receive(next, 1.01);
    CHECK_EQ("behind a stuck header", answers(collect(engine, 1.01, 1.05)).size(), std::size_t{0});
    // The answer to seq 2 shows that the bytes held back are searched again after the time-out. If
    // they were thrown away with the stuck header, the request would be lost, as nobody sends it a
    // second time.
    const auto late = answers(collect(engine, 1.05, 1.5));
    CHECK_EQ("after giving up", late.size(), std::size_t{1});
    if (!late.empty())
        CHECK_EQ("after giving up", static_cast<int>(late[0].seq), 2);
}

// Runs the engine in 0.1 ms steps up to `t` and returns everything sent so far.
void runTo(Engine& engine, double& clock, double t, Bytes& wire)
{
    // The clock belongs to the caller and is carried on from call to call, so each call continues
    // where the last one stopped and time never runs back. Output is added to `wire`, which
    // therefore holds the total since the caller last cleared it.
    for (; clock <= t; clock += 0.0001) {
        engine.update(clock);
        engine.takeOutput(clock, wire);
    }
}

// Checks the byte count on the line shortly before and after each computed moment. At 960 bytes
// per second one byte takes about 1.04 ms, so a margin of 0.6 ms is less than one byte, while the
// 0.1 ms steps of runTo() are fine enough to hit it.
void pacingAndBaudChange()
{
    Module module = quietModule();
    EngineOptions options;
    options.baud = 9600; // 960 bytes per second both ways
    Engine engine(module, options);
    const Bytes req = request(1, moduleCmd(CMD_READ_STATUS, 0));
    const double inTime = req.size() / 960.0;            // the request itself takes 16.7 ms to arrive
    const std::size_t frameBytes = proto::frameSize(30); // op, code, status, 24 bytes
    const double outTime = frameBytes / 960.0;
    double clock = 0.0;
    Bytes wire;
    engine.receive(req, 0.0);
    runTo(engine, clock, inTime - 0.0005, wire);
    CHECK_EQ("no answer before the request is in", wire.size(), std::size_t{0});
    // 10.1 ms at 960 bytes per second is 9.7 bytes, and only whole bytes count, hence 9.
    runTo(engine, clock, inTime + 0.0101, wire);
    CHECK_EQ("9 bytes 10 ms later", wire.size(), std::size_t{9});
    // 0.6 ms before the end the last byte is still on its way, so exactly one byte is missing.
    runTo(engine, clock, inTime + outTime - 0.0006, wire);
    CHECK_EQ("not complete early", wire.size(), frameBytes - 1);
    runTo(engine, clock, inTime + outTime + 0.0006, wire);
    CHECK_EQ("complete on time", wire.size(), frameBytes);

    // The baud answer leaves at the old rate; the next exchange runs at the new rate.
    wire.clear();
    // Value 5 selects 115200, as the check after the switch shows.
    const Bytes baud = request(2, moduleCmd(CMD_SET_BAUD_RATE, 5));
    engine.receive(baud, 1.0);
    // The idle time since the first exchange is skipped by moving the clock straight to the moment
    // of the request.
    clock = 1.0;
    const std::size_t baudAnswer = proto::frameSize(6); // op, code, status
    // The request and its answer both travel at the old rate, one after the other, so their bytes
    // are added up and divided by 960.
    const double baudDone = 1.0 + (baud.size() + baudAnswer) / 960.0;
    runTo(engine, clock, baudDone - 0.0006, wire);
    CHECK_EQ("baud answer at 9600", wire.size(), baudAnswer - 1);
    // If the rate changed as soon as the command was handled, the last bytes of this answer would
    // leave at a rate the host doesn't listen at yet.
    CHECK_EQ("old rate until the answer is out", engine.baud(), 9600);
    runTo(engine, clock, baudDone + 0.0006, wire);
    CHECK_EQ("baud answer done", wire.size(), baudAnswer);
    CHECK_EQ("switched", engine.baud(), 115200);
    wire.clear();
    engine.receive(req, 2.0);
    clock = 2.0;
    // 115200 baud carries 11520 bytes per second, ten bits on the line for each byte.
    runTo(engine, clock, 2.0 + (req.size() + frameBytes) / 11520.0 + 0.0006, wire);
    CHECK_EQ("next exchange at 115200", wire.size(), frameBytes);
}

std::size_t countReports(const std::vector<proto::Frame>& frames, proto::FrameType type)
{
    std::size_t n = 0;
    for (const auto& f : frames)
        n += f.type == type ? 1 : 0;
    return n;
}

// Counts the reports of two simulated seconds, with pacing on so that the line can be the limit.
// The bounds leave room for a report that falls just inside or outside the interval.
void reportRates()
{
    struct Row {
        const char* name;
        int baud;
        std::int32_t rateCode;
        double hz;
        bool max;
        std::size_t lo, hi; // reports expected in two seconds
    };
    // Rate code 1 gives 10 reports per second and code 10 gives 100, so 20 and 200 in two seconds.
    // A reportHz above 0 replaces the code, even code 0, which sends none. reportMax ignores the
    // code as well: with code 1 it still fills the line.
    const Row rows[] = {
        {"default 10 per second", 115200, 1, 0.0, false, 19, 21},
        {"rate code 10", 115200, 10, 0.0, false, 198, 202},
        {"rate code 0", 115200, 0, 0.0, false, 0, 0},
        {"fixed 50 Hz overrides", 115200, 0, 50.0, false, 99, 101},
        // 34-byte frames at 960 bytes per second: the line carries 56.5 in two seconds.
        {"line-limited", 9600, 10, 0.0, false, 55, 57},
        {"back to back", 9600, 1, 0.0, true, 55, 57},
    };
    for (const Row& r : rows) {
        Module module = quietModule();
        EngineOptions options;
        options.baud = r.baud;
        options.reportHz = r.hz;
        options.reportMax = r.max;
        // The engine works on this same module object and keeps no copy: auto mode and the rate
        // code are set after it is built and still take effect. The module must therefore outlive
        // the engine.
        Engine engine(module, options);
        (void)module.setAutoMode();
        (void)module.sendFre(r.rateCode);
        const auto frames = collect(engine, 0.0, 2.0);
        const std::size_t n = countReports(frames, proto::FrameType::ModuleReport);
        CHECK(std::string(r.name) + " got " + std::to_string(n), n >= r.lo && n <= r.hi);
    }
}

// Takes one engine through the report kinds in a single run: none, module, factory, orvo, then
// silence during an upgrade. The steps build on each other, because each request changes the mode
// that the next step starts from, so they can't be reordered.
void reportKindsAndCounter()
{
    Module module = quietModule();
    EngineOptions options = unpaced();
    options.reportCounter = true;
    Engine engine(module, options);
    auto frames = collect(engine, 0.0, 0.5);
    CHECK_EQ("silent before auto mode", frames.size(), std::size_t{0});
    engine.receive(request(1, op(proto::Op::SetAutoMode)), 0.5);
    // At 10 reports per second the 0.35 s window holds four, at about 0.5, 0.6, 0.7 and 0.8 s. The
    // later windows of 0.25 s hold three.
    frames = collect(engine, 0.5, 0.85);
    std::vector<std::string> texts;
    for (const auto& f : frames)
        if (f.type == proto::FrameType::ModuleReport)
            texts.emplace_back(f.payload.begin(), f.payload.end());
    CHECK_EQ("four reports", texts.size(), std::size_t{4});
    for (std::size_t i = 0; i < texts.size(); ++i)
        CHECK_EQ("counter field", texts[i], "N,S,Z,kg,0.000,0.000,0.000," + std::to_string(i + 1));

    engine.receive(request(2, moduleCmd(CMD_SET_WORK_MODE, 1)), 1.0);
    frames = collect(engine, 1.0, 1.25);
    CHECK_EQ("factory reports", countReports(frames, proto::FrameType::FactoryReport), std::size_t{3});
    for (const auto& f : frames) {
        // The answer to the mode command is among the frames and has no report to parse.
        if (f.type != proto::FrameType::FactoryReport)
            continue;
        const auto report = proto::parseFactoryReport(f.payload);
        CHECK("factory report parses", report.has_value());
        // The counter runs on when the report kind changes: the four module reports used 1 to 4,
        // so each factory report must carry more than 4.
        CHECK("counter in reserved", report && report->values[3] > 4);
    }
    engine.receive(request(3, op(proto::Op::OrvoZero)), 2.0);
    frames = collect(engine, 2.0, 2.25);
    CHECK_EQ("orvo after orvo zero", countReports(frames, proto::FrameType::OrvoReport), std::size_t{3});
    CHECK_EQ("no others", countReports(frames, proto::FrameType::FactoryReport), std::size_t{0});

    // The enter request announces the size and CRC of this image, but no data follows. The module
    // thus stays in the upgrade, and the Zero request sent at the same moment meets it there.
    const Bytes image(100, 0x42);
    engine.receive(
        request(4, proto::upgradeEnterPayload(proto::UpgradeTarget::Firmware, 100, proto::crc32(image))),
        3.0);
    engine.receive(request(5, op(proto::Op::Zero)), 3.0);
    frames = collect(engine, 3.0, 3.5);
    // All frames are counted here, not just answers, so a single report in this half second would
    // make the check fail. The two expected are the answers to the enter request and to Zero.
    CHECK_EQ("no reports while upgrading", frames.size(), std::size_t{2});
    const auto busy = answers(frames);
    const auto zero = busy.size() == 2 ? proto::parseAnswer(busy[1].payload) : std::nullopt;
    // The refusal still names its request, op 0x02, so the host can tell which command was turned
    // down.
    CHECK("says it is upgrading", zero && zero->subject.op == 0x02 &&
                                      zero->status == static_cast<std::uint8_t>(proto::Status::Upgrading));
}

// The stamp is when the report's last byte leaves: behind what is queued, at the line's pace.
void reportStamp()
{
    Module module = quietModule();
    EngineOptions options;
    options.reportStamp = true;
    options.reportMax = true;
    // An origin other than 0 shows that it is added to the stamp. With 1000.0, a report whose last
    // byte leaves at 0.02 s carries 1000020000, in microseconds.
    options.clockOrigin = 1000.0;
    Engine engine(module, options);
    (void)module.setAutoMode();
    Bytes wire;
    // The decoder lives across the steps, because one step delivers only a part of a frame. The
    // wire buffer is cleared after each feed, or the same bytes would be decoded again.
    proto::FrameDecoder decoder;
    std::vector<std::pair<double, long long>> seen; // time the frame was complete, its stamp
    for (double t = 0.0; t <= 0.1; t += 0.0001) {
        engine.update(t);
        engine.takeOutput(t, wire);
        decoder.feed(wire);
        wire.clear();
        while (auto frame = decoder.next()) {
            if (frame->type != proto::FrameType::ModuleReport)
                continue;
            const std::string text(frame->payload.begin(), frame->payload.end());
            // The stamp is the last field of the report, so it is read from behind the last comma.
            seen.emplace_back(t, std::stoll(text.substr(text.rfind(',') + 1)));
        }
    }
    CHECK("back-to-back reports seen", seen.size() >= 5);
    for (const auto& [completeAt, stamp] : seen) {
        const double stampSeconds = static_cast<double>(stamp) / 1e6 - options.clockOrigin;
        // The frame is noticed only at the first step after its last byte left, up to 0.1 ms late.
        // The limit of 0.15 ms covers that step and some rounding.
        CHECK("stamp at the last byte, within one poll step", std::abs(stampSeconds - completeAt) < 0.00015);
    }
}

// The answer to the finish request must wait until flashing is over: sent at 0.1 s plus 0.4 s of
// flashing makes 0.5 s. The two windows meet at 0.45 s, before that moment, so the first may hold
// only the answers to the enter request and the two data blocks.
void flashDelay()
{
    Module module = quietModule(); // flashing takes 0.4 s
    Engine engine(module, unpaced());
    const Bytes image(2000, 0x17);
    engine.receive(
        request(1, proto::upgradeEnterPayload(proto::UpgradeTarget::Display, 2000, proto::crc32(image))),
        0.0);
    // The 2000-byte image goes in two blocks, 1024 bytes at offset 0 and the remaining 976 at
    // offset 1024.
    engine.receive(request(2, proto::upgradeDataPayload(0, std::span(image).first(1024))), 0.0);
    engine.receive(request(3, proto::upgradeDataPayload(1024, std::span(image).subspan(1024))), 0.0);
    engine.receive(request(4, op(proto::Op::UpgradeFinish)), 0.1);
    CHECK_EQ("before the flash ends", answers(collect(engine, 0.0, 0.45)).size(), std::size_t{3});
    const auto done = answers(collect(engine, 0.45, 0.6));
    CHECK_EQ("after the flash", done.size(), std::size_t{1});
    const auto finish = done.size() == 1 ? proto::parseAnswer(done[0].payload) : std::nullopt;
    CHECK("finished ok", done.size() == 1 && done[0].seq == 4 && finish && finish->subject.op == 0x22 &&
                             finish->status == 0 && finish->result.empty());
}

// The first part checks the faults that strike after a number of answers, the second those that
// hit single bytes with a given probability.
void faults()
{
    struct Row {
        const char* name;
        long long stallAfter, unplugAfter;
        std::size_t answered;
        bool unplug;
    };
    // -1 turns a fault off. The number is how many answers still get out: with 3, requests 1 to 3
    // are answered and 4 and 5 are not.
    const Row rows[] = {
        {"stall after 2", 2, -1, 2, false},
        {"stall after 0", 0, -1, 0, false},
        {"unplug after 3", -1, 3, 3, true},
        {"no fault", -1, -1, 5, false},
    };
    for (const Row& r : rows) {
        Module module = quietModule();
        EngineOptions options = unpaced();
        options.stallAfter = r.stallAfter;
        options.unplugAfter = r.unplugAfter;
        // Auto mode is switched on below so that reports would flow. Without it the later check
        // for silence would pass even if a stall stopped only the answers.
        Engine engine(module, options);
        (void)module.setAutoMode();
        std::vector<proto::Frame> frames;
        for (std::uint8_t seq = 1; seq <= 5; ++seq) {
            engine.receive(request(seq, op(proto::Op::GetResult)), seq * 0.01);
            const auto got = answers(collect(engine, seq * 0.01, seq * 0.01 + 0.005));
            frames.insert(frames.end(), got.begin(), got.end());
        }
        CHECK_EQ(r.name, frames.size(), r.answered);
        CHECK_EQ(r.name, engine.unplugRequested(), r.unplug);
        // Counts every kind of frame over a full second: a stalled engine must hold back its
        // reports too.
        if (r.stallAfter >= 0)
            CHECK_EQ(std::string(r.name) + ": silent", collect(engine, 1.0, 2.0).size(), std::size_t{0});
    }

    // All engines from here on share this module. Reading the version gives the same answer each
    // time, so the bytes from a faultless engine can serve as the reference for the faulty ones.
    Module module = quietModule();
    const Bytes wire = request(1, moduleCmd(CMD_READ_VERSION, 0));
    EngineOptions clean = unpaced();
    Engine reference(module, clean);
    reference.receive(wire, 0.0);
    Bytes expected;
    reference.takeOutput(0.0, expected);

    EngineOptions dropAll = unpaced();
    dropAll.drop = 1.0;
    Engine dropping(module, dropAll);
    dropping.receive(wire, 0.0);
    Bytes out;
    dropping.takeOutput(0.0, out);
    CHECK_EQ("drop 1", out.size(), std::size_t{0});

    EngineOptions corruptAll = unpaced();
    corruptAll.corrupt = 1.0;
    Engine corrupting(module, corruptAll);
    corrupting.receive(wire, 0.0);
    // The buffer is reused: takeOutput() adds to it, and it is still empty as long as the check on
    // dropping everything has passed.
    corrupting.takeOutput(0.0, out);
    CHECK_EQ("corrupt 1 keeps the length", out.size(), expected.size());
    // Starting from the size comparison keeps the loop from reading past the end of `expected`
    // when the lengths differ.
    bool allChanged = out.size() == expected.size();
    for (std::size_t i = 0; allChanged && i < out.size(); ++i)
        allChanged = out[i] != expected[i];
    CHECK("corrupt 1 changes every byte", allChanged);

    EngineOptions someDrops = unpaced();
    someDrops.drop = 0.1;
    Engine lossy(module, someDrops);
    std::size_t sent = 0;
    Bytes lossyOut;
    for (int i = 0; i < 200; ++i) {
        // Each request comes one simulated second after the last, and its answer is taken at once,
        // so `sent` and `lossyOut` cover the same answers.
        lossy.receive(request(static_cast<std::uint8_t>(i % 255 + 1), moduleCmd(CMD_READ_VERSION, 0)), i);
        sent += expected.size();
        lossy.takeOutput(i, lossyOut);
    }
    // The share is counted in bytes over 200 answers, which keeps chance well inside the limits of
    // 0.07 and 0.13.
    const double share = 1.0 - static_cast<double>(lossyOut.size()) / static_cast<double>(sent);
    CHECK("about a tenth dropped: " + std::to_string(share), share > 0.07 && share < 0.13);
}

// Well-formed frames with arbitrary payloads: every request gets exactly one answer with a
// known status, whatever its op and arguments, and nothing else breaks.
// The stale answers of a stopped module: the last N answers again, in order, byte for byte,
// ahead of the answer to a request that came in meanwhile.
void backlogReplay()
{
    Module module = quietModule();
    EngineOptions options = unpaced();
    options.backlog = 3;
    Engine engine(module, options);
    std::vector<proto::Frame> sent;
    for (std::uint16_t seq = 1; seq <= 5; ++seq) {
        // Version and status answers alternate and differ in length, so answers replayed in the
        // wrong order can't pass for the right ones.
        const Bytes payload = seq % 2 ? moduleCmd(CMD_READ_VERSION, 0) : moduleCmd(CMD_READ_STATUS, 0);
        engine.receive(request(seq, payload), seq * 0.01);
        const auto got = answers(collect(engine, seq * 0.01, seq * 0.01 + 0.005));
        sent.insert(sent.end(), got.begin(), got.end());
    }
    CHECK_EQ("answered", sent.size(), std::size_t{5});
    // The call only queues the old answers and returns their number; they leave with the next
    // collect(). Request 6 comes in after it, so its answer has to line up behind them.
    CHECK_EQ("queued", engine.replayBacklog(1.0), std::size_t{3});
    engine.receive(request(6, op(proto::Op::Zero)), 1.0);
    const auto replayed = answers(collect(engine, 1.0, 1.01));
    CHECK_EQ("replayed and new", replayed.size(), std::size_t{4});
    if (replayed.size() == 4 && sent.size() == 5) {
        // Of the answers 1 to 5 the last three are kept, so the replay starts at sent[2], which is
        // seq 3.
        for (std::size_t i = 0; i < 3; ++i)
            CHECK("same answer again " + std::to_string(i), replayed[i] == sent[2 + i]);
        CHECK_EQ("the new answer last", static_cast<int>(replayed[3].seq), 6);
    }
    CHECK_EQ("counted", engine.stats().answersReplayed, std::uint64_t{3});

    Engine none(module, unpaced()); // without the option nothing is kept
    none.receive(request(1, op(proto::Op::Zero)), 0.0);
    (void)collect(none, 0.0, 0.01);
    CHECK_EQ("no backlog kept", none.replayBacklog(0.02), std::size_t{0});
}

// One module and engine take all 3000 requests, so modes and settings left by earlier ones carry
// over and the handlers are also met in unusual states. Answers are counted over the whole run,
// not per request, because a finish may be answered later.
void arbitraryRequests()
{
    Module module = quietModule();
    Engine engine(module, unpaced());
    // The fixed seed makes each run send the same requests, so a failure can be repeated.
    std::mt19937 rng(7);
    std::size_t sent = 0;
    std::size_t answered = 0;
    bool statusesKnown = true;
    bool named = true;
    const std::uint8_t ops[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                0x0B, 0x0C, 0x0D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x00, 0xFF};
    for (int i = 0; i < 3000; ++i) {
        Bytes payload{ops[rng() % std::size(ops)]};
        // A third of the payloads get up to 1099 further bytes, the rest at most 15, which covers
        // both oversized blocks and missing arguments.
        const std::size_t length = rng() % 3 == 0 ? rng() % 1100 : rng() % 16;
        for (std::size_t k = 0; k < length; ++k)
            payload.push_back(static_cast<std::uint8_t>(rng()));
        // The code takes up bytes 1 to 4 behind the op, so the payload needs at least five bytes
        // before it can be overwritten. About half of these requests keep their random code.
        if (payload[0] == 0x0D && payload.size() >= 5 && rng() % 2 == 0) {
            // Mostly real command codes, so that the handlers see odd values and blocks.
            static const std::uint32_t codes[] = {
                CMD_SET_GRAVITY, CMD_SET_AD_SN,       CMD_WEIGHT_STUDY_1, CMD_SET_BAUD_RATE,
                CMD_READ_STATUS, CMD_ENTER_UNPROTECT, CMD_TEMP_STUDY_2,   CMD_SET_FULL_SCALE_TYPE};
            const std::uint32_t code = codes[rng() % std::size(codes)];
            // The lowest byte goes first: 0x30010000 becomes 00 00 01 30.
            for (int b = 0; b < 4; ++b)
                payload[1 + b] = static_cast<std::uint8_t>(code >> (8 * b));
        }
        const double t = i * 0.002;
        // The sequence numbers run from 1 to 3000 without repeating, so an answer whose number
        // isn't i + 1 can only belong to an earlier request.
        engine.receive(request(static_cast<std::uint16_t>(i + 1), payload), t);
        ++sent;
        for (const auto& f : answers(collect(engine, t, t + 0.001))) {
            ++answered;
            const auto a = proto::parseAnswer(f.payload);
            // The flag stays false after the first bad answer, and `a` is tested before it is
            // dereferenced, so an answer that can't be parsed counts as a failure here.
            statusesKnown = statusesKnown && a && a->status <= 9;
            // Delayed answers (a flashing finish) belong to an earlier request.
            named = named && a && (f.seq != i + 1 || a->subject == proto::subjectOf(payload));
        }
    }
    // A finish may still be flashing at the end.
    for (const auto& f : answers(collect(engine, 6.0, 7.0, 0.01)))
        answered += f.type == proto::FrameType::Answer ? 1 : 0;
    // This can hold only after the extra second of collecting above, which is longer than the 0.4
    // s a last flash may still need.
    CHECK_EQ("one answer per request", answered, sent);
    CHECK("statuses 0..9", statusesKnown);
    CHECK("every answer names its request", named);
}

} // namespace

// The tests can run in any order: each builds its own modules and engines and starts its own
// simulated clock. They share just the failure counter, from which finish() makes the exit code.
int main()
{
    answersEchoSeqAndSubject();
    splitRequestAndPartialTimeout();
    pacingAndBaudChange();
    reportRates();
    reportKindsAndCounter();
    reportStamp();
    flashDelay();
    backlogReplay();
    faults();
    arbitraryRequests();
    return simtest::finish("test_sim_engine");
}

// Framing, checksums and payload codecs of the serial link.
#include "Check.h"

#include "Bytes.h"
#include "Frame.h"
#include "Payload.h"

#include <random>
#include <string>
#include <vector>

using namespace veyra::proto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Exercises the link's frame encoder, the streaming FrameDecoder, both checksums and the payload
// builders and parsers in memory, with no port involved. Decoder tests join wire bytes with cat
// and mostly push them through decodeInChunks, which feeds pieces, drains finished frames and at
// the end gives up on whatever still waits for more input. Codec tests build a payload, parse it
// back and compare the fields, and also offer wrong sizes that must be refused. Each test makes
// its own decoder and generator, so no state passes between them and their order is free.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes frameBytes(FrameType type, std::uint16_t seq, std::string_view text)
{
    return encodeFrame(type, seq, asBytes(text));
}

std::vector<Frame> decodeInChunks(const Bytes& wire, std::size_t chunk)
{
    FrameDecoder dec;
    std::vector<Frame> out;
    // The last piece is clamped to what is left: 9 bytes in chunks of 4 go in as 4, 4 and 1. The
    // chunk must not be 0, or the loop would not advance.
    for (std::size_t i = 0; i < wire.size(); i += chunk) {
        const auto n = std::min(chunk, wire.size() - i);
        dec.feed(std::span(wire).subspan(i, n));
        while (auto f = dec.next())
            out.push_back(std::move(*f));
    }
    // End of input counts as the line going quiet.
    while (dec.hasPartial()) {
        // Giving up one candidate can uncover complete frames buffered behind its start byte, so
        // the decoder is drained again before asking whether another partial frame remains.
        dec.abandonPartial();
        while (auto f = dec.next())
            out.push_back(std::move(*f));
    }
    return out;
}

void testChecksums()
{
    // Check values of both algorithms over the usual "123456789".
    const auto digits = asBytes("123456789");
    CHECK_EQ(crc16(digits), 0x29B1u);
    CHECK_EQ(crc32(digits), 0xCBF43926u);
    CHECK_EQ(crc32({}), 0u);
    // A running CRC-32 over two pieces equals the one over the whole.
    CHECK_EQ(crc32(digits.subspan(4), crc32(digits.first(4))), 0xCBF43926u);
}

void testEncodeLayout()
{
    const Bytes payload{0x0B};
    const Bytes wire = encodeFrame(FrameType::Request, 0x1207, payload);
    // Start byte, type, sequence number 0x1207 and length 1, both low byte first, then the payload
    // byte. With the two checksum bytes that makes 9.
    const Bytes head{0xA5, 0x01, 0x07, 0x12, 0x01, 0x00, 0x0B};
    CHECK(wire.size() == 9);
    CHECK(std::equal(head.begin(), head.end(), wire.begin()));
    // The checksum covers type, sequence, length and payload but not the start byte: six bytes
    // from offset 1 here. It follows the payload low byte first.
    const auto crc = crc16(std::span(wire).subspan(1, 6));
    CHECK_EQ(wire[7], static_cast<std::uint8_t>(crc));
    CHECK_EQ(wire[8], static_cast<std::uint8_t>(crc >> 8));
    // One byte above the limit yields an empty vector instead of a cut frame; the next check shows
    // that the limit itself is still encoded.
    CHECK(encodeFrame(FrameType::Answer, 1, Bytes(kMaxPayload + 1)).empty());
    CHECK_EQ(encodeFrame(FrameType::Answer, 1, Bytes(kMaxPayload)).size(), frameSize(kMaxPayload));
}

struct DecodeCase {
    const char* name;
    Bytes wire;
    std::vector<std::string> expected; // payload texts in order
};

std::vector<DecodeCase> decodeCases()
{
    const Bytes a = frameBytes(FrameType::ModuleReport, 0, "N,S,Z,kg,1.000,0.000,1.000");
    const Bytes b = frameBytes(FrameType::Answer, 9, "ok");
    const Bytes empty = frameBytes(FrameType::OrvoReport, 0, "");
    Bytes badCrc = a;
    // Offset 10 is the fifth payload byte behind the 6-byte header, the 'Z', which turns from 0x5A
    // into 0x1A. Header and length stay valid, so the checksum alone gives the frame away.
    badCrc[10] ^= 0x40;
    Bytes badCrcTail = b;
    badCrcTail.back() ^= 0x01;
    // A header announcing 0x1001 bytes: too long, must be skipped at once.
    const Bytes oversize{0xA5, 0x10, 0x00, 0x00, 0x01, 0x10};
    // A start byte inside a bad frame's body is where the next real frame begins.
    Bytes truncated(a.begin(), a.begin() + 12);
    // In the truncated case the first header promises 34 bytes in all, but 12 bytes plus two
    // 10-byte answers come to 32. The candidate never completes, so both answers appear only after
    // decodeInChunks abandons it.
    return {
        {"one frame", a, {"N,S,Z,kg,1.000,0.000,1.000"}},
        {"two frames back to back", cat({a, b}), {"N,S,Z,kg,1.000,0.000,1.000", "ok"}},
        {"empty payload", empty, {""}},
        {"garbage before", cat({Bytes{0x00, 0xFF, 0x13, 0x37}, b}), {"ok"}},
        {"garbage between", cat({b, Bytes{0x01, 0x02, 0xA5, 0xA5}, b}), {"ok", "ok"}},
        {"bad crc in body dropped", cat({badCrc, b}), {"ok"}},
        {"bad crc in trailer dropped", cat({badCrcTail, a}), {"N,S,Z,kg,1.000,0.000,1.000"}},
        {"oversize length skipped", cat({oversize, b}), {"ok"}},
        {"truncated frame then a whole one", cat({truncated, b, b}), {"ok", "ok"}},
        {"lone start bytes", Bytes{0xA5, 0xA5, 0xA5}, {}},
        {"nothing but garbage", Bytes(50, 0x5A), {}},
    };
}

void testDecodeTable()
{
    for (const auto& c : decodeCases()) {
        // Single bytes split every field, 3 bytes cut across headers and payloads, and 4096 is
        // longer than any wire in the table, so everything arrives in one feed. The result must be
        // the same for all three.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            const auto frames = decodeInChunks(c.wire, chunk);
            const std::string name = std::string(c.name) + " chunk " + std::to_string(chunk);
            // The count is compared first, and the loop stops as soon as same is false, so
            // expected[i] is never read beyond its end.
            bool same = frames.size() == c.expected.size();
            for (std::size_t i = 0; same && i < frames.size(); ++i)
                same = std::string(frames[i].payload.begin(), frames[i].payload.end()) == c.expected[i];
            CHECK_CASE(name, same);
        }
    }
}

void testSeqAndTypeSurvive()
{
    // The two bytes of 0xBEEF differ, so a swapped byte order would come back as 0xEFBE and fail.
    const Bytes wire =
        cat({frameBytes(FrameType::Answer, 0xBEEF, "x"), frameBytes(FrameType::FactoryReport, 0, "y")});
    const auto frames = decodeInChunks(wire, 2);
    CHECK(frames.size() == 2);
    if (frames.size() == 2) {
        CHECK(frames[0].type == FrameType::Answer && frames[0].seq == 0xBEEF);
        CHECK(frames[1].type == FrameType::FactoryReport && frames[1].seq == 0);
    }
}

void testAbandonPartial()
{
    // A corrupted length (4000) would hold back the following answer until 4000 bytes came.
    FrameDecoder dec;
    // The length bytes A0 0F read as 0x0FA0, which is 4000. The decoder therefore waits for 4008
    // bytes while only 19 are fed, and the good answer stays hidden among them.
    const Bytes bogus{0xA5, 0x02, 0x01, 0x00, 0xA0, 0x0F, 0x00};
    const Bytes good = frameBytes(FrameType::Answer, 2, "late");
    dec.feed(cat({bogus, good}));
    CHECK(!dec.next().has_value());
    CHECK(dec.hasPartial());
    // Abandoning drops the candidate but not the bytes behind it; the answer that was already
    // buffered comes out of the next call without further input.
    dec.abandonPartial();
    const auto f = dec.next();
    CHECK(f.has_value() && f->seq == 2);
    CHECK(!dec.hasPartial());
}

void testReceiverLengthLimit()
{
    // A receiver limited to 512-byte payloads drops a longer frame at once instead of
    // waiting for all of it, and finds the frame behind it.
    const Bytes longFrame = encodeFrame(FrameType::Answer, 1, Bytes(600, 0x11));
    const Bytes good = frameBytes(FrameType::Answer, 2, "next");
    FrameDecoder limited(512);
    // Ten bytes are the whole header and four payload bytes, enough to read the length of 600 and
    // compare it with the limit of 512.
    limited.feed(std::span(longFrame).first(10)); // only the start of the long frame yet
    limited.feed(good);
    const auto f = limited.next();
    CHECK(f.has_value() && f->seq == 2);
    // The same long frame passes a decoder with the default limit, which shows that the limit and
    // not the frame itself caused the drop above.
    FrameDecoder full;
    full.feed(cat({longFrame, good}));
    const auto a = full.next();
    CHECK(a.has_value() && a->payload.size() == 600);
}

void testRandomBytesNeverBreakDecoder()
{
    // The fixed seed makes every run feed the same noise, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    const Bytes good = frameBytes(FrameType::Answer, 42, "payload");
    FrameDecoder dec;
    std::size_t found = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes noise(static_cast<std::size_t>(byte(rng)) % 40);
        // About one noise byte in eight is forced to the start byte, so that false frame starts
        // are frequent; uniform bytes would give one in 256.
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(byte(rng) < 32 ? 0xA5 : byte(rng));
        dec.feed(noise);
        while (dec.next()) {
        }
        // Resynchronise on every round: noise may leave a long bogus candidate pending.
        while (dec.hasPartial())
            dec.abandonPartial();
        dec.feed(good);
        // Frames formed by noise are drained too but add 0. The expected payload is cut out of the
        // encoded frame between header and trailer, so it cannot drift from what was sent.
        while (auto f = dec.next())
            found +=
                (f->seq == 42 && f->payload == Bytes(good.begin() + kHeaderSize, good.end() - kTrailerSize));
    }
    // Noise can by chance form a valid frame, but every real frame must be found.
    CHECK(found >= 2000);
}

void testCorruptedStreamRecoversEveryIntactFrame()
{
    std::mt19937 rng(777);
    Bytes wire;
    std::vector<bool> intact;
    for (int i = 0; i < 500; ++i) {
        // The running number at the end of the text tells later which frame was received.
        Bytes f = frameBytes(FrameType::ModuleReport, 0, "N,S,,kg," + std::to_string(i));
        const bool corrupt = rng() % 4 == 0;
        // The mask lies between 1 and 255, never 0, so the chosen byte really changes. It may be
        // any byte of the frame, including the start byte or the length, where the damage can also
        // hide the frames that follow.
        if (corrupt)
            f[rng() % f.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        intact.push_back(!corrupt);
        wire.insert(wire.end(), f.begin(), f.end());
    }
    const auto frames = decodeInChunks(wire, 7);
    std::size_t expected = 0;
    for (bool ok : intact)
        expected += ok;
    std::size_t matched = 0;
    for (const auto& f : frames) {
        const std::string text(f.payload.begin(), f.payload.end());
        // The text after the last comma is the frame's number: "N,S,,kg,37" gives 37. It is
        // checked against the range before it indexes intact, and only numbers of undamaged frames
        // are counted.
        const auto idx = std::stoi(text.substr(text.rfind(',') + 1));
        matched += (idx >= 0 && idx < 500 && intact[static_cast<std::size_t>(idx)]);
    }
    CHECK_EQ(matched, expected);
}

void testRequestCodecs()
{
    // The trailing zeros are part of the block: the data must come back with all four bytes and
    // not end at the first zero as a text would.
    const Bytes sn{'A', 'B', 0, 0};
    const auto cmd = moduleCmdPayload(0x60040000u, -5, sn);
    const auto req = parseRequest(cmd);
    CHECK(req && req->op == static_cast<std::uint8_t>(Op::ModuleCmd));
    // A failed parse passes nullopt on, so the checks below fail in an orderly way instead of
    // reading an empty optional.
    const auto args = req ? parseModuleCmd(req->args) : std::nullopt;
    CHECK(args && args->code == 0x60040000u && args->value == -5);
    CHECK(args && Bytes(args->data.begin(), args->data.end()) == sn);
    CHECK(moduleCmdPayload(1, 0, Bytes(kMaxCommandData + 1)).empty());

    const auto one = requestPayload(Op::PreTare, -123456);
    // One operation byte plus a 32-bit value makes 5; the argument parser expects the operation to
    // be cut off already.
    CHECK(one.size() == 5 && parseInt32Arg(std::span(one).subspan(1)) == -123456);

    // 70000 does not fit in 16 bits; a size field that narrow would return 4464.
    const auto enter = upgradeEnterPayload(UpgradeTarget::Display, 70000, 0xDEADBEEF);
    const auto e = parseUpgradeEnter(std::span(enter).subspan(1));
    CHECK(e && e->target == 1 && e->size == 70000 && e->crc == 0xDEADBEEF);

    const Bytes chunk(kMaxUpgradeChunk, 0x5C);
    const auto data = upgradeDataPayload(2048, chunk);
    const auto d = parseUpgradeData(std::span(data).subspan(1));
    CHECK(d && d->offset == 2048 && d->chunk.size() == kMaxUpgradeChunk);
    CHECK(upgradeDataPayload(0, Bytes(kMaxUpgradeChunk + 1)).empty());
}

struct BadArgsCase {
    const char* name;
    Bytes args;
    // Returns true when the parser took the arguments. The lambdas in the table capture nothing,
    // which is what lets them convert to this plain function pointer.
    bool (*accepted)(std::span<const std::uint8_t>);
};

void testMalformedArgumentsRefused()
{
    // Several sizes sit right at a limit: 3 and 5 bytes around the 4 of an int32, 8 and 10 around
    // the 9 of an upgrade start, and one byte more than the largest command data or upgrade chunk.
    const std::vector<BadArgsCase> cases = {
        {"int32 too short", Bytes{1, 2, 3}, [](auto a) { return parseInt32Arg(a).has_value(); }},
        {"int32 too long", Bytes{1, 2, 3, 4, 5}, [](auto a) { return parseInt32Arg(a).has_value(); }},
        {"command without value", Bytes{0, 0, 0, 0x50, 1},
         [](auto a) { return parseModuleCmd(a).has_value(); }},
        {"command data over 64", Bytes(8 + kMaxCommandData + 1, 0),
         [](auto a) { return parseModuleCmd(a).has_value(); }},
        {"upgrade enter short", Bytes{0, 1, 2, 3, 4, 5, 6, 7},
         [](auto a) { return parseUpgradeEnter(a).has_value(); }},
        {"upgrade enter long", Bytes(10, 0), [](auto a) { return parseUpgradeEnter(a).has_value(); }},
        {"upgrade data no offset", Bytes{1, 2}, [](auto a) { return parseUpgradeData(a).has_value(); }},
        {"upgrade data over 1024", Bytes(4 + kMaxUpgradeChunk + 1, 0),
         [](auto a) { return parseUpgradeData(a).has_value(); }},
    };
    for (const auto& c : cases)
        CHECK_CASE(c.name, !c.accepted(c.args));
    CHECK(!parseRequest({}).has_value());
}

// The answer names its request: op, and for MODULE_CMD the command code.
void testAnswerCodec()
{
    struct Case {
        const char* name;
        Bytes request;
        Subject subject;
    };
    // A module command of 3 bytes is too short for its 4-byte code, so the subject keeps the
    // operation and takes code 0. An empty request gives 0 for both.
    const Case cases[] = {
        {"plain op", requestPayload(Op::Zero), {0x02, 0}},
        {"op with value", requestPayload(Op::SetUnit, 3), {0x0A, 0}},
        {"module command", moduleCmdPayload(0x50040000u, 0, {}), {0x0D, 0x50040000u}},
        {"module command with data", moduleCmdPayload(0x60040000u, 1, Bytes(14, 'x')), {0x0D, 0x60040000u}},
        {"module command too short for a code", Bytes{0x0D, 0x00, 0x04}, {0x0D, 0}},
        {"empty request", Bytes{}, {0, 0}},
    };
    const Bytes result{'K', 'I', 'V'};
    for (const auto& c : cases) {
        CHECK_CASE(c.name, subjectOf(c.request) == c.subject);
        const auto payload = answerPayload(c.subject, Status::Refused, result);
        const auto back = parseAnswer(payload);
        CHECK_CASE(c.name, back && back->subject == c.subject && back->status == 1 &&
                               Bytes(back->result.begin(), back->result.end()) == result);
        // Every truncation that cuts into subject or status is refused.
        const std::size_t head = payload.size() - result.size();
        // The loop stops short of head, because a cut exactly there leaves a full subject and
        // status with an empty result, the form built below.
        for (std::size_t n = 0; n < head; ++n)
            CHECK_CASE(std::string(c.name) + " cut to " + std::to_string(n),
                       !parseAnswer(std::span(payload).first(n)));
    }
    const auto cmd = answerPayload({0x0D, 0x50020000u}, Status::Ok);
    // Operation, the code 0x50020000 low byte first, then status Ok as 0; a missing result adds no
    // bytes.
    CHECK(cmd == (Bytes{0x0D, 0x00, 0x00, 0x02, 0x50, 0x00}));
}

void testFactoryReportCodec()
{
    FactoryReport r;
    r.values = {102, 0xFF, 5, 0, 1234, -10, -99999, 500000, 500123};
    r.net = "1.000";
    r.tare = "0.000";
    r.gross = "1.000";
    const auto bytes = factoryReportPayload(r);
    // Nine values of 4 bytes, then three texts that take 6 bytes for 5 characters each: 54 in all.
    CHECK_EQ(bytes.size(), 9u * 4u + 6u + 6u + 6u);
    const auto back = parseFactoryReport(bytes);
    CHECK(back && *back == r);
    // Every truncation must be refused, never read past the end.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        CHECK_CASE(std::to_string(n), !parseFactoryReport(std::span(bytes).first(n)));
}

} // namespace

int main()
{
    testChecksums();
    testEncodeLayout();
    testDecodeTable();
    testSeqAndTypeSurvive();
    testAbandonPartial();
    testReceiverLengthLimit();
    testRandomBytesNeverBreakDecoder();
    testCorruptedStreamRecoversEveryIntactFrame();
    testRequestCodecs();
    testMalformedArgumentsRefused();
    testAnswerCodec();
    testFactoryReportCodec();
    return veyra::test::finish("test_proto");
}

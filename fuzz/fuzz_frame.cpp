// The frame decoder and the payload parsers of the serial link against arbitrary bytes.
//
// Properties:
// - any bytes, fed whole or in pieces, give the same frames; every frame is a stretch of
//   the input that re-encodes to itself, and every input byte is either part of a frame,
//   skipped, or dropped with a rejected candidate;
// - a frame built from the input, encoded behind noise without start bytes and decoded,
//   is the same frame, and the noise is counted as skipped;
// - a payload parser either rejects its bytes or yields values whose payload, built
//   again, is the same bytes; an answer built for a request names that request.
#include "Bytes.h"
#include "Frame.h"
#include "FuzzCheck.h"
#include "Payload.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace veyra::proto;

namespace {

using Bytes = std::span<const std::uint8_t>;

bool same(Bytes a, Bytes b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool within(Bytes part, Bytes whole)
{
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct Decoded {
    std::vector<Frame> frames;
    std::uint64_t skipped = 0;
    std::uint64_t rejected = 0;
};

// Everything the decoder yields for bytes arriving `piece` at a time, the line then
// going quiet until no partial candidate is left.
Decoded decodeAll(Bytes bytes, std::size_t piece, std::size_t maxPayload)
{
    FrameDecoder decoder(maxPayload);
    Decoded out;
    auto drain = [&] {
        while (auto frame = decoder.next())
            out.frames.push_back(std::move(*frame));
    };
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
        drain();
    }
    while (decoder.hasPartial()) {
        decoder.abandonPartial();
        drain();
    }
    out.skipped = decoder.skippedBytes();
    out.rejected = decoder.rejectedFrames();
    return out;
}

void checkDecoding(Bytes input, std::size_t maxPayload)
{
    const Decoded whole = decodeAll(input, std::max<std::size_t>(input.size(), 1), maxPayload);
    std::uint64_t framed = 0;
    for (const Frame& frame : whole.frames) {
        FUZZ_CHECK(frame.payload.size() <= maxPayload);
        const auto wire = encodeFrame(frame);
        FUZZ_CHECK(!wire.empty());
        FUZZ_CHECK(std::search(input.begin(), input.end(), wire.begin(), wire.end()) != input.end());
        framed += wire.size();
    }
    FUZZ_CHECK(framed + whole.skipped + whole.rejected == input.size());

    for (std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
        const Decoded pieces = decodeAll(input, piece, maxPayload);
        FUZZ_CHECK(pieces.frames == whole.frames);
        FUZZ_CHECK(pieces.skipped == whole.skipped && pieces.rejected == whole.rejected);
    }
}

void checkRoundTrip(Bytes input)
{
    if (input.size() < 4)
        return;
    Frame frame;
    frame.type = static_cast<FrameType>(input[0]);
    frame.seq = static_cast<std::uint16_t>(input[1] | (input[2] << 8));
    const std::size_t noiseLength = input[3] % 32;
    const Bytes rest = input.subspan(4);
    frame.payload.assign(rest.begin(),
                         rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), kMaxPayload)));
    Frame second = frame;
    second.seq = static_cast<std::uint16_t>(frame.seq + 1);

    std::vector<std::uint8_t> stream;
    for (std::uint8_t b : rest.first(std::min(noiseLength, rest.size())))
        if (b != kStartByte)
            stream.push_back(b);
    const std::size_t noise = stream.size();
    putBytes(stream, encodeFrame(frame));
    putBytes(stream, encodeFrame(second));

    const Decoded decoded = decodeAll(stream, stream.size(), kMaxPayload);
    FUZZ_CHECK(decoded.frames.size() == 2);
    FUZZ_CHECK(decoded.frames[0] == frame && decoded.frames[1] == second);
    FUZZ_CHECK(decoded.skipped == noise && decoded.rejected == 0);

    // A receiver that takes only shorter frames rejects this one.
    if (!frame.payload.empty()) {
        FrameDecoder strict(frame.payload.size() - 1);
        strict.feed(encodeFrame(frame));
        while (auto got = strict.next())
            FUZZ_CHECK(got->payload.size() < frame.payload.size());
    }
}

// The arguments rebuilt by a payload builder, without the op byte it puts first.
bool rebuildsArgs(const std::vector<std::uint8_t>& rebuilt, Bytes args)
{
    return !rebuilt.empty() && same(Bytes(rebuilt).subspan(1), args);
}

void checkRequest(Bytes payload)
{
    const auto request = parseRequest(payload);
    FUZZ_CHECK(request.has_value() == !payload.empty());
    if (!request)
        return;
    FUZZ_CHECK(request->op == payload[0] && same(request->args, payload.subspan(1)));
    const Bytes args = request->args;
    const auto op = static_cast<Op>(request->op);
    // The answer to this request names it, and is read back as naming it.
    const Subject subject = subjectOf(payload);
    FUZZ_CHECK(subject.op == request->op);
    const auto answerBytes = answerPayload(subject, Status::Ok, args);
    const auto answer = parseAnswer(answerBytes);
    FUZZ_CHECK(answer && answer->subject == subject && same(answer->result, args));
    if (const auto value = parseInt32Arg(args))
        FUZZ_CHECK(same(requestPayload(op, *value), payload));
    if (const auto cmd = parseModuleCmd(args)) {
        FUZZ_CHECK(cmd->data.size() <= kMaxCommandData && within(cmd->data, args));
        FUZZ_CHECK(rebuildsArgs(moduleCmdPayload(cmd->code, cmd->value, cmd->data), args));
        FUZZ_CHECK(op != Op::ModuleCmd || subject.code == cmd->code);
    }
    if (const auto enter = parseUpgradeEnter(args)) {
        const auto target = static_cast<UpgradeTarget>(enter->target);
        FUZZ_CHECK(rebuildsArgs(upgradeEnterPayload(target, enter->size, enter->crc), args));
    }
    if (const auto data = parseUpgradeData(args)) {
        FUZZ_CHECK(data->chunk.size() <= kMaxUpgradeChunk && within(data->chunk, args));
        FUZZ_CHECK(rebuildsArgs(upgradeDataPayload(data->offset, data->chunk), args));
    }
}

void checkAnswer(Bytes payload)
{
    const auto answer = parseAnswer(payload);
    const bool commandAnswer = !payload.empty() && payload[0] == static_cast<std::uint8_t>(Op::ModuleCmd);
    FUZZ_CHECK(answer.has_value() == (payload.size() >= (commandAnswer ? 6u : 2u)));
    if (answer) {
        FUZZ_CHECK(within(answer->result, payload));
        FUZZ_CHECK(answer->subject.op == payload[0] && (commandAnswer || answer->subject.code == 0));
        const auto rebuilt =
            answerPayload(answer->subject, static_cast<Status>(answer->status), answer->result);
        FUZZ_CHECK(same(rebuilt, payload));
    }
}

void checkFactoryReport(Bytes payload)
{
    const auto report = parseFactoryReport(payload);
    if (!report)
        return;
    for (const std::string* text : {&report->net, &report->tare, &report->gross})
        FUZZ_CHECK(text->find('\0') == std::string::npos);
    // Bytes after the third text are not part of the report.
    const auto rebuilt = factoryReportPayload(*report);
    FUZZ_CHECK(rebuilt.size() <= payload.size() && same(rebuilt, payload.first(rebuilt.size())));
    FUZZ_CHECK(parseFactoryReport(rebuilt) == report);
}

void checkPayload(Bytes payload)
{
    checkRequest(payload);
    checkAnswer(payload);
    checkFactoryReport(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes input(data, size);
    checkDecoding(input, kMaxPayload);
    // A small limit, taken from the input, exercises the early rejection of long frames.
    if (!input.empty())
        checkDecoding(input.subspan(1), input[0]);
    checkRoundTrip(input);
    checkPayload(input);
    for (const Frame& frame : decodeAll(input, std::max<std::size_t>(size, 1), kMaxPayload).frames)
        checkPayload(frame.payload);
    return 0;
}

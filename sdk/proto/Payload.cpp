/*
 * Writes and reads the payloads that travel inside frames, each builder laying out fields in the
 * order its parser expects. Requests start with the op byte; parseRequest() splits it off, and the
 * argument parsers take only what follows. Parsed argument blocks, chunks and answer results are
 * views into the caller's payload, so that buffer must outlive them, while the factory report
 * copies its texts.
 */
#include "Payload.h"

#include "Bytes.h"

namespace veyra::proto {

std::vector<std::uint8_t> requestPayload(Op op)
{
    return {static_cast<std::uint8_t>(op)};
}

std::vector<std::uint8_t> requestPayload(Op op, std::int32_t value)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(op)};
    putI32(out, value);
    return out;
}

std::vector<std::uint8_t> moduleCmdPayload(std::uint32_t code, std::int32_t value,
                                           std::span<const std::uint8_t> data)
{
    if (data.size() > kMaxCommandData)
        return {};
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(Op::ModuleCmd)};
    putU32(out, code);
    putI32(out, value);
    putBytes(out, data);
    return out;
}

std::vector<std::uint8_t> upgradeEnterPayload(UpgradeTarget target, std::uint32_t size, std::uint32_t crc)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(Op::UpgradeEnter),
                                  static_cast<std::uint8_t>(target)};
    putU32(out, size);
    putU32(out, crc);
    return out;
}

std::vector<std::uint8_t> upgradeDataPayload(std::uint32_t offset, std::span<const std::uint8_t> chunk)
{
    if (chunk.size() > kMaxUpgradeChunk)
        return {};
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(Op::UpgradeData)};
    // Five bytes go before the chunk: the op and the u32 offset.
    out.reserve(5 + chunk.size());
    putU32(out, offset);
    putBytes(out, chunk);
    return out;
}

std::optional<Request> parseRequest(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return std::nullopt;
    // The op is not checked here; a payload of one byte gives an op with empty args.
    return Request{payload[0], payload.subspan(1)};
}

std::optional<std::int32_t> parseInt32Arg(std::span<const std::uint8_t> args)
{
    if (args.size() != 4)
        return std::nullopt;
    return getI32(args.first<4>());
}

// Code and value take 8 bytes and the data block is whatever follows, so args of 8 to 72 bytes are
// accepted.
std::optional<ModuleCmdArgs> parseModuleCmd(std::span<const std::uint8_t> args)
{
    ByteReader r(args);
    ModuleCmdArgs out;
    if (!r.u32(out.code) || !r.i32(out.value) || r.remaining() > kMaxCommandData)
        return std::nullopt;
    out.data = r.rest();
    return out;
}

// The length must be exactly 9 bytes: target, size and crc. The target stays a raw byte, so the
// caller has to check it against UpgradeTarget.
std::optional<UpgradeEnterArgs> parseUpgradeEnter(std::span<const std::uint8_t> args)
{
    ByteReader r(args);
    UpgradeEnterArgs out;
    if (!r.u8(out.target) || !r.u32(out.size) || !r.u32(out.crc) || r.remaining() != 0)
        return std::nullopt;
    return out;
}

// An empty chunk is accepted: four bytes of offset alone are enough.
std::optional<UpgradeDataArgs> parseUpgradeData(std::span<const std::uint8_t> args)
{
    ByteReader r(args);
    UpgradeDataArgs out;
    if (!r.u32(out.offset) || r.remaining() > kMaxUpgradeChunk)
        return std::nullopt;
    out.chunk = r.rest();
    return out;
}

// The result of reading the code is ignored on purpose, because even a truncated command needs a
// subject for its answer.
Subject subjectOf(std::span<const std::uint8_t> requestPayload) noexcept
{
    ByteReader r(requestPayload);
    Subject subject;
    if (r.u8(subject.op) && subject.op == static_cast<std::uint8_t>(Op::ModuleCmd))
        (void)r.u32(subject.code);
    return subject;
}

// The code is present only for ModuleCmd, and parseAnswer() relies on the same rule to find the
// status. Without result bytes an answer is 2 bytes long, or 6 for ModuleCmd.
std::vector<std::uint8_t> answerPayload(const Subject& subject, Status status,
                                        std::span<const std::uint8_t> result)
{
    std::vector<std::uint8_t> out{subject.op};
    if (subject.op == static_cast<std::uint8_t>(Op::ModuleCmd))
        putU32(out, subject.code);
    putU8(out, static_cast<std::uint8_t>(status));
    putBytes(out, result);
    return out;
}

std::optional<Answer> parseAnswer(std::span<const std::uint8_t> payload)
{
    ByteReader r(payload);
    Answer out;
    if (!r.u8(out.subject.op))
        return std::nullopt;
    if (out.subject.op == static_cast<std::uint8_t>(Op::ModuleCmd) && !r.u32(out.subject.code))
        return std::nullopt;
    // The status is required but not checked against Status; an empty result is valid.
    if (!r.u8(out.status))
        return std::nullopt;
    out.result = r.rest();
    return out;
}

std::vector<std::uint8_t> factoryReportPayload(const FactoryReport& report)
{
    std::vector<std::uint8_t> out;
    // No count is sent; both sides rely on kFactoryIntCount and the array order.
    for (std::int32_t v : report.values)
        putI32(out, v);
    for (const std::string* text : {&report.net, &report.tare, &report.gross}) {
        // An embedded zero would end the text early on the other side: stop there.
        const std::string_view view(text->c_str());
        putBytes(out, asBytes(view));
        putU8(out, 0);
    }
    return out;
}

// The shortest valid report is 39 bytes: nine int32 and three lone terminators. Bytes after the
// third text are ignored.
std::optional<FactoryReport> parseFactoryReport(std::span<const std::uint8_t> payload)
{
    ByteReader r(payload);
    FactoryReport out;
    for (std::int32_t& v : out.values) {
        if (!r.i32(v))
            return std::nullopt;
    }
    for (std::string* text : {&out.net, &out.tare, &out.gross}) {
        std::span<const std::uint8_t> bytes;
        if (!r.cstring(bytes))
            return std::nullopt;
        text->assign(bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace veyra::proto

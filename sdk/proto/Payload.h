// Builders and parsers of the payloads carried by the frames. Parsers never read past
// the payload and return nullopt for anything malformed.
#pragma once

#include "Ops.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veyra::proto {

// --- requests (host -> module) ---
[[nodiscard]] std::vector<std::uint8_t> requestPayload(Op op);
[[nodiscard]] std::vector<std::uint8_t> requestPayload(Op op, std::int32_t value);
// Empty result when the data block is longer than kMaxCommandData.
[[nodiscard]] std::vector<std::uint8_t> moduleCmdPayload(std::uint32_t code, std::int32_t value,
                                                         std::span<const std::uint8_t> data);
[[nodiscard]] std::vector<std::uint8_t> upgradeEnterPayload(UpgradeTarget target, std::uint32_t size,
                                                            std::uint32_t crc);
// Empty result when the chunk is longer than kMaxUpgradeChunk.
[[nodiscard]] std::vector<std::uint8_t> upgradeDataPayload(std::uint32_t offset,
                                                           std::span<const std::uint8_t> chunk);

struct Request {
    std::uint8_t op = 0; // raw, so that unknown ops can be answered with Status::Unknown
    std::span<const std::uint8_t> args;
};
struct ModuleCmdArgs {
    std::uint32_t code = 0;
    std::int32_t value = 0;
    std::span<const std::uint8_t> data;
};
struct UpgradeEnterArgs {
    std::uint8_t target = 0;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
};
struct UpgradeDataArgs {
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> chunk;
};

[[nodiscard]] std::optional<Request> parseRequest(std::span<const std::uint8_t> payload);
// The single int32 argument of PRE_TARE, SEND_FRE and SET_UNIT (exactly four bytes).
[[nodiscard]] std::optional<std::int32_t> parseInt32Arg(std::span<const std::uint8_t> args);
[[nodiscard]] std::optional<ModuleCmdArgs> parseModuleCmd(std::span<const std::uint8_t> args);
[[nodiscard]] std::optional<UpgradeEnterArgs> parseUpgradeEnter(std::span<const std::uint8_t> args);
[[nodiscard]] std::optional<UpgradeDataArgs> parseUpgradeData(std::span<const std::uint8_t> args);

// --- answers (module -> host) ---
// What an answer answers: the op of its request and, for MODULE_CMD, the command code. The
// module copies it from the request, and the host takes an answer only when it names the
// request that is waiting, so a late answer can never pass for another request's.
struct Subject {
    std::uint8_t op = 0;
    std::uint32_t code = 0; // MODULE_CMD only, else 0

    friend bool operator==(const Subject&, const Subject&) = default;
};
// The subject of a request payload; a MODULE_CMD too short to hold a code has code 0, an
// empty payload op 0.
[[nodiscard]] Subject subjectOf(std::span<const std::uint8_t> requestPayload) noexcept;

// op u8, code u32 (MODULE_CMD only), status u8, result bytes.
[[nodiscard]] std::vector<std::uint8_t> answerPayload(const Subject& subject, Status status,
                                                      std::span<const std::uint8_t> result = {});
struct Answer {
    Subject subject;
    std::uint8_t status = 0; // raw; values outside Status are possible on a confused line
    std::span<const std::uint8_t> result;
};
// nullopt when the payload is too short to hold its subject and status.
[[nodiscard]] std::optional<Answer> parseAnswer(std::span<const std::uint8_t> payload);

// --- factory report ---
struct FactoryReport {
    // WorkMode, Flags, UnitIndex, Reserved, TempR_Ad, NetWei10X, ZeroAd, AdFilter, RawAD
    std::array<std::int32_t, kFactoryIntCount> values{};
    std::string net;
    std::string tare;
    std::string gross;

    friend bool operator==(const FactoryReport&, const FactoryReport&) = default;
};
enum class FactoryField : std::size_t {
    WorkMode,
    Flags,
    UnitIndex,
    Reserved,
    TempR_Ad,
    NetWei10X,
    ZeroAd,
    AdFilter,
    RawAD
};
[[nodiscard]] std::vector<std::uint8_t> factoryReportPayload(const FactoryReport& report);
[[nodiscard]] std::optional<FactoryReport> parseFactoryReport(std::span<const std::uint8_t> payload);

[[nodiscard]] inline std::span<const std::uint8_t> asBytes(std::string_view text) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace veyra::proto

// Framing of the host <-> module serial link (target veyra_proto, no OS calls).
//
// Headers of this library:
//   Frame.h  - Frame, encodeFrame(), FrameDecoder (incremental, resynchronising)
//   Ops.h    - FrameType, Op, Status, UpgradeTarget and the size limits
//   Bytes.h  - little-endian put/get helpers, ByteReader, crc16(), crc32()
//   Payload.h - builders and parsers of the request, answer and report payloads
//
// Wire format, integers little-endian:
//   A5 | type u8 | seq u16 | len u16 | payload[len] | crc u16
// len <= 4096; crc is CRC-16/CCITT-FALSE over type, seq, len and payload.
#pragma once

#include "Ops.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veyra::proto {

struct Frame {
    FrameType type = FrameType::Request;
    std::uint16_t seq = 0;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Encoded frame bytes; an empty result means the payload is longer than kMaxPayload.
[[nodiscard]] std::vector<std::uint8_t> encodeFrame(FrameType type, std::uint16_t seq,
                                                    std::span<const std::uint8_t> payload);
[[nodiscard]] std::vector<std::uint8_t> encodeFrame(const Frame& frame);

// Size on the wire of a frame with the given payload length.
[[nodiscard]] constexpr std::size_t frameSize(std::size_t payloadLength) noexcept
{
    return payloadLength + kFrameOverhead;
}

// Feed it bytes as they arrive; take complete frames with next(). On an oversize length
// or a bad CRC the candidate start byte is dropped and the search resumes after it, so a
// frame hidden behind garbage is still found. Any byte sequence is safe.
class FrameDecoder {
  public:
    // A receiver that knows its peer never sends long frames may reject longer ones at
    // once: a corrupted length then cannot hold back the frames behind it for long.
    explicit FrameDecoder(std::size_t maxPayload = kMaxPayload) noexcept
        : m_maxPayload(maxPayload < kMaxPayload ? maxPayload : kMaxPayload)
    {
    }

    void feed(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::optional<Frame> next();

    // The line went quiet with a partial frame pending: a corrupted length field can make
    // the decoder wait for bytes that never come. Give up on that candidate and rescan.
    void abandonPartial();
    [[nodiscard]] bool hasPartial() const noexcept { return m_pos < m_buffer.size(); }
    void clear() noexcept;

    // Bytes skipped while searching, and candidates rejected (bad length or CRC).
    [[nodiscard]] std::uint64_t skippedBytes() const noexcept { return m_skipped; }
    [[nodiscard]] std::uint64_t rejectedFrames() const noexcept { return m_rejected; }

  private:
    void skipToStart();
    void compact();

    std::size_t m_maxPayload;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_pos = 0; // first unread byte of m_buffer
    std::uint64_t m_skipped = 0;
    std::uint64_t m_rejected = 0;
};

} // namespace veyra::proto

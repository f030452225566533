/*
 * Builds frames from payloads and finds them again in a byte stream that arrives in arbitrary
 * pieces. The decoder's methods share one buffer and m_pos: feed() appends, next() moves m_pos
 * past garbage, rejected candidates and finished frames, and the consumed bytes stay in place
 * until a later feed() compacts them. One feed() may complete several frames, so call next() until
 * it returns nullopt.
 */
#include "Frame.h"

#include "Bytes.h"

#include <algorithm>

namespace veyra::proto {

std::vector<std::uint8_t> encodeFrame(FrameType type, std::uint16_t seq,
                                      std::span<const std::uint8_t> payload)
{
    if (payload.size() > kMaxPayload)
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(frameSize(payload.size()));
    putU8(out, kStartByte);
    putU8(out, static_cast<std::uint8_t>(type));
    putU16(out, seq);
    putU16(out, static_cast<std::uint16_t>(payload.size()));
    putBytes(out, payload);
    // The start byte is left out of the sum, and the sum is taken before its own two bytes are
    // appended.
    const auto crc = crc16(std::span(out).subspan(1));
    putU16(out, crc);
    return out;
}

std::vector<std::uint8_t> encodeFrame(const Frame& frame)
{
    return encodeFrame(frame.type, frame.seq, frame.payload);
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    compact();
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void FrameDecoder::skipToStart()
{
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos);
    const auto found = std::find(begin, m_buffer.end(), kStartByte);
    const auto skipped = static_cast<std::size_t>(found - begin);
    m_skipped += skipped;
    m_pos += skipped;
}

std::optional<Frame> FrameDecoder::next()
{
    for (;;) {
        skipToStart();
        const std::span<const std::uint8_t> avail = std::span(m_buffer).subspan(m_pos);
        if (avail.size() < kHeaderSize)
            return std::nullopt;
        const std::size_t len = getU16(avail.subspan(kLengthAt).first<2>());
        if (len > m_maxPayload) {
            ++m_rejected;
            ++m_pos; // drop the start byte only: a real frame may begin inside
            continue;
        }
        // m_pos stays on the start byte, so the next call examines the same candidate again with
        // more bytes behind it.
        if (avail.size() < frameSize(len))
            return std::nullopt;
        // With len 3 this covers the 8 bytes at 1..8, the CRC sits at 9 and 10, and the frame
        // takes 11 bytes.
        const auto covered = avail.subspan(1, kHeaderSize - 1 + len);
        const auto wireCrc = getU16(avail.subspan(kHeaderSize + len).first<2>());
        if (crc16(covered) != wireCrc) {
            ++m_rejected;
            ++m_pos;
            continue;
        }
        Frame frame;
        frame.type = static_cast<FrameType>(avail[1]);
        frame.seq = getU16(avail.subspan(kSeqAt).first<2>());
        const auto payload = avail.subspan(kHeaderSize, len);
        frame.payload.assign(payload.begin(), payload.end());
        m_pos += frameSize(len);
        return frame;
    }
}

// Only one start byte is dropped; call next() afterwards to search the remaining bytes.
void FrameDecoder::abandonPartial()
{
    skipToStart();
    if (m_pos < m_buffer.size()) {
        ++m_rejected;
        ++m_pos;
    }
}

void FrameDecoder::clear() noexcept
{
    m_buffer.clear();
    m_pos = 0;
}

// Erasing moves the unread tail, so a small consumed prefix is left alone: 100 of 300 bytes stay,
// 150 of 300 go.
void FrameDecoder::compact()
{
    // Keep the buffer from growing without end: drop consumed bytes once they dominate.
    if (m_pos == 0)
        return;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos >= 4096 || m_pos * 2 >= m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
}

} // namespace veyra::proto

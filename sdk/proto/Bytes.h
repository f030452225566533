// Little-endian integer helpers and the two checksums of the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veyra::proto {

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final xor.
[[nodiscard]] std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t crc = 0xFFFF) noexcept;

// CRC-32 (IEEE 802.3, as zlib's crc32). Pass the previous result to continue a running sum.
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t previous = 0) noexcept;

inline void putU8(std::vector<std::uint8_t>& out, std::uint8_t v)
{
    out.push_back(v);
}

inline void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void putI32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    putU32(out, static_cast<std::uint32_t>(v));
}

inline void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

[[nodiscard]] inline std::uint16_t getU16(std::span<const std::uint8_t, 2> b) noexcept
{
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

[[nodiscard]] inline std::uint32_t getU32(std::span<const std::uint8_t, 4> b) noexcept
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

[[nodiscard]] inline std::int32_t getI32(std::span<const std::uint8_t, 4> b) noexcept
{
    return static_cast<std::int32_t>(getU32(b));
}

// Sequential reader over a payload; every read past the end fails instead of reading on.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) noexcept : m_data(data) {}

    [[nodiscard]] bool u8(std::uint8_t& v) noexcept;
    [[nodiscard]] bool u32(std::uint32_t& v) noexcept;
    [[nodiscard]] bool i32(std::int32_t& v) noexcept;
    // Zero-terminated text; fails when no terminator is left.
    [[nodiscard]] bool cstring(std::span<const std::uint8_t>& text) noexcept;
    [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept { return m_data.subspan(m_pos); }
    [[nodiscard]] std::size_t remaining() const noexcept { return m_data.size() - m_pos; }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

} // namespace veyra::proto

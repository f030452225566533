/*
 * Computes a 16-bit and a 32-bit CRC from tables built at compile time, and reads fields one after
 * another from a byte span. Both CRC functions take an earlier result, so data can be fed in
 * pieces. The ByteReader methods check the length first and move the position only on success; a
 * failed read leaves both position and output as they were.
 */
#include "Bytes.h"

#include <array>

namespace veyra::proto {

namespace {

// Each entry is its index after eight steps, lowest bit first. Index 128 reaches 1 after seven
// shifts, and the eighth makes it 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Highest bit first here: index 1 starts as 0x0100, is 0x8000 after seven shifts, and ends as
// 0x1021.
constexpr std::array<std::uint16_t, 256> makeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000u) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021u)
                              : static_cast<std::uint16_t>(c << 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc32Table = makeCrc32Table();
constexpr auto kCrc16Table = makeCrc16Table();

} // namespace

std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept
{
    for (std::uint8_t b : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFFu]);
    return crc;
}

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t previous) noexcept
{
    // Undoes the inversion made on return, so passing the CRC of one piece as previous continues
    // it over the next; 0 starts afresh with all bits set.
    std::uint32_t c = ~previous;
    for (std::uint8_t b : data)
        c = kCrc32Table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return ~c;
}

bool ByteReader::u8(std::uint8_t& v) noexcept
{
    if (remaining() < 1)
        return false;
    v = m_data[m_pos++];
    return true;
}

bool ByteReader::u32(std::uint32_t& v) noexcept
{
    if (remaining() < 4)
        return false;
    v = getU32(m_data.subspan(m_pos).first<4>());
    m_pos += 4;
    return true;
}

bool ByteReader::i32(std::int32_t& v) noexcept
{
    std::uint32_t u = 0;
    if (!u32(u))
        return false;
    // The bits are kept: 0xFFFFFFFF becomes -1.
    v = static_cast<std::int32_t>(u);
    return true;
}

bool ByteReader::cstring(std::span<const std::uint8_t>& text) noexcept
{
    for (std::size_t i = m_pos; i < m_data.size(); ++i) {
        if (m_data[i] == 0) {
            // A view into the reader's data, not a copy, without the zero. From position 0, the
            // bytes 'a', 'b', 0 give a length of 2 and a new position of 3.
            text = m_data.subspan(m_pos, i - m_pos);
            m_pos = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace veyra::proto

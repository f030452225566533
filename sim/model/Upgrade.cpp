/*
 * Gathers a programme image in memory and checks it. A successful begin opens the download and
 * discards an earlier one, write fills in chunks and counts each byte once, and finish compares
 * that count with the size before it compares the CRC.
 */
#include "Upgrade.h"

#include "Bytes.h"

#include <algorithm>

namespace kivsim {

bool Upgrade::begin(std::uint8_t target, std::uint32_t size, std::uint32_t crc)
{
    if (target > 1 || size == 0 || size > kMaxImageSize)
        return false;
    m_active = true;
    m_target = target;
    m_crc = crc;
    m_image.assign(size, 0xFF); // erased flash
    m_written.assign(size, false);
    m_received = 0;
    return true;
}

bool Upgrade::write(std::uint32_t offset, std::span<const std::uint8_t> chunk)
{
    // Subtracting avoids a sum that could wrap: with 100 bytes announced, offset 90 takes 10 bytes
    // but not 11.
    if (!m_active || chunk.empty() || offset > m_image.size() || chunk.size() > m_image.size() - offset)
        return false;
    std::copy(chunk.begin(), chunk.end(), m_image.begin() + offset);
    for (std::size_t i = offset; i < offset + chunk.size(); ++i) {
        if (!m_written[i]) {
            m_written[i] = true;
            ++m_received;
        }
    }
    return true;
}

UpgradeCheck Upgrade::finish()
{
    UpgradeCheck result = UpgradeCheck::Ok;
    if (!m_active || m_received != m_image.size())
        result = UpgradeCheck::Incomplete;
    else if (veyra::proto::crc32(m_image) != m_crc)
        result = UpgradeCheck::BadCrc;
    // Clears the image and the count, so the result must be settled before.
    abort();
    return result;
}

void Upgrade::abort() noexcept
{
    m_active = false;
    m_image.clear();
    m_image.shrink_to_fit();
    m_written.clear();
    m_written.shrink_to_fit();
    m_received = 0;
}

} // namespace kivsim

// One programme download into the module: announced size and CRC-32, chunks written at
// any offset (a repeated chunk simply overwrites), and the final check.
#pragma once

#include "Ops.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivsim {

enum class UpgradeCheck { Ok, Incomplete, BadCrc };

class Upgrade {
  public:
    static constexpr std::uint32_t kMaxImageSize = veyra::proto::kMaxImageSize;

    // False for a size of 0 or above kMaxImageSize, or an unknown target.
    [[nodiscard]] bool begin(std::uint8_t target, std::uint32_t size, std::uint32_t crc);
    // False when not active, for an empty chunk or one reaching past the announced size.
    [[nodiscard]] bool write(std::uint32_t offset, std::span<const std::uint8_t> chunk);
    // Checks the image and leaves the download, whatever the outcome.
    [[nodiscard]] UpgradeCheck finish();
    void abort() noexcept;

    [[nodiscard]] bool active() const noexcept { return m_active; }
    [[nodiscard]] std::uint8_t target() const noexcept { return m_target; }
    [[nodiscard]] std::size_t receivedBytes() const noexcept { return m_received; }

  private:
    bool m_active = false;
    std::uint8_t m_target = 0;
    std::uint32_t m_crc = 0;
    std::vector<std::uint8_t> m_image;
    std::vector<bool> m_written;
    std::size_t m_received = 0; // distinct bytes written so far
};

} // namespace kivsim

#include "Reply.h"

#include <algorithm>
#include <cstring>

namespace veyra::sdk {

void writeReply(std::span<const std::uint8_t> answer, std::span<std::uint8_t> area) noexcept
{
    const auto n = std::min(answer.size(), area.size());
    std::copy_n(answer.begin(), n, area.begin());
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(n), area.end(), std::uint8_t{0});
}

void writeResultText(std::span<const std::uint8_t> text, std::span<char> area) noexcept
{
    if (area.empty())
        return;
    // The boundary promises a zero byte at the end of every text.
    const auto n = std::min(text.size(), area.size() - 1);
    if (n > 0)
        std::memcpy(area.data(), text.data(), n);
    area[n] = '\0';
}

} // namespace veyra::sdk

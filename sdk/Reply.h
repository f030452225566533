// Copying answers into the caller's areas: never a byte beyond the area's size.
#pragma once

#include <cstdint>
#include <span>

namespace veyra::sdk {

// A command's reply area of fixed size: the answer's bytes, zero-filled when the answer is
// short, cut when it is long.
void writeReply(std::span<const std::uint8_t> answer, std::span<std::uint8_t> area) noexcept;

// A result text into the caller's 200-byte area: at most 199 bytes and a zero byte, so the
// text is always terminated; a longer text is cut. Nothing after the terminator is touched.
void writeResultText(std::span<const std::uint8_t> text, std::span<char> area) noexcept;

} // namespace veyra::sdk

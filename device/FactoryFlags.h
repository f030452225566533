// The status bits of the factory report's Flags argument, for everyone that writes or
// reads them: the window's decoding, the report value, and the simulated module.
#pragma once

#include <cstdint>

namespace FactoryFlags {

inline constexpr std::int32_t Stable = 1 << 0;
inline constexpr std::int32_t Overflow = 1 << 1;
inline constexpr std::int32_t BelowMinimum = 1 << 2;
// Bit 3 is not used.
inline constexpr std::int32_t HardwareUnlocked = 1 << 4;
inline constexpr std::int32_t SoftUnlocked = 1 << 5;
inline constexpr std::int32_t NoPowerOnZero = 1 << 6;
inline constexpr std::int32_t AtZero = 1 << 7;

} // namespace FactoryFlags

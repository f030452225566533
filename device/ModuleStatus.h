// Reply layouts of the module's read commands that more than one page decodes.
#pragma once

#include <array>
#include <cstdint>

// Reply of CMD_READ_STATUS: six signed 32-bit integers in the machine's byte order.
struct TModuleStatus {
    std::int32_t Seal;
    std::int32_t SoftProtect;
    std::int32_t FullValue;
    std::int32_t FullType;
    std::int32_t Solution;
    std::int32_t TempComp;
};
static_assert(sizeof(TModuleStatus) == 24, "TModuleStatus is the module's 24-byte record");

// Reply of CMD_READ_CAL_POINTS: the calibration values at zero, half and full
// load, three unsigned 32-bit values, each most significant byte first.
struct TCalPoints {
    using Value = std::array<std::uint8_t, 4>;
    Value Zero;
    Value Half;
    Value Full;
};
static_assert(sizeof(TCalPoints) == 12, "TCalPoints is the module's 12-byte record");

// One value of TCalPoints as a number of the machine.
constexpr std::uint32_t calPointValue(const TCalPoints::Value& msbFirst)
{
    return std::uint32_t(msbFirst[0]) << 24 | std::uint32_t(msbFirst[1]) << 16 |
           std::uint32_t(msbFirst[2]) << 8 | std::uint32_t(msbFirst[3]);
}

// What the module's full scale and precision code mean for its weighing ranges: kivsim
// weighs by these, and the OPC UA server of veyractl publishes them. No Qt.
//
// The full scale is FullValue (10..99) times the magnitude FullType (1 = 1 g ... 8 = 10 t).
// The precision code (0..9, the settings page's "N量程 X精度") selects a number of ranges and a
// division count: the top range ends at the full scale with the division
// ceil125(full scale / count); each lower range has the next smaller 1-2-5 division and ends
// where that division gives the same count.
#pragma once

#include "ModuleRanges.h"

#include <array>
#include <cmath>
#include <vector>

struct PrecisionClass {
    int ranges;    // 1..4
    int divisions; // division count of each range
};

// Index = precision code, in the order of the selector on the settings page.
inline constexpr std::array<PrecisionClass, kPrecisionHighest + 1> kPrecisionClasses{{
    {4, 30000}, // 4 ranges, ultra-high
    {3, 30000}, // 3 ranges, ultra-high
    {3, 15000}, // 3 ranges, high
    {2, 30000}, // 2 ranges, ultra-high
    {2, 15000}, // 2 ranges, high
    {2, 6000},  // 2 ranges, medium
    {1, 30000}, // 1 range, ultra-high
    {1, 6000},  // 1 range, medium
    {1, 15000}, // 1 range, high
    {1, 3000},  // 1 range, low
}};

namespace precision_detail {
inline constexpr double kRelTolerance = 1e-9;
}

// Rounds up to the next value of the form {1, 2, 5} x 10^k; x must be positive.
[[nodiscard]] inline double ceil125(double x)
{
    const double exponent = std::floor(std::log10(x));
    const double scale = std::pow(10.0, exponent);
    const double mantissa = x / scale;
    for (double step : {1.0, 2.0, 5.0}) {
        if (mantissa <= step * (1.0 + precision_detail::kRelTolerance))
            return step * scale;
    }
    return 10.0 * scale;
}

// The next smaller 1-2-5 step below a 1-2-5 value.
[[nodiscard]] inline double stepDown125(double step)
{
    const double exponent = std::floor(std::log10(step) + precision_detail::kRelTolerance);
    const double scale = std::pow(10.0, exponent);
    const double mantissa = step / scale;
    if (mantissa > 4.0)
        return 2.0 * scale;
    if (mantissa > 1.5)
        return scale;
    return 0.5 * scale;
}

// Magnitude of one FullType step in kg (1 g .. 10 t).
[[nodiscard]] inline double fullTypeMagnitudeKg(int fullType)
{
    return std::pow(10.0, fullType - 1) / 1000.0;
}

// One weighing range: up to its maximum, weighed in steps of its division.
struct WeighingRange {
    double maxKg;
    double divisionKg;
};

// The ranges of a module, lowest first; none when a value is outside what the module takes.
[[nodiscard]] inline std::vector<WeighingRange> weighingRanges(int fullValue, int fullType, int precision)
{
    if (fullValue < kFullValueLowest || fullValue > kFullValueHighest || fullType < kFullTypeLowest ||
        fullType > kFullTypeHighest || precision < 0 || precision > kPrecisionHighest)
        return {};
    const PrecisionClass precisionClass = kPrecisionClasses[std::size_t(precision)];
    const double maxKg = fullValue * fullTypeMagnitudeKg(fullType);
    const double top = ceil125(maxKg / precisionClass.divisions);
    std::vector<WeighingRange> ranges(std::size_t(precisionClass.ranges));
    double step = top;
    for (int range = precisionClass.ranges - 1; range >= 0; --range) {
        // A lower range ends where its division gives the same count as the top range.
        ranges[std::size_t(range)] = {maxKg * step / top, step};
        step = stepDown125(step);
    }
    return ranges;
}

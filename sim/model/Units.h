// The seven weighing units of the module, in the order of their unit numbers.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kivsim {

struct UnitInfo {
    std::string_view wireText; // unit text in module reports (ASCII)
    double grams;              // mass of one unit in grams
};

inline constexpr double kHkJinGrams = 604.78982;

// 0 kg, 1 Hong Kong jin, 2 Hong Kong liang (1/16 jin), 3 Taiwan jin, 4 Taiwan liang,
// 5 pound, 6 ounce.
inline constexpr std::array<UnitInfo, 7> kUnits{{
    {"kg", 1000.0},
    {"jin", kHkJinGrams},
    {"liang", kHkJinGrams / 16.0},
    {"tjin", 600.0},
    {"tliang", 37.5},
    {"lb", 453.59237},
    {"oz", 28.349523125},
}};

[[nodiscard]] constexpr bool isValidUnit(int unit) noexcept
{
    return unit >= 0 && unit < static_cast<int>(kUnits.size());
}

// Mass in kilograms expressed in the given unit; the unit must be valid.
[[nodiscard]] constexpr double kgToUnit(double kg, int unit) noexcept
{
    return kg * 1000.0 / kUnits[static_cast<std::size_t>(unit)].grams;
}

[[nodiscard]] constexpr double unitToKg(double value, int unit) noexcept
{
    return value * kUnits[static_cast<std::size_t>(unit)].grams / 1000.0;
}

} // namespace kivsim

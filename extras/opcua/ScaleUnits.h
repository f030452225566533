// The module's units as OPC UA engineering units (EUInformation): UN/CEFACT's codes where
// Recommendation 20 has the unit (kilogram, pound, ounce), none (-1) for the Hong Kong and
// Taiwan catties and taels, which it lacks. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct ScaleUnit {
    std::string_view symbol;      // the module's own text in its reports: "kg"
    std::string_view description; // English, for the EUInformation's description
    std::int32_t unitId;          // UN/CEFACT common code as OPC UA packs it; -1: none
};

// "KGM" packed as OPC UA does: each letter a byte, the first the highest.
[[nodiscard]] constexpr std::int32_t uneceUnitId(std::string_view code)
{
    std::int32_t id = 0;
    for (const char c : code)
        id = (id << 8) | static_cast<unsigned char>(c);
    return id;
}

// In the order of the unit numbers (UnitNames.h).
inline constexpr std::array<ScaleUnit, 7> kScaleUnits{{
    {"kg", "kilogram", uneceUnitId("KGM")},
    {"jin", "Hong Kong catty (604.78982 g)", -1},
    {"liang", "Hong Kong tael (1/16 Hong Kong catty)", -1},
    {"tjin", "Taiwan catty (600 g)", -1},
    {"tliang", "Taiwan tael (37.5 g)", -1},
    {"lb", "pound (453.59237 g)", uneceUnitId("LBR")},
    {"oz", "ounce (28.349523125 g)", uneceUnitId("ONZ")},
}};

inline constexpr std::string_view kUneceNamespace = "http://www.opcfoundation.org/UA/units/un/cefact";

// The unit an EUInformation names: by its UN/CEFACT code, else by its display name (the
// module's text); nothing when it names none of the module's units.
[[nodiscard]] inline std::optional<int> scaleUnitOf(std::int32_t unitId, std::string_view displayName)
{
    for (std::size_t i = 0; i < kScaleUnits.size(); ++i) {
        if (kScaleUnits[i].unitId != -1 && kScaleUnits[i].unitId == unitId)
            return int(i);
        if (!displayName.empty() && kScaleUnits[i].symbol == displayName)
            return int(i);
    }
    return std::nullopt;
}

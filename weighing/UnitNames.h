// The module's units, by the number the tool sends and the factory report carries.
#pragma once

#include <QString>

#include <array>
#include <optional>

inline const std::array<QString, 7> UnitNames = {
    QStringLiteral("千克"), QStringLiteral("港斤"), QStringLiteral("港两"), QStringLiteral("台斤"),
    QStringLiteral("台两"), QStringLiteral("磅"),   QStringLiteral("盎司"),
};

// The name of unit number `index`; empty outside the table, which is never read beyond its entries.
[[nodiscard]] inline QString unitNameAt(int index)
{
    const bool known = index >= 0 && index < int(UnitNames.size());
    return known ? UnitNames[std::size_t(index)] : QString();
}

// The same units as a script types them: the texts the module itself sends in its reports.
inline const std::array<QString, 7> UnitAsciiNames = {
    QStringLiteral("kg"),     QStringLiteral("jin"), QStringLiteral("liang"), QStringLiteral("tjin"),
    QStringLiteral("tliang"), QStringLiteral("lb"),  QStringLiteral("oz"),
};

// The mass of one of each unit in grams, for comparing readings with a load in kg.
inline constexpr std::array<double, 7> UnitGrams = {
    1000.0, 604.78982, 604.78982 / 16.0, 600.0, 37.5, 453.59237, 28.349523125,
};

// The number of the unit called `name`, compared exactly.
[[nodiscard]] inline std::optional<int> unitNumberOf(const QString& name)
{
    for (std::size_t i = 0; i < UnitNames.size(); ++i)
        if (UnitNames[i] == name)
            return int(i);
    return std::nullopt;
}

// The built-in places with their local gravity, and the rules by which the
// province and city selectors propose a g value for their row's edit.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

struct GravityPlace {
    QStringView province;
    QStringView city;
    QStringView g; // decimal text with a point and four decimals, as proposed to the user
};

inline constexpr int kGravityPlaceCount = 78;
extern const std::array<GravityPlace, kGravityPlaceCount> GravityTable;

// The provinces in the order of their first row.
[[nodiscard]] QStringList gravityProvinces();

// The cities of rows whose province is exactly `province`, in table order.
[[nodiscard]] QStringList gravityCitiesOf(QStringView province);

struct ProvinceProposal {
    QStringList cities;
    std::optional<QString> g; // the g of the first city listed; none when no row matched
};
// A province chosen: the rows whose province ends with `chosen` (case-sensitive), in table order.
[[nodiscard]] ProvinceProposal proposeForProvince(QStringView chosen);

// The place whose g is exactly `millionths` (g x 1,000,000): `preferredCity` when it is one
// of them, else the first in table order; none when no place has that g.
[[nodiscard]] std::optional<GravityPlace> gravityPlaceOf(std::int64_t millionths, QStringView preferredCity);

// A city chosen: the g of the last row whose city ends with `chosen` (case-sensitive);
// none when no row matches.
[[nodiscard]] std::optional<QString> proposeForCity(QStringView chosen);

// The module's units, by the number the tool sends and the factory report carries.
#pragma once

#include <QString>

#include <array>

inline const std::array<QString, 7> UnitNames = {
    QStringLiteral("千克"), QStringLiteral("港斤"), QStringLiteral("港两"), QStringLiteral("台斤"),
    QStringLiteral("台两"), QStringLiteral("磅"),   QStringLiteral("盎司"),
};

// A module's state as the tests name it: what the double's reads give (ScriptedModule.h) and
// what a backup of it holds (BackupFiles.h). The defaults are the double's own module.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

inline const QString kModuleSn = QStringLiteral("MK2-0000000001");
inline const QString kAdSn = QStringLiteral("AD202612170001");

struct ModuleValues {
    int workMode = 0;
    int windLevel = 0;
    int region = 0;
    int fullValue = 15;
    int fullType = 4; // counted from 1: "1kg(默认)"
    int precision = 5;
    std::int32_t gravityCalibration = 0; // g x 1,000,000; both 0: cleared
    std::int32_t gravityUse = 0;
    std::optional<QString> moduleSn = kModuleSn; // none: a backup without it
    std::optional<QString> adSn = kAdSn;
    // The converter counts learned at zero, half and full load; none: a backup without them.
    struct CalPoints {
        std::uint32_t zero = 0;
        std::uint32_t half = 0;
        std::uint32_t full = 0;
    };
    std::optional<CalPoints> calPoints{};
};

// Full scale 30 / 10kg, precision 3, wind level 2, Brazil, a gravity set: as a technician
// may have left a module.
inline ModuleValues nonDefaultModule()
{
    ModuleValues m;
    m.workMode = 2;
    m.windLevel = 2;
    m.region = 2;
    m.fullValue = 30;
    m.fullType = 5;
    m.precision = 3;
    m.gravityCalibration = 9788700;
    m.gravityUse = 9801500;
    return m;
}

// Reply layouts of the module's read commands that more than one page decodes.
#pragma once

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

// The values the module takes, once: the window's fields and selectors, veyractl, the
// backup's checks and kivsim all bound them by these. No Qt.
#pragma once

#include <cstdint>

// Tamo_SendFre: reports per second / 10, 0 for none.
inline constexpr int kReportRateLowest = 0;
inline constexpr int kReportRateHighest = 10;

// CMD_SET_GRAVITY: g from 9.7 to 9.9, in millionths, for each place.
inline constexpr std::int32_t kGravityLowest = 9'700'000;
inline constexpr std::int32_t kGravityHighest = 9'900'000;

// CMD_WEIGHT_STUDY_1/2 and CMD_TEMP_STUDY_1/2: the load as N x the full-scale magnitude.
inline constexpr int kStudyPointLowest = 1;
inline constexpr int kStudyPointHighest = 99;

// CMD_SET_FULL_SCALE: the full-scale count.
inline constexpr int kFullValueLowest = 10;
inline constexpr int kFullValueHighest = 99;

// The positions the selector commands carry, each from 0 (the magnitude from 1). The window's
// lists hold exactly these items.
inline constexpr int kWorkModeHighest = 2;  // CMD_SET_WORK_MODE
inline constexpr int kWindLevelHighest = 3; // CMD_SET_WIND_LEVEL
inline constexpr int kRegionHighest = 5;    // CMD_SET_COUNTRY
inline constexpr int kPrecisionHighest = 9; // CMD_SET_PRECISION
inline constexpr int kFullTypeLowest = 1;   // CMD_SET_FULL_SCALE_TYPE: 1 "g" to 8 "10t"
inline constexpr int kFullTypeHighest = 8;

// The report rates Tamo_SendFre takes: 0 (no reports) to 10.
#pragma once

inline constexpr int kReportRateLowest = 0;
inline constexpr int kReportRateHighest = 10;

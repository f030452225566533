// Copies of what the library hands its report callbacks: the pointers live only
// for the call, so every callback copies through these before anything else.
#pragma once

#include "FactoryReport.h"

#include <QString>

// A module or Orvo report text: at most `length` bytes, ending earlier at a zero byte.
// The text need not end with a zero byte within its length.
[[nodiscard]] QString reportTextFrom(const char* text, int length);

// The factory report's arguments as the callback receives them (without the unused one).
[[nodiscard]] FactoryReport factoryReportFrom(int WorkMode, int Flags, int UnitIndex, const char* NetWeight,
                                              const char* TareWeight, const char* GrossWeight, int TempR_Ad,
                                              int NetWei10X, int ZeroAd, int AdFilter, int RawAD);

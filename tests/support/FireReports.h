// Live reports fired through the callbacks the program registered with the test double, as
// the library's own thread delivers them; what the window or veyractl makes of them is the
// test's to read where the user reads it.
#pragma once

#include "DoubleRecorder.h"

#include <string>

// A module report ("N,S,,kg,1.000,0.000,1.000") with its length, as the library passes it.
inline void fireModuleReport(const std::string& report)
{
    doubleRecorder().fireModuleReport(report, int(report.size()));
}

// An Orvo report ("S,1.000,0.000,1.000,kg") with its length.
inline void fireOrvoReport(const std::string& report)
{
    doubleRecorder().fireOrvoReport(report, int(report.size()));
}

// A factory report's fields; a test names those it reads (designated initializers).
struct FactoryReportFields {
    int workMode = 1;
    int flags = 0;
    int unit = 0;
    const char* net = "0.000";
    const char* tare = "0.000";
    const char* gross = "0.000";
    int tempAd = 0;
    int net10 = 0;
    int zeroAd = 0;
    int adFilter = 0;
    int rawAd = 0;
};

inline void fireFactoryReport(const FactoryReportFields& r)
{
    doubleRecorder().fireFactoryReport(r.workMode, r.flags, r.unit, r.net, r.tare, r.gross, r.tempAd, r.net10,
                                       r.zeroAd, r.adFilter, r.rawAd);
}

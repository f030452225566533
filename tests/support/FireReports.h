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

// A factory report with every field set (work mode 102, flags 0x81, 1.5 kg net and gross,
// temperature AD 21500, tenfold net 15, zero AD 1, filtered AD 2, raw AD 3): the one that
// veyractl's line and JSON tests read back field by field.
inline void fireFactoryReportOfEveryField()
{
    fireFactoryReport({.workMode = 102,
                       .flags = 0x81,
                       .unit = 0,
                       .net = "1.5",
                       .tare = "0.0",
                       .gross = "1.5",
                       .tempAd = 21500,
                       .net10 = 15,
                       .zeroAd = 1,
                       .adFilter = 2,
                       .rawAd = 3});
}

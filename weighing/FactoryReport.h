// The factory report's values, copied out of the library's callback.
#pragma once

#include <QString>

struct FactoryReport {
    int WorkMode = 0;
    int Flags = 0;
    int UnitIndex = 0;
    QString NetWeight, TareWeight, GrossWeight;
    int TempR_Ad = 0;
    int NetWei10X = 0;
    int ZeroAd = 0;
    int AdFilter = 0;
    int RawAD = 0;
};

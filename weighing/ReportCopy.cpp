/*
 * Copies the text pointers of the report callbacks into QStrings through libraryText.
 */
#include "ReportCopy.h"

#include "LibraryText.h"

QString reportTextFrom(const char* text, int length)
{
    // Tested before the cast: a negative length would turn into a huge size.
    return length > 0 ? libraryText(text, std::size_t(length)) : QString();
}

FactoryReport factoryReportFrom(int WorkMode, int Flags, int UnitIndex, const char* NetWeight,
                                const char* TareWeight, const char* GrossWeight, int TempR_Ad, int NetWei10X,
                                int ZeroAd, int AdFilter, int RawAD)
{
    // Initialised by position, so this order must match FactoryReport's members; two swapped ints
    // would compile unnoticed.
    return FactoryReport{WorkMode,
                         Flags,
                         UnitIndex,
                         libraryText(NetWeight),
                         libraryText(TareWeight),
                         libraryText(GrossWeight),
                         TempR_Ad,
                         NetWei10X,
                         ZeroAd,
                         AdFilter,
                         RawAD};
}

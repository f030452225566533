// Records what the report callbacks receive, for the end-to-end tests.
#pragma once

#include "Harness.h"
#include "VeyraLib.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace veyra::test {

struct FactoryArgs {
    std::array<int, 9>
        values{}; // WorkMode, Flags, UnitIndex, Reserved, TempR_Ad, NetWei10X, ZeroAd, AdFilter, RawAD
    std::string net, tare, gross;
};

struct Reports {
    Signal signal;
    std::vector<std::string> module;
    std::vector<std::string> orvo;
    std::vector<FactoryArgs> factory;
    int lengthMismatches = 0; // length argument not equal to the text's length

    void clear()
    {
        std::lock_guard lock(signal.mutex);
        module.clear();
        orvo.clear();
        factory.clear();
        lengthMismatches = 0;
    }
};

inline Reports& reports()
{
    static Reports r;
    return r;
}

inline void VEYRA_CALL onModuleReport(const char* text, int length)
{
    auto& r = reports();
    {
        std::lock_guard lock(r.signal.mutex);
        r.lengthMismatches += (length != static_cast<int>(std::strlen(text)));
        r.module.emplace_back(text);
    }
    r.signal.notify();
}

inline void VEYRA_CALL onOrvoReport(const char* text, int length)
{
    auto& r = reports();
    {
        std::lock_guard lock(r.signal.mutex);
        r.lengthMismatches += (length != static_cast<int>(std::strlen(text)));
        r.orvo.emplace_back(text);
    }
    r.signal.notify();
}

inline void VEYRA_CALL onFactoryReport(int workMode, int flags, int unitIndex, int reserved, const char* net,
                                       const char* tare, const char* gross, int tempAd, int net10x,
                                       int zeroAd, int adFilter, int rawAd)
{
    auto& r = reports();
    {
        std::lock_guard lock(r.signal.mutex);
        r.factory.push_back({{workMode, flags, unitIndex, reserved, tempAd, net10x, zeroAd, adFilter, rawAd},
                             net,
                             tare,
                             gross});
    }
    r.signal.notify();
}

// Comma-separated fields; an empty piece is a field too.
inline std::vector<std::string> fields(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// A module report as the module sends it: mode, state, zero marker, unit, three weights.
inline bool wellFormedModuleReport(const std::string& text)
{
    const auto f = fields(text);
    if (f.size() < 7)
        return false;
    const bool mode = f[0] == "N" || f[0] == "T" || f[0] == "P";
    const bool state = f[1] == "F" || f[1] == "U" || f[1] == "S";
    return mode && state && !f[3].empty() && !f[4].empty() && !f[5].empty() && !f[6].empty();
}

} // namespace veyra::test

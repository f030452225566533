// Small check helper for the simulator's test programs: failures are counted and printed
// with their place and the case they belong to; main() returns finish().
#pragma once

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace simtest {

inline int& failures()
{
    static int count = 0;
    return count;
}

inline void fail(const char* file, int line, const std::string& what)
{
    ++failures();
    std::cerr << file << ':' << line << ": FAILED: " << what << std::endl;
}

inline int finish(const char* name)
{
    std::cout << name << ": " << (failures() == 0 ? "all checks passed" : "checks failed") << " ("
              << failures() << " failure(s))" << std::endl;
    return failures() == 0 ? 0 : 1;
}

// Writes a value for a failure message: enums as numbers, byte vectors in hex.
template <typename T> void show(std::ostream& out, const T& value)
{
    if constexpr (std::is_enum_v<T>) {
        out << static_cast<long long>(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        char hex[4];
        for (std::uint8_t b : value) {
            std::snprintf(hex, sizeof hex, "%02X ", b);
            out << hex;
        }
    } else {
        out << value;
    }
}

template <typename A, typename B>
void checkEqual(const char* file, int line, const std::string& context, const A& a, const B& b,
                const char* expr)
{
    if (a == b)
        return;
    std::ostringstream out;
    if (!context.empty())
        out << context << ": ";
    out << expr << " -> got [";
    show(out, a);
    out << "], expected [";
    show(out, b);
    out << "]";
    fail(file, line, out.str());
}

} // namespace simtest

#define CHECK(ctx, cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::simtest::fail(__FILE__, __LINE__, std::string(ctx) + ": " #cond);                              \
    } while (0)

#define CHECK_EQ(ctx, a, b) ::simtest::checkEqual(__FILE__, __LINE__, ctx, (a), (b), #a " == " #b)

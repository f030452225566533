// Minimal assertion helper for the plain test programs: count failures, print where.
#pragma once

#include <cstdio>
#include <string>

namespace veyra::test {

// As an inline function's static, the count is one for the whole program, however many source
// files include the header. It is a plain int without a lock, so checks belong on one thread at a
// time.
inline int& failureCount()
{
    static int count = 0;
    return count;
}

// Records the failure and returns, so the checks after it still run. The flush puts the message
// out before a later step can crash.
inline void fail(const char* file, int line, const std::string& what)
{
    ++failureCount();
    std::fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, what.c_str());
    std::fflush(stderr);
}

// The result is meant as main's exit code, so call it after the last check. It is 1 and not the
// count, because an exit status keeps only eight bits and 256 failures would read as 0.
inline int finish(const char* name)
{
    if (failureCount() == 0) {
        std::printf("%s: all checks passed\n", name);
        return 0;
    }
    std::printf("%s: %d check(s) failed\n", name, failureCount());
    return 1;
}

} // namespace veyra::test

// The do/while makes the macro one statement, so it also fits an if without braces.
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::veyra::test::fail(__FILE__, __LINE__, #cond);                                                  \
    } while (0)

// Adds a case name to the message so that a failing table row can be found.
#define CHECK_CASE(name, cond)                                                                               \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::veyra::test::fail(__FILE__, __LINE__, std::string(name) + ": " #cond);                         \
    } while (0)

// Each operand is evaluated once and bound by reference. std::to_string limits it to numbers;
// compare strings with CHECK. With n at 3, CHECK_EQ(n, 2) reports "n == 2 (3 vs 2)".
#define CHECK_EQ(a, b)                                                                                       \
    do {                                                                                                     \
        const auto& va_ = (a);                                                                               \
        const auto& vb_ = (b);                                                                               \
        if (!(va_ == vb_))                                                                                   \
            ::veyra::test::fail(__FILE__, __LINE__,                                                          \
                                std::string(#a " == " #b " (") + std::to_string(va_) + " vs " +              \
                                    std::to_string(vb_) + ")");                                              \
    } while (0)

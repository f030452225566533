/*
 * Asks the terminal driver through TCGETS2 for the output speed as a plain number; a failed query
 * or another system gives nullopt.
 */
#include "HostRate.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kivsim {

std::optional<int> hostLineRate(int masterFd)
{
    struct termios2 settings {};
    if (masterFd < 0 || ::ioctl(masterFd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return static_cast<int>(settings.c_ospeed);
}

} // namespace kivsim
#else
namespace kivsim {

std::optional<int> hostLineRate(int)
{
    return std::nullopt;
}

} // namespace kivsim
#endif

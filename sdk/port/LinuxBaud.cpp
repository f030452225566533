/*
 * Sets a tty's speed as a plain number through the termios2 ioctls on Linux; elsewhere the same
 * function reports failure for every rate.
 */
#include "LinuxBaud.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace veyra::port {

bool setArbitraryBaud(int fd, int rate)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // The old rate bits must go first, as the new flags are only ORed in; BOTHER makes the kernel
    // take c_ispeed and c_ospeed as numbers.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace veyra::port
#else
namespace veyra::port {
bool setArbitraryBaud(int, int)
{
    return false;
}
} // namespace veyra::port
#endif

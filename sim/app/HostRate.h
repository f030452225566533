// The line rate the host has set on its end of the pseudo-terminal.
#pragma once

#include <optional>

namespace kivsim {

// The rate of the slave's line settings, read through the master (on Linux the master sees
// the slave's settings), exactly as the host set it, rates without a termios constant
// (56700) included. None where the system does not show it.
// Kept in a file of its own: <asm/termbits.h> cannot be included beside <termios.h>.
[[nodiscard]] std::optional<int> hostLineRate(int masterFd);

} // namespace kivsim

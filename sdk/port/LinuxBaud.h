// Rates that termios has no Bxxx constant for (56700, 4800 is standard but e.g. 250000).
#pragma once

namespace veyra::port {

// Sets input and output speed of an open tty to exactly `rate` (Linux termios2/BOTHER).
// Kept in a file of its own: <asm/termbits.h> cannot be included beside <termios.h>.
[[nodiscard]] bool setArbitraryBaud(int fd, int rate);

} // namespace veyra::port

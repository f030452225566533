// veyractl: the module's operations for scripts, production lines and service
// records, through the same device library and command catalogue as the window.
#pragma once

#include "CliConsole.h"

#include <QStringList>

// Runs one command line (without the program name); answers the exit status:
// 0 success, 1 the module or library refused, 2 bad usage.
[[nodiscard]] int runVeyractl(const QStringList& arguments, CliConsole& console);

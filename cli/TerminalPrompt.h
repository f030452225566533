// Asking the person at the scale to do something and waiting for Enter, while
// Ctrl+C still ends the wait.
#pragma once

#include "CliConsole.h"

#include <QString>

#include <optional>

// Writes `prompt` to standard error and waits for a line on standard input. False when
// a stop was asked for or the input ended.
[[nodiscard]] bool awaitEnter(CliConsole& console, const QString& prompt);

// The same, answering the line typed (without its end); none when stopped or the input ended.
[[nodiscard]] std::optional<QString> awaitLine(CliConsole& console, const QString& prompt);

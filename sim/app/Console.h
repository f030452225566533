// Commands typed on kivsim's standard input while it runs ("load 2.5", "shift 300", ...).
#pragma once

#include <optional>
#include <string_view>

namespace kivsim {

enum class ConsoleAction { Nothing, Load, Add, Shift, Temp, Seal, Noise, Status, Unplug, Plug, Quit, Help };

struct ConsoleCommand {
    ConsoleAction action = ConsoleAction::Nothing;
    double value = 0.0;
};

// Empty optional for a line that is no valid command; blank lines and "#" comments
// give ConsoleAction::Nothing.
[[nodiscard]] std::optional<ConsoleCommand> parseConsoleLine(std::string_view line);

} // namespace kivsim

/*
 * Turns one typed line into an action and an optional number. The line is trimmed, split at its
 * first blank and looked up in a table that also says whether the verb needs a number. Verbs are
 * case-sensitive and must match in full.
 */
#include "Console.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kivsim {

namespace {

struct Verb {
    std::string_view name;
    ConsoleAction action;
    bool takesNumber;
};

// Adding a verb means raising the array size as well.
constexpr std::array<Verb, 11> kVerbs{{
    {"load", ConsoleAction::Load, true},
    {"add", ConsoleAction::Add, true},
    {"shift", ConsoleAction::Shift, true},
    {"temp", ConsoleAction::Temp, true},
    {"seal", ConsoleAction::Seal, true},
    {"noise", ConsoleAction::Noise, true},
    {"status", ConsoleAction::Status, false},
    {"unplug", ConsoleAction::Unplug, false},
    {"plug", ConsoleAction::Plug, false},
    {"quit", ConsoleAction::Quit, false},
    {"help", ConsoleAction::Help, false},
}};

std::string_view trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<ConsoleCommand> parseConsoleLine(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#')
        return ConsoleCommand{};
    const auto space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : trim(line.substr(space));
    for (const Verb& verb : kVerbs) {
        if (verb.name != word)
            continue;
        ConsoleCommand command{verb.action, 0.0};
        // A verb without a number refuses trailing text, so "quit now" is invalid.
        if (!verb.takesNumber)
            return rest.empty() ? std::optional(command) : std::nullopt;
        const char* end = rest.data() + rest.size();
        const auto [ptr, ec] = std::from_chars(rest.data(), end, command.value);
        // The number must fill the rest: "load 2.5 kg" stops at the blank and fails. from_chars
        // also accepts "inf" and "nan", hence the finite check.
        if (rest.empty() || ec != std::errc() || ptr != end || !std::isfinite(command.value))
            return std::nullopt;
        return command;
    }
    return std::nullopt;
}

} // namespace kivsim

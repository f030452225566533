// Parsing of the open text "NAME:RATE".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra::sdk {

struct PortSettings {
    std::string name;
    int rate = 0;
};

// NAME is everything before the last colon and must not be empty; RATE is a positive
// decimal integer made of digits only (no sign, no blanks) that fits an int.
[[nodiscard]] std::optional<PortSettings> parseOpenText(std::string_view text);

} // namespace veyra::sdk

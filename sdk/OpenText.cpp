/*
 * Splits an open text at its last colon and checks both halves before building the settings.
 */
#include "OpenText.h"

#include <charconv>

namespace veyra::sdk {

std::optional<PortSettings> parseOpenText(std::string_view text)
{
    // Searching from the right lets the name contain colons: "a:b:9600" gives "a:b" and 9600.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto rateText = text.substr(colon + 1);
    if (rateText.empty())
        return std::nullopt;
    for (char c : rateText) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    int rate = 0;
    const auto [end, ec] = std::from_chars(rateText.data(), rateText.data() + rateText.size(), rate);
    // Digits alone can still overflow int, which ec reports; "COM3:0" fails on the sign test.
    if (ec != std::errc() || end != rateText.data() + rateText.size() || rate <= 0)
        return std::nullopt;
    return PortSettings{std::string(text.substr(0, colon)), rate};
}

} // namespace veyra::sdk

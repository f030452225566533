// Command line of kivsim.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivsim {

// Most answers --backlog can hold.
inline constexpr int kMaxBacklog = 100000;

struct SimOptions {
    std::string port = "COM2";
    int baud = 115200;
    bool paced = true;
    bool seal = false;
    double corrupt = 0.0;
    double drop = 0.0;
    long long stallAfter = -1;
    long long unplugAfter = -1;
    int backlog = 0;       // answers sent again after SIGCONT
    double reportHz = 0.0; // 0: the module's own rate
    bool reportMax = false;
    bool reportCounter = false;
    bool reportStamp = false;
    bool autoUpload = false;
    double loadKg = 0.0;
    double loadStepKg = 1.0;
    double noiseShare = 2e-5;
    std::uint32_t seed = 1;
    int flashMs = 500;
    bool force = false;
    bool trace = false;
    bool strictRate = false; // hear and be heard only when the host's rate is the module's
    bool help = false;
};

struct ParseResult {
    std::optional<SimOptions> options; // empty on error
    std::string error;
};

// Arguments without the program name.
[[nodiscard]] ParseResult parseOptions(std::span<const std::string_view> args);
[[nodiscard]] std::string usageText();
// "COM" followed by a number from 1 to 255, no leading zero.
[[nodiscard]] bool isPortName(std::string_view name);

} // namespace kivsim

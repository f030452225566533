// Turns the port name of an open text into a device path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra::port {

// Directory where the simulator and the user publish port links named COMn:
// $XDG_RUNTIME_DIR/veyra, else /tmp/veyra-<uid>.
[[nodiscard]] std::string portDirectory();

// Candidate device paths for a port name, best first. A name with a '/' is a device path
// as it stands; "COMn" (n >= 1, any letter case) is the link COMn in portDir, then
// /dev/ttyS<n-1>; any other name is tried in portDir only. Empty for an empty name.
[[nodiscard]] std::vector<std::string> portCandidates(std::string_view name, const std::string& portDir);

} // namespace veyra::port

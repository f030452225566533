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

// Why a port directory must not be used, or empty when it may: it must be a directory of
// its own (not a symbolic link), owned by this user and writable by nobody else. Otherwise
// another user could plant a link COMn there to a line of theirs.
[[nodiscard]] std::string portDirectoryProblem(const std::string& dir);

struct TrustedDirectory {
    std::string path;    // empty when there is none to use
    std::string refused; // why an existing directory was not taken; empty otherwise
};
// portDirectory() if it exists and may be used.
[[nodiscard]] TrustedDirectory trustedPortDirectory();

// Candidate device paths for a port name, best first. A name with a '/' is a device path
// as it stands; "COMn" (n >= 1, any letter case) is the link COMn in portDir, then
// /dev/ttyS<n-1>; any other name is tried in portDir only. Empty for an empty name.
[[nodiscard]] std::vector<std::string> portCandidates(std::string_view name, const std::string& portDir);

} // namespace veyra::port

// Result codes of the library, as the boundary header numbers them.
#pragma once

#include "VeyraLib.h"

namespace veyra::sdk {

// Values come from the header's constants, so renumbering there carries over here on the next
// build.
enum class Result : int {
    Ok = VEYRA_OK,
    NotOpen = VEYRA_ERR_NOT_OPEN,
    OpenFailed = VEYRA_ERR_OPEN_FAILED,
    BadOpenText = VEYRA_ERR_BAD_OPEN_TEXT,
    Timeout = VEYRA_ERR_TIMEOUT,
    // Session also returns this for an unknown status byte or a result length that does not fit
    // the budget.
    Framing = VEYRA_ERR_FRAMING,
    Refused = VEYRA_ERR_REFUSED,
    UnknownCommand = VEYRA_ERR_UNKNOWN_COMMAND,
    Busy = VEYRA_ERR_BUSY,
    BadArgument = VEYRA_ERR_BAD_ARGUMENT,
    LinkLost = VEYRA_ERR_LINK_LOST,
    UpgradeMode = VEYRA_ERR_UPGRADE_MODE,
    PortNotFound = VEYRA_ERR_PORT_NOT_FOUND,
    PortInUse = VEYRA_ERR_PORT_IN_USE,
    PortDenied = VEYRA_ERR_PORT_DENIED,
    NotSerial = VEYRA_ERR_NOT_SERIAL,
    NotStable = VEYRA_ERR_NOT_STABLE,
    ZeroRange = VEYRA_ERR_ZERO_RANGE,
    Protected = VEYRA_ERR_PROTECTED,
    OutOfRange = VEYRA_ERR_OUT_OF_RANGE,
};

// A scoped enum does not convert to int implicitly; this cast keeps the number unchanged.
[[nodiscard]] constexpr int toInt(Result r) noexcept
{
    return static_cast<int>(r);
}

} // namespace veyra::sdk

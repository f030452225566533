/*
 * Translates a command's result code into the OPC UA status a client gets, and a status into text
 * for people. Both functions are stateless lookups. The result first passes through the library's
 * declared codes, so the switch compares meanings rather than raw numbers.
 */
#include "ScaleMethods.h"

#include "VeyraLibrary.h"

#include <array>
#include <utility>

std::uint32_t methodStatusOf(int result)
{
    switch (VeyraLibrary::declaredResult(result)) {
    case VEYRA_OK:
        return OpcUaStatus::Good;
    case VEYRA_ERR_NOT_OPEN:
    case VEYRA_ERR_LINK_LOST:
        return OpcUaStatus::BadNoCommunication;
    case VEYRA_ERR_TIMEOUT:
        return OpcUaStatus::BadTimeout;
    case VEYRA_ERR_REFUSED:
    case VEYRA_ERR_NOT_STABLE:
    case VEYRA_ERR_PROTECTED:
        return OpcUaStatus::BadInvalidState;
    case VEYRA_ERR_ZERO_RANGE:
    case VEYRA_ERR_OUT_OF_RANGE:
    case VEYRA_ERR_BAD_ARGUMENT:
        return OpcUaStatus::BadOutOfRange;
    case VEYRA_ERR_BUSY:
    case VEYRA_ERR_UPGRADE_MODE:
        return OpcUaStatus::BadResourceUnavailable;
    case VEYRA_ERR_NO_LIBRARY:
        return OpcUaStatus::BadInternalError;
    // Any code without a case lands here, so a new library code reads as a device failure until it
    // is listed.
    default:
        return OpcUaStatus::BadDeviceFailure;
    }
}

QString opcuaStatusName(std::uint32_t status)
{
    // Holds every status methodStatusOf can return; one added there but not here would show as a
    // number.
    static const std::array<std::pair<std::uint32_t, const char*>, 8> names{{
        {OpcUaStatus::Good, "Good"},
        {OpcUaStatus::BadInternalError, "BadInternalError"},
        {OpcUaStatus::BadResourceUnavailable, "BadResourceUnavailable"},
        {OpcUaStatus::BadTimeout, "BadTimeout"},
        {OpcUaStatus::BadNoCommunication, "BadNoCommunication"},
        {OpcUaStatus::BadOutOfRange, "BadOutOfRange"},
        {OpcUaStatus::BadDeviceFailure, "BadDeviceFailure"},
        {OpcUaStatus::BadInvalidState, "BadInvalidState"},
    }};
    for (const auto& [code, name] : names)
        if (code == status)
            return QLatin1String(name);
    // Padded to eight digits. toUpper also raises the prefix, hence the replace: 0x803d0000
    // becomes 0X803D0000, then 0x803D0000.
    return QStringLiteral("0x%1")
        .arg(status, 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

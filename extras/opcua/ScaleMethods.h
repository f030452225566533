// What the module's answer to a method of the scale is as an OPC UA status: its result code, as
// far as the loaded library declares what its codes mean. No OPC UA library.
#pragma once

#include <QString>

#include <cstdint>

// The few OPC UA status codes a method of the scale answers (OPC 10000-6's numbers).
namespace OpcUaStatus {
inline constexpr std::uint32_t Good = 0;
inline constexpr std::uint32_t BadInternalError = 0x80020000;
inline constexpr std::uint32_t BadResourceUnavailable = 0x80040000;
inline constexpr std::uint32_t BadTimeout = 0x800A0000;
inline constexpr std::uint32_t BadNoCommunication = 0x80310000;
inline constexpr std::uint32_t BadOutOfRange = 0x803C0000;
inline constexpr std::uint32_t BadDeviceFailure = 0x808B0000;
inline constexpr std::uint32_t BadInvalidState = 0x80AF0000;
} // namespace OpcUaStatus

// 1 is Good; a lost line BadNoCommunication, no answer BadTimeout; a refusal for the scale's
// state (not stable, protected) BadInvalidState, for a value (outside the zero range, a preset
// tare too large) BadOutOfRange, a busy module BadResourceUnavailable; any other failure, and
// every failure of a library that declares no codes, BadDeviceFailure.
[[nodiscard]] std::uint32_t methodStatusOf(int result);

// "BadInvalidState" for the codes above, else the number in hexadecimal.
[[nodiscard]] QString opcuaStatusName(std::uint32_t status);

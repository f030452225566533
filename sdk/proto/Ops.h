// Codes carried by the frames of the host <-> module link: frame types, request
// operations and answer statuses. Shared by the device library and the simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veyra::proto {

enum class FrameType : std::uint8_t {
    Request = 0x01,       // host -> module: op, arguments
    Answer = 0x02,        // module -> host: status, result bytes
    ModuleReport = 0x10,  // comma-separated text
    OrvoReport = 0x11,    // comma-separated text
    FactoryReport = 0x12, // nine int32, then three zero-terminated texts
};

enum class Op : std::uint8_t {
    SetAutoMode = 0x01,
    Zero = 0x02,
    Tare = 0x03,
    ExitTare = 0x04,
    PowOnZero = 0x05,
    OrvoZero = 0x06,
    OrvoTare = 0x07,
    PreTare = 0x08, // int32
    SendFre = 0x09, // int32
    SetUnit = 0x0A, // int32
    GetResult = 0x0B,
    OrvoGetResult = 0x0C,
    ModuleCmd = 0x0D,    // uint32 code, int32 value, data block 0..64 bytes
    UpgradeEnter = 0x20, // uint8 target, uint32 size, uint32 crc32
    UpgradeData = 0x21,  // uint32 offset, up to 1024 bytes
    UpgradeFinish = 0x22,
    UpgradeAbort = 0x23,
};

enum class Status : std::uint8_t {
    Ok = 0,
    Refused = 1,     // refused without a more precise reason
    Unknown = 2,     // unknown op or command code
    BadArgument = 3, // malformed or outside the command's values; also a bad image at upgrade finish
    Busy = 4,        // busy, or the command needs another state first
    Upgrading = 5,   // in upgrade mode: only the upgrade ops are taken
    NotStable = 6,   // the reading is not stable
    ZeroRange = 7,   // outside the zero range (zero, power-on zero, drop repair)
    Protected = 8,   // the command needs the unprotected state
    OutOfRange = 9,  // the weight or point is out of range (overflow, below zero, points too close)
};

enum class UpgradeTarget : std::uint8_t {
    Firmware = 0,
    Display = 1,
};

inline constexpr std::uint8_t kStartByte = 0xA5;
inline constexpr std::size_t kMaxPayload = 4096;
inline constexpr std::size_t kHeaderSize = 6; // start, type, seq u16, len u16
inline constexpr std::size_t kSeqAt = 2;      // offset of seq in the header
inline constexpr std::size_t kLengthAt = 4;   // offset of len in the header
inline constexpr std::size_t kTrailerSize = 2;
inline constexpr std::size_t kFrameOverhead = kHeaderSize + kTrailerSize;
inline constexpr std::size_t kMaxResultText = 199;    // GET_RESULT / ORVO_GET_RESULT answer text
inline constexpr std::size_t kMaxCommandData = 64;    // MODULE_CMD data block
inline constexpr std::size_t kMaxUpgradeChunk = 1024; // UPGRADE_DATA image bytes
inline constexpr std::size_t kFactoryIntCount = 9;

// Largest programme image the module takes (UPGRADE_ENTER size).
inline constexpr std::size_t kMaxImageSize = 4u * 1024u * 1024u;

} // namespace veyra::proto

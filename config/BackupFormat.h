// The backup file's format, once: its version and the keys it adds to the module's state.
// The state itself is keyed by the reads that a backup takes (config/ModuleReadouts.h):
// each read's key, and for a read of several values their keys under it. No Qt.
#pragma once

#include <string_view>

// 2: the version is written; nothing else changed from 1. A backup without one is of version 1.
inline constexpr int kBackupFormatVersion = 2;

namespace BackupKey {
inline constexpr std::string_view Writer = "backup"; // the program that wrote it: "veyractl", "VeyraTool"
inline constexpr std::string_view FormatVersion = "formatVersion";
inline constexpr std::string_view Time = "time"; // UTC, with milliseconds
inline constexpr std::string_view Port = "port"; // the open text: "COM2:115200"
} // namespace BackupKey

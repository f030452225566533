// The data block of the two serial-number writes.
#pragma once

#include "uDefineCmd.h"

#include <QString>

#include <array>
#include <optional>

using SerialNumberBlock = std::array<char, CMD_SN_BLOCK_SIZE>;

// The serial number as 8-bit text in the library's code page from the first
// byte on, the rest zeros; a 14-byte text fills the block without a zero.
// Nothing for a text that does not fit: more than 14 characters, or more than
// 14 bytes once converted (text outside plain ASCII).
[[nodiscard]] std::optional<SerialNumberBlock> serialNumberBlock(const QString& text);

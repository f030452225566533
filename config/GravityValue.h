// What the gravity setting sends and what its read-out shows, without the window:
// a g text as the module's unit (g × 1,000,000), the 8-byte block, the reply.
#pragma once

#include "ModuleRanges.h"
#include "uDefineCmd.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The number a decimal text stands for, read with the regional decimal separator
// or with a point, whichever reads it; group separators are not accepted, and
// neither is a text that reads as infinite or as no number at all.
[[nodiscard]] std::optional<double> readDecimalText(const QString& text, const QLocale& regional);

struct GravityReading {
    enum class Status { Accepted, OutOfRange, NotANumber };
    Status status = Status::NotANumber;
    std::uint32_t millionths = 0; // g × 1,000,000 truncated toward zero; set when accepted
};
// A g text as the module's value: truncated toward zero, then checked against the range.
[[nodiscard]] GravityReading readGravityText(const QString& text, const QLocale& regional);

// A value as the module stores it (g x 1,000,000) as a g text that reads back to the same
// value: a point, at least four decimals as the table writes them, more only when needed
// ("9.7887", "9.801234", "0.0000").
[[nodiscard]] QString gravityTextOf(std::int64_t millionths);

// Calibration-place value, then use-place value, each big-endian.
[[nodiscard]] std::array<std::uint8_t, CMD_GRAVITY_BLOCK_SIZE> gravityBlock(std::uint32_t calibration,
                                                                            std::uint32_t use);

struct StoredGravity {
    std::int32_t calibration = 0;
    std::int32_t use = 0;
};
// The read-out reply: two signed 32-bit values in the order the library delivers integers.
[[nodiscard]] StoredGravity decodeGravityReply(std::span<const std::uint8_t, CMD_REPLY_SIZE_GRAVITY> reply);

// Sending settings: shared by the setting commands and restore; each send is a
// change of the module (sendChange), recorded with --record.
#pragma once

#include "CliCommand.h"

#include <cstdint>
#include <functional>

// The option of every command that sends a protected setting.
[[nodiscard]] CliOption noUnprotectOption();

// Enters the unprotected state, runs `send`, and leaves the state again however
// `send` ended; with --no-unprotect runs `send` alone. False when anything failed.
[[nodiscard]] bool unprotected(CliRun& run, const std::function<bool()>& send);

// One command carrying `value`, no data block; `step` names it in a failure.
[[nodiscard]] bool sendSetting(CliRun& run, const QString& step, std::uint32_t code, int value);

// Full scale: the count, then (only if that was taken) the magnitude, counted from 1.
[[nodiscard]] bool sendFullScale(CliRun& run, int count, int type);

// Both g values (x 1,000,000, each within the module's range) in the gravity block.
[[nodiscard]] bool sendGravity(CliRun& run, std::uint32_t calibration, std::uint32_t use);
// Both g values back to 0 (no compensation).
[[nodiscard]] bool clearGravity(CliRun& run);

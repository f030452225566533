// A command that changes the module, as it is sent and as the service record
// writes it, for veyractl and the window alike; the protected settings' frame.
#pragma once

#include "SerialNumberBlock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// How a change ended when its call's result does not say it: a download stopped by the user
// ("Stopped"), or one whose events said it failed ("Fail!"), and why.
struct RecordedEnd {
    QString result;
    QString reason;
};

struct ModuleChange {
    QString what;              // the step: "set region", "enter unprotected state", "zero"
    QJsonValue from;           // the module's value before, as its read shows it; null: not known yet
    QJsonValue to;             // the value sent, likewise; null for an action that carries none
    std::function<int()> send; // the library call; answers its result
    std::uint32_t code = 0;    // the module command, whose read gives `from`; 0 for an action
    QJsonObject details = {};  // more for its record line: a download's image and the version after it
    std::optional<RecordedEnd> ended = {};
};

// The value a setting command carries, as the read of that setting shows it: a position as
// {"value": n, "text": item}, anything else as the number.
[[nodiscard]] QJsonValue sentValueJson(std::uint32_t setCode, int value);

// Gravity as its read shows it: the g of both places x 1,000,000.
[[nodiscard]] QJsonObject gravityJson(qint64 calibration, qint64 use);

// The key under which a read shows what `setCode` changes: the read's own ("workMode"), or
// that of its value in a read of several ("fullType"); empty when no read shows it.
[[nodiscard]] QString shownKey(std::uint32_t setCode);

// A `from` or `to` as a line of text: a position as its item (its number when the item is
// empty), gravity as "calibration use", a number or a text as it is; empty for null.
[[nodiscard]] QString valueText(const QJsonValue& value);

// The module's value now of what `setCode` changes, as its read shows it, by one read;
// null when no read shows it or the read fails.
[[nodiscard]] QJsonValue valueBefore(std::uint32_t setCode);

// A command carrying `value` and no block (selectors, full scale, wind level ...).
[[nodiscard]] ModuleChange settingChange(const QString& what, std::uint32_t code, int value);
// Both g values (x 1,000,000) in the gravity block; both back to 0 (no compensation).
[[nodiscard]] ModuleChange gravityChange(std::uint32_t calibration, std::uint32_t use);
[[nodiscard]] ModuleChange clearGravityChange();
// A serial number's 14-byte block; `text` is what it holds.
[[nodiscard]] ModuleChange serialNumberChange(const QString& what, std::uint32_t code,
                                              const SerialNumberBlock& block, const QString& text);
[[nodiscard]] ModuleChange enterUnprotected();
[[nodiscard]] ModuleChange leaveUnprotected();

// Sends one change (and records it); false when it was not taken.
using ChangeSender = std::function<bool(const ModuleChange&)>;

// Enters the unprotected state, runs `sends`, and leaves the state again however `sends`
// ended. Nothing protected is sent when entering failed; leaving is still tried, since a
// request that timed out may have reached the module. False when anything failed.
[[nodiscard]] bool insideUnprotected(const ChangeSender& send, const std::function<bool()>& sends);

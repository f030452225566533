// Checks of command arguments, made before anything is sent.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A decimal integer with an optional sign that fits 32 bits, within [low, high].
[[nodiscard]] std::optional<int> integerIn(const QString& text, int low, int high);

// "expected N argument(s)" when `args` does not hold between `low` and `high` of them, else empty.
[[nodiscard]] QString argumentCountProblem(const QStringList& args, int low, int high);

// The refusal of an argument, e.g. `rate: expected a number from 0 to 10, got "15"`.
[[nodiscard]] QString badArgument(const QString& what, const QString& expected, const QString& given);

// The constant expressions that language files assign to members.
#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace i18n {

// A text, an integer, a decimal or a truth value.
using BindingValue = std::variant<QString, qint64, double, bool>;

// Accepts, with blanks around it: a text in single or double quotes (the
// quote doubled inside stands for one), an integer with optional sign (one
// too long for 64 bits is taken as a decimal), a decimal (digits with a point
// and/or an exponent, optional sign), True or False in any case. Anything
// else, operators and names included, yields nothing.
[[nodiscard]] std::optional<BindingValue> evaluateConstant(QStringView expression);

} // namespace i18n

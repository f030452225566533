// Small text rules of the language manager.
#pragma once

#include <QString>

namespace i18n {

// Turns only the ASCII letters a to z into capitals; no other case folding.
[[nodiscard]] QString asciiUpper(QStringView text);

// "\n" (backslash, n) becomes CR LF; then backslash + CR LF becomes "\n"
// again, so a doubled backslash before n keeps the two characters.
[[nodiscard]] QString decodeEscapes(QString text);

// A text of 2+ characters enclosed in single quotes loses them; inside, a
// doubled quote stands for one and a lone quote is dropped. Else unchanged.
[[nodiscard]] QString dequoteSingle(const QString& text);

} // namespace i18n

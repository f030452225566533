// A file path as the device library takes it: 8-bit text in the system's code page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <optional>

// `text` in the 8-bit `encoding`, or nothing when it does not come back unchanged from
// there: a Windows code page turns the characters it lacks into '?', which would name
// another file or none. With UTF-8 (Linux) every path passes.
[[nodiscard]] std::optional<QByteArray>
exactEightBitText(const QString& text, QStringConverter::Encoding encoding = QStringConverter::System);

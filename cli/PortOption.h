// The --port option: a COM name or a device path, optionally followed by a
// colon and the baud rate, turned into the library's open text.
#pragma once

#include <QString>

#include <optional>

inline constexpr int kDefaultBaudRate = 115200;
inline const QString kDefaultPort = QStringLiteral("COM2");

// "COM2" -> "COM2:115200"; "COM2:9600" stays; "/dev/ttyUSB0" -> "/dev/ttyUSB0:115200".
// Empty when the text names no port or its rate is not a positive decimal number.
[[nodiscard]] std::optional<QString> openTextOf(const QString& port);

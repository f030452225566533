// The --port option: a COM name or a device path, optionally followed by a
// colon and the baud rate, turned into the library's open text.
#pragma once

#include <QString>

#include <optional>

inline constexpr int kDefaultBaudRate = 115200;
inline const QString kDefaultPort = QStringLiteral("COM2");

// COM names go from COM1 to COM255, as on Windows.
inline constexpr int kFirstComNumber = 1;
inline constexpr int kLastComNumber = 255;

// "COM2" -> "COM2:115200"; "COM2:9600" stays; "/dev/ttyUSB0" -> "/dev/ttyUSB0:115200".
// Empty when the text names no port, a COM number outside 1..255, or its rate is not a
// positive decimal number.
[[nodiscard]] std::optional<QString> openTextOf(const QString& port);

// Why a COMn name cannot be a port (COM0, COM256); empty for any other text.
[[nodiscard]] QString comNumberProblem(const QString& port);

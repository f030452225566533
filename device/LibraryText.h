// Texts at the device-library boundary: 8-bit, zero-terminated, in the
// system's code page. Every page that reads a text from the library or cuts a
// report into fields goes through these.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

// A text the library wrote into an area of `areaSize` bytes: up to the first
// zero byte, or the whole area when there is none. Nothing beyond the area is read.
[[nodiscard]] QString libraryText(const char* area, std::size_t areaSize);

// A zero-terminated text the library handed over (report callbacks); null reads as empty.
[[nodiscard]] QString libraryText(const char* zeroTerminated);

// A text for the library, in the system's code page.
[[nodiscard]] QByteArray toLibraryText(const QString& text);

// A report cut at every comma: fields numbered from 0; empty pieces count,
// also after a final comma; an empty text has no fields at all.
[[nodiscard]] QStringList textFields(const QString& text);

// Field `index`, or an empty text for a field that was not received.
[[nodiscard]] QString textField(const QStringList& fields, qsizetype index);

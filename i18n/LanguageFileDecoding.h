// Turning the bytes of a language file into text.
#pragma once

#include <QByteArray>
#include <QString>

namespace i18n {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Gb18030 };

// UTF-8 with or without byte-order mark, UTF-16 LE or BE with byte-order mark;
// anything else that is not valid UTF-8 is taken as GB18030 (the code page of
// Chinese Windows, a superset of GBK). Invalid sequences become U+FFFD.
[[nodiscard]] TextEncoding detectEncoding(const QByteArray& bytes);
[[nodiscard]] QString decodeLanguageFile(const QByteArray& bytes);

// GB18030 bytes to text; the one place that depends on the platform's converters.
[[nodiscard]] QString decodeGb18030(QByteArrayView bytes);

} // namespace i18n

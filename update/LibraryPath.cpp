/*
 * Accepts encoded path bytes only when decoding them restores the same text.
 */
#include "LibraryPath.h"

std::optional<QByteArray> exactEightBitText(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encode(encoding);
    const QByteArray bytes = encode(text);
    if (encode.hasError())
        return std::nullopt;
    QStringDecoder decode(encoding);
    const QString back = decode(bytes);
    // The comparison catches substitutions that neither converter reports.
    if (decode.hasError() || back != text)
        return std::nullopt;
    return bytes;
}

/*
 * Converts between the library's 8-bit texts and QString and cuts reports into fields; null areas
 * and missing fields read as empty.
 */
#include "LibraryText.h"

#include <cstring>

QString libraryText(const char* area, std::size_t areaSize)
{
    if (!area)
        return {};
    const void* zero = std::memchr(area, '\0', areaSize);
    // For "AB" and a zero in 16 bytes the length is 2; without a zero it is 16.
    const std::size_t length = zero ? std::size_t(static_cast<const char*>(zero) - area) : areaSize;
    return QString::fromLocal8Bit(area, qsizetype(length));
}

QString libraryText(const char* zeroTerminated)
{
    return zeroTerminated ? QString::fromLocal8Bit(zeroTerminated) : QString();
}

QByteArray toLibraryText(const QString& text)
{
    return text.toLocal8Bit();
}

QStringList textFields(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

QString textField(const QStringList& fields, qsizetype index)
{
    return index >= 0 && index < fields.size() ? fields[index] : QString();
}

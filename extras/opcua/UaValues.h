// Values of open62541's types made from Qt's, for the scale's address space.
#pragma once

#include <open62541/types.h>

#include <QByteArray>
#include <QString>

// A string of the server's own (UA_String_clear frees it).
[[nodiscard]] inline UA_String uaString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    UA_String string = UA_STRING_NULL;
    UA_String copy;
    copy.length = std::size_t(utf8.size());
    copy.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(utf8.constData()));
    UA_String_copy(&copy, &string);
    return string;
}

[[nodiscard]] inline QString qString(const UA_String& string)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(string.data), qsizetype(string.length));
}

[[nodiscard]] inline UA_LocalizedText uaText(const QString& text, const char* locale = "")
{
    UA_LocalizedText localized;
    UA_LocalizedText_init(&localized);
    localized.locale = UA_STRING_ALLOC(locale);
    localized.text = uaString(text);
    return localized;
}

// Milliseconds since 1970 UTC as OPC UA's time.
[[nodiscard]] inline UA_DateTime uaTime(qint64 msSinceEpoch)
{
    return UA_DATETIME_UNIX_EPOCH + msSinceEpoch * UA_DATETIME_MSEC;
}

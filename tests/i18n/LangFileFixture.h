// Writing small language files for the tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>
#include <QTest>

namespace langtest {

// Writes bytes to dir/name, replacing the file; fails the test when it cannot.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

inline QByteArray encoded(const char* encoding, const QString& text)
{
    QStringEncoder enc(encoding);
    return enc.isValid() ? QByteArray(enc(text)) : QByteArray();
}

inline QByteArray utf16le(const QString& text)
{
    return QByteArray("\xFF\xFE", 2) + encoded("UTF-16LE", text);
}

inline QByteArray utf16be(const QString& text)
{
    return QByteArray("\xFE\xFF", 2) + encoded("UTF-16BE", text);
}

inline QByteArray gb18030(const QString& text)
{
    return encoded("GB18030", text);
}

} // namespace langtest

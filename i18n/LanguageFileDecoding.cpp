/*
 * Chooses an encoding from a leading byte-order mark or, without one, from whether all the bytes
 * are valid UTF-8, and decodes accordingly. decodeLanguageFile runs detectEncoding itself, so its
 * callers need not detect first. GB18030 goes to Qt's converter of that name when the build has
 * one, else to the platform's. Converters are created per call and carry nothing over to the next.
 */
#include "LanguageFileDecoding.h"

#include <QStringDecoder>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace i18n {

namespace {

bool startsWith(const QByteArray& b, std::initializer_list<unsigned char> prefix)
{
    if (b.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char c : prefix)
        if (static_cast<unsigned char>(b[i++]) != c)
            return false;
    return true;
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode only prepares the conversion; storing it in a QString runs it, and hasError tells
    // nothing before that. Stateless makes an incomplete sequence at the end an error too.
    const QString ignored = d.decode(bytes);
    return !d.hasError();
}

QString decodeWith(QStringConverter::Encoding enc, QByteArrayView bytes)
{
    QStringDecoder d(enc, QStringDecoder::Flag::Stateless);
    return d.decode(bytes);
}

// The UTF-16 decoder passes code units through as they are: a surrogate without its
// partner becomes U+FFFD here, as invalid sequences of the other encodings do. Left in,
// it would make case-insensitive look-ups depend on where in a name the case differs.
QString replaceLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // D83D DE00 is a pair and is stepped over whole; in D83D D83D DE00 the first unit becomes
        // U+FFFD and the pair after it stays.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

#if !defined(_WIN32)
// Fallback for Qt builds without ICU: glibc's iconv, replacing each byte it
// cannot convert with U+FFFD and carrying on after it.
QString iconvGb18030(QByteArrayView bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
    if (cd == iconv_t(-1))
        return decodeWith(QStringConverter::Latin1, bytes);
    // An input byte gives at most one UTF-16 unit, two bytes, so the buffer has room for all
    // output, replacements included.
    QByteArray out(bytes.size() * 4 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // At an invalid sequence iconv has written what came before and leaves in at the first
        // offending byte, so the loop marks that byte, steps over it and resumes.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (outLeft < 2)
            break;
        dst[0] = char(0xFD); // U+FFFD, little endian
        dst[1] = char(0xFF);
        dst += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.truncate(dst - out.data());
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
}
#endif

} // namespace

QString decodeGb18030(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringDecoder byName("GB18030", QStringDecoder::Flag::Stateless);
    if (byName.isValid())
        return byName.decode(bytes);
#ifdef _WIN32
    constexpr UINT kGb18030CodePage = 54936;
    // The first call only measures the length; the second fills a buffer of that size.
    const int n = MultiByteToWideChar(kGb18030CodePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(kGb18030CodePage, 0, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), n);
    return text;
#else
    return iconvGb18030(bytes);
#endif
}

TextEncoding detectEncoding(const QByteArray& bytes)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return TextEncoding::Utf8Bom;
    if (startsWith(bytes, {0xFF, 0xFE}))
        return TextEncoding::Utf16Le;
    if (startsWith(bytes, {0xFE, 0xFF}))
        return TextEncoding::Utf16Be;
    // Plain ASCII and empty input count as UTF-8. The bytes C4 E3 do not, because E3 cannot follow
    // the lead byte C4, so they are taken as GB18030.
    return isValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Gb18030;
}

QString decodeLanguageFile(const QByteArray& bytes)
{
    const QByteArrayView all(bytes);
    switch (detectEncoding(bytes)) {
    case TextEncoding::Utf8Bom:
        return decodeWith(QStringConverter::Utf8, all.sliced(3));
    case TextEncoding::Utf16Le:
        return replaceLoneSurrogates(decodeWith(QStringConverter::Utf16LE, all.sliced(2)));
    case TextEncoding::Utf16Be:
        return replaceLoneSurrogates(decodeWith(QStringConverter::Utf16BE, all.sliced(2)));
    case TextEncoding::Utf8:
        return decodeWith(QStringConverter::Utf8, all);
    case TextEncoding::Gb18030:
        break;
    }
    return decodeGb18030(all);
}

} // namespace i18n

/*
 * Three independent string conversions that share no state: ASCII capitals, line-break escapes and
 * the removal of single quotes.
 */
#include "LanguageText.h"

namespace i18n {

QString asciiUpper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return out;
}

QString decodeEscapes(QString text)
{
    if (!text.contains(u'\\'))
        return text;
    // In the opposite order, a doubled backslash before n would end as a backslash and a real line
    // break.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\\\r\n"), QStringLiteral("\\n"));
    return text;
}

QString dequoteSingle(const QString& text)
{
    const qsizetype n = text.size();
    if (n < 2 || text.front() != u'\'' || text.back() != u'\'')
        return text;
    QString out;
    out.reserve(n - 2);
    // Stopping before n - 1 keeps the closing quote out of any pair: 'it''s' gives it's, and three
    // quotes alone give an empty text.
    for (qsizetype i = 1; i < n - 1; ++i) {
        if (text[i] != u'\'') {
            out += text[i];
        } else if (i + 1 < n - 1 && text[i + 1] == u'\'') {
            out += u'\'';
            ++i;
        } // a lone quote is dropped
    }
    return out;
}

} // namespace i18n

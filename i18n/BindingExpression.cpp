#include "BindingExpression.h"

namespace i18n {

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QStringView trimmed(QStringView s)
{
    while (!s.isEmpty() && isSpace(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isSpace(s.back()))
        s.chop(1);
    return s;
}

// A quoted text that spans the whole expression; nothing when a quote is
// unbalanced or something follows the closing quote.
std::optional<QString> quotedText(QStringView s)
{
    const QChar q = s.front();
    QString out;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] != q) {
            out += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == q) {
            out += q;
            ++i;
        } else {
            return i == s.size() - 1 ? std::optional<QString>(out) : std::nullopt;
        }
    }
    return std::nullopt;
}

qsizetype skipDigits(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        ++i;
    return i;
}

// Integer: [+-]digits. Decimal: [+-]digits[.digits][e[+-]digits] with a point
// or an exponent, or [+-].digits[exponent].
std::optional<BindingValue> number(QStringView s)
{
    qsizetype i = (s.front() == u'+' || s.front() == u'-') ? 1 : 0;
    const qsizetype intStart = i;
    i = skipDigits(s, i);
    const bool intDigits = i > intStart;
    bool ok = false;
    if (intDigits && i == s.size()) {
        const qint64 v = s.toLongLong(&ok);
        if (ok)
            return v;
        // Too long for 64 bits: taken as a decimal below.
    }
    bool fracDigits = false;
    if (i < s.size() && s[i] == u'.') {
        const qsizetype fracStart = ++i;
        i = skipDigits(s, i);
        fracDigits = i > fracStart;
    }
    if (!intDigits && !fracDigits)
        return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        const qsizetype expStart = i;
        i = skipDigits(s, i);
        if (i == expStart)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    const double d = s.toDouble(&ok); // always the C locale: the point is the separator
    if (ok)
        return d;
    return std::nullopt;
}

} // namespace

std::optional<BindingValue> evaluateConstant(QStringView expression)
{
    const QStringView s = trimmed(expression);
    if (s.isEmpty())
        return std::nullopt;
    if (s.front() == u'\'' || s.front() == u'"') {
        if (auto text = quotedText(s))
            return BindingValue(std::move(*text));
        return std::nullopt;
    }
    const bool isTrue = s.compare(u"true", Qt::CaseInsensitive) == 0;
    if (isTrue || s.compare(u"false", Qt::CaseInsensitive) == 0)
        return std::optional<BindingValue>(std::in_place, std::in_place_type<bool>, isTrue);
    return number(s);
}

} // namespace i18n

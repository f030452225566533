// The constant expressions of language files: values printed as an expression and
// evaluated again.
//
// Properties:
// - whatever an arbitrary expression evaluates to, printed and evaluated again, is the same
//   value of the same kind (decimals to the bit, the sign of zero included);
// - a value made from the input (any text, any integer, any finite decimal, a truth value),
//   printed with blanks around it, evaluates to itself.
#include "BindingExpression.h"
#include "FuzzCheck.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <variant>

using namespace i18n;

namespace {

// The expression a language file would hold for the value: texts in single quotes with
// inner quotes doubled, decimals with all the digits needed and always a point or an
// exponent, so that they do not read back as integers.
QString printConstant(const BindingValue& value)
{
    struct Printer {
        QString operator()(const QString& text) const
        {
            QString inner = text;
            inner.replace(u'\'', QStringLiteral("''"));
            return u'\'' + inner + u'\'';
        }
        QString operator()(qint64 integer) const { return QString::number(integer); }
        QString operator()(double decimal) const
        {
            if (decimal == 0)
                return std::signbit(decimal) ? QStringLiteral("-0.0")
                                             : QStringLiteral("0.0"); // Qt drops the sign
            QString digits = QString::number(decimal, 'g', 17);
            if (!digits.contains(u'.') && !digits.contains(u'e'))
                digits += QStringLiteral(".0");
            return digits;
        }
        QString operator()(bool truth) const
        {
            return truth ? QStringLiteral("True") : QStringLiteral("False");
        }
    };
    return std::visit(Printer{}, value);
}

bool sameValue(const BindingValue& a, const BindingValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const double* d = std::get_if<double>(&a))
        return std::memcmp(d, &std::get<double>(b), sizeof(double)) == 0;
    return a == b;
}

void checkPrintedAgain(const BindingValue& value)
{
    const QString printed = printConstant(value);
    const auto again = evaluateConstant(printed);
    FUZZ_CHECK(again && sameValue(*again, value));
    const auto padded = evaluateConstant(QStringLiteral(" \t") + printed + QStringLiteral("\r\n"));
    FUZZ_CHECK(padded && sameValue(*padded, value));
}

template <typename T> T readPlain(const std::uint8_t* data, std::size_t size)
{
    T value{};
    std::memcpy(&value, data, std::min(size, sizeof(T)));
    return value;
}

// A value of the kind the first byte names, from the bytes after it.
std::optional<BindingValue> valueFrom(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return std::nullopt;
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    switch (data[0] % 4) {
    case 0: {
        // Copied, not cast: the bytes need not be aligned for UTF-16 units.
        QString text(static_cast<qsizetype>(restSize / 2), Qt::Uninitialized);
        std::memcpy(text.data(), rest, static_cast<std::size_t>(text.size()) * sizeof(QChar));
        return BindingValue(std::move(text));
    }
    case 1:
        return BindingValue(readPlain<qint64>(rest, restSize));
    case 2: {
        const double decimal = readPlain<double>(rest, restSize);
        if (!std::isfinite(decimal))
            return std::nullopt; // no expression stands for these
        return BindingValue(decimal);
    }
    default:
        return BindingValue(restSize > 0 && (rest[0] & 1) != 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString expression =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto value = evaluateConstant(expression))
        checkPrintedAgain(*value);
    if (const auto value = valueFrom(data, size))
        checkPrintedAgain(*value);
    return 0;
}

/*
 * Turns the text of --port into the NAME:RATE form the library opens, or refuses it. openTextOf
 * lets comNumberProblem reject a COM number out of range first, then splits the text at its last
 * colon and decides whether what follows is a rate. It gives no reason for a refusal;
 * comNumberProblem has the message for the COM number case.
 */
#include "PortOption.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool isPositiveDecimal(const QString& text)
{
    bool ok = false;
    const int rate = text.toInt(&ok);
    // toInt alone would also take a sign, as in "+9600", so the characters are checked too.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return ok && digitsOnly && rate > 0;
}

QString withDefaultRate(const QString& port)
{
    return port + QLatin1Char(':') + QString::number(kDefaultBaudRate);
}

// The number of a COMn name (any letter case; 0 when it does not fit an int), or -1 for
// another name.
int comNumber(const QString& name)
{
    static const QRegularExpression com(QStringLiteral("^com(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString portName(const QString& port)
{
    // A text with a slash is kept whole, because a colon in a device path need not start a rate.
    const qsizetype colon = port.lastIndexOf(QLatin1Char(':'));
    return colon < 0 || port.contains(QLatin1Char('/')) ? port : port.left(colon);
}

} // namespace

QString comNumberProblem(const QString& port)
{
    const QString name = portName(port);
    const int number = comNumber(name);
    // A number too large for an int arrives here as 0 and is refused like COM0.
    if (number == -1 || (number >= kFirstComNumber && number <= kLastComNumber))
        return {};
    return QStringLiteral("--port: %1 is not a port; COM%2 to COM%3 are")
        .arg(name)
        .arg(kFirstComNumber)
        .arg(kLastComNumber);
}

std::optional<QString> openTextOf(const QString& port)
{
    if (!comNumberProblem(port).isEmpty())
        return std::nullopt;
    const qsizetype colon = port.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return port.isEmpty() ? std::nullopt : std::optional(withDefaultRate(port));
    const QString name = port.left(colon);
    const QString rate = port.mid(colon + 1);
    if (isPositiveDecimal(rate))
        return name.isEmpty() ? std::nullopt : std::optional(port);
    // Device paths may hold colons of their own (/dev/serial/by-path/pci-0000:00:14.0-...).
    if (port.contains(QLatin1Char('/')))
        return withDefaultRate(port);
    // "COM2:fast" and "COM2:" end here: without a slash, what follows the colon can only be a
    // rate.
    return std::nullopt;
}

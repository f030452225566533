#include "PortOption.h"

#include <algorithm>

namespace {

bool isPositiveDecimal(const QString& text)
{
    bool ok = false;
    const int rate = text.toInt(&ok);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return ok && digitsOnly && rate > 0;
}

QString withDefaultRate(const QString& port)
{
    return port + QLatin1Char(':') + QString::number(kDefaultBaudRate);
}

} // namespace

std::optional<QString> openTextOf(const QString& port)
{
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
    return std::nullopt;
}

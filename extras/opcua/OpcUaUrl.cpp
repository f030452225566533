/*
 * Reads and writes the address the OPC UA server listens at. parseOpcUaUrl() takes the text apart
 * from the outside in (scheme, closing slash, port, host) and stops at the first part that does
 * not fit.
 */
#include "OpcUaUrl.h"

#include <QRegularExpression>

namespace {

const QString kScheme = QStringLiteral("opc.tcp://");

bool isHostName(const QString& host)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,62}))*$"));
    return name.match(host).hasMatch();
}

bool isIpv6(const QString& host)
{
    static const QRegularExpression address(QStringLiteral("^\\[[0-9A-Fa-f:.]+\\]$"));
    return address.match(host).hasMatch();
}

} // namespace

QString OpcUaUrl::text() const
{
    return kScheme + host + QLatin1Char(':') + QString::number(port);
}

std::optional<OpcUaUrl> parseOpcUaUrl(const QString& text, QString& problem)
{
    // The scheme may come in capitals; text() writes it back in lower case from kScheme.
    if (!text.startsWith(kScheme, Qt::CaseInsensitive)) {
        problem = QStringLiteral("expected opc.tcp://HOST:PORT");
        return std::nullopt;
    }
    QString rest = text.mid(kScheme.size());
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.contains(u'/') || rest.contains(u'@') || rest.contains(u'?')) {
        problem = QStringLiteral("expected opc.tcp://HOST:PORT, without a path or a user");
        return std::nullopt;
    }
    OpcUaUrl url;
    const qsizetype colon = rest.lastIndexOf(u':');
    // An IPv6 address has colons of its own, so the last one starts a port only when no bracket
    // closes after it: "[::1]" is all host, "[::1]:4841" splits before 4841.
    const bool hasPort = colon >= 0 && !rest.mid(colon).contains(u']');
    url.host = hasPort ? rest.left(colon) : rest;
    if (hasPort) {
        bool ok = false;
        const uint port = rest.mid(colon + 1).toUInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            problem = QStringLiteral("expected a port from 1 to 65535");
            return std::nullopt;
        }
        url.port = quint16(port);
    }
    // From here on an empty host means every interface, and neither pattern is asked about it.
    if (url.host == u"0.0.0.0")
        url.host.clear();
    if (!url.host.isEmpty() && !isHostName(url.host) && !isIpv6(url.host)) {
        problem = QStringLiteral("\"%1\" is no host name or address").arg(url.host);
        return std::nullopt;
    }
    return url;
}

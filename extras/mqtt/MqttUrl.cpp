/*
 * Turns the text of an MQTT URL into a checked MqttUrl, and builds the addresses and topics that
 * follow from one. parseMqttUrl() cuts the text at "://" and then at the first slash, and hands
 * the two halves to readAuthority() and readPrefix(). Both write into the same MqttUrl and answer
 * with the text of a problem, where an empty string means success. The scheme has to be settled
 * first, because the default port depends on it.
 */
#include "MqttUrl.h"

#include <algorithm>

namespace {

const QString kUsage = QStringLiteral("expected mqtt://host[:port]/topic-prefix or mqtts://…");

bool isHostNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.' || c == u'_';
}

bool isIpv6Character(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
           c == u'.';
}

// The part after "//" up to the path: host and port into `url`; a problem, or empty.
QString readAuthority(const QString& authority, MqttUrl& url)
{
    // Checked before anything else: the later messages quote the host or the port text, so for
    // "user:pw@host" they would print the password.
    if (authority.contains(u'@'))
        return QStringLiteral("put no user name or password in the URL (other users can read a command "
                              "line): use --mqtt-user and --mqtt-password-file");
    QString portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return QStringLiteral("an IPv6 address needs its closing ]");
        // "[::1]:1884" has its bracket at 4, so the host is "::1" and the rest ":1884". The
        // brackets are dropped here and put back by serverUri() and address().
        url.host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return QStringLiteral("expected :port after the IPv6 address");
        portText = after.mid(1);
        if (url.host.isEmpty() || !std::all_of(url.host.cbegin(), url.host.cend(), &isIpv6Character))
            return QStringLiteral("\"%1\" is no IPv6 address").arg(url.host);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        // Without a colon indexOf() gives -1, and left(-1) is the whole text, so a bare host name
        // passes through unchanged.
        url.host = authority.left(colon);
        portText = colon < 0 ? QString() : authority.mid(colon + 1);
        if (colon >= 0 && portText.isEmpty())
            return QStringLiteral("no port after the colon");
        if (url.host.isEmpty())
            return QStringLiteral("no host");
        if (!std::all_of(url.host.cbegin(), url.host.cend(), &isHostNameCharacter))
            return QStringLiteral("\"%1\" is no host name").arg(url.host);
    }
    url.port = url.tls ? kMqttTlsPort : kMqttPort;
    if (portText.isEmpty())
        return {};
    bool ok = false;
    const int port = portText.toInt(&ok);
    // toInt() also takes a sign or leading blanks, so "+1883" would pass without this second test.
    const bool digitsOnly =
        std::all_of(portText.cbegin(), portText.cend(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digitsOnly || port < 1 || port > 65535)
        return QStringLiteral("the port must be a number from 1 to 65535, got \"%1\"").arg(portText);
    url.port = port;
    return {};
}

// The path as a topic prefix into `url`; a problem, or empty.
QString readPrefix(QString path, MqttUrl& url)
{
    // "plant/a//" becomes "plant/a", and a lone "/" becomes empty, which makes topicPrefix() fall
    // back to the serial number.
    while (path.endsWith(u'/'))
        path.chop(1);
    for (const QChar c : path) {
        if (c == u'+' || c == u'#')
            return QStringLiteral("the topic prefix cannot hold the wildcards + and #");
        if (c == u'?')
            return QStringLiteral("a query is no part of it");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the topic prefix cannot hold control characters");
    }
    if (path.startsWith(u'$'))
        return QStringLiteral("topics starting with $ belong to the broker");
    // MQTT limits a topic to 65535 bytes of UTF-8, so bytes are counted, not characters. The lower
    // limit leaves room for the endings that mqttTopics() adds.
    if (path.toUtf8().size() > 60000)
        return QStringLiteral("the topic prefix is too long");
    url.prefix = path;
    return {};
}

} // namespace

QString MqttUrl::serverUri() const
{
    const QString hostText = host.contains(u':') ? u'[' + host + u']' : host;
    return (tls ? QStringLiteral("ssl://") : QStringLiteral("tcp://")) + hostText + u':' +
           QString::number(port);
}

QString MqttUrl::address() const
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

std::optional<MqttUrl> parseMqttUrl(const QString& text, QString& problem)
{
    MqttUrl url;
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    const QString scheme = text.left(std::max<qsizetype>(schemeEnd, 0)).toLower();
    if (schemeEnd < 0 || (scheme != u"mqtt" && scheme != u"mqtts")) {
        problem = kUsage;
        return std::nullopt;
    }
    // Must come before readAuthority(), which picks the default port by it.
    url.tls = scheme == u"mqtts";
#if defined(VEYRA_MQTT_WITHOUT_TLS)
    // Refused outright, so that a request for TLS never ends up as a connection in the clear.
    if (url.tls) {
        problem =
            QStringLiteral("mqtts:// is not available: this veyractl was built without TLS (there was no "
                           "OpenSSL where it was built); mqtt:// sends in the clear");
        return std::nullopt;
    }
#endif
    const QString rest = text.mid(schemeEnd + 3);
    // With no slash, left(-1) below takes all of the rest as the authority, and the prefix stays
    // empty.
    const qsizetype slash = rest.indexOf(u'/');
    problem = readAuthority(rest.left(slash), url);
    if (problem.isEmpty() && slash >= 0)
        problem = readPrefix(rest.mid(slash + 1), url);
    if (!problem.isEmpty())
        return std::nullopt;
    return url;
}

QString topicLevel(const QString& text)
{
    QString level = text;
    for (QChar& c : level)
        if (c == u'/' || c == u'+' || c == u'#' || c.category() == QChar::Other_Control)
            c = u'_';
    return level;
}

MqttTopics mqttTopics(const QString& prefix)
{
    return {prefix + QStringLiteral("/weight"), prefix + QStringLiteral("/status"),
            prefix + QStringLiteral("/dropped")};
}

// A blank serial number gives an empty answer; callers need to check for it, as mqttTopics() would
// turn it into "/weight".
QString topicPrefix(const MqttUrl& url, const QString& moduleSerial)
{
    if (!url.prefix.isEmpty())
        return url.prefix;
    const QString serial = moduleSerial.trimmed();
    return serial.isEmpty() ? QString() : QStringLiteral("veyra/") + topicLevel(serial);
}

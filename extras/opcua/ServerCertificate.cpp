/*
 * Gives a server its certificate and private key, loading the pair kept under the PKI folder or
 * making a self-signed one there. ownCertificate takes the certificate file's existence as the
 * sign that an earlier start finished, so that file is written last, after the key and the URI. On
 * the making path makeCertificate fills an OwnCertificate in memory and writeFile then stores its
 * parts. Both paths end with the thumbprint. Failures come back as an empty result or false, with
 * the reason in the caller's error string.
 */
#include "ServerCertificate.h"

#include "SecretFile.h"

#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/log_stdout.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// 1825 days; leap days are not added.
constexpr UA_UInt16 kValidDays = 5 * 365;
constexpr UA_UInt16 kKeyBits = 2048;

// A file that cannot be opened reads as empty, so the caller handles missing and empty files
// alike.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
               QString& error)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves any
    // earlier file as it was. The permissions are set before the commit, so a key never appears
    // under its final name readable by others.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.setPermissions(permissions) || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString thumbprintOf(const QByteArray& der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex(':').toUpper());
}

// "DNS:name" or "IP:address" for each host.
std::vector<QByteArray> alternativeNames(const QString& applicationUri, const QStringList& hosts)
{
    std::vector<QByteArray> names{("URI:" + applicationUri).toUtf8()};
    for (const QString& host : hosts) {
        QString bare = host;
        // A URL-style IPv6 host loses its brackets: "[::1]" becomes "::1", whose colon then marks
        // it as an address, giving "IP:::1".
        if (bare.startsWith(u'[') && bare.endsWith(u']'))
            bare = bare.mid(1, bare.size() - 2);
        static const QRegularExpression address4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
        const bool address = bare.contains(u':') || address4.match(bare).hasMatch();
        names.push_back(((address ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + bare).toUtf8());
    }
    return names;
}

bool makeCertificate(const QString& applicationUri, const QStringList& hosts, OwnCertificate& own,
                     QString& error)
{
    const QByteArray commonName = ("CN=veyractl serve@" + hosts.value(0)).toUtf8();
    const QByteArray organisation = QByteArrayLiteral("O=VeyraTool");
    UA_String subject[] = {UA_STRING(const_cast<char*>(commonName.constData())),
                           UA_STRING(const_cast<char*>(organisation.constData()))};
    // UA_STRING points into these arrays without copying, so names must stay alive and unchanged
    // until the certificate is made.
    std::vector<QByteArray> names = alternativeNames(applicationUri, hosts);
    std::vector<UA_String> altNames;
    for (QByteArray& name : names)
        altNames.push_back(UA_STRING(name.data()));
    UA_KeyValueMap* params = UA_KeyValueMap_new();
    UA_UInt16 days = kValidDays;
    UA_UInt16 bits = kKeyBits;
    UA_KeyValueMap_setScalar(params, UA_QUALIFIEDNAME(0, const_cast<char*>("expires-in-days")), &days,
                             &UA_TYPES[UA_TYPES_UINT16]);
    UA_KeyValueMap_setScalar(params, UA_QUALIFIEDNAME(0, const_cast<char*>("key-size-bits")), &bits,
                             &UA_TYPES[UA_TYPES_UINT16]);
    UA_ByteString key = UA_BYTESTRING_NULL;
    UA_ByteString certificate = UA_BYTESTRING_NULL;
    UA_Logger* logger = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
    const UA_StatusCode status = UA_CreateCertificate(logger, subject, 2, altNames.data(), altNames.size(),
                                                      UA_CERTIFICATEFORMAT_DER, params, &key, &certificate);
    // Released before the status is looked at, so the failure return leaks neither.
    UA_KeyValueMap_delete(params);
    logger->clear(logger);
    if (status != UA_STATUSCODE_GOOD) {
        error = QStringLiteral("cannot make the server certificate: %1")
                    .arg(QLatin1String(UA_StatusCode_name(status)));
        return false;
    }
    // QByteArray copies the bytes here, which lets the library's buffers be freed below.
    own.certificate =
        QByteArray(reinterpret_cast<const char*>(certificate.data), qsizetype(certificate.length));
    own.privateKey = QByteArray(reinterpret_cast<const char*>(key.data), qsizetype(key.length));
    // Wiped before it is freed, so this copy of the key does not linger in the heap;
    // own.privateKey still holds one.
    UA_ByteString_memZero(&key);
    UA_ByteString_clear(&key);
    UA_ByteString_clear(&certificate);
    own.applicationUri = applicationUri;
    own.made = true;
    return true;
}

} // namespace

QString defaultPkiFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME is ignored in favour of the home folder.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/veyra/opcua");
}

std::optional<OwnCertificate> ownCertificate(const QString& pki, const QString& name,
                                             const QString& applicationUri, const QStringList& hosts,
                                             QString& error)
{
    const QString certs = pki + QStringLiteral("/own/certs");
    const QString keys = pki + QStringLiteral("/own/private");
    OwnCertificate own;
    own.path = certs + u'/' + name + QStringLiteral(".der");
    const QString keyPath = keys + u'/' + name + QStringLiteral(".key");
    const QString uriPath = pki + QStringLiteral("/own/") + name + QStringLiteral(".uri");
    if (QFile::exists(own.path)) {
        own.certificate = readAll(own.path);
        std::optional<QByteArray> key = readSecretFile(keyPath, error, SecretPart::Whole);
        // The stored URI replaces the applicationUri argument, because it must match the one
        // inside the certificate. The hosts are not compared either, so new host names do not
        // change an existing certificate.
        own.applicationUri = QString::fromUtf8(readAll(uriPath)).trimmed();
        if (!key || own.certificate.isEmpty() || own.applicationUri.isEmpty()) {
            error = QStringLiteral("the server certificate %1 cannot be used: %2")
                        .arg(own.path,
                             error.isEmpty() ? QStringLiteral("its key or URI file is missing") : error);
            return std::nullopt;
        }
        own.privateKey = *key;
    } else {
        // Owner's execute permission is what lets the server enter the key folder.
        if (!QDir().mkpath(certs) || !QDir().mkpath(keys) ||
            !QFile::setPermissions(keys, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner)) {
            error = QStringLiteral("cannot make the folders of %1").arg(pki);
            return std::nullopt;
        }
        // The chain stops at the first failure. If the key is written but the URI is not, no
        // certificate file appears, and the next start makes a new pair and replaces the key.
        if (!makeCertificate(applicationUri, hosts, own, error) ||
            !writeFile(keyPath, own.privateKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner, error) ||
            !writeFile(uriPath, own.applicationUri.toUtf8() + '\n',
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther,
                       error) ||
            !writeFile(own.path, own.certificate,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther,
                       error))
            return std::nullopt;
    }
    own.thumbprint = thumbprintOf(own.certificate);
    return own;
}

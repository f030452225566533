// The server's own certificate: made on the first start (a self-signed application instance
// certificate with a 2048-bit RSA key, valid for five years) and kept, so that clients that
// trusted it keep trusting it. Each station's server, named after its port, has its own:
//
//   PKI/own/certs/NAME.der      the certificate (given to clients' administrators to trust)
//   PKI/own/private/NAME.key    its private key, readable only by its owner
//   PKI/own/NAME.uri            the application URI it names, used on every start
//
// and every station of the machine shares the trust list:
//
//   PKI/trusted/certs  PKI/trusted/crl  PKI/issuers/certs  PKI/rejected/certs
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct OwnCertificate {
    QByteArray certificate; // DER
    QByteArray privateKey;  // DER
    QString applicationUri;
    QString path;       // of the certificate
    QString thumbprint; // SHA-1, as clients show it: "3F:2A:..."
    bool made = false;  // on this start
};

// The certificate of the server `name` in `pki`; made there if it is not there yet, for
// `applicationUri` and the host names and addresses `hosts`. Nothing, with `error` set, when
// it cannot be read or made, or when its key may be read by others.
[[nodiscard]] std::optional<OwnCertificate> ownCertificate(const QString& pki, const QString& name,
                                                           const QString& applicationUri,
                                                           const QStringList& hosts, QString& error);

// The PKI folder when none is given: ${XDG_STATE_HOME:-~/.local/state}/veyra/opcua.
[[nodiscard]] QString defaultPkiFolder();

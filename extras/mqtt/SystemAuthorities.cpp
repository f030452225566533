/*
 * Copies the certificates of the Windows "ROOT" store into a temporary PEM file; on other systems
 * it has nothing to do. A null answer therefore has two meanings, told apart by `problem`: text
 * for a failure, empty where no file is needed.
 */
#include "SystemAuthorities.h"

#if defined(Q_OS_WIN)
#include <windows.h>

#include <wincrypt.h>
#endif

#if defined(Q_OS_WIN)
namespace {

QByteArray pem(const BYTE* der, DWORD size)
{
    const QByteArray base64 = QByteArray(reinterpret_cast<const char*>(der), qsizetype(size)).toBase64();
    QByteArray text = "-----BEGIN CERTIFICATE-----\n";
    // PEM breaks its base64 into lines of 64 characters: a certificate of 100 bytes gives 136
    // characters, in lines of 64, 64 and 8.
    for (qsizetype at = 0; at < base64.size(); at += 64)
        text += base64.mid(at, 64) + '\n';
    return text + "-----END CERTIFICATE-----\n";
}

} // namespace

std::unique_ptr<QTemporaryFile> systemAuthorities(QString& problem)
{
    const HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) {
        problem = QStringLiteral("cannot read the system's certificate store (error %1)").arg(GetLastError());
        return nullptr;
    }
    QByteArray authorities;
    // Each call frees the certificate passed in, so running to the end releases them all; leaving
    // the loop early would need CertFreeCertificateContext().
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate;
         certificate = CertEnumCertificatesInStore(store, certificate))
        authorities += pem(certificate->pbCertEncoded, certificate->cbCertEncoded);
    CertCloseStore(store, 0);
    if (authorities.isEmpty()) {
        problem = QStringLiteral("the system's certificate store holds no authorities");
        return nullptr;
    }
    auto file = std::make_unique<QTemporaryFile>();
    // flush() brings a failed write to light here, while it can still be reported.
    if (!file->open() || file->write(authorities) != authorities.size() || !file->flush()) {
        problem =
            QStringLiteral("cannot write the system's authorities for TLS: %1").arg(file->errorString());
        return nullptr;
    }
    file->close(); // OpenSSL opens it by name
    return file;
}
#else
std::unique_ptr<QTemporaryFile> systemAuthorities(QString& problem)
{
    problem.clear();
    return nullptr;
}
#endif

// The certificate authorities that mqtts:// trusts without --mqtt-ca: the system's. OpenSSL
// finds Linux's by itself (/etc/ssl); Windows keeps them in its certificate store, which
// OpenSSL does not read, so there they are handed to it as a file of their own.
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <memory>

// On Windows, a PEM file of the authorities in the system's "ROOT" store (those its own
// programs trust), which lasts as long as the pointer; null, with `problem` set, when the
// store cannot be read or holds none. Null elsewhere.
[[nodiscard]] std::unique_ptr<QTemporaryFile> systemAuthorities(QString& problem);

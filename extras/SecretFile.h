// A secret kept in a file: never on the command line, where other users can read it, but in
// a file only its owner can read (the broker password of `watch --mqtt`, the OPC UA user's
// password of `serve --opcua`, the OPC UA server's private key).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

enum class SecretPart {
    FirstLine, // a password: its first line, without the line end
    Whole,     // a key: every byte
};

// The secret in `path`. Nothing, with `problem` set, when the file cannot be read, is no plain
// file, holds nothing, or its group or other users may read it. The checks are made on the
// file opened, so that it cannot be swapped in between.
[[nodiscard]] std::optional<QByteArray> readSecretFile(const QString& path, QString& problem,
                                                       SecretPart part = SecretPart::FirstLine);

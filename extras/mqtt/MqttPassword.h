// The broker password of `veyractl watch --mqtt`: never on the command line, where other
// users can read it, but from a file only its owner can read, or from the environment.
#pragma once

#include "SecretFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

inline constexpr char kMqttPasswordVariable[] = "VEYRA_MQTT_PASSWORD";

// The password in `path`: its first line. Nothing, with `problem` set, when the file cannot
// be read, is empty, or its group or other users may read it.
[[nodiscard]] inline std::optional<QByteArray> readPasswordFile(const QString& path, QString& problem)
{
    return readSecretFile(path, problem, SecretPart::FirstLine);
}

// The password from the file when one is named, else from `variable` (VEYRA_MQTT_PASSWORD);
// nothing when neither gives one (or, with `problem` set, when the file is refused).
[[nodiscard]] std::optional<QByteArray> mqttPassword(const QString& passwordFile, QString& problem,
                                                     const char* variable = kMqttPasswordVariable);

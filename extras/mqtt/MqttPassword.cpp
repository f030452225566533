/*
 * A named password file decides alone, even when it is refused; otherwise a non-empty environment
 * variable gives the password.
 */
#include "MqttPassword.h"

std::optional<QByteArray> mqttPassword(const QString& passwordFile, QString& problem, const char* variable)
{
    if (!passwordFile.isEmpty())
        return readPasswordFile(passwordFile, problem);
    const QByteArray fromEnvironment = qgetenv(variable);
    if (fromEnvironment.isEmpty())
        return std::nullopt;
    return fromEnvironment;
}

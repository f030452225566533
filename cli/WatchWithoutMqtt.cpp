// `watch --mqtt` in a veyractl built without the broker link (no Eclipse Paho where it was
// built, as for Windows): --mqtt is still known, so that it is refused with the reason
// rather than as an unknown option, and the help says it is not there.
#include "WatchDestination.h"

namespace {

const QString kMqtt = QStringLiteral("mqtt");
const QString kWithoutMqtt = QStringLiteral("this veyractl was built without MQTT");

std::unique_ptr<WatchDestination> refuseMqtt(const CliOptions& options, QString& problem, CliExit& exit)
{
    exit = CliExit::Usage;
    if (options.own.isSet(kMqtt))
        problem = QStringLiteral("--%1: %2 (Eclipse Paho was not found where it was built)")
                      .arg(kMqtt, kWithoutMqtt);
    return nullptr;
}

} // namespace

WatchDestinationKind mqttDestination()
{
    return {{{kMqtt, QStringLiteral("URL"), QStringLiteral("not available: %1").arg(kWithoutMqtt)}},
            QStringLiteral("--mqtt is not available: %1").arg(kWithoutMqtt),
            &refuseMqtt};
}

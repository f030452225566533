// `serve --opcua` in a veyractl built without the OPC UA server (open62541 and the Scales model
// were not there where it was built, as for Windows so far): its options are still known, so
// that they are refused with the reason rather than as unknown options, and the help of serve
// says it is not there.
#include "ServeDestination.h"

namespace {

const QString kOpcUa = QStringLiteral("opcua");
const QString kWithoutOpcUa = QStringLiteral("this veyractl was built without the OPC UA server");

std::unique_ptr<WatchDestination> refuseOpcUa(const QStringList&, const CliOptions& options, QString& problem,
                                              CliExit& exit)
{
    exit = CliExit::Usage;
    bool asked = false;
    for (const CliOption& option : opcuaOptions())
        asked = asked || options.own.isSet(option.name);
    if (asked)
        problem =
            QStringLiteral("--%1: %2 (open62541 was not found where it was built; scripts/build-open62541.sh "
                           "builds it for Linux)")
                .arg(kOpcUa, kWithoutOpcUa);
    return nullptr;
}

} // namespace

ServerKind opcuaServer()
{
    return {opcuaOptions(), QStringLiteral("--opcua is not available: %1").arg(kWithoutOpcUa), &refuseOpcUa};
}

// `serve --opcua` in a veyractl built without the OPC UA server (open62541 and the Scales model
// were not there where it was built, as for Windows so far): --opcua is still known, so that it
// is refused with the reason rather than as an unknown option, and the help says it is not there.
#include "ServeDestination.h"

namespace {

const QString kOpcUa = QStringLiteral("opcua");
const QString kWithoutOpcUa = QStringLiteral("this veyractl was built without the OPC UA server");

std::unique_ptr<WatchDestination> refuseOpcUa(const QStringList&, const CliOptions& options, QString& problem,
                                              CliExit& exit)
{
    exit = CliExit::Usage;
    if (options.own.isSet(kOpcUa))
        problem = QStringLiteral("--%1: %2 (open62541 was not found where it was built; scripts/build-open62541.sh "
                                 "builds it for Linux)")
                      .arg(kOpcUa, kWithoutOpcUa);
    return nullptr;
}

} // namespace

ServerKind opcuaServer()
{
    return {{{kOpcUa, QString(), QStringLiteral("not available: %1").arg(kWithoutOpcUa)}},
            QStringLiteral("--opcua is not available: %1").arg(kWithoutOpcUa),
            &refuseOpcUa};
}

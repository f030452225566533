/*
 * Lists the command-line options for serving over OPC UA as data, each with its name, value
 * placeholder and help text. No server code is needed to build the list, so a veyractl without the
 * server still knows the options: opcuaServer() hands them out and refuseOpcUa() looks for them.
 */
#include "ServeDestination.h"

std::vector<CliOption> opcuaOptions()
{
    // Names stand without dashes, as refuseOpcUa() passes them to isSet() like this.
    return {{QStringLiteral("opcua"), QString(),
             QStringLiteral("serve the module as an OPC 40200 scale on OPC UA, at the URL given (default "
                            "opc.tcp://:4840, every interface; docs/opcua.md)")},
            {QStringLiteral("opcua-user"), QStringLiteral("NAME"),
             QStringLiteral("the OPC UA user who may call the scale's methods")},
            {QStringLiteral("opcua-password-file"), QStringLiteral("FILE"),
             QStringLiteral("that user's password, on the first line of a file only its owner can read (or "
                            "VEYRA_OPCUA_PASSWORD)")},
            {QStringLiteral("opcua-pki"), QStringLiteral("DIR"),
             QStringLiteral("the server's certificate, made on the first start, and the trust list (default "
                            "~/.local/state/veyra/opcua)")},
            {QStringLiteral("opcua-allow-none"), QString(),
             QStringLiteral("also an endpoint without security, for anonymous reading only")},
            {QStringLiteral("opcua-maker"), QStringLiteral("NAME"),
             QStringLiteral("the module's maker, for the scale's identification")}};
}

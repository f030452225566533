// Where `veyractl serve --opcua` listens: opc.tcp://HOST:PORT. HOST names the interface
// (a name, an IPv4 address or an IPv6 one in brackets); none, or 0.0.0.0, listens on every
// interface. The port is 4840, OPC UA's own, unless given.
#pragma once

#include <QString>

#include <optional>

inline constexpr quint16 kOpcUaDefaultPort = 4840;

struct OpcUaUrl {
    QString host; // empty: every interface
    quint16 port = kOpcUaDefaultPort;

    // As open62541 takes it: "opc.tcp://HOST:PORT" ("opc.tcp://:4840" for every interface).
    [[nodiscard]] QString text() const;
};

// Nothing, with `problem` set, for anything else than the form above.
[[nodiscard]] std::optional<OpcUaUrl> parseOpcUaUrl(const QString& text, QString& problem);

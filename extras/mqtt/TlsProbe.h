// Whether a TCP port speaks TLS: an mqtts:// URL that names a plain MQTT port (or anything
// else that is no TLS server) is a mistake to say at once, not an outage to wait out. Paho
// tells both apart by nothing ("TCP/TLS connect failure"), so the port is asked itself: a TLS
// server answers a ClientHello with a handshake or an alert record, anything else does not.
#pragma once

#include <QString>

#include <chrono>

enum class TlsAnswer {
    Tls,      // a handshake or alert record came back
    NotTls,   // the connection was made, and what came back (or its end) is no TLS
    NoAnswer, // no connection, or silence: nothing can be told
};

[[nodiscard]] TlsAnswer probeTls(const QString& host, int port, std::chrono::milliseconds wait);

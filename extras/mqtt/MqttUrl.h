// Where `veyractl watch --mqtt` publishes: mqtt://host[:port]/topic-prefix, or mqtts://
// for TLS. The URL never carries credentials: a command line is readable by other users.
#pragma once

#include <QString>

#include <optional>

struct MqttUrl {
    bool tls = false;
    QString host; // a name, an IPv4 address, or an IPv6 address without brackets
    int port = 0;
    QString prefix; // without a slash at either end; empty: veyra/<module serial number>

    // As Paho wants it: tcp://host:port or ssl://host:port.
    [[nodiscard]] QString serverUri() const;
    // host:port, for messages.
    [[nodiscard]] QString address() const;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

// The URL, or nothing with `problem` saying what is wrong with it.
[[nodiscard]] std::optional<MqttUrl> parseMqttUrl(const QString& text, QString& problem);

// A topic level made of `text` (a serial number): the characters a topic level cannot
// hold or that would split it (/ + # and control characters) become "_".
[[nodiscard]] QString topicLevel(const QString& text);

// The topics under a prefix.
struct MqttTopics {
    QString weight;
    QString status;
    QString dropped;
};
[[nodiscard]] MqttTopics mqttTopics(const QString& prefix);
// The prefix of a station: the URL's, or veyra/<serial number>; empty when neither gives one.
[[nodiscard]] QString topicPrefix(const MqttUrl& url, const QString& moduleSerial);

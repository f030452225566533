// A broker and a subscriber of their own for the tests and the benchmark: Mosquitto on a
// free loopback port with a private configuration and persistence directory (never the
// system's service), and a subscriber on Paho's synchronous client, which hands every
// message over on the thread that asks for it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace veyra::test {

class MosquittoBroker {
  public:
    // A broker whose files live in `directory`; `settings` are extra lines of its configuration.
    explicit MosquittoBroker(QString directory, QStringList settings = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts it (again, on the same port and with what it saved) and waits until it takes
    // connections; false, with the reason in problem(), when it does not within 10 s.
    [[nodiscard]] bool start();
    // SIGTERM (and SIGCONT after a pause), and waits until it has saved its state and ended.
    void stop();
    // SIGSTOP: it takes messages into its socket buffers and answers none, as when a
    // network goes quiet.
    void pause();
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString url(const QString& prefix) const;
    [[nodiscard]] QString serverUri() const;
    [[nodiscard]] QString problem() const { return m_problem; }
    [[nodiscard]] QString log() const;

  private:
    QString m_directory;
    QStringList m_settings;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_problem;
};

// A loopback port nobody listens on right now.
[[nodiscard]] int freeLoopbackPort();

struct Received {
    QString topic;
    QByteArray payload;
    bool retained = false;
    long long arrivedMicros = 0; // CLOCK_MONOTONIC
};

class MqttSubscriber {
  public:
    // `persistent`: a session the broker keeps (and fills) while this one is away.
    MqttSubscriber(const QString& serverUri, const QString& clientId, bool persistent);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Connects and subscribes to `topics` with QoS 1; false when the broker does not answer.
    [[nodiscard]] bool connect(const QStringList& topics);
    // Takes what arrives until `done` holds or `timeoutMs` passed, connecting again
    // whenever the broker went away; whether `done` held.
    [[nodiscard]] bool receiveUntil(const std::function<bool(const std::vector<Received>&)>& done,
                                    int timeoutMs);
    [[nodiscard]] const std::vector<Received>& messages() const { return m_messages; }
    // Each message arrival, also at once (the benchmark's clock).
    std::function<void(const Received&)> onMessage;

  private:
    [[nodiscard]] bool reconnect();
    void* m_client = nullptr; // MQTTClient
    bool m_persistent;
    bool m_connected = false;
    QStringList m_topics;
    std::vector<Received> m_messages;
};

[[nodiscard]] long long monotonicMicros();

} // namespace veyra::test

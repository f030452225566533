/*
 * Runs a private Mosquitto process for a test and collects the messages it delivers. The broker
 * picks its port once at construction, and each start writes the configuration anew, launches the
 * process and polls that port until a connection succeeds. The subscriber remembers its topics, so
 * that its receive loop can connect and subscribe again by itself after the broker is stopped and
 * started. Nothing arrives between calls: messages are taken, handed to the callback and stored on
 * the thread that runs the loop.
 */
#include "MqttHarness.h"

#include <MQTTClient.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veyra::test {

namespace {

// Whether something accepts connections on the loopback port.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

QString userName()
{
    // A user id without a passwd entry gives null, which becomes an empty name.
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

long long monotonicMicros()
{
    // Wall clock changes do not move this clock, so differences between two readings stay valid.
    // For example, 2 s and 3500 ns give 2000003.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialization, which makes bind() choose a free one;
    // getsockname() then tells which. The result is 0 if any step fails. The socket is closed
    // before returning, so the port is not reserved for the caller.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

MosquittoBroker::MosquittoBroker(QString directory, QStringList settings)
    : m_directory(std::move(directory)), m_settings(std::move(settings)), m_port(freeLoopbackPort())
{
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::url(const QString& prefix) const
{
    return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_port).arg(prefix);
}

QString MosquittoBroker::serverUri() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
}

QString MosquittoBroker::log() const
{
    // The file is appended to across starts, so this returns the output of earlier runs too. It is
    // empty when the file cannot be opened.
    QFile file(m_directory + QStringLiteral("/mosquitto.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool MosquittoBroker::start()
{
    // A previous process must end first: it holds the port, and its saved state is what the new
    // one loads.
    stop();
    const QString program =
        QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty()) {
        m_problem = QStringLiteral("mosquitto is not installed (scripts/deps.sh installs it)");
        return false;
    }
    const QString persistence = m_directory + QStringLiteral("/persistence/");
    (void)QDir().mkpath(persistence);
    // One extra line containing "password_file" is enough to turn anonymous clients away.
    const bool withPasswords = !m_settings.filter(QStringLiteral("password_file")).isEmpty();
    QStringList lines{QStringLiteral("listener %1 127.0.0.1").arg(m_port),
                      QStringLiteral("allow_anonymous %1").arg(withPasswords ? "false" : "true"),
                      QStringLiteral("persistence true"),
                      QStringLiteral("persistence_location ") + persistence,
                      // A persistent session keeps every message however long its subscriber is away.
                      QStringLiteral("max_queued_messages 0"),
                      // Started as root, Mosquitto would become the user "mosquitto", who cannot
                      // write here.
                      QStringLiteral("user ") + userName(), QStringLiteral("log_dest stderr")};
    lines += m_settings;
    QFile config(m_directory + QStringLiteral("/mosquitto.conf"));
    if (!config.open(QIODevice::WriteOnly) || config.write((lines.join(u'\n') + u'\n').toUtf8()) < 0) {
        m_problem = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    // Closing flushes the buffered text, so the broker reads a complete file.
    config.close();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_directory + QStringLiteral("/mosquitto.log"), QIODevice::Append);
    m_process->start(program, {QStringLiteral("-c"), config.fileName()});
    // 200 rounds with a pause of 50 ms make the limit of about 10 s. The process state is looked
    // at before the port, so a broker known to have ended is not waited for.
    for (int i = 0; i < 200; ++i) {
        if (m_process->state() == QProcess::NotRunning)
            break;
        if (listening(m_port))
            return true;
        QThread::msleep(50);
    }
    m_problem = QStringLiteral("mosquitto did not start:\n") + log();
    return false;
}

void MosquittoBroker::stop()
{
    if (!m_process)
        return;
    // A paused process leaves SIGTERM pending, so SIGCONT has to follow for it to act on the
    // request. Without it the wait below would run its full 10 s and end in a kill, which gives
    // the broker no chance to save its state.
    m_process->terminate();
    (void)::kill(pid_t(m_process->processId()), SIGCONT);
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    // With the pointer empty, another stop() or a pause() does nothing.
    m_process.reset();
}

void MosquittoBroker::pause()
{
    if (m_process)
        (void)::kill(pid_t(m_process->processId()), SIGSTOP);
}

MqttSubscriber::MqttSubscriber(const QString& serverUri, const QString& clientId, bool persistent)
    : m_persistent(persistent)
{
    MQTTClient client = nullptr;
    // If creation fails the handle stays null, and reconnect() then returns false every time.
    if (MQTTClient_create(&client, serverUri.toUtf8().constData(), clientId.toUtf8().constData(),
                          MQTTCLIENT_PERSISTENCE_NONE, nullptr) == MQTTCLIENT_SUCCESS)
        m_client = client;
}

MqttSubscriber::~MqttSubscriber()
{
    if (!m_client)
        return;
    MQTTClient client = m_client;
    if (m_connected)
        (void)MQTTClient_disconnect(client, 100);
    MQTTClient_destroy(&client);
}

bool MqttSubscriber::connect(const QStringList& topics)
{
    // The topics are kept even if this attempt fails, so receiveUntil() can go on trying with
    // them.
    m_topics = topics;
    return reconnect();
}

bool MqttSubscriber::reconnect()
{
    if (!m_client)
        return false;
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    // Without a clean session the broker keeps the subscriptions and queues messages under the
    // client id while it is away.
    options.cleansession = m_persistent ? 0 : 1;
    options.keepAliveInterval = 10;
    options.connectTimeout = 2;
    if (MQTTClient_connect(m_client, &options) != MQTTCLIENT_SUCCESS)
        return false;
    // A clean session starts without subscriptions, so they are made on every connect. Subscribing
    // again also makes the broker resend retained messages, so the list may hold the same one
    // twice.
    for (const QString& topic : m_topics)
        if (MQTTClient_subscribe(m_client, topic.toUtf8().constData(), 1) != MQTTCLIENT_SUCCESS)
            return false;
    m_connected = true;
    return true;
}

bool MqttSubscriber::receiveUntil(const std::function<bool(const std::vector<Received>&)>& done,
                                  int timeoutMs)
{
    // Widening before the multiplication keeps timeouts above 2147483 ms from overflowing an int.
    const long long deadline = monotonicMicros() + static_cast<long long>(timeoutMs) * 1000;
    // The condition sees all messages since construction, not just those of this call, and is
    // tested before the deadline. If it already holds, the call returns true without receiving
    // anything.
    while (!done(m_messages)) {
        if (monotonicMicros() > deadline)
            return false;
        if (!m_connected && !reconnect()) {
            QThread::msleep(100);
            continue;
        }
        char* topic = nullptr;
        int topicLength = 0;
        MQTTClient_message* message = nullptr;
        // Waiting at most 100 ms at a time lets the loop return to the deadline check. A truncated
        // topic name still comes with a message, so it counts as a success.
        const int result = MQTTClient_receive(m_client, &topic, &topicLength, &message, 100);
        if (result != MQTTCLIENT_SUCCESS && result != MQTTCLIENT_TOPICNAME_TRUNCATED) {
            m_connected = false; // the broker went away: connect again
            continue;
        }
        // Success without a message means that the wait ran out, which is the moment to check
        // whether the connection still stands.
        if (!message) {
            m_connected = MQTTClient_isConnected(m_client) != 0;
            continue;
        }
        Received received;
        received.arrivedMicros = monotonicMicros();
        // The explicit length keeps a topic with embedded null characters whole.
        received.topic = topicLength > 0 ? QString::fromUtf8(topic, topicLength) : QString::fromUtf8(topic);
        received.payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
        received.retained = message->retained != 0;
        // Topic and payload have been copied by now, so Paho's buffers can be released.
        MQTTClient_freeMessage(&message);
        MQTTClient_free(topic);
        // The callback runs before the message is moved into the list, so messages() does not
        // contain it yet.
        if (onMessage)
            onMessage(received);
        m_messages.push_back(std::move(received));
    }
    return true;
}

} // namespace veyra::test

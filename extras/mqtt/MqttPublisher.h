// Delivers the entries of a DiskQueue to an MQTT broker with QoS 1, in order, through
// Eclipse Paho's asynchronous C client; an entry leaves the queue when the broker has
// acknowledged it. Around them: the retained status "online" at every connection, the
// last will "offline", and the count of entries the full queue dropped.
//
// Threads: Paho calls its callbacks on threads of its own. They only post an Event to
// the inbox (under m_inboxMutex) and wake the publisher's thread, which alone calls
// Paho, reads and releases the queue and keeps the state of the connection. The report
// thread adds to the queue (which has its own lock) and calls wake(). start() and
// finish() hand over to that thread through the inbox too and wait for its answer.
#pragma once

#include "DiskQueue.h"
#include "MqttUrl.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A queue entry: the topic and the message, so that what a run left behind goes out
// under its own topic whatever the next run publishes to.
struct QueuedMessage {
    QString topic;
    QByteArray payload;
};
[[nodiscard]] QByteArray queueEntry(const QueuedMessage& message);
[[nodiscard]] std::optional<QueuedMessage> queuedMessage(const QByteArray& entry);

struct MqttSettings {
    MqttUrl url;
    QString clientId;
    QString user;                       // empty: none
    std::optional<QByteArray> password; // only with a user
    QString caFile;                     // mqtts: the certificates to trust; empty: the system's
    QString statusTopic;
    QString droppedTopic;
    // The station's status now, retained at every connection and after statusChanged().
    std::function<QByteArray()> status;
    QByteArray willStatus; // retained by the broker when the connection dies
    // The message that reports `count` dropped entries.
    std::function<QByteArray(qint64 count)> droppedMessage;
};

class MqttPublisher {
  public:
    using Notice = std::function<void(const QString& line)>;
    using Clock = std::chrono::steady_clock;

    MqttPublisher(MqttSettings settings, DiskQueue& queue, Notice notice);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    enum class Start { Connected, Unreachable, Refused };
    // Creates the client and connects, waiting up to `wait` for the broker's answer.
    // Refused (the broker turned the station away: credentials, client id) is final, and
    // `why` says why; otherwise the publisher keeps trying in the background.
    [[nodiscard]] Start start(std::chrono::milliseconds wait, QString& why);
    // A new entry is in the queue.
    void wake();
    // The station's status changed (settings.status answers the new one): it is published
    // now when the broker is there, else at the next connection.
    void statusChanged();
    // Delivers what it can within `wait`, then publishes `offlineStatus` (retained) and
    // disconnects. Answers the entries left in the queue for the next start.
    [[nodiscard]] qint64 finish(std::chrono::milliseconds wait, const QByteArray& offlineStatus);

    // The longest time between two tries to connect.
    static constexpr std::chrono::milliseconds kMaxRetryDelay{5000};
    // Messages sent and not yet acknowledged, at most.
    static constexpr int kWindow = 256;

    // What Paho's threads hand over.
    struct Event {
        enum Kind { Connected, ConnectFailed, Lost, Delivered, NotDelivered, Disconnected };
        Event(Kind kind, quint64 connection, int token = 0, int code = 0, QString text = {})
            : kind(kind), connection(connection), token(token), code(code), text(std::move(text))
        {
        }
        Kind kind;
        quint64 connection; // the connection it belongs to (not for Lost)
        int token;
        int code;
        QString text;
    };
    // The context Paho gives back to the callbacks of one connection.
    struct Connection {
        MqttPublisher* publisher;
        quint64 id;
    };
    void post(Event event);
    void noteTlsError(const QString& text);

  private:
    enum class Link { Down, Connecting, Up };
    struct InFlight {
        qint64 index;
        int token;
        bool acknowledged;
    };
    struct Finish {
        Clock::time_point drainUntil;
        QByteArray offlineStatus;
        std::optional<int> statusToken; // "offline", sent
        bool statusDelivered = false;
        bool disconnecting = false;
        bool disconnected = false;
        Clock::time_point giveUpAt{};
    };

    void run();
    void handle(const Event& event);
    void onConnected();
    void onConnectFailed(const Event& event);
    void onLost(const QString& cause);
    void onDelivered(int token);
    void connect();
    void dropConnection(const QString& why);
    void abandonInFlight();
    [[nodiscard]] bool sendDropped();
    void fillWindow();
    [[nodiscard]] std::optional<int> publish(const QString& topic, const QByteArray& payload, bool retained);
    [[nodiscard]] bool finishing(Clock::time_point now);
    void tellNowAndThen(Clock::time_point now);
    void settleStart(Start outcome, const QString& why);

    const MqttSettings m_settings;
    DiskQueue& m_queue;
    const Notice m_notice;
    void* m_client = nullptr; // MQTTAsync
    // The strings Paho keeps pointers to while it connects.
    QByteArray m_userBytes, m_caBytes, m_statusTopicBytes;
    // Windows: the system's authorities for mqtts:// without a file of the user's.
    std::unique_ptr<QTemporaryFile> m_systemAuthorities;
    std::thread m_thread;

    // The inbox: filled from any thread, emptied by the publisher's thread.
    std::mutex m_inboxMutex;
    std::condition_variable m_inboxChanged;
    std::vector<Event> m_inbox;
    bool m_woken = false;
    bool m_statusChanged = false;
    std::optional<Clock::time_point> m_finishWanted; // with m_offlineStatus
    QByteArray m_offlineStatus;
    bool m_stopWanted = false;
    QString m_tlsError;
    std::optional<Start> m_startOutcome; // the answer start() waits for
    QString m_startWhy;

    // The publisher thread's own.
    Link m_link = Link::Down;
    quint64 m_connectionId = 0;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    std::deque<InFlight> m_inFlight;
    qint64 m_nextIndex = 0;
    std::map<int, qint64> m_droppedOnTheirWay; // the counts of dropped entries sent, by token
    qint64 m_droppedSent = 0;                  // their sum
    std::chrono::milliseconds m_retryDelay{500};
    Clock::time_point m_nextTry{};
    Clock::time_point m_nextNotice{};
    Clock::time_point m_nextFlush{};
    QString m_lastFailure;
    bool m_everConnected = false;
    bool m_startSettled = false; // start() has its answer
    bool m_toldFull = false;
    std::optional<Finish> m_finish;
};

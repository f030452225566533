/*
 * Delivers the entries of the disk queue to an MQTT broker, oldest first and at QoS 1, from one
 * thread that connects, reconnects and finally says goodbye. Paho's callbacks only post events or
 * note a TLS error under the inbox mutex; run() takes the events and alone changes the link state,
 * the entries in flight and the table of connections. An entry is released only when all before it
 * are acknowledged too, and a new connection starts again at the queue's head. start() makes the
 * client and the thread, so it comes first; finish() or the destructor ends the thread.
 */
#include "MqttPublisher.h"

#include "SystemAuthorities.h"

#include <MQTTAsync.h>

#include <QFile>
#include <QStringList>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The wait after a lost connection, and the one from which failed attempts double.
constexpr auto kFirstRetryDelay = 500ms;
constexpr auto kNoticeInterval = 10s;
constexpr auto kFlushInterval = 1s;
// Given twice at the end: to the acknowledgement of the offline status, then to the disconnect.
constexpr auto kGoodbyeWait = 2s;
constexpr int kKeepAliveSeconds = 20;
constexpr int kConnectTimeoutSeconds = 10;

// A file name as OpenSSL opens it: the system's encoding, but UTF-8 on Windows, where it
// reads names as UTF-8 (and the ANSI code page cannot hold every name).
QByteArray opensslFileName(const QString& name)
{
#if defined(Q_OS_WIN)
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

// Paho's callbacks, on its threads: each only hands over what it was told.
MqttPublisher::Connection& connectionOf(void* context)
{
    return *static_cast<MqttPublisher::Connection*>(context);
}

QString textOf(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

void onConnectSuccess(void* context, MQTTAsync_successData* /*response*/)
{
    const MqttPublisher::Connection& connection = connectionOf(context);
    connection.publisher->post({MqttPublisher::Event::Connected, connection.id});
}

void onConnectFailure(void* context, MQTTAsync_failureData* response)
{
    const MqttPublisher::Connection& connection = connectionOf(context);
    // Paho may give no response data; the general failure code then stands in, and failureText()
    // finds words for it.
    connection.publisher->post({MqttPublisher::Event::ConnectFailed, connection.id, 0,
                                response ? response->code : MQTTASYNC_FAILURE,
                                response ? textOf(response->message) : QString()});
}

void onPublishSuccess(void* context, MQTTAsync_successData* response)
{
    const MqttPublisher::Connection& connection = connectionOf(context);
    connection.publisher->post(
        {MqttPublisher::Event::Delivered, connection.id, response ? response->token : 0});
}

void onPublishFailure(void* context, MQTTAsync_failureData* response)
{
    const MqttPublisher::Connection& connection = connectionOf(context);
    connection.publisher->post({MqttPublisher::Event::NotDelivered, connection.id,
                                response ? response->token : 0, response ? response->code : MQTTASYNC_FAILURE,
                                response ? textOf(response->message) : QString()});
}

void onDisconnected(void* context, MQTTAsync_successData* /*response*/)
{
    const MqttPublisher::Connection& connection = connectionOf(context);
    connection.publisher->post({MqttPublisher::Event::Disconnected, connection.id});
}

void onConnectionLost(void* context, char* cause)
{
    // The context here is the publisher itself, as this callback is set once per client and not
    // per connection. The event therefore carries no connection id, and handle() lets it through
    // without one.
    static_cast<MqttPublisher*>(context)->post({MqttPublisher::Event::Lost, 0, 0, 0, textOf(cause)});
}

// Nothing is subscribed; Paho wants the callback all the same.
int onMessageArrived(void* /*context*/, char* topicName, int /*topicLength*/, MQTTAsync_message* message)
{
    // Returning 1 tells Paho that the message is dealt with, which makes freeing it and its topic
    // the callback's duty.
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    return 1;
}

// OpenSSL's line "<thread>:error:<code>:<library>:<function>:<reason>:<file>:<line>:": the reason.
QString tlsReason(const QString& line)
{
    // split() keeps empty parts, so a line without a function still has its reason at index 5:
    // "1F:error:0A:SSL routines::certificate verify failed:a.c:10:" gives "certificate verify
    // failed". A line of another form is passed on whole.
    const QStringList parts = line.split(u':');
    return parts.size() > 5 && parts[1] == u"error" ? parts[5] : line;
}

int onTlsError(const char* text, size_t length, void* context)
{
    const QString line = QString::fromUtf8(text, qsizetype(length)).trimmed();
    static_cast<MqttPublisher*>(context)->noteTlsError(tlsReason(line));
    return 0;
}

// A certificate the station does not trust, or that does not name the broker, stays so.
bool isCertificateRefusal(const QString& tlsError)
{
    return tlsError.contains(QStringLiteral("certificate"));
}

// The broker's own refusals (CONNACK return codes) that trying again cannot mend.
bool isRefusal(int code)
{
    // Code 3, the broker being unavailable, is left out because it may pass.
    return code == 1 || code == 2 || code == 4 || code == 5;
}

QString failureText(int code, const QString& text)
{
    const QString refused = QStringLiteral("the broker refused the connection: ");
    // The CONNACK codes come first, as Paho passes them on as plain positive numbers. For other
    // codes Paho's text for this failure is preferred to the general meaning of the code, and the
    // bare number is the last resort.
    switch (code) {
    case 1:
        return refused + QStringLiteral("it does not speak MQTT 3.1.1");
    case 2:
        return refused + QStringLiteral("client id rejected");
    case 3:
        return QStringLiteral("the broker is unavailable");
    case 4:
        return refused + QStringLiteral("bad user name or password");
    case 5:
        return refused + QStringLiteral("not authorized (check the user name and password)");
    default:
        break;
    }
    if (!text.isEmpty())
        return text;
    const char* meaning = MQTTAsync_strerror(code);
    return meaning ? QString::fromUtf8(meaning) : QStringLiteral("error %1").arg(code);
}

} // namespace

QByteArray queueEntry(const QueuedMessage& message)
{
    const QByteArray topic = message.topic.toUtf8();
    QByteArray entry;
    entry.reserve(2 + topic.size() + message.payload.size());
    // The topic's length in UTF-8 bytes, not characters, low byte first: 300 is 0x012C and is
    // written as 2C 01. Two bytes hold up to 65535, so a topic must not be longer. The payload
    // needs no length, as it runs to the end of the entry.
    entry.append(char(topic.size() & 0xFF)).append(char((topic.size() >> 8) & 0xFF));
    return entry + topic + message.payload;
}

std::optional<QueuedMessage> queuedMessage(const QByteArray& entry)
{
    if (entry.size() < 2)
        return std::nullopt;
    // char may be signed: without quint8 a byte of 0x80 or more would turn negative and spoil the
    // bits above it. 2C 01 gives 0x2C + 0x100 = 300 again.
    const qsizetype topicLength = quint8(entry[0]) | (quint8(entry[1]) << 8);
    // The length comes from disk and is checked before it is used to cut the entry. An empty topic
    // is refused; an empty payload is allowed.
    if (topicLength == 0 || 2 + topicLength > entry.size())
        return std::nullopt;
    return QueuedMessage{QString::fromUtf8(entry.mid(2, topicLength)), entry.mid(2 + topicLength)};
}

MqttPublisher::MqttPublisher(MqttSettings settings, DiskQueue& queue, Notice notice)
    : m_settings(std::move(settings)), m_queue(queue), m_notice(std::move(notice)),
      m_userBytes(m_settings.user.toUtf8()), m_caBytes(opensslFileName(m_settings.caFile)),
      m_statusTopicBytes(m_settings.statusTopic.toUtf8())
{
    // The system's authorities are asked for only with TLS and no file named. When there are none,
    // m_caBytes stays empty and connect() passes no trust store.
    if (!m_settings.url.tls || !m_settings.caFile.isEmpty())
        return;
    QString problem;
    m_systemAuthorities = systemAuthorities(problem);
    if (m_systemAuthorities)
        m_caBytes = opensslFileName(m_systemAuthorities->fileName());
    else if (!problem.isEmpty() && m_notice)
        m_notice(QStringLiteral("mqtt: %1").arg(problem));
}

MqttPublisher::~MqttPublisher()
{
    {
        std::lock_guard lock(m_inboxMutex);
        // Unlike finish(), this ends the loop without draining the queue or saying "offline"; what
        // is undelivered stays in the queue.
        m_stopWanted = true;
    }
    m_inboxChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, as the thread uses the client, and before the members go, as Paho's
    // callbacks point to this object and to the entries of m_connections. MQTTAsync_destroy()
    // clears the handle it is given, hence the copy.
    if (m_client) {
        MQTTAsync handle = m_client;
        MQTTAsync_destroy(&handle);
    }
}

void MqttPublisher::post(Event event)
{
    {
        // Held for the push alone, so Paho's threads do not wait while run() works on the disk or
        // the network.
        std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::move(event));
    }
    m_inboxChanged.notify_all();
}

void MqttPublisher::noteTlsError(const QString& text)
{
    // Nobody is woken: the text is read when the failure of the connection attempt arrives as an
    // event of its own.
    std::lock_guard lock(m_inboxMutex);
    m_tlsError = text;
}

void MqttPublisher::statusChanged()
{
    {
        std::lock_guard lock(m_inboxMutex);
        // A flag and not an event: several changes before the next round make one message, with
        // the status as it is then.
        m_statusChanged = true;
    }
    m_inboxChanged.notify_all();
}

void MqttPublisher::wake()
{
    {
        std::lock_guard lock(m_inboxMutex);
        // Only ends the wait in run(); the new entries themselves are found by fillWindow() in the
        // queue.
        m_woken = true;
    }
    m_inboxChanged.notify_all();
}

MqttPublisher::Start MqttPublisher::start(std::chrono::milliseconds wait, QString& why)
{
    MQTTAsync handle = nullptr;
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.MQTTVersion = MQTTVERSION_3_1_1;
    // No persistence of Paho's own: what is not acknowledged is still in the queue.
    const int created = MQTTAsync_createWithOptions(&handle, m_settings.url.serverUri().toUtf8().constData(),
                                                    m_settings.clientId.toUtf8().constData(),
                                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
    if (created != MQTTASYNC_SUCCESS) {
        why = QStringLiteral("cannot make a client for %1: %2")
                  .arg(m_settings.url.serverUri(), failureText(created, QString()));
        return Start::Refused;
    }
    // The client and its callbacks must be in place before the thread starts, because run()
    // connects at once.
    m_client = handle;
    (void)MQTTAsync_setCallbacks(handle, this, &onConnectionLost, &onMessageArrived, nullptr);
    m_thread = std::thread(&MqttPublisher::run, this);
    std::unique_lock lock(m_inboxMutex);
    // The predicate also catches an outcome settled before the wait began. When the time runs out
    // only the waiting ends: the thread goes on trying to connect.
    if (!m_inboxChanged.wait_for(lock, wait, [&] { return m_startOutcome.has_value(); })) {
        why = QStringLiteral("no answer within %1 s").arg(wait.count() / 1000.0);
        return Start::Unreachable;
    }
    why = m_startWhy;
    return *m_startOutcome;
}

qint64 MqttPublisher::finish(std::chrono::milliseconds wait, const QByteArray& offlineStatus)
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_inboxMutex);
            // The deadline is for draining the queue; the goodbye after it has its own time
            // limits. The join below thus lasts longer than `wait` when there is much to deliver.
            m_finishWanted = Clock::now() + wait;
            m_offlineStatus = offlineStatus;
        }
        m_inboxChanged.notify_all();
        m_thread.join();
    }
    return m_queue.size();
}

void MqttPublisher::settleStart(Start outcome, const QString& why)
{
    // Only the first outcome counts, since start() waits for just one. m_startSettled belongs to
    // the thread and needs no lock; the outcome and its reason are read by start() and do.
    if (m_startSettled)
        return;
    m_startSettled = true;
    {
        std::lock_guard lock(m_inboxMutex);
        m_startOutcome = outcome;
        m_startWhy = why;
    }
    m_inboxChanged.notify_all();
}

void MqttPublisher::run()
{
    m_nextNotice = Clock::now() + kNoticeInterval;
    connect();
    for (;;) {
        std::vector<Event> events;
        bool publishStatus = false;
        {
            std::unique_lock lock(m_inboxMutex);
            // The 100 ms limit lets the loop look at its clocks (retry, flush, notice, end) when
            // nothing happens. A wish to finish counts as news only until m_finish is set; without
            // that test the wait would return at once in every later round.
            m_inboxChanged.wait_for(lock, 100ms, [&] {
                return !m_inbox.empty() || m_woken || m_statusChanged || m_stopWanted ||
                       (m_finishWanted && !m_finish);
            });
            if (m_stopWanted)
                break;
            // The events are taken out under the lock and handled after it, because handlers such
            // as settleStart() and onConnectFailed() lock the same mutex, which is not recursive.
            events.swap(m_inbox);
            m_woken = false;
            publishStatus = std::exchange(m_statusChanged, false);
            if (m_finishWanted && !m_finish) {
                m_finish.emplace();
                m_finish->drainUntil = *m_finishWanted;
                m_finish->offlineStatus = m_offlineStatus;
            }
        }
        for (const Event& event : events)
            handle(event);
        const Clock::time_point now = Clock::now();
        // Once finishing, no new attempt is made: what is queued waits for the next start.
        if (m_link == Link::Down && now >= m_nextTry && !m_finish)
            connect();
        if (m_link == Link::Up) {
            // A change noted while the link is down may be forgotten here, as onConnected()
            // publishes the current status anyway.
            if (publishStatus && !m_finish)
                (void)publish(m_settings.statusTopic, m_settings.status(), true);
            fillWindow();
        }
        tellNowAndThen(now);
        if (m_finish && finishing(now))
            break;
    }
    // Before the last flush, so that entries pushed out while on their way and never acknowledged
    // are in the count of dropped ones.
    abandonInFlight();
    m_queue.flush();
}

void MqttPublisher::handle(const Event& event)
{
    // Each attempt has its own id, so a late event of an earlier connection is told apart and
    // ignored. Lost carries no id and passes; onLost() acts on it only while the link is up.
    const bool current = event.kind == Event::Lost || event.connection == m_connectionId;
    if (!current)
        return; // from a connection given up before
    switch (event.kind) {
    case Event::Connected:
        onConnected();
        break;
    case Event::ConnectFailed:
        onConnectFailed(event);
        break;
    case Event::Lost:
        onLost(event.text);
        break;
    case Event::Delivered:
        onDelivered(event.token);
        break;
    case Event::NotDelivered:
        // A broken connection can fail many messages at once: the first takes the link down, and
        // the others then find it down and do nothing.
        if (m_link == Link::Up)
            dropConnection(QStringLiteral("a message was not delivered: ") +
                           failureText(event.code, event.text));
        break;
    case Event::Disconnected:
        if (m_finish)
            m_finish->disconnected = true;
        break;
    }
}

void MqttPublisher::connect()
{
    const quint64 id = ++m_connectionId;
    // The address of this object is the context of Paho's callbacks, so it must live as long as
    // Paho may still call back for this attempt.
    auto& connection = m_connections[id] = std::make_unique<Connection>(Connection{this, id});
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = m_statusTopicBytes.constData();
    will.payload.data = m_settings.willStatus.constData();
    will.payload.len = int(m_settings.willStatus.size());
    will.retained = 1;
    will.qos = 1;
    MQTTAsync_SSLOptions tls = MQTTAsync_SSLOptions_initializer;
    tls.trustStore = m_caBytes.isEmpty() ? nullptr : m_caBytes.constData();
    tls.enableServerCertAuth = 1;
    tls.verify = 1; // the certificate must name the host
    tls.ssl_error_cb = &onTlsError;
    tls.ssl_error_context = this;
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.keepAliveInterval = kKeepAliveSeconds;
    options.cleansession = 1; // the queue, not the broker, keeps what is not yet delivered
    options.connectTimeout = kConnectTimeoutSeconds;
    options.MQTTVersion = MQTTVERSION_3_1_1;
    options.will = &will;
    // The options hold plain pointers, which is why the user name, the topic and the file name are
    // kept as byte members and not converted here.
    options.username = m_userBytes.isEmpty() ? nullptr : m_userBytes.constData();
    if (m_settings.password) {
        options.binarypwd.data = m_settings.password->constData();
        options.binarypwd.len = int(m_settings.password->size());
    }
    options.ssl = m_settings.url.tls ? &tls : nullptr;
    options.onSuccess = &onConnectSuccess;
    options.onFailure = &onConnectFailure;
    options.context = connection.get();
    // Connecting, unlike Down, keeps run() from starting a second attempt while this one is open.
    m_link = Link::Connecting;
    {
        std::lock_guard lock(m_inboxMutex);
        // Cleared before the attempt, so that onConnectFailed() does not blame it on a TLS error
        // of an earlier one.
        m_tlsError.clear();
    }
    // An attempt Paho turns down at once is handled as failed right here; otherwise the link would
    // stay at Connecting and run() would never try again.
    if (const int result = MQTTAsync_connect(m_client, &options); result != MQTTASYNC_SUCCESS)
        onConnectFailed({Event::ConnectFailed, id, 0, result, QString()});
}

void MqttPublisher::onConnected()
{
    m_link = Link::Up;
    m_retryDelay = kFirstRetryDelay;
    // Tokens of the old connection must be gone before new ones are handed out, and the queue must
    // know what is lost before reading starts again at its head.
    abandonInFlight();
    m_nextIndex = m_queue.head(); // what the last connection left unacknowledged goes again
    // Older connections hear nothing more once a new one has started clean.
    m_connections.erase(m_connections.begin(), m_connections.find(m_connectionId));
    (void)publish(m_settings.statusTopic, m_settings.status(), true);
    // The first connection is told through start(), only later ones by a notice.
    if (m_everConnected)
        m_notice(QStringLiteral("mqtt: connected to %1 again; %2 reports waiting")
                     .arg(m_settings.url.address())
                     .arg(m_queue.size()));
    m_everConnected = true;
    m_lastFailure.clear();
    settleStart(Start::Connected, QString());
}

void MqttPublisher::onConnectFailed(const Event& event)
{
    m_connections.erase(event.connection); // a failed connection hears nothing more
    m_link = Link::Down;
    QString why = failureText(event.code, event.text);
    QString tlsError;
    {
        std::lock_guard lock(m_inboxMutex);
        tlsError = m_tlsError;
    }
    // For a refused certificate the TLS text replaces Paho's reason, which tells less; any other
    // TLS text is added to it.
    if (isCertificateRefusal(tlsError))
        why = QStringLiteral("the broker's certificate was not accepted (%1)").arg(tlsError);
    else if (!tlsError.isEmpty())
        why += QStringLiteral(" (%1)").arg(tlsError);
    const bool refused = isRefusal(event.code) || isCertificateRefusal(tlsError);
    // The first failure goes to start(), which learns whether trying again can help. Later ones
    // make a notice only when the reason changes, so a long outage does not repeat the same line.
    // The next attempt is planned in every case.
    if (!m_startSettled)
        settleStart(refused ? Start::Refused : Start::Unreachable, why);
    else if (why != m_lastFailure)
        m_notice(
            QStringLiteral("mqtt: cannot reach %1: %2; trying again").arg(m_settings.url.address(), why));
    m_lastFailure = why;
    // The wait is used before it is doubled. After a lost connection the waits are 500 ms (from
    // onLost()), then 500 ms, 1 s, 2 s and so on, up to kMaxRetryDelay.
    m_nextTry = Clock::now() + m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, kMaxRetryDelay);
}

void MqttPublisher::onLost(const QString& cause)
{
    // dropConnection() may have come first; a loss reported while the link is down must not take
    // back the entries or give the notice twice.
    if (m_link != Link::Up)
        return;
    m_link = Link::Down;
    abandonInFlight();
    m_notice(QStringLiteral("mqtt: lost the broker at %1%2; the reports wait in %3")
                 .arg(m_settings.url.address(),
                      cause.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(cause), m_queue.directory()));
    m_nextTry = Clock::now() + kFirstRetryDelay;
}

// The broker has an entry: the queue lets go of every entry up to the first one that
// still waits for its acknowledgement.
void MqttPublisher::onDelivered(int token)
{
    if (m_finish && m_finish->statusToken == token) {
        m_finish->statusDelivered = true;
        return;
    }
    if (const auto count = m_droppedOnTheirWay.find(token); count != m_droppedOnTheirWay.end()) {
        // Forgotten only now that the broker has the count; had the connection ended before, the
        // same drops would be reported again. Both numbers fall by the same amount, so the
        // difference sendDropped() looks at stays as it was.
        m_queue.forgetDropped(count->second);
        m_droppedSent -= count->second;
        m_droppedOnTheirWay.erase(count);
        return;
    }
    const auto found = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [token](const InFlight& entry) { return entry.token == token; });
    // Tokens of ordinary status messages are not kept, so their acknowledgements end here.
    if (found == m_inFlight.end())
        return;
    found->acknowledged = true;
    std::optional<qint64> through;
    // Acknowledgements may come out of order, but the queue releases only from its front. With 7,
    // 8 and 9 on their way, an acknowledgement of 8 is just noted; that of 7 then removes both and
    // calls release(8), while 9 stays.
    while (!m_inFlight.empty() && m_inFlight.front().acknowledged) {
        through = m_inFlight.front().index;
        m_inFlight.pop_front();
    }
    if (through)
        m_queue.release(*through);
}

// A message the broker did not take: the connection is given up (Paho reports this as the
// connection breaks, too) and a new one sends everything unacknowledged again, in order.
void MqttPublisher::dropConnection(const QString& why)
{
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    if (MQTTAsync_isConnected(m_client))
        (void)MQTTAsync_disconnect(m_client, &options);
    onLost(why);
}

std::optional<int> MqttPublisher::publish(const QString& topic, const QByteArray& payload, bool retained)
{
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.constData()); // Paho copies it
    message.payloadlen = int(payload.size());
    message.qos = 1;
    message.retained = retained ? 1 : 0;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.onSuccess = &onPublishSuccess;
    options.onFailure = &onPublishFailure;
    // With the connection as context, handle() can ignore an acknowledgement that belongs to an
    // earlier one.
    options.context = m_connections[m_connectionId].get();
    if (MQTTAsync_sendMessage(m_client, topic.toUtf8().constData(), &message, &options) != MQTTASYNC_SUCCESS)
        return std::nullopt;
    // The token is what the callbacks bring back. An acknowledgement may arrive before the caller
    // has stored it, but waits in the inbox until this same thread comes to handle it.
    return options.token;
}

// What was on its way is not any more: the queue counts the entries of it that its bound
// pushed out and the broker never acknowledged; the counts not acknowledged go again.
void MqttPublisher::abandonInFlight()
{
    std::vector<qint64> unacknowledged;
    for (const InFlight& entry : m_inFlight)
        if (!entry.acknowledged)
            unacknowledged.push_back(entry.index);
    m_queue.takeBack(unacknowledged);
    m_inFlight.clear();
    m_droppedOnTheirWay.clear();
    m_droppedSent = 0;
}

// The entries dropped and not yet on their way to the broker are counted in a message of
// their own; false when Paho takes no more now.
bool MqttPublisher::sendDropped()
{
    // Only what no message on its way covers yet. With 12 dropped and 5 of them on their way, the
    // new message says 7 and m_droppedSent becomes 12. When the 5 are acknowledged both numbers
    // fall to 7, and nothing is sent twice.
    const qint64 unsent = m_queue.dropped() - m_droppedSent;
    // True also when there is no function to make the message, so that the entries themselves
    // still go.
    if (unsent <= 0 || !m_settings.droppedMessage)
        return true;
    const std::optional<int> token =
        publish(m_settings.droppedTopic, m_settings.droppedMessage(unsent), false);
    if (!token)
        return false;
    m_droppedOnTheirWay[*token] = unsent;
    m_droppedSent += unsent;
    return true;
}

// Keeps up to kWindow entries on their way, oldest first. The count of what was dropped
// goes ahead of the entries read after it: read first, as from then on no entry older than
// they is dropped uncounted, so the count covers the whole gap before them.
void MqttPublisher::fillWindow()
{
    // The bound may have dropped entries that were never sent; reading goes on at the oldest one
    // left.
    m_nextIndex = std::max(m_nextIndex, m_queue.head());
    while (int(m_inFlight.size()) < kWindow) {
        const std::vector<DiskQueue::Entry> entries =
            m_queue.readToSend(m_nextIndex, kWindow - int(m_inFlight.size()));
        if (!sendDropped()) {
            // readToSend() has marked these entries as on their way. They are handed back, so that
            // those the bound pushes out are counted as dropped.
            if (!entries.empty())
                m_queue.notSent(entries.front().index);
            return;
        }
        // Tested only after sendDropped(), so that a count goes out even when no entry is left to
        // send.
        if (entries.empty())
            return;
        for (const DiskQueue::Entry& entry : entries) {
            const std::optional<QueuedMessage> message = queuedMessage(entry.bytes);
            const std::optional<int> token = message ? publish(message->topic, message->payload, false) : -1;
            if (!token) {
                // Entries sent earlier in this batch stay on their way. If 20, 21 and 22 were read
                // and 21 is not taken, 21 and 22 are given back and m_nextIndex remains 21, where
                // the next round begins.
                m_queue.notSent(entry.index); // Paho takes no more now; the rest waits for the next round
                return;
            }
            // An entry that is no message cannot be sent: it counts as delivered.
            m_inFlight.push_back({entry.index, *token, !message});
            m_nextIndex = entry.index + 1;
        }
    }
}

void MqttPublisher::tellNowAndThen(Clock::time_point now)
{
    // Limited to one flush per interval, as the loop comes by at least every 100 ms and also after
    // each event.
    if (now >= m_nextFlush) {
        m_queue.flush();
        m_nextFlush = now + kFlushInterval;
    }
    const qint64 dropped = m_queue.dropped();
    // Told once; how the number grows is then part of the regular line below.
    if (dropped > 0 && !m_toldFull) {
        m_toldFull = true;
        m_notice(
            QStringLiteral("mqtt: the queue in %1 is full (%2 reports): the oldest are dropped and counted")
                .arg(m_queue.directory())
                .arg(m_queue.capacity()));
    }
    if (now < m_nextNotice)
        return;
    m_nextNotice = now + kNoticeInterval;
    const qint64 waiting = m_queue.size();
    // While connected, up to kWindow entries may simply be on their way, which is no backlog worth
    // a notice.
    if (m_link == Link::Up && waiting <= kWindow)
        return; // keeping up
    if (waiting == 0 && dropped == 0)
        return;
    QString line = m_link == Link::Up
                       ? QStringLiteral("mqtt: %1 reports waiting, being delivered").arg(waiting)
                       : QStringLiteral("mqtt: %1 reports waiting for the broker").arg(waiting);
    if (dropped > 0)
        line += QStringLiteral(", %1 dropped").arg(dropped);
    m_notice(line);
}

// The end: deliver until the queue is empty or the time is up, say "offline", disconnect.
// True once there is nothing more to do. Without a connection what is queued stays queued.
bool MqttPublisher::finishing(Clock::time_point now)
{
    Finish& finish = *m_finish;
    // First stage: drain, then send the offline status. statusToken marks the step to the second
    // stage, disconnecting the step to the third, and run() calls again until this returns true.
    if (!finish.disconnecting && !finish.statusToken) {
        // A connection still being made is not waited for either.
        if (m_link != Link::Up)
            return true;
        // An empty queue is not enough: counts of dropped entries must be acknowledged too, or
        // they stay for the next start.
        const bool drained = m_queue.size() == 0 && m_inFlight.empty() && m_droppedOnTheirWay.empty();
        if (!drained && now < finish.drainUntil)
            return false;
        finish.statusToken = publish(m_settings.statusTopic, finish.offlineStatus, true);
        finish.giveUpAt = now + kGoodbyeWait;
        if (finish.statusToken)
            return false;
    }
    if (!finish.disconnecting) {
        // Second stage: wait for the broker to acknowledge the offline status, but no longer than
        // giveUpAt and not once the link is down.
        if (!finish.statusDelivered && now < finish.giveUpAt && m_link == Link::Up)
            return false;
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = 1000;
        options.onSuccess = &onDisconnected;
        options.context = m_connections[m_connectionId].get();
        finish.disconnecting = true;
        finish.giveUpAt = now + kGoodbyeWait;
        // Without a link, or when Paho does not accept the disconnect, no Disconnected event is to
        // be expected, so there is nothing to wait for.
        if (m_link != Link::Up || MQTTAsync_disconnect(m_client, &options) != MQTTASYNC_SUCCESS)
            return true;
        return false;
    }
    // Third stage: handle() sets `disconnected` when Paho reports the end; the time limit covers a
    // report that does not come.
    return finish.disconnected || now >= finish.giveUpAt;
}

#include "ScaleServer.h"

#include "ScaleAddressSpace.h"
#include "ScaleReading.h"
#include "ScaleUnits.h"
#include "UaValues.h"

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/log.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>

#include <QDir>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// The session of a user who logged in: its context points at this, an anonymous one's is null.
struct LoggedIn {
    QString user;
};

// What the server's log says at warning level and above, as one line each; while it is set up
// only errors (its defaults, replaced at once, warn of what this server never serves).
struct LogSink {
    std::function<void(const QString&)> log;
    bool settingUp = true;
    bool startingUp = false; // the listening sockets are being opened: a network warning is fatal
    QStringList startupErrors;
};

void logMessage(void* context, UA_LogLevel level, UA_LogCategory category, const char* format, va_list args)
{
    auto* sink = static_cast<LogSink*>(context);
    if (level < (sink && sink->settingUp ? UA_LOGLEVEL_ERROR : UA_LOGLEVEL_WARNING))
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // An address that cannot be listened on is a warning of the network layer.
    if (sink && sink->startingUp && category == UA_LOGCATEGORY_NETWORK) {
        sink->startupErrors << QString::fromUtf8(text).simplified();
        return;
    }
    if (sink && sink->log)
        sink->log(QStringLiteral("opcua: ") + QString::fromUtf8(text));
}

// Compares without telling by its time how much of a password matched.
bool samePassword(const UA_ByteString& given, const QByteArray& expected)
{
    const std::size_t length = std::size_t(expected.size());
    unsigned difference = given.length == length ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char offered = i < given.length ? given.data[i] : 0U;
        difference |= unsigned(offered ^ static_cast<unsigned char>(expected[qsizetype(i)]));
    }
    return difference == 0 && length > 0;
}

} // namespace

struct ScaleServer::Impl {
    UA_Server* server = nullptr;
    LogSink logSink;
    UA_Logger logger{};
    ScaleServerConfig config;
    LoggedIn loggedIn;
    ScaleMethodHandler handler;
    std::unique_ptr<ScaleAddressSpace> space;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<StampedReport> queue; // guarded by queueMutex
    std::atomic<qint64> shown{0};

    ~Impl()
    {
        if (server) {
            UA_Server_run_shutdown(server);
            UA_Server_delete(server);
        }
    }
    [[nodiscard]] bool configure(QString& error);
    [[nodiscard]] bool configureSecurity(UA_ServerConfig* c, QString& error);
    void configureAccess(UA_ServerConfig* c);
    void drain();
};

namespace {

// The default plugin's session activation (one function for every server), which checks the
// tokens and calls checkLogin for a password.
decltype(UA_AccessControl::activateSession) defaultActivation = nullptr;

UA_StatusCode checkLogin(const UA_String* userName, const UA_ByteString* password, size_t,
                         const UA_UsernamePasswordLogin*, void** sessionContext, void* loginContext)
{
    auto* impl = static_cast<ScaleServer::Impl*>(loginContext);
    const QString user =
        QString::fromUtf8(reinterpret_cast<const char*>(userName->data), qsizetype(userName->length));
    if (impl->config.user.isEmpty() || user != impl->config.user ||
        !samePassword(*password, impl->config.password))
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    *sessionContext = &impl->loggedIn;
    return UA_STATUSCODE_GOOD;
}

// A password only over an encrypted channel: on an endpoint without security (asked for with
// --opcua-allow-none) sessions are anonymous, for reading.
UA_StatusCode activateSession(UA_Server* server, UA_AccessControl* ac, const UA_EndpointDescription* endpoint,
                              const UA_ByteString* certificate, const UA_NodeId* sessionId,
                              const UA_ExtensionObject* token, void** sessionContext)
{
    const bool decoded = token->encoding >= UA_EXTENSIONOBJECT_DECODED;
    if (decoded && token->content.decoded.type == &UA_TYPES[UA_TYPES_X509IDENTITYTOKEN])
        return UA_STATUSCODE_BADIDENTITYTOKENINVALID;
    const bool userToken =
        decoded && token->content.decoded.type == &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN];
    if (userToken && (!endpoint || endpoint->securityMode != UA_MESSAGESECURITYMODE_SIGNANDENCRYPT))
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    return defaultActivation(server, ac, endpoint, certificate, sessionId, token, sessionContext);
}

// Nobody writes: the scale's values are the module's. Nobody adds or deletes either: the
// library is built without those services (scripts/build-open62541.sh).
UA_Byte readOnly(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_NodeId*, void*)
{
    return UA_ACCESSLEVELMASK_READ;
}

UA_Boolean onlyUsers(UA_Server*, UA_AccessControl*, const UA_NodeId*, void* sessionContext, const UA_NodeId*,
                     void*)
{
    return sessionContext != nullptr;
}

UA_Boolean onlyUsersOnObject(UA_Server*, UA_AccessControl*, const UA_NodeId*, void* sessionContext,
                             const UA_NodeId*, void*, const UA_NodeId*, void*)
{
    return sessionContext != nullptr;
}

QString securityModeName(UA_MessageSecurityMode mode)
{
    switch (mode) {
    case UA_MESSAGESECURITYMODE_NONE:
        return QStringLiteral("None");
    case UA_MESSAGESECURITYMODE_SIGN:
        return QStringLiteral("Sign");
    case UA_MESSAGESECURITYMODE_SIGNANDENCRYPT:
        return QStringLiteral("SignAndEncrypt");
    default:
        return QStringLiteral("?");
    }
}

UA_ByteString byteStringOf(const QByteArray& bytes)
{
    UA_ByteString string;
    string.length = std::size_t(bytes.size());
    string.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.constData()));
    return string;
}

} // namespace

bool ScaleServer::Impl::configureSecurity(UA_ServerConfig* c, QString& error)
{
    const ServerSecurity& security = config.security;
    if (security.certificate.isEmpty()) {
        if (!security.allowNone) {
            error =
                QStringLiteral("this veyractl has no encryption for OPC UA: only --opcua-allow-none serves");
            return false;
        }
        return true; // setMinimal gave the None endpoint
    }
#ifdef UA_ENABLE_ENCRYPTION
    const UA_ByteString certificate = byteStringOf(security.certificate);
    const UA_ByteString key = byteStringOf(security.privateKey);
    if (UA_ServerConfig_addAllSecureSecurityPolicies(c, &certificate, &key) != UA_STATUSCODE_GOOD) {
        error = QStringLiteral("the server certificate or its key cannot be used");
        return false;
    }
    // Only SignAndEncrypt, and None where asked for; None stays for finding the endpoints.
    UA_Array_delete(c->endpoints, c->endpointsSize, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    c->endpoints = nullptr;
    c->endpointsSize = 0;
    for (std::size_t i = 0; i < c->securityPoliciesSize; ++i) {
        const UA_String uri = c->securityPolicies[i].policyUri;
        const bool none = UA_String_equal(&uri, &UA_SECURITY_POLICY_NONE_URI);
        if (none && !security.allowNone)
            continue;
        UA_ServerConfig_addEndpoint(
            c, uri, none ? UA_MESSAGESECURITYMODE_NONE : UA_MESSAGESECURITYMODE_SIGNANDENCRYPT);
    }
    c->securityPolicyNoneDiscoveryOnly = !security.allowNone;
    for (const QString& folder :
         {security.trustedFolder, security.issuersFolder, security.revokedFolder, security.rejectedFolder})
        QDir().mkpath(folder);
    const QByteArray trusted = QFile::encodeName(security.trustedFolder);
    const QByteArray issuers = QFile::encodeName(security.issuersFolder);
    const QByteArray revoked = QFile::encodeName(security.revokedFolder);
    const QByteArray rejected = QFile::encodeName(security.rejectedFolder);
    // The channel's certificate, and the same certificate again when the session is made.
    for (UA_CertificateVerification* pki : {&c->secureChannelPKI, &c->sessionPKI}) {
        pki->logging = c->logging;
        if (UA_CertificateVerification_CertFolders(pki, trusted.constData(), issuers.constData(),
                                                   revoked.constData(),
                                                   rejected.constData()) != UA_STATUSCODE_GOOD) {
            error = QStringLiteral("the trust list folder %1 cannot be used").arg(security.trustedFolder);
            return false;
        }
    }
    return true;
#else
    error = QStringLiteral("this veyractl has no encryption for OPC UA: only --opcua-allow-none serves");
    return false;
#endif
}

void ScaleServer::Impl::configureAccess(UA_ServerConfig* c)
{
    // The default plugin checks the tokens; the login itself is ours, with one user.
    // The user's entry only offers the user name token; checkLogin decides.
    const QByteArray user = config.user.toUtf8();
    UA_UsernamePasswordLogin login{UA_STRING(const_cast<char*>(user.constData())), UA_STRING_NULL};
    // The password travels encrypted with the server's key, whatever the channel.
    static const UA_ByteString basic256Sha256 =
        UA_STRING_STATIC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
    const UA_ByteString* tokenPolicy = config.security.certificate.isEmpty() ? nullptr : &basic256Sha256;
    // No X509 user tokens offered: a client's certificate is for its channel, a user has a password.
    const auto verify = c->sessionPKI.verifyCertificate;
    c->sessionPKI.verifyCertificate = nullptr;
    UA_AccessControl_defaultWithLoginCallback(c, true, tokenPolicy, user.isEmpty() ? 0 : 1, &login,
                                              &checkLogin, this);
    c->sessionPKI.verifyCertificate = verify;
    UA_AccessControl& ac = c->accessControl;
    defaultActivation = ac.activateSession;
    ac.activateSession = &activateSession;
    ac.getUserAccessLevel = &readOnly;
    ac.getUserExecutable = &onlyUsers;
    ac.getUserExecutableOnObject = &onlyUsersOnObject;
}

bool ScaleServer::Impl::configure(QString& error)
{
    UA_ServerConfig* c = UA_Server_getConfig(server);
    if (!configureSecurity(c, error))
        return false;
    configureAccess(c);
    UA_String_clear(&c->applicationDescription.applicationUri);
    c->applicationDescription.applicationUri = UA_STRING_ALLOC(config.applicationUri.toUtf8().constData());
    UA_LocalizedText_clear(&c->applicationDescription.applicationName);
    c->applicationDescription.applicationName =
        UA_LOCALIZEDTEXT_ALLOC("", config.applicationName.toUtf8().constData());
    UA_String_clear(&c->buildInfo.productName);
    c->buildInfo.productName = UA_STRING_ALLOC("veyractl serve");
    UA_Array_delete(c->serverUrls, c->serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    c->serverUrls = UA_String_new();
    *c->serverUrls = UA_STRING_ALLOC(config.url.text().toUtf8().constData());
    c->serverUrlsSize = 1;
    // Every report reaches a subscription that asks for it: sampling on each write
    // (interval 0), quick publishing, room for a burst in each queue.
    c->samplingIntervalLimits = UA_DurationRange{0.0, 24.0 * 3600.0 * 1000.0};
    c->publishingIntervalLimits = UA_DurationRange{10.0, 3600.0 * 1000.0};
    c->queueSizeLimits = UA_UInt32Range{1, 10000};
    c->nodeLifecycle = ScaleAddressSpace::lifecycle();
    return true;
}

QString scaleMethodName(ScaleMethod method)
{
    switch (method) {
    case ScaleMethod::SetZero:
        return QStringLiteral("SetZero");
    case ScaleMethod::SetTare:
        return QStringLiteral("SetTare");
    case ScaleMethod::ClearTare:
        return QStringLiteral("ClearTare");
    case ScaleMethod::SetPresetTare:
        return QStringLiteral("SetPresetTare");
    }
    return {};
}

ScaleServer::ScaleServer(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
ScaleServer::~ScaleServer() = default;

std::unique_ptr<ScaleServer> ScaleServer::start(const ScaleServerConfig& config,
                                                const ScaleIdentity& identity,
                                                const std::function<void(const QString&)>& log,
                                                QString& error)
{
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->logSink.log = log;
    impl->logger = UA_Logger{&logMessage, &impl->logSink, nullptr};
    UA_ServerConfig serverConfig;
    std::memset(&serverConfig, 0, sizeof serverConfig);
    serverConfig.logging = &impl->logger;
    if (UA_ServerConfig_setMinimal(&serverConfig, config.url.port, nullptr) != UA_STATUSCODE_GOOD) {
        error = QStringLiteral("the OPC UA server cannot be set up");
        return nullptr;
    }
    impl->server = UA_Server_newWithConfig(&serverConfig);
    if (!impl->server) {
        error = QStringLiteral("the OPC UA server cannot be set up");
        return nullptr;
    }
    if (!impl->configure(error))
        return nullptr;
    impl->space = ScaleAddressSpace::build(impl->server, identity, error);
    if (!impl->space)
        return nullptr;
    impl->space->onMethod([raw = impl.get()](const ScaleMethodCall& call) {
        return raw->handler ? raw->handler(call) : std::uint32_t(UA_STATUSCODE_BADNOTIMPLEMENTED);
    });
    impl->loggedIn.user = config.user;
    impl->space->setLoggedIn(&impl->loggedIn, config.user);
    impl->logSink.settingUp = false;
    // A port that another program holds is an error in the log, not always one of the start
    // (the other addresses of the URL may do): every address of the URL must be listened on.
    impl->logSink.startingUp = true;
    const UA_StatusCode started = UA_Server_run_startup(impl->server);
    impl->logSink.startingUp = false;
    if (started != UA_STATUSCODE_GOOD || !impl->logSink.startupErrors.isEmpty()) {
        const QString why = impl->logSink.startupErrors.isEmpty()
                                ? QLatin1String(UA_StatusCode_name(started))
                                : impl->logSink.startupErrors.join(QStringLiteral("; "));
        error = QStringLiteral("cannot listen on %1: %2").arg(config.url.text(), why);
        return nullptr;
    }
    return std::unique_ptr<ScaleServer>(new ScaleServer(std::move(impl)));
}

void ScaleServer::setMethodHandler(ScaleMethodHandler handler)
{
    m->handler = std::move(handler);
}

void ScaleServer::setSettings(const ScaleSettings& settings)
{
    m->space->setSettings(settings);
}

void ScaleServer::post(const StampedReport& report)
{
    {
        std::lock_guard lock(m->queueMutex);
        m->queue.push_back(report);
    }
    m->queueChanged.notify_one();
}

void ScaleServer::Impl::drain()
{
    std::deque<StampedReport> reports;
    {
        std::lock_guard lock(queueMutex);
        reports.swap(queue);
    }
    for (const StampedReport& report : reports)
        space->show(report.timeMs, report.sample);
    shown += qint64(reports.size());
}

void ScaleServer::serveFor(std::chrono::milliseconds time)
{
    // A report is shown as it comes; the network is looked at every few milliseconds (a
    // request waits that long at most, and the server costs little while nothing happens).
    constexpr std::chrono::milliseconds kNetworkGlance{5};
    const auto end = Clock::now() + time;
    do {
        UA_Server_run_iterate(m->server, false);
        m->drain();
        std::unique_lock lock(m->queueMutex);
        m->queueChanged.wait_for(lock, std::min<Clock::duration>(kNetworkGlance, end - Clock::now()),
                                 [this] { return !m->queue.empty(); });
    } while (Clock::now() < end);
    UA_Server_run_iterate(m->server, false);
    m->drain();
}

void ScaleServer::lineLost(qint64 timeMs)
{
    m->drain();
    m->space->lineLost(timeMs);
}

qint64 ScaleServer::reportsShown() const
{
    return m->shown;
}

QStringList ScaleServer::endpoints() const
{
    QStringList lines;
    const UA_ServerConfig* c = UA_Server_getConfig(m->server);
    for (std::size_t i = 0; i < c->endpointsSize; ++i) {
        const UA_EndpointDescription& endpoint = c->endpoints[i];
        const QString policy =
            QString::fromUtf8(reinterpret_cast<const char*>(endpoint.securityPolicyUri.data),
                              qsizetype(endpoint.securityPolicyUri.length));
        lines << QStringLiteral("%1 %2").arg(policy.section(u'#', 1),
                                             securityModeName(endpoint.securityMode));
    }
    return lines;
}

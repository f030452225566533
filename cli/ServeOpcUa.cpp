// `serve --opcua [opc.tcp://HOST:PORT]`: the module as an OPC 40200 scale on an OPC UA server
// (extras/opcua/ScaleServer.h). The server is one more destination of the reports; its methods
// are the module's commands, sent through the module session on the command's thread and so
// recorded with --record like every other change.
#include "ServeDestination.h"

#include "ErrorCode.h"
#include "ModuleReading.h"
#include "ModuleReads.h"
#include "ModuleSession.h"
#include "ModuleStatus.h"
#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "ReportSink.h"
#include "ScaleMethods.h"
#include "ScaleServer.h"
#include "SecretFile.h"
#include "ServerCertificate.h"
#include "ServiceRecord.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSysInfo>

#include <cmath>

namespace {

const QString kOpcUa = QStringLiteral("opcua");
const QString kUser = QStringLiteral("opcua-user");
const QString kPasswordFile = QStringLiteral("opcua-password-file");
const QString kPki = QStringLiteral("opcua-pki");
const QString kAllowNone = QStringLiteral("opcua-allow-none");
const QString kMaker = QStringLiteral("opcua-maker");
constexpr char kPasswordVariable[] = "VEYRA_OPCUA_PASSWORD";
constexpr int kReadTries = 3;

// The checked command line of one run: planOpcUa fills it, and OpcUaServe keeps it until prepare
// and connect need it.
struct OpcUaPlan {
    OpcUaUrl url;
    QString user;
    QByteArray password;
    QString pki;
    bool allowNone = false;
    QString maker;
};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The port as a file name: "COM3", "dev-ttyUSB0".
QString portName(const QString& openText)
{
    // Drops what follows the last colon, so the open text must carry its rate: "COM3:115200" gives
    // "COM3", while a text without a colon would give an empty name.
    QString port = openText.section(u':', 0, -2);
    while (port.startsWith(u'/'))
        port.remove(0, 1);
    return port.replace(u'/', u'-');
}

// The module's identity, by the reads `info` makes; false (the run's failure set) when one failed.
bool readIdentity(CliRun& run, ScaleIdentity& identity)
{
    // The reads go into a run of their own, so the identity does not end up in the record of serve
    // itself; only a failure is copied over.
    CliRun reads(run.options, run.console);
    for (const std::uint32_t code :
         {CMD_READ_MODULE_SN, CMD_READ_AD_SN, CMD_READ_VERSION, CMD_READ_CERT_VERSION}) {
        if (!readModuleInto(reads, code, reads.record)) {
            run.failure = reads.failure;
            return false;
        }
    }
    const QJsonObject found = reads.record.json();
    // The values are found under the keys their readouts use, so the keys are not spelled out a
    // second time here. A key that is not there gives an empty string.
    const auto textOf = [&found](const ModuleReadout& read) {
        return found.value(Readout::keyText(read.key)).toString().trimmed();
    };
    identity.moduleSn = textOf(moduleReadout<CMD_READ_MODULE_SN>());
    identity.adSn = textOf(moduleReadout<CMD_READ_AD_SN>());
    identity.firmware = textOf(moduleReadout<CMD_READ_VERSION>());
    identity.certVersion = textOf(moduleReadout<CMD_READ_CERT_VERSION>());
    return true;
}

// Full scale, precision and seal by one status read; nothing known when it fails.
ScaleSettings readSettings()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> reply;
    const int result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, reply.data()); }, kReadTries);
    if (result != VEYRA_OK)
        return {};
    const auto status = reply.as<TModuleStatus>();
    ScaleSettings settings;
    // The ranges need full scale, its type and the resolution together, all from this one reply.
    settings.ranges = weighingRanges(status.FullValue, status.FullType, status.Solution);
    // Only 0 and 1 are taken as an answer about the seal; with another value legalForTrade keeps
    // its default.
    if (status.Seal == 0 || status.Seal == 1)
        settings.legalForTrade = status.Seal == 1;
    return settings;
}

// Each report to the server, which shows it on its own thread.
class ServerSink final : public ReportSink {
  public:
    // Keeps a reference, not ownership: the server has to live longer than the sink.
    explicit ServerSink(ScaleServer& server) : m_server(server) {}
    [[nodiscard]] bool write(qint64 timeMs, const WeightSample& sample) override
    {
        // The report is only handed over here, so there is no failure to return and error() stays
        // empty.
        m_server.post(StampedReport{timeMs, sample});
        return true;
    }
    [[nodiscard]] QString error() const override { return {}; }

  private:
    ScaleServer& m_server;
};

// The module's command of a method, as `veyractl zero` and the others send and record it.
ModuleChange changeOf(const ScaleMethodCall& call)
{
    switch (call.method) {
    case ScaleMethod::SetZero:
        return {QStringLiteral("zero"), QJsonValue::Null, QJsonValue::Null,
                [] { return veyraSdk().Tamo_Zero(); }};
    case ScaleMethod::SetTare:
        return {QStringLiteral("tare"), QJsonValue::Null, QJsonValue::Null,
                [] { return veyraSdk().Tamo_Tare(); }};
    case ScaleMethod::ClearTare:
        return {QStringLiteral("exit-tare"), QJsonValue::Null, QJsonValue::Null,
                [] { return veyraSdk().Tamo_ExitTare(); }};
    // The only method with an argument leaves the switch and is built below.
    case ScaleMethod::SetPresetTare:
        break;
    }
    // The command takes whole grams, and halves round away from zero: 12.5 becomes 13. The lambda
    // captures the rounded number, so the change names the same value that is sent.
    const int grams = int(std::lround(call.presetTareGrams));
    return {QStringLiteral("pretare"), QJsonValue::Null, grams,
            [grams] { return veyraSdk().Tamo_PreTare(grams); }};
}

// The text for the console: the library's code, its meaning in brackets when there is one, and the
// status the client was answered with.
QString outcomeText(int result, std::uint32_t status)
{
    if (result == VEYRA_OK)
        return QStringLiteral("OK");
    const QString meaning = libraryErrorMeaning(result);
    return QStringLiteral("Fail! %1%2, answered %3")
        .arg(formatErrorCode(result), meaning.isEmpty() ? QString() : QStringLiteral(" (") + meaning + u')',
             opcuaStatusName(status));
}

// One run of the server as a destination of the watch. prepare gets the certificate, connect uses
// it to start the server and the sink, serveFor lets clients' calls in, and finish takes both
// down. The sink is declared after the server and so is destroyed before it, which its reference
// to the server needs.
class OpcUaServe final : public WatchDestination {
  public:
    explicit OpcUaServe(OpcUaPlan plan) : m_plan(std::move(plan)) {}

    [[nodiscard]] QString name() const override { return QStringLiteral("the OPC UA server"); }
    [[nodiscard]] bool prepare(CliRun& run) override;
    [[nodiscard]] bool connect(CliRun& run) override;
    [[nodiscard]] ReportSink* sink() override { return m_sink.get(); }
    void lineLost(const QString& /*reason*/) override { m_server->lineLost(nowMs()); }
    void lineBack() override { m_server->setSettings(readSettings()); }
    [[nodiscard]] bool serves() const override { return m_server != nullptr; }
    void serveFor(std::chrono::milliseconds time) override { m_server->serveFor(time); }
    [[nodiscard]] QString stopReason() const override { return m_stopReason; }
    void finish(CliRun& run, const QString& lost) override;

  private:
    [[nodiscard]] std::uint32_t handle(const ScaleMethodCall& call);

    OpcUaPlan m_plan;
    std::optional<OwnCertificate> m_certificate;
    CliRun* m_run = nullptr;
    std::unique_ptr<ScaleServer> m_server;
    std::unique_ptr<ServerSink> m_sink;
    qint64 m_calls = 0;
    QString m_stopReason;
};

bool OpcUaServe::prepare(CliRun& run)
{
    const QString host = QSysInfo::machineHostName();
    const QString name = portName(run.options.openText);
    // The port is part of the certificate's name and of the URI, so two ports on one machine get
    // different ones: on host pc7, COM3 gives urn:pc7:veyratool:veyractl:COM3.
    const QString applicationUri = QStringLiteral("urn:%1:veyratool:veyractl:%2").arg(host, name);
    QStringList hosts{host, QStringLiteral("localhost")};
    // The host of the URL is put first when it is new: "scale1" on pc7 gives scale1, pc7,
    // localhost, while "localhost" leaves the list as it is.
    if (!m_plan.url.host.isEmpty() && !hosts.contains(m_plan.url.host))
        hosts.prepend(m_plan.url.host);
    QString error;
    m_certificate = ownCertificate(m_plan.pki, name, applicationUri, hosts, error);
    if (!m_certificate)
        return run.fail(QStringLiteral("--%1: %2").arg(kPki, error), CliExit::Refused);
    // Reported only when the certificate was made in this run, not when an existing one was found.
    if (m_certificate->made)
        run.console.err(QStringLiteral("opcua: made the server certificate %1 (SHA-1 %2)")
                            .arg(m_certificate->path, m_certificate->thumbprint));
    return true;
}

bool OpcUaServe::connect(CliRun& run)
{
    // handle gets no run from the server and uses this pointer, so the run has to outlive the
    // calls served.
    m_run = &run;
    ScaleIdentity identity;
    // The failure is already in the run; the server is not started without the module's identity.
    if (!readIdentity(run, identity))
        return false;
    // The maker comes from the command line, not from the reads above.
    identity.maker = m_plan.maker;
    ScaleServerConfig config;
    config.url = m_plan.url;
    config.applicationUri = m_certificate->applicationUri;
    config.applicationName = QStringLiteral("veyractl serve %1").arg(identity.moduleSn);
    config.user = m_plan.user;
    config.password = m_plan.password;
    const QString pki = m_plan.pki;
    // Filled by position. The four folders lie under the one PKI folder: trusted certificates,
    // issuers, revocation lists and rejected certificates.
    config.security = {m_certificate->certificate,
                       m_certificate->privateKey,
                       pki + QStringLiteral("/trusted/certs"),
                       pki + QStringLiteral("/issuers/certs"),
                       pki + QStringLiteral("/trusted/crl"),
                       pki + QStringLiteral("/rejected/certs"),
                       m_plan.allowNone};
    CliConsole& console = run.console;
    QString error;
    m_server = ScaleServer::start(
        config, identity, [&console](const QString& line) { console.err(line); }, error);
    if (!m_server)
        return run.fail(QStringLiteral("opcua: ") + error, CliExit::Refused);
    // Settings and method handler are in place before connect returns, so they are there when the
    // watch first calls serveFor.
    m_server->setSettings(readSettings());
    m_server->setMethodHandler([this](const ScaleMethodCall& call) { return handle(call); });
    m_sink = std::make_unique<ServerSink>(*m_server);
    console.err(
        QStringLiteral("opcua: serving the scale on %1 (%2); certificate %3 (SHA-1 %4); trust list %5")
            .arg(m_plan.url.text(), m_server->endpoints().join(QStringLiteral(", ")), m_certificate->path,
                 m_certificate->thumbprint, config.security.trustedFolder));
    return true;
}

// Answers one client's method call: it builds the module's change, sends it through the session,
// reports the outcome on the console and returns the OPC UA status made from the library's result.
std::uint32_t OpcUaServe::handle(const ScaleMethodCall& call)
{
    ModuleChange change = changeOf(call);
    // Tells the record who asked: method, user and client go with the change, which otherwise
    // looks like the one a command sends.
    change.details = {
        {QStringLiteral("opcua"), QJsonObject{{QStringLiteral("method"), scaleMethodName(call.method)},
                                              {QStringLiteral("user"), call.user},
                                              {QStringLiteral("client"), call.client}}}};
    const ModuleSession::Sent sent = ModuleSession::instance().send(change);
    ++m_calls;
    const std::uint32_t status = methodStatusOf(sent.result);
    m_run->console.err(
        QStringLiteral("opcua: %1 by %2 (%3): %4")
            .arg(scaleMethodName(call.method), call.user, call.client, outcomeText(sent.result, status)));
    // The module has already answered, so the client still gets that result; the lost line is left
    // in m_stopReason, which stopReason() hands to the watch. Without a record there is nothing to
    // stop for.
    if (!sent.recorded && m_run->serviceRecord)
        m_stopReason = QStringLiteral("--record: cannot write %1: %2; stopped after \"%3\"")
                           .arg(m_run->serviceRecord->path(), m_run->serviceRecord->error(), change.what);
    return status;
}

void OpcUaServe::finish(CliRun& run, const QString& /*lost*/)
{
    // No server means connect did not get that far, so there are no counts to report.
    if (!m_server)
        return;
    run.console.err(QStringLiteral("opcua: %1 reports shown, %2 method calls")
                        .arg(m_server->reportsShown())
                        .arg(m_calls));
    // The count of reports comes from the server and is read above, before it goes. The sink
    // refers to the server and is dropped first.
    m_sink.reset();
    m_server.reset();
}

// --opcua-user and its password: from the file, else from VEYRA_OPCUA_PASSWORD. A file that is
// refused is bad input (`exit` says so); the rest is bad usage.
QString readUser(const CliOptionValues& own, OpcUaPlan& plan, CliExit& exit)
{
    plan.user = own.value(kUser);
    std::optional<QByteArray> password;
    // The file wins: the variable is looked at only when the file option is not given, and an
    // empty variable counts as no password.
    if (own.isSet(kPasswordFile)) {
        QString problem;
        password = readSecretFile(own.value(kPasswordFile), problem);
        if (!password) {
            exit = CliExit::Refused;
            return QStringLiteral("--%1: %2").arg(kPasswordFile, problem);
        }
    } else if (const QByteArray fromEnvironment = qgetenv(kPasswordVariable); !fromEnvironment.isEmpty()) {
        password = fromEnvironment;
    }
    // User and password come together or not at all. A password from the variable counts too, so
    // with it set, a line without a user name is refused.
    if (password && plan.user.isEmpty())
        return QStringLiteral("an OPC UA password needs a user name: --%1 NAME").arg(kUser);
    if (!password && !plan.user.isEmpty())
        return QStringLiteral("--%1 needs a password: --%2 FILE (or %3)")
            .arg(kUser, kPasswordFile, QLatin1String(kPasswordVariable));
    plan.password = password.value_or(QByteArray());
    return {};
}

std::unique_ptr<WatchDestination> planOpcUa(const QStringList& args, const CliOptions& options,
                                            QString& problem, CliExit& exit)
{
    // Bad usage is the default for the refusals below; only a password file that cannot be used
    // changes it, in readUser.
    exit = CliExit::Usage;
    const CliOptionValues& own = options.own;
    if (!own.isSet(kOpcUa)) {
        // The server's options mean nothing without its switch. The loop does not stop at the
        // first one, so of several the last in this list is named. With none given, problem stays
        // empty, and the null result means not chosen, not refused.
        for (const QString& name : {kUser, kPasswordFile, kPki, kAllowNone, kMaker})
            if (own.isSet(name))
                problem = QStringLiteral("--%1 needs --%2").arg(name, kOpcUa);
        return nullptr;
    }
    if (args.size() > 1)
        problem = QStringLiteral("serve: takes one URL at most (opc.tcp://HOST:PORT), got %1 arguments")
                      .arg(args.size());
    OpcUaPlan plan;
    QString why;
    // Without an argument the text of a default OpcUaUrl is parsed, so both cases take the same
    // path.
    const QString text = args.value(0, OpcUaUrl{}.text());
    if (const std::optional<OpcUaUrl> url = parseOpcUaUrl(text, why); url)
        plan.url = *url;
    else if (problem.isEmpty())
        problem = QStringLiteral("serve: %1, got \"%2\"").arg(why, text);
    // The password is read only once the rest of the line is good.
    if (problem.isEmpty())
        problem = readUser(own, plan, exit);
    if (!problem.isEmpty())
        return nullptr;
    plan.pki = own.isSet(kPki) ? own.value(kPki) : defaultPkiFolder();
    plan.allowNone = own.isSet(kAllowNone);
    plan.maker = own.value(kMaker);
    return std::make_unique<OpcUaServe>(std::move(plan));
}

} // namespace

// Describes the server without starting anything: the options and the help text can be used on
// their own, and planOpcUa runs when a command line is planned.
ServerKind opcuaServer()
{
    return {
        opcuaOptions(),
        QStringLiteral("the module as an OPC 40200 scale on an OPC UA server (--opcua): every report, the "
                       "identity, ranges, and SetZero, SetTare, ClearTare, SetPresetTare for the user"),
        &planOpcUa};
}

// The module as an OPC 40200 scale on an OPC UA server (open62541): one instance of the
// Scales model's WeighingModuleType, compiled from its NodeSet, in the Machines folder. Its
// CurrentWeight follows every live report, its identity is the module's, its ranges come from
// the module's settings, and its methods SetZero, SetTare, ClearTare and SetPresetTare go to
// whoever handles them (the module's commands, recorded like any other change).
//
// Everything of the server happens on the thread that calls serveFor(): the network, the
// subscriptions, the method calls. Reports come on the library's thread: post() queues them
// and wakes that thread, which writes them into the address space.
//
// Security: anonymous sessions may read and browse; the methods need the one user of the
// configuration. Endpoints are SignAndEncrypt only (Basic256Sha256, Aes128_Sha256_RsaOaep,
// Aes256_Sha256_RsaPss) with the server's certificate, against a trust list folder; None
// (anonymous, never a password) only when asked for.
#pragma once

#include "ModulePrecision.h"
#include "OpcUaUrl.h"
#include "ReportHub.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where the trust list lives, and the server's own certificate (DER).
struct ServerSecurity {
    QByteArray certificate; // empty: no secure endpoints (a build without encryption)
    QByteArray privateKey;
    QString trustedFolder;  // client certificates trusted, and their issuers' CRLs below
    QString issuersFolder;  // certificates of authorities that issue client certificates
    QString revokedFolder;  // certificate revocation lists
    QString rejectedFolder; // where the certificate of a client refused is put, to be trusted by hand
    bool allowNone = false; // also an endpoint without security: anonymous reading only
};

struct ScaleServerConfig {
    OpcUaUrl url;
    QString applicationUri; // as the certificate names it
    QString applicationName;
    ServerSecurity security;
    QString user; // empty: nobody may call the methods
    QByteArray password;
};

// What the module tells of itself, read once the link is open.
struct ScaleIdentity {
    QString moduleSn;
    QString adSn;
    QString firmware;    // the firmware version read: "KIV-M2 FW 2.3.7"
    QString certVersion; // the certification version read
    QString maker;       // as the plant names it (the module does not tell)
};

// The module's settings that shape its ranges; nothing where a read failed.
struct ScaleSettings {
    std::vector<WeighingRange> ranges; // lowest first; empty: not known
    std::optional<bool> legalForTrade; // the module is sealed
};

enum class ScaleMethod { SetZero, SetTare, ClearTare, SetPresetTare };

struct ScaleMethodCall {
    ScaleMethod method;
    double presetTareGrams = 0; // SetPresetTare: the value given, in grams
    QString user;
    QString client; // the client's application URI
};
// Answers an OPC UA status code (0 for Good).
using ScaleMethodHandler = std::function<std::uint32_t(const ScaleMethodCall& call)>;

// The OPC UA name of a method ("SetZero").
[[nodiscard]] QString scaleMethodName(ScaleMethod method);

class ScaleServer {
  public:
    // Null, with `error` set, when the server cannot be set up or not listen where asked.
    [[nodiscard]] static std::unique_ptr<ScaleServer> start(const ScaleServerConfig& config,
                                                            const ScaleIdentity& identity,
                                                            const std::function<void(const QString&)>& log,
                                                            QString& error);
    ~ScaleServer();
    ScaleServer(const ScaleServer&) = delete;
    ScaleServer& operator=(const ScaleServer&) = delete;

    void setMethodHandler(ScaleMethodHandler handler);
    void setSettings(const ScaleSettings& settings);

    // From any thread: a report to show; wakes serveFor().
    void post(const StampedReport& report);
    // Runs the server (network, subscriptions, methods, the reports posted) for about `time`.
    void serveFor(std::chrono::milliseconds time);
    // The line went away: the live values turn bad (BadNoCommunication) until the next report.
    void lineLost(qint64 timeMs);
    // Reports written so far.
    [[nodiscard]] qint64 reportsShown() const;
    // The endpoints as a client sees them: "opc.tcp://host:4840 Basic256Sha256 SignAndEncrypt".
    [[nodiscard]] QStringList endpoints() const;

    struct Impl; // the open62541 server and what it serves

  private:
    explicit ScaleServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

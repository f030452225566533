// veyractl serve --opcua as a station runs it: the program with the real libVeyraSDK against
// kivsim on a private port directory, and an OPC UA client that no one here wrote (node-opcua,
// scale-client.js) that browses, reads, subscribes and calls, anonymous and as the user, over
// SignAndEncrypt with a certificate the server trusts, or not.
#include "Harness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A port of the loopback interface that nothing listens on now.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The value of a read's entry.
QJsonValue valueOf(const QJsonObject& read, const QString& name)
{
    return read.value(name).toObject().value(QStringLiteral("value"));
}
QString statusOf(const QJsonObject& read, const QString& name)
{
    return read.value(name).toObject().value(QStringLiteral("status")).toString();
}

// Every browse name of a browse result's tree, depth first.
void collectNames(const QJsonArray& nodes, const QString& prefix, QStringList& names)
{
    for (const QJsonValue& node : nodes) {
        const QString name = prefix + node.toObject().value(QStringLiteral("browseName")).toString();
        names << name;
        collectNames(node.toObject().value(QStringLiteral("children")).toArray(), name + u'/', names);
    }
}

} // namespace

class TestE2eOpcUa : public QObject {
    Q_OBJECT

  private:
    veyra::test::RuntimeDir m_runtime; // first: kivsim and the library look here
    std::unique_ptr<veyra::test::Simulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QProcess> m_server;
    QString m_serverErr;
    QString m_url;

    QString file(const QString& name) const { return m_files->filePath(name); }

    QByteArray readFile(const QString& name) const
    {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    bool writeFile(const QString& name, const QByteArray& content, mode_t mode)
    {
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.flush() &&
               ::chmod(QFile::encodeName(file(name)).constData(), mode) == 0;
    }

    void startKivsim(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--port",      "COM2", "--noise",          "0",
                                      "--report-hz", "10",   "--report-counter", "--report-stamp"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sim = std::make_unique<veyra::test::Simulator>(VEYRA_KIVSIM_PATH, args);
        QVERIFY(m_sim->ready());
        m_sim->send("load 1.5"); // after the power-on zero
    }

    // veyractl serve --opcua on a free loopback port, as the user "operator".
    void startServer(const QStringList& extra = {})
    {
        QVERIFY(writeFile(QStringLiteral("password"), "secret-1\n", 0600));
        m_url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(freePort());
        m_server = std::make_unique<QProcess>();
        m_server->start(QStringLiteral(VEYRACTL_PATH),
                        QStringList{"serve", "--opcua", m_url, "--opcua-user", "operator",
                                    "--opcua-password-file", file("password"), "--opcua-pki", file("pki"),
                                    "--opcua-maker", "Test maker", "--record", file("record.jsonl")} +
                            extra);
        QVERIFY(m_server->waitForStarted());
        QVERIFY2(serverSaid(QStringLiteral("opcua: serving")), qPrintable(m_serverErr));
    }

    bool serverSaid(const QString& text, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
                   [&] {
                       m_serverErr += QString::fromUtf8(m_server->readAllStandardError());
                       return m_serverErr.contains(text) || m_server->state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               m_serverErr.contains(text);
    }

    // The client's certificate folder; the server's certificate trusted there.
    QString clientPki()
    {
        const QString pki = file(QStringLiteral("client-pki"));
        QDir().mkpath(pki + QStringLiteral("/trusted/certs"));
        const QStringList own = QDir(file(QStringLiteral("pki/own/certs"))).entryList({"*.der"});
        for (const QString& name : own)
            QFile::copy(file(QStringLiteral("pki/own/certs/") + name),
                        pki + QStringLiteral("/trusted/certs/") + name);
        return pki;
    }

    QProcess* startClient(const QStringList& arguments)
    {
        auto* client = new QProcess(this);
        client->setWorkingDirectory(QStringLiteral(VEYRA_CLIENT_DIR));
        client->start(QStringLiteral(VEYRA_NODE_PATH),
                      QStringList{"scale-client.js", arguments.value(0), m_url, "--pki", clientPki()} +
                          arguments.mid(1));
        return client;
    }

    static QJsonObject resultOf(QProcess* client, int timeoutMs)
    {
        client->waitForFinished(timeoutMs);
        const QByteArray out = client->readAllStandardOutput();
        QJsonObject answer;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("RESULT "))
                answer = QJsonDocument::fromJson(line.mid(7)).object();
        client->deleteLater();
        if (answer.isEmpty())
            return {{QStringLiteral("ok"), false},
                    {QStringLiteral("error"), QString::fromUtf8(out + client->readAllStandardError())}};
        return answer;
    }

    // One client run; its JSON answer.
    QJsonObject client(const QStringList& arguments, int timeoutMs = 60000)
    {
        return resultOf(startClient(arguments), timeoutMs);
    }

    QStringList asUser() const
    {
        return {QStringLiteral("--user"), QStringLiteral("operator"), QStringLiteral("--password-file"),
                file(QStringLiteral("password"))};
    }

    // The client's certificate, refused on its first connection, trusted as a technician does:
    // moved from the rejected folder to the trusted one.
    void trustTheClient()
    {
        const QJsonObject refused = client({"read"});
        QVERIFY2(!refused.value("ok").toBool(), qPrintable(QJsonDocument(refused).toJson()));
        const QDir rejected(file(QStringLiteral("pki/rejected/certs")));
        QTRY_VERIFY_WITH_TIMEOUT(!rejected.entryList(QDir::Files).isEmpty(), 5000);
        for (const QString& name : rejected.entryList(QDir::Files))
            QVERIFY(
                QFile::rename(rejected.filePath(name), file(QStringLiteral("pki/trusted/certs/") + name)));
    }

  private slots:
    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
        m_serverErr.clear();
    }
    void cleanup()
    {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(10000))
                m_server->kill();
        }
        m_server.reset();
        m_sim.reset();
        m_files.reset();
    }

    // Only SignAndEncrypt endpoints; a client whose certificate is not trusted is refused, and
    // once trusted browses the scale as OPC 40200 has it and reads the module's weight and identity.
    void browseAndReadOverSignAndEncrypt()
    {
        startKivsim({"--auto"});
        startServer();
        const QJsonObject endpoints = client({"endpoints"});
        QVERIFY2(endpoints.value("ok").toBool(), qPrintable(QJsonDocument(endpoints).toJson()));
        for (const QJsonValue& endpoint : endpoints.value("endpoints").toArray())
            QCOMPARE(endpoint.toObject().value("securityMode").toString(), QStringLiteral("SignAndEncrypt"));
        QCOMPARE(endpoints.value("endpoints").toArray().size(), 3);
        trustTheClient();

        const QJsonObject browsed = client({"browse"});
        QVERIFY2(browsed.value("ok").toBool(), qPrintable(QJsonDocument(browsed).toJson()));
        const QJsonObject tree = browsed.value("result").toObject();
        QVERIFY(
            tree.value("machines").toArray().contains(QStringLiteral("%1:KivBox").arg(4)) ||
            tree.value("machines").toVariant().toStringList().join(u' ').contains(QStringLiteral("KivBox")));
        QVERIFY2(tree.value("typeDefinition").toString().contains(QStringLiteral("WeighingModuleType")),
                 qPrintable(tree.value("typeDefinition").toString()));
        QStringList names;
        collectNames(tree.value("tree").toArray(), QString(), names);
        const QString all = names.join(u'\n');
        for (const char* expected :
             {"CurrentWeight/", "WeightStable", "HighResolutionValue", "SetZero", "SetTare", "ClearTare",
              "SetPresetTare", "Identification/", "WeighingRange1/"})
            QVERIFY2(all.contains(QLatin1String(expected)),
                     qPrintable(QLatin1String(expected) + u'\n' + all));

        const QJsonObject read = client({"read"});
        QVERIFY2(read.value("ok").toBool(), qPrintable(QJsonDocument(read).toJson()));
        const QJsonObject values = read.value("result").toObject();
        QCOMPARE(statusOf(values, "CurrentWeight"), QStringLiteral("Good"));
        QCOMPARE(valueOf(values, "CurrentWeight.Gross").toDouble(), 1.5);
        QCOMPARE(valueOf(values, "CurrentWeight.WeightStable").toBool(), true);
        QCOMPARE(valueOf(values, "CurrentWeight.EngineeringUnits").toObject().value("unitId").toInt(),
                 4933453);
        QCOMPARE(valueOf(values, "SerialNumber").toString(), QStringLiteral("MK2-0000000001"));
        QCOMPARE(valueOf(values, "Identification.ADSerialNumber").toString(),
                 QStringLiteral("AD202612170001"));
        QCOMPARE(valueOf(values, "SoftwareRevision").toString(), QStringLiteral("KIV-M2 FW 2.3.7"));
        // The default 15 kg, precision 5: 2 g to 6 kg, 5 g to 15 kg.
        QCOMPARE(valueOf(values, "WeighingRange1.ActualScaleInterval").toDouble(), 0.002);
        QCOMPARE(valueOf(values, "WeighingRange1.Range").toObject().value("high").toDouble(), 6.0);
    }

    // The methods: refused to an anonymous session, done for the user, each with its module
    // result (a refusal of the module too) and its line in the service record.
    void methodsAsTheUserOnly()
    {
        startKivsim({"--auto"});
        startServer();
        trustTheClient();
        QTest::qWait(500); // the platform settles: the reading is stable
        const QJsonObject anonymous = client({"call", "--method", "SetZero"});
        QVERIFY2(anonymous.value("ok").toBool(), qPrintable(QJsonDocument(anonymous).toJson()));
        QVERIFY2(anonymous.value("result").toObject().value("status").toString().startsWith("Bad"),
                 qPrintable(QJsonDocument(anonymous).toJson()));
        // 1.5 kg is 10 % of the full scale: more than the module zeroes (2 %), its refusal a status.
        const QJsonObject tooFar = client(QStringList{"call", "--method", "SetZero"} + asUser());
        QCOMPARE(tooFar.value("result").toObject().value("status").toString(),
                 QStringLiteral("BadOutOfRange"));
        m_sim->send("load 0.2");
        QTest::qWait(1000);
        const QJsonObject zero = client(QStringList{"call", "--method", "SetZero"} + asUser());
        QCOMPARE(zero.value("result").toObject().value("status").toString(), QStringLiteral("Good"));
        m_sim->send("load 1.7");
        QTest::qWait(1000);
        const QJsonObject tare = client(QStringList{"call", "--method", "SetTare"} + asUser());
        QCOMPARE(tare.value("result").toObject().value("status").toString(), QStringLiteral("Good"));
        QTest::qWait(300);
        const QJsonObject afterTare = client({"read"}).value("result").toObject();
        QCOMPARE(valueOf(afterTare, "CurrentWeight.Tare").toDouble(), 1.5);
        QCOMPARE(valueOf(afterTare, "CurrentWeight.TareMode").toInt(), 1);
        // 0.25 kg, by its UN/CEFACT code: 250 g to the module.
        const QJsonObject preset = client(
            QStringList{"call", "--method", "SetPresetTare", "--tare", "0.25", "--unit-id", "4933453"} +
            asUser());
        QCOMPARE(preset.value("result").toObject().value("status").toString(), QStringLiteral("Good"));
        QTest::qWait(300);
        const QJsonObject afterPreset = client({"read"}).value("result").toObject();
        QCOMPARE(valueOf(afterPreset, "CurrentWeight.Tare").toDouble(), 0.25);
        QCOMPARE(valueOf(afterPreset, "CurrentWeight.TareMode").toInt(), 2);
        const QJsonObject cleared = client(QStringList{"call", "--method", "ClearTare"} + asUser());
        QCOMPARE(cleared.value("result").toObject().value("status").toString(), QStringLiteral("Good"));

        QFile record(file("record.jsonl"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = record.readAll().trimmed().split('\n');
        QStringList whats;
        for (const QByteArray& line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            whats << object.value("what").toString();
            if (whats.last() == u"pretare")
                QCOMPARE(object.value("to").toInt(), 250); // grams, as the module takes it
            QCOMPARE(object.value("source").toString(), QStringLiteral("serve"));
            QCOMPARE(object.value("opcua").toObject().value("user").toString(), QStringLiteral("operator"));
        }
        QCOMPARE(whats, (QStringList{"zero", "zero", "tare", "pretare", "exit-tare"}));
    }

    // A subscription with a sampling interval of 0 receives every report of kivsim at 10 a
    // second for a minute: its counters run on without a gap.
    void everyReportForAMinute()
    {
        startKivsim({"--auto"});
        startServer();
        trustTheClient();
        const QJsonObject subscribed = client({"subscribe", "--seconds", "60"}, 120000);
        QVERIFY2(subscribed.value("ok").toBool(), qPrintable(QJsonDocument(subscribed).toJson()));
        const QJsonObject result = subscribed.value("result").toObject();
        const QJsonArray counters = result.value("counters").toArray();
        QVERIFY2(counters.size() >= 590, qPrintable(QString::number(counters.size())));
        qInfo("%lld reports in %d s, counters %d to %d", qlonglong(counters.size()),
              result.value("seconds").toInt(), counters.first().toInt(), counters.last().toInt());
        for (qsizetype i = 1; i < counters.size(); ++i)
            QCOMPARE(counters[i].toInt(), counters[i - 1].toInt() + 1);
        QCOMPARE(result.value("weights").toInt(), result.value("texts").toInt());
    }

    // kivsim unplugged and plugged back: the values turn BadNoCommunication and good again,
    // and the server runs on throughout.
    void unpluggedAndBack()
    {
        startKivsim({"--auto"});
        startServer();
        trustTheClient();
        QProcess* watcher = startClient({"subscribe", "--seconds", "12"});
        QTest::qWait(3000);
        m_sim->send("unplug");
        QVERIFY(serverSaid(QStringLiteral("trying the port again")));
        QTest::qWait(2000);
        QVERIFY(m_sim->plug());
        QVERIFY2(serverSaid(QStringLiteral("is back")), qPrintable(m_serverErr));
        const QJsonObject subscribed = resultOf(watcher, 60000);
        QVERIFY2(subscribed.value("ok").toBool(), qPrintable(QJsonDocument(subscribed).toJson()));
        QStringList timeline;
        for (const QJsonValue& status : subscribed.value("result").toObject().value("timeline").toArray())
            if (timeline.isEmpty() || timeline.last() != status.toString())
                timeline << status.toString();
        QCOMPARE(timeline, (QStringList{"Good", "BadNoCommunication", "Good"}));
        QCOMPARE(m_server->state(), QProcess::Running);
    }

    // None only when asked for: anonymous reading then; refused otherwise. The certificate
    // made on the first start is the one of the next.
    void noneOnlyWhenAskedFor()
    {
        startKivsim({"--auto"});
        startServer();
        QVERIFY(m_serverErr.contains(QStringLiteral("opcua: made the server certificate")));
        QVERIFY(!client({"read", "--none"}).value("ok").toBool());
        m_server->terminate();
        QVERIFY(m_server->waitForFinished(10000));
        const QByteArray certificate = readFile(QStringLiteral("pki/own/certs/COM2.der"));
        QVERIFY(!certificate.isEmpty());
        m_serverErr.clear();
        startServer({"--opcua-allow-none"});
        QVERIFY2(!m_serverErr.contains(QStringLiteral("made the server certificate")),
                 qPrintable(m_serverErr));
        QCOMPARE(readFile(QStringLiteral("pki/own/certs/COM2.der")), certificate);
        const QJsonObject read = client({"read", "--none"});
        QVERIFY2(read.value("ok").toBool(), qPrintable(QJsonDocument(read).toJson()));
        QCOMPARE(statusOf(read.value("result").toObject(), "CurrentWeight"), QStringLiteral("Good"));
    }

    // A password file that others may read is refused before the port opens.
    void passwordReadableByOthersIsRefused()
    {
        QVERIFY(writeFile(QStringLiteral("open-password"), "secret\n", 0644));
        QProcess program;
        program.start(QStringLiteral(VEYRACTL_PATH), {"serve", "--opcua", "--opcua-user", "operator",
                                                      "--opcua-password-file", file("open-password")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("chmod 600")));
    }
};

QTEST_GUILESS_MAIN(TestE2eOpcUa)
#include "tst_e2e_opcua.moc"

// veyractl watch --mqtt as a station runs it: the program with the real libVeyraSDK
// against kivsim on a private port directory, publishing to a Mosquitto of the test's own.
#include "Harness.h"
#include "MqttHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

using veyra::test::MosquittoBroker;
using veyra::test::MqttSubscriber;
using veyra::test::Received;

namespace {

QJsonObject jsonOf(const Received& message)
{
    return QJsonDocument::fromJson(message.payload).object();
}

std::vector<qint64> seqsOf(const std::vector<Received>& messages)
{
    std::vector<qint64> seqs;
    for (const Received& message : messages)
        seqs.push_back(qint64(jsonOf(message).value(QStringLiteral("seq")).toDouble()));
    return seqs;
}

qint64 highestSeq(const std::vector<Received>& messages)
{
    const std::vector<qint64> seqs = seqsOf(messages);
    return seqs.empty() ? 0 : *std::max_element(seqs.begin(), seqs.end());
}

// Whether a status message saying `status` has arrived.
auto statusSaid(const QString& status)
{
    return [status](const std::vector<Received>& messages) {
        return std::any_of(messages.begin(), messages.end(), [&](const Received& message) {
            return jsonOf(message).value(QStringLiteral("status")).toString() == status;
        });
    };
}

// How many reports the weight and dropped messages account for: each report delivered
// (once, whatever QoS 1 brought twice) and each one counted as dropped.
qint64 accountedFor(const std::vector<Received>& messages)
{
    std::set<std::pair<QString, qint64>> delivered;
    qint64 dropped = 0;
    for (const Received& message : messages) {
        const QJsonObject json = jsonOf(message);
        if (message.topic.endsWith(QStringLiteral("/dropped")))
            dropped += qint64(json.value(QStringLiteral("dropped")).toDouble());
        else
            delivered.insert({json.value(QStringLiteral("run")).toString(),
                              qint64(json.value(QStringLiteral("seq")).toDouble())});
    }
    return qint64(delivered.size()) + dropped;
}

// The status a subscriber saw last.
QJsonObject lastStatus(const std::vector<Received>& messages)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->topic.endsWith(QLatin1String("/status")))
            return jsonOf(*it);
    return {};
}

// Whether ten weight messages each of `runs` runs have arrived.
auto weightsOfRuns(std::size_t runs)
{
    return [runs](const std::vector<Received>& messages) {
        std::map<QString, int> seen;
        for (const Received& message : messages)
            if (message.topic.endsWith(QLatin1String("/weight")))
                ++seen[jsonOf(message).value(QStringLiteral("run")).toString()];
        return std::count_if(seen.begin(), seen.end(), [](const auto& run) { return run.second >= 10; }) >=
               std::ptrdiff_t(runs);
    };
}

// What systemd does for a unit with Restart=always and RestartSec: the program is started
// again each time it ends, until the supervisor is stopped (SIGTERM, as systemctl stop).
class Supervisor {
  public:
    Supervisor(QString program, QStringList arguments)
        : m_program(std::move(program)), m_arguments(std::move(arguments))
    {
    }
    ~Supervisor() { stop(); }
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    void start()
    {
        m_process = std::make_unique<QProcess>();
        QObject::connect(m_process.get(), &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
            m_errors += QString::fromUtf8(m_process->readAllStandardError());
            m_exits << (status == QProcess::NormalExit ? code : -1);
            if (!m_stopping) // a restart not yet due is dropped with the supervisor
                QTimer::singleShot(kRestartMs, &m_restarts, [this] { start(); });
        });
        m_process->start(m_program, m_arguments);
    }
    void stop()
    {
        m_stopping = true;
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            m_process->waitForFinished(30000);
        }
    }
    [[nodiscard]] const QList<int>& exits() const { return m_exits; }
    [[nodiscard]] QString exitsText() const
    {
        QStringList texts;
        for (const int code : m_exits)
            texts << QString::number(code);
        return texts.join(QStringLiteral(", "));
    }
    [[nodiscard]] QString errors()
    {
        if (m_process)
            m_errors += QString::fromUtf8(m_process->readAllStandardError());
        return m_errors;
    }

  private:
    static constexpr int kRestartMs = 500; // RestartSec=0.5
    QString m_program;
    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    QList<int> m_exits;
    QString m_errors;
    bool m_stopping = false;
    QObject m_restarts; // the context of the restarts that are due
};

// Takes the subscriber's messages while the event loop runs (the supervisor restarts from it).
bool receiveWhileSupervising(MqttSubscriber& subscriber,
                             const std::function<bool(const std::vector<Received>&)>& done, int timeoutMs)
{
    return QTest::qWaitFor([&] { return subscriber.receiveUntil(done, 50); }, timeoutMs);
}

// "mqtt: 123 reports, all delivered" from veyractl's standard error: the reports of the run.
qint64 reportsOfTheRun(const QString& err)
{
    static const QRegularExpression line(QStringLiteral("mqtt: (\\d+) reports, all delivered"));
    const QRegularExpressionMatch match = line.match(err);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TestE2eMqtt : public QObject {
    Q_OBJECT

  private:
    veyra::test::RuntimeDir m_runtime; // first: kivsim and the library look here
    std::unique_ptr<veyra::test::Simulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<QProcess> m_station;
    QString m_stationErr;

    QString file(const QString& name) const { return m_files->filePath(name); }

    // veyractl watch, publishing to `url` (the test's broker), with `extra` options.
    void startStation(const QString& url, const QStringList& extra = {},
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_station = std::make_unique<QProcess>();
        m_station->setProcessEnvironment(environment);
        m_station->start(
            QStringLiteral(VEYRACTL_PATH),
            QStringList{"watch", "--out", file("lines.csv"), "--mqtt", url, "--mqtt-queue", file("queue")} +
                extra);
        QVERIFY(m_station->waitForStarted());
    }
    QString stationUrl() const { return m_broker->url(QStringLiteral("line1/scale")); }
    // A station for a second without --mqtt-queue: its queue where the environment puts it.
    void runStationWithDefaultQueue(const QString& url, const QProcessEnvironment& environment)
    {
        m_station = std::make_unique<QProcess>();
        m_station->setProcessEnvironment(environment);
        m_station->start(QStringLiteral(VEYRACTL_PATH), {"watch", "--duration", "1", "--mqtt", url});
        QVERIFY(m_station->waitForStarted());
    }
    // openssl with `arguments`, in the test's directory; whether it worked.
    bool openssl(const QStringList& arguments)
    {
        QProcess program;
        program.setWorkingDirectory(m_files->path());
        program.start(QStringLiteral("openssl"), arguments);
        return program.waitForFinished(30000) && program.exitStatus() == QProcess::NormalExit &&
               program.exitCode() == 0;
    }
    // A certificate authority of its own: NAME.pem and NAME.key.
    bool makeAuthority(const QString& name)
    {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj",
                        "/CN=" + name});
    }
    // server.pem and server.key for localhost, signed by the authority `ca`.
    bool makeServerCertificate(const QString& ca)
    {
        return writeFile(QStringLiteral("server.ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n", 0600) &&
               openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) &&
               openssl({"x509", "-req", "-in", "server.csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    }
    // Waits until the station's standard error holds `text`.
    bool stationSaid(const QString& text, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                m_stationErr += QString::fromUtf8(m_station->readAllStandardError());
                return m_stationErr.contains(text);
            },
            timeoutMs);
    }
    // Waits for the station's end by itself (--duration); its exit code.
    int stationExit()
    {
        if (!m_station->waitForFinished(30000))
            return -1;
        m_stationErr += QString::fromUtf8(m_station->readAllStandardError());
        return m_station->exitStatus() == QProcess::NormalExit ? m_station->exitCode() : -1;
    }
    bool writeFile(const QString& name, const QByteArray& content, mode_t mode)
    {
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.flush() &&
               ::chmod(QFile::encodeName(file(name)).constData(), mode) == 0;
    }
    // SIGTERM, as systemd stops it; its exit code.
    int stopStation()
    {
        m_station->terminate();
        if (!m_station->waitForFinished(30000))
            return -1;
        m_stationErr += QString::fromUtf8(m_station->readAllStandardError());
        return m_station->exitStatus() == QProcess::NormalExit ? m_station->exitCode() : -1;
    }

  private slots:
    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
        m_sim = std::make_unique<veyra::test::Simulator>(
            VEYRA_KIVSIM_PATH,
            std::vector<std::string>{"--port", "COM2", "--noise", "0", "--report-hz", "50"});
        QVERIFY(m_sim->ready());
        m_broker = std::make_unique<MosquittoBroker>(file("broker"));
        QVERIFY(QDir().mkpath(file("broker")));
        m_stationErr.clear();
    }
    void cleanup()
    {
        if (m_station && m_station->state() != QProcess::NotRunning) {
            m_station->kill();
            m_station->waitForFinished();
        }
        m_station.reset();
        m_broker.reset();
        m_sim.reset();
        m_files.reset();
    }

    // The broker is stopped for some seconds mid-run and started again: a subscriber with a
    // persistent session still receives every seq from 1 to the last, the first time each in
    // order, and the station keeps none back at its end. The broker is frozen for a moment
    // before it stops, so that it ends with messages it took and never acknowledged.
    void everyReportArrivesAcrossABrokerRestart()
    {
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("historian"), true);
        QVERIFY(subscriber.connect({QStringLiteral("line1/scale/weight")}));
        startStation(stationUrl());
        QVERIFY(stationSaid(QStringLiteral("mqtt: connected to")));
        QVERIFY(subscriber.receiveUntil([](const auto& got) { return got.size() >= 25; }, 20000));
        const qint64 beforeTheOutage = highestSeq(subscriber.messages());

        m_broker->pause();
        QTest::qWait(1000);
        m_broker->stop();
        QVERIFY2(stationSaid(QStringLiteral("mqtt: lost the broker")), qPrintable(m_stationErr));
        QTest::qWait(2000); // reports go on at 50 a second into the queue
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        QVERIFY(stationSaid(QStringLiteral("again;")));
        QVERIFY(subscriber.receiveUntil(
            [&](const auto& got) { return highestSeq(got) > beforeTheOutage + 150; }, 20000));

        QCOMPARE(stopStation(), 0);
        const qint64 last = reportsOfTheRun(m_stationErr);
        QVERIFY2(last > beforeTheOutage + 150, qPrintable(m_stationErr));
        QVERIFY(subscriber.receiveUntil(
            [&](const auto& got) {
                const std::vector<qint64> seqs = seqsOf(got);
                return std::set<qint64>(seqs.begin(), seqs.end()).size() == std::size_t(last);
            },
            20000));
        const std::vector<qint64> seqs = seqsOf(subscriber.messages());
        const std::set<qint64> distinct(seqs.begin(), seqs.end());
        QCOMPARE(*distinct.begin(), qint64(1));
        QCOMPARE(*distinct.rbegin(), last); // so with `last` distinct values, none is missing
        // QoS 1 may bring a message twice (sent again after the outage), never out of order.
        qint64 newest = 0;
        for (const qint64 seq : seqs) {
            QVERIFY2(seq <= newest + 1, qPrintable(QStringLiteral("seq %1 after %2").arg(seq).arg(newest)));
            newest = std::max(newest, seq);
        }
        const QJsonObject first = jsonOf(subscriber.messages().front());
        QCOMPARE(first.value("serial").toString(), QStringLiteral("MK2-0000000001"));
        QCOMPARE(first.value("kind").toString(), QStringLiteral("module"));
        QCOMPARE(first.value("unit").toString(), QStringLiteral("kg"));
        QVERIFY(first.value("Net").isDouble());
    }

    // The retained status says "online" with the port, versions and time while the station
    // runs; its last will turns it "offline" when the station is killed outright.
    void statusTurnsOfflineWhenTheStationIsKilled()
    {
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("dashboard"), false);
        QVERIFY(subscriber.connect({QStringLiteral("line1/scale/status")}));
        startStation(stationUrl());
        QVERIFY(subscriber.receiveUntil(statusSaid(QStringLiteral("online")), 20000));
        const QJsonObject online = jsonOf(subscriber.messages().back());
        QCOMPARE(online.value("port").toString(), QStringLiteral("COM2:115200"));
        QCOMPARE(online.value("serial").toString(), QStringLiteral("MK2-0000000001"));
        QCOMPARE(online.value("versions").toObject().value("firmware").toString(),
                 QStringLiteral("KIV-M2 FW 2.3.7"));
        QCOMPARE(online.value("versions").toObject().value("display").toString(),
                 QStringLiteral("KIV-M2 LCD 1.0.3"));
        QVERIFY(QDateTime::fromString(online.value("time").toString(), Qt::ISODateWithMs).isValid());

        m_station->kill(); // SIGKILL: no goodbye, only the last will
        QVERIFY(m_station->waitForFinished());
        QVERIFY(subscriber.receiveUntil(statusSaid(QStringLiteral("offline")), 20000));
        // Retained: whoever looks later sees it too.
        MqttSubscriber later(m_broker->serverUri(), QStringLiteral("later"), false);
        QVERIFY(later.connect({QStringLiteral("line1/scale/status")}));
        QVERIFY(later.receiveUntil([](const auto& got) { return !got.empty(); }, 10000));
        QVERIFY(later.messages().front().retained);
        QCOMPARE(jsonOf(later.messages().front()).value("status").toString(), QStringLiteral("offline"));
    }

    void credentials_data()
    {
        QTest::addColumn<int>("fileMode"); // 0: the password comes from the environment
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::newRow("the owner's file") << 0600 << QByteArray("s3cret\n") << 0 << "mqtt: connected to";
        QTest::newRow("the environment") << 0 << QByteArray("s3cret") << 0 << "mqtt: connected to";
        QTest::newRow("a wrong password")
            << 0600 << QByteArray("guess\n") << 1 << "the broker refused the connection: ";
        QTest::newRow("a file others can read")
            << 0644 << QByteArray("s3cret\n") << 1 << "can be read by other users (mode 0644)";
        QTest::newRow("a file the group can read") << 0640 << QByteArray("s3cret\n") << 1 << "mode 0640";
    }

    void credentials()
    {
        QFETCH(int, fileMode);
        QFETCH(QByteArray, password);
        QFETCH(int, exit);
        QFETCH(QString, said);
        QProcess makePasswords;
        makePasswords.start(QStringLiteral("mosquitto_passwd"),
                            {"-c", "-b", file("broker/passwords"), "weigher", "s3cret"});
        QVERIFY(makePasswords.waitForFinished() && makePasswords.exitCode() == 0);
        m_broker = std::make_unique<MosquittoBroker>(
            file("broker"), QStringList{"password_file " + file("broker/passwords")});
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        QStringList options{"--duration", "1", "--mqtt-user", "weigher"};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (fileMode == 0) {
            environment.insert(QStringLiteral("VEYRA_MQTT_PASSWORD"), QString::fromUtf8(password));
        } else {
            QVERIFY(writeFile(QStringLiteral("password"), password, mode_t(fileMode)));
            options << "--mqtt-password-file" << file(QStringLiteral("password"));
        }
        startStation(stationUrl(), options, environment);
        QCOMPARE(stationExit(), exit);
        QVERIFY2(m_stationErr.contains(said), qPrintable(m_stationErr));
        if (fileMode == 0644 || fileMode == 0640) // refused before anything was made or sent
            QVERIFY(!QFile::exists(file("lines.csv")));
    }

    // What the station could not deliver stays on disk and goes first at its next start,
    // under the seqs of its own run.
    void theQueueOutlivesTheStation()
    {
        startStation(stationUrl(), {"--duration", "1"}); // no broker yet
        QCOMPARE(stationExit(), 0);
        const QRegularExpression kept(QStringLiteral("mqtt: (\\d+) reports; (\\d+) wait in "));
        const QRegularExpressionMatch firstRun = kept.match(m_stationErr);
        QVERIFY2(firstRun.hasMatch(), qPrintable(m_stationErr));
        const qint64 left = firstRun.captured(2).toLongLong();
        QVERIFY(left > 10);

        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("historian"), false);
        QVERIFY(subscriber.connect({QStringLiteral("line1/scale/weight")}));
        m_stationErr.clear();
        startStation(stationUrl(), {"--duration", "1"});
        QCOMPARE(stationExit(), 0);
        const qint64 secondRun = reportsOfTheRun(m_stationErr);
        QVERIFY2(secondRun > 10, qPrintable(m_stationErr));
        QVERIFY(
            m_stationErr.contains(QStringLiteral("mqtt: %1 reports of an earlier run go first").arg(left)));
        QVERIFY(subscriber.receiveUntil(
            [&](const auto& got) { return qint64(got.size()) >= left + secondRun; }, 20000));
        // The earlier run's reports, 1 to `left`, then this run's from 1 again.
        const std::vector<qint64> seqs = seqsOf(subscriber.messages());
        QCOMPARE(seqs.front(), qint64(1));
        QCOMPARE(seqs[std::size_t(left - 1)], left);
        QCOMPARE(seqs[std::size_t(left)], qint64(1));
        QVERIFY(jsonOf(subscriber.messages().front()).value("run") !=
                jsonOf(subscriber.messages().back()).value("run"));
    }

    // A full queue drops its oldest messages and counts them; the count waits on disk and
    // is published when the broker can be reached, ahead of the messages kept. The second
    // run, with the same bound, may push out more of them before it has them on their way,
    // so the test holds to what is true under any timing: the first count is at least the
    // first run's drops and is the number of messages missing before the first one kept;
    // and every report of both runs is either delivered or counted, never both.
    void aFullQueuePublishesWhatItDropped()
    {
        startStation(stationUrl(), {"--duration", "1", "--mqtt-queue-max", "20"}); // no broker yet
        QCOMPARE(stationExit(), 0);
        QVERIFY2(m_stationErr.contains(QStringLiteral("is full (20 reports): the oldest are dropped")),
                 qPrintable(m_stationErr));
        const QRegularExpression kept(QStringLiteral("mqtt: (\\d+) reports; 20 wait in "));
        const QRegularExpressionMatch firstRun = kept.match(m_stationErr);
        QVERIFY2(firstRun.hasMatch(), qPrintable(m_stationErr));
        const qint64 firstReports = firstRun.captured(1).toLongLong();
        const qint64 firstDropped = firstReports - 20;
        QVERIFY(firstDropped > 0);

        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("historian"), false);
        QVERIFY(subscriber.connect(
            {QStringLiteral("line1/scale/dropped"), QStringLiteral("line1/scale/weight")}));
        m_stationErr.clear();
        startStation(stationUrl(), {"--duration", "1", "--mqtt-queue-max", "20"});
        QCOMPARE(stationExit(), 0);
        const qint64 secondReports = reportsOfTheRun(m_stationErr);
        QVERIFY2(secondReports > 0, qPrintable(m_stationErr));
        const qint64 reports = firstReports + secondReports;
        QVERIFY(
            subscriber.receiveUntil([&](const auto& got) { return accountedFor(got) >= reports; }, 20000));
        QCOMPARE(accountedFor(subscriber.messages()), reports);

        const Received& first = subscriber.messages().front();
        QCOMPARE(first.topic, QStringLiteral("line1/scale/dropped"));
        const qint64 counted = qint64(jsonOf(first).value("dropped").toDouble());
        QVERIFY2(counted >= firstDropped,
                 qPrintable(QStringLiteral("%1 counted of %2").arg(counted).arg(firstDropped)));
        QCOMPARE(jsonOf(first).value("serial").toString(), QStringLiteral("MK2-0000000001"));
        // Next the report after those counted, of the first run's and then the second's
        // (whose report is the last message).
        const Received& firstKept = subscriber.messages().at(1);
        QCOMPARE(firstKept.topic, QStringLiteral("line1/scale/weight"));
        const bool ofTheSecondRun =
            jsonOf(firstKept).value("run") == jsonOf(subscriber.messages().back()).value("run");
        QCOMPARE(seqsOf({firstKept}).front() + (ofTheSecondRun ? firstReports : 0), counted + 1);
    }

    // mqtts:// trusts the certificates of --mqtt-ca, and a broker whose certificate they do
    // not vouch for is refused at the start.
    void tlsTrustsTheGivenAuthority_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::newRow("the broker's authority") << "plant-ca" << 0 << " reports, all delivered";
        QTest::newRow("another authority")
            << "other-ca" << 1 << "the broker's certificate was not accepted (certificate verify failed)";
    }

    void tlsTrustsTheGivenAuthority()
    {
        QFETCH(QString, authority);
        QFETCH(int, exit);
        QFETCH(QString, said);
        QVERIFY(makeAuthority(QStringLiteral("plant-ca")) && makeAuthority(QStringLiteral("other-ca")));
        QVERIFY(makeServerCertificate(QStringLiteral("plant-ca")));
        m_broker = std::make_unique<MosquittoBroker>(
            file("broker"), QStringList{"certfile " + file("server.pem"), "keyfile " + file("server.key")});
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        const QString url = QStringLiteral("mqtts://localhost:%1/line1/scale").arg(m_broker->port());
        startStation(url, {"--duration", "1", "--mqtt-ca", file(authority + ".pem")});
        QCOMPARE(stationExit(), exit);
        QVERIFY2(m_stationErr.contains(said), qPrintable(m_stationErr));
    }

    // What a service unit with Restart=always does: the station is started again whenever it
    // ends. Unplugged, the station ends with the status of a lost line after saying "offline";
    // its restarts fail while there is no port; plugged in again, a restart runs and the reports
    // resume under a new run.
    void aSupervisedStationRestartsAcrossAReplug()
    {
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("dashboard"), false);
        QVERIFY(
            subscriber.connect({QStringLiteral("line1/scale/status"), QStringLiteral("line1/scale/weight")}));
        Supervisor service(QStringLiteral(VEYRACTL_PATH), {"watch", "--out", file("lines.csv"), "--mqtt",
                                                           stationUrl(), "--mqtt-queue", file("queue")});
        service.start();
        QVERIFY(receiveWhileSupervising(subscriber, weightsOfRuns(1), 20000));

        m_sim->send("unplug");
        // The line lost, then two restarts that find no port.
        QVERIFY2(QTest::qWaitFor([&] { return service.exits().size() >= 3; }, 20000),
                 qPrintable(service.errors()));
        QVERIFY(receiveWhileSupervising(subscriber, statusSaid(QStringLiteral("offline")), 20000));
        QCOMPARE(service.exits().first(), 7); // the line was lost
        QVERIFY2(service.errors().contains("veyractl: watch: line lost on COM2:115200"),
                 qPrintable(service.errors()));
        QCOMPARE(service.exits().at(1), 1); // the port is not there
        const QJsonObject offline = lastStatus(subscriber.messages());
        QVERIFY2(offline.value("reason").toString().startsWith("line lost"),
                 qPrintable(QJsonDocument(offline).toJson()));

        QVERIFY(m_sim->plug());
        QVERIFY(receiveWhileSupervising(subscriber, weightsOfRuns(2), 20000));
        QCOMPARE(lastStatus(subscriber.messages()).value("status").toString(), QStringLiteral("online"));
        const std::size_t restarts = service.exits().size();
        service.stop();
        qInfo("exit statuses of the runs: %s\n%s", qPrintable(service.exitsText()),
              qPrintable(service.errors()));
        QVERIFY(restarts >= 2);
        QVERIFY2(std::all_of(service.exits().begin() + 1, service.exits().begin() + qsizetype(restarts),
                             [](int code) { return code == 1; }),
                 qPrintable(service.exitsText()));
        QCOMPARE(service.exits().last(), 0); // SIGTERM: a normal end
    }

    // --reconnect rides out the replug in one run: "offline" while the module is away, "online"
    // when it is back, and the reports go on under the same run with the next seq.
    void reconnectKeepsOneRunAcrossAReplug()
    {
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("dashboard"), false);
        QVERIFY(
            subscriber.connect({QStringLiteral("line1/scale/status"), QStringLiteral("line1/scale/weight")}));
        startStation(stationUrl(), {"--reconnect"});
        QVERIFY(subscriber.receiveUntil([](const auto& got) { return highestSeq(got) >= 10; }, 20000));
        m_sim->send("unplug");
        QVERIFY(subscriber.receiveUntil(statusSaid(QStringLiteral("offline")), 20000));
        QVERIFY(lastStatus(subscriber.messages()).value("reason").toString().startsWith("line lost"));
        const qint64 beforeReplug = highestSeq(subscriber.messages());
        QVERIFY(m_sim->plug());
        QVERIFY(stationSaid(QStringLiteral("is back; the reports resume")));
        QVERIFY(subscriber.receiveUntil([&](const auto& got) { return highestSeq(got) >= beforeReplug + 10; },
                                        20000));
        QCOMPARE(lastStatus(subscriber.messages()).value("status").toString(), QStringLiteral("online"));
        QCOMPARE(stopStation(), 0);
        std::set<QString> runs;
        for (const Received& message : subscriber.messages())
            if (message.topic.endsWith(QLatin1String("/weight")))
                runs.insert(jsonOf(message).value("run").toString());
        QCOMPARE(runs.size(), std::size_t(1));
    }

    // Messages queued for one broker go to that broker only. The default queue of a station
    // is its own for each broker; the next run for another broker leaves it and says so.
    void aQueueStaysWithItsBroker()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), file("state"));
        const QString tlsUrl = QStringLiteral("mqtts://127.0.0.1:%1/line1/scale").arg(m_broker->port());
        runStationWithDefaultQueue(tlsUrl, environment); // the broker is not up: all of it is queued
        QCOMPARE(stationExit(), 0);
        const QRegularExpression kept(QStringLiteral("mqtt: (\\d+) reports; (\\d+) wait in (\\S+) "));
        const QRegularExpressionMatch firstRun = kept.match(m_stationErr);
        QVERIFY2(firstRun.hasMatch(), qPrintable(m_stationErr));
        const qint64 queued = firstRun.captured(2).toLongLong();

        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("historian"), false);
        QVERIFY(subscriber.connect({QStringLiteral("line1/scale/weight")}));
        m_stationErr.clear();
        runStationWithDefaultQueue(stationUrl(), environment);
        QCOMPARE(stationExit(), 0);
        const qint64 secondRun = reportsOfTheRun(m_stationErr);
        QVERIFY2(secondRun > 10, qPrintable(m_stationErr));
        QVERIFY2(
            m_stationErr.contains(
                QStringLiteral("mqtt: %1 reports for %2 wait in %3; they stay there for "
                               "that broker")
                    .arg(queued)
                    .arg(QStringLiteral("mqtts://127.0.0.1:%1").arg(m_broker->port()), firstRun.captured(3))),
            qPrintable(m_stationErr));
        QVERIFY(
            subscriber.receiveUntil([&](const auto& got) { return qint64(got.size()) >= secondRun; }, 20000));
        QVERIFY(
            !subscriber.receiveUntil([&](const auto& got) { return qint64(got.size()) > secondRun; }, 1500));
        std::set<QString> runs;
        for (const Received& message : subscriber.messages())
            runs.insert(jsonOf(message).value("run").toString());
        QCOMPARE(runs.size(), std::size_t(1)); // this run's only
    }

    // A queue directory given by hand that holds messages of another broker is not used, and
    // keeps them.
    void aGivenQueueOfAnotherBrokerIsRefused()
    {
        const QString tlsUrl = QStringLiteral("mqtts://127.0.0.1:%1/line1/scale").arg(m_broker->port());
        startStation(tlsUrl, {"--duration", "1"});
        QCOMPARE(stationExit(), 0);
        const QRegularExpression kept(QStringLiteral("mqtt: (\\d+) reports; (\\d+) wait in "));
        const QRegularExpressionMatch firstRun = kept.match(m_stationErr);
        QVERIFY2(firstRun.hasMatch(), qPrintable(m_stationErr));
        const qint64 queued = firstRun.captured(2).toLongLong();

        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        MqttSubscriber subscriber(m_broker->serverUri(), QStringLiteral("historian"), false);
        QVERIFY(subscriber.connect({QStringLiteral("line1/scale/weight")}));
        m_stationErr.clear();
        startStation(stationUrl(), {"--duration", "1"});
        QCOMPARE(stationExit(), 1);
        QVERIFY2(m_stationErr.contains(
                     QStringLiteral("--mqtt-queue: %1 holds %2 reports for mqtts://127.0.0.1:%3, "
                                    "which go to that broker only; give this broker another "
                                    "--mqtt-queue")
                         .arg(file("queue"))
                         .arg(queued)
                         .arg(m_broker->port())),
                 qPrintable(m_stationErr));
        QVERIFY(!subscriber.receiveUntil([](const auto& got) { return !got.empty(); }, 1500));
    }

    // mqtts:// to a port that answers without TLS is a mistake of the URL, not an outage.
    void tlsToAPlainPortIsAnError()
    {
        QVERIFY2(m_broker->start(), qPrintable(m_broker->problem()));
        startStation(QStringLiteral("mqtts://127.0.0.1:%1/line1/scale").arg(m_broker->port()),
                     {"--duration", "1"});
        QCOMPARE(stationExit(), 1);
        QVERIFY2(m_stationErr.contains(
                     QStringLiteral("mqtt: 127.0.0.1:%1: the port does not speak TLS").arg(m_broker->port())),
                 qPrintable(m_stationErr));
        QVERIFY(!m_stationErr.contains(QStringLiteral("wait in")));
    }
};

QTEST_GUILESS_MAIN(TestE2eMqtt)
#include "tst_e2e_mqtt.moc"

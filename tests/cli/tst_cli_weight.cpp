// weight, learn and calibrate with the scripted library: which readings count, the
// exit status a script branches on, and that no learning point is sent on an unsteady
// scale or after a stop.
#include "CliFixture.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QTest>

#include <thread>

namespace {

std::vector<std::uint8_t> textBytes(const char* text)
{
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

void scriptReadings(const QStringList& texts, int repeatLast = 0)
{
    for (const QString& text : texts)
        doubleRecorder().scriptResultText(textBytes(text.toLatin1().constData()));
    for (int i = 0; i < repeatLast && !texts.isEmpty(); ++i)
        doubleRecorder().scriptResultText(textBytes(texts.last().toLatin1().constData()));
}

QJsonObject jsonOf(const CliOutcome& outcome)
{
    return QJsonDocument::fromJson(outcome.out.toUtf8()).object();
}

int countOf(const QStringList& list, const QString& item)
{
    return int(list.count(item));
}

const QString kStable0 = QStringLiteral("N,S,Z,kg,0.000,0.000,0.000");
const QString kStudy0 = QStringLiteral("send 0x40030000 0");
const QString kCalRead = QStringLiteral("send 0x500d0000 0 reply");
const QString kStatusRead = QStringLiteral("send 0x50020000 0 reply");

} // namespace

class TestCliWeight : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    void weightReadings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("readings"); // the last one repeated while the wait runs
        QTest::addColumn<int>("exit");
        QTest::addColumn<double>("net");
        QTest::addColumn<QString>("state");
        QTest::newRow("the first reading, unstable")
            << QStringList{"weight"} << QStringList{"N,U,,kg,-1.234,0.500,-0.734"} << 0 << -1.234 << "U";
        QTest::newRow("--stable waits past unstable readings")
            << QStringList{"weight", "--stable"}
            << QStringList{"N,U,,lb,2.000,0.000,2.000", "N,U,,lb,2.010,0.000,2.010",
                           "N,S,,lb,2.005,0.000,2.005"}
            << 0 << 2.005 << "S";
        QTest::newRow("not stable in time: 3") << QStringList{"weight", "--stable", "--timeout", "0.3"}
                                               << QStringList{"N,U,,kg,5.000,0.000,5.000"} << 3 << 5.0 << "U";
        QTest::newRow("overload: 4, also without --stable")
            << QStringList{"weight", "--timeout", "0.3"} << QStringList{"N,F,,kg,99.999,0.000,99.999"} << 4
            << 99.999 << "F";
        QTest::newRow("overload that clears in time")
            << QStringList{"weight", "--stable"}
            << QStringList{"N,F,,kg,99.999,0.000,99.999", "N,S,Z,kg,0.000,0.000,0.000"} << 0 << 0.0 << "S";
        QTest::newRow("garbage is no reading")
            << QStringList{"weight"} << QStringList{"", "N,S,,kg,1.000,0.000,1.000"} << 0 << 1.0 << "S";
    }

    void weightReadings()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, readings);
        QFETCH(int, exit);
        QFETCH(double, net);
        QFETCH(QString, state);
        scriptReadings(readings, 40);
        const CliOutcome outcome = runCli(args + QStringList{"--json"});
        QCOMPARE(outcome.exit, exit);
        const QJsonObject json = jsonOf(outcome);
        QVERIFY2(json.value("net").isDouble(), qPrintable(outcome.out)); // a number, not a text
        QCOMPARE(json.value("net").toDouble(), net);
        QCOMPARE(json.value("state").toString(), state);
        QCOMPARE(json.value("stable").toBool(), state == u"S");
        QCOMPARE(json.value("ok").toBool(), exit == 0);
        if (exit != 0)
            QCOMPARE(json.value("error").toObject().value("exit").toInt(), exit);
    }

    void weightHumanLines()
    {
        scriptReadings({"T,S,Z,kg,0.000,1.500,1.500"});
        const CliOutcome outcome = runCli({"weight"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(lines(outcome.out), (QStringList{"net: 0.000", "tare: 1.500", "gross: 1.500", "unit: kg",
                                                  "state: S", "stable: yes", "atZero: yes", "mode: T"}));
    }

    void weightWhenTheLibraryFails()
    {
        for (int i = 0; i < 40; ++i)
            doubleRecorder().scriptResult("Tamo_GetResult", VEYRA_ERR_TIMEOUT);
        const CliOutcome outcome = runCli({"weight", "--timeout", "0.2"});
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains("weight: Fail! Error Code:0104"), qPrintable(outcome.err));
    }

    void learnSendsThePointOnceStable_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("sent");
        QTest::newRow("zero") << QStringList{"learn", "zero"} << kStudy0;
        QTest::newRow("first point 7") << QStringList{"learn", "1", "7"} << "send 0x40040000 7";
        QTest::newRow("second point 99") << QStringList{"learn", "2", "99"} << "send 0x40050000 99";
    }

    void learnSendsThePointOnceStable()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, sent);
        scriptReadings({"N,U,,kg,0.001,0.000,0.001", kStable0});
        doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
        doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, {0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 3, 0});
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(),
                 linked({kCalRead, "Tamo_GetResult", "Tamo_GetResult", kEnter, sent, kLeave, kCalRead}));
        QCOMPARE(lines(outcome.out), (QStringList{"before.calPoints.zero: 256", "before.calPoints.half: 512",
                                                  "before.calPoints.full: 768", "after.calPoints.zero: 257",
                                                  "after.calPoints.half: 512", "after.calPoints.full: 768"}));
    }

    void learnOnAnUnsteadyScaleSendsNoPoint()
    {
        scriptReadings({"N,U,,kg,0.004,0.000,0.004"}, 40);
        const CliOutcome outcome = runCli({"learn", "zero", "--timeout", "0.3"});
        QCOMPARE(outcome.exit, 3);
        QVERIFY(!calls().contains(kStudy0));
        QVERIFY(!calls().contains(kEnter));
        QVERIFY2(outcome.err.contains("learn zero: no stable reading in time"), qPrintable(outcome.err));
    }

    void calibrateUnattended()
    {
        doubleRecorder().scriptReply(CMD_READ_STATUS, {}); // the check that the module answers
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 5, 5, 0})); // 10kg magnitude
        // After the zero, two stable readings of the empty scale: the load is not on yet.
        scriptReadings(
            {kStable0, kStable0, kStable0, "N,S,,kg,20.000,0.000,20.000", "N,S,,kg,20.020,0.000,20.020"});
        const CliOutcome outcome = runCli({"calibrate", "--yes", "--points", "2", "--json"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked({kStatusRead, kCalRead, "Tamo_GetResult", kEnter, kStudy0, kLeave,
                                  "Tamo_GetResult", "Tamo_GetResult", "Tamo_GetResult", kEnter,
                                  "send 0x40040000 2", kLeave, "Tamo_GetResult", kCalRead}));
        QVERIFY2(outcome.err.contains("remove all load") && outcome.err.contains("place 20 kg"),
                 qPrintable(outcome.err));
        const QJsonObject check = jsonOf(outcome).value("check").toObject();
        QCOMPARE(check.value("referenceKg").toDouble(), 20.0);
        QCOMPARE(check.value("net").toDouble(), 20.02);
        QVERIFY(qAbs(check.value("errorKg").toDouble() - 0.02) < 1e-9);
    }

    // A stop while waiting for the second point: the zero stays learned, the point is not
    // sent, and the unprotected state was left after each step.
    void calibrateStoppedBetweenSteps()
    {
        doubleRecorder().scriptReply(CMD_READ_STATUS, {}); // the check that the module answers
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, 4, 5, 0}));
        scriptReadings({kStable0});
        scriptReadings({"N,U,,kg,4.000,0.000,4.000"}, 200);
        std::thread person([] {
            waitForCall("Tamo_GetResult");
            for (int i = 0; i < 400 && !calls().contains(kStudy0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"calibrate", "--yes", "--points", "5,15", "--timeout", "20"});
        person.join();
        QCOMPARE(outcome.exit, 1);
        const QStringList sent = calls();
        QCOMPARE(countOf(sent, kStudy0), 1);
        QVERIFY(!sent.contains("send 0x40040000 5"));
        QCOMPARE(countOf(sent, kEnter), countOf(sent, kLeave));
        QVERIFY2(outcome.err.contains("stopped"), qPrintable(outcome.err));
    }
};

QTEST_GUILESS_MAIN(TestCliWeight)
#include "tst_cli_weight.moc"

// weight, learn and calibrate with the scripted library: which readings count, the
// exit status a script branches on, and that no learning point is sent on an unsteady
// scale or after a stop.
#include "CliFixture.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QTest>

#include <thread>

namespace {

// The bytes end before the terminating NUL, so the double hands over just the characters. An empty
// text gives an empty vector, which weightReadings uses as a reading that cannot be parsed.
std::vector<std::uint8_t> textBytes(const char* text)
{
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// Queues the readings in the order given and then the last one `repeatLast` more times, because a
// command that waits keeps asking and needs an answer for each poll. Successive calls add to the
// same queue, so a test can build its script in parts.
void scriptReadings(const QStringList& texts, int repeatLast = 0)
{
    // The Latin-1 temporary lives until the end of the statement, long enough for textBytes to
    // copy from its pointer.
    for (const QString& text : texts)
        doubleRecorder().scriptResultText(textBytes(text.toLatin1().constData()));
    // The check for an empty list guards `last()`, which needs at least one element.
    for (int i = 0; i < repeatLast && !texts.isEmpty(); ++i)
        doubleRecorder().scriptResultText(textBytes(texts.last().toLatin1().constData()));
}

// Output that is not one JSON object gives an empty object instead of an error. A test that
// expects 0 or false has to prove separately that the key is there.
QJsonObject jsonOf(const CliOutcome& outcome)
{
    return QJsonDocument::fromJson(outcome.out.toUtf8()).object();
}

// The cast makes the count an int, the type of the literals that QCOMPARE sets beside it.
int countOf(const QStringList& list, const QString& item)
{
    return int(list.count(item));
}

// A report's fields are mode, state, zero mark, unit, net, tare and gross. Here the empty scale is
// stable (S) and at zero (Z).
const QString kStable0 = QStringLiteral("N,S,Z,kg,0.000,0.000,0.000");
// The form in which calls() lists a command: its code, its argument and, for a read, the word
// reply. The texts must match to the letter, since the tests compare whole strings.
const QString kStudy0 = QStringLiteral("send 0x40030000 0");
const QString kCalRead = QStringLiteral("send 0x500d0000 0 reply");
const QString kStatusRead = QStringLiteral("send 0x50020000 0 reply");

// The check that the module answers, then the status read of the command: full scale 15 of
// `magnitudeKg` (1 kg by default), precision 5.
void scriptStatus(int magnitudeKg = 1)
{
    // Both replies answer the same command and are used in order. Without the empty one for the
    // first check, the command would take the status values as that check and have none left for
    // its own read.
    doubleRecorder().scriptReply(CMD_READ_STATUS, {});
    // Type 4 is a magnitude of 1 kg and type 5 one of 10 kg; an argument other than 10 falls back
    // to type 4. With 15 as the value, the scales are 15 kg and 150 kg.
    const int fullType = magnitudeKg == 10 ? 5 : 4;
    doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({0, 1, 15, fullType, 5, 0}));
}

// On this scale the zero range of 2 % is 0.3 kg, the figure that learnZeroRefusesALoad relies on.
void scriptStatus15kg()
{
    scriptStatus(1);
}

} // namespace

// Each test first queues what the library will answer, then runs a whole command with runCli and
// compares its exit status, its two outputs and the recorded library calls. The script must be
// complete before the run starts. Where a stop is tested, a second thread watches the recorded
// calls to raise it at a known moment.
class TestCliWeight : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before every data row too, so readings left over from one row, such as the
    // 40 repeats, cannot answer the next one.
    void init() { doubleRecorder().reset(); }

    void weightReadings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("readings"); // the last one repeated while the wait runs
        QTest::addColumn<int>("exit");
        QTest::addColumn<double>("net");
        QTest::addColumn<QString>("state");
        // The gross includes the tare: -1.234 + 0.500 = -0.734. Without --stable the unstable
        // reading is accepted and the exit status is 0.
        QTest::newRow("the first reading, unstable")
            << QStringList{"weight"} << QStringList{"N,U,,kg,-1.234,0.500,-0.734"} << 0 << -1.234 << "U";
        // The result must be the third reading, 2.005, and stays in the unit it came in.
        QTest::newRow("--stable waits past unstable readings")
            << QStringList{"weight", "--stable"}
            << QStringList{"N,U,,lb,2.000,0.000,2.000", "N,U,,lb,2.010,0.000,2.010",
                           "N,S,,lb,2.005,0.000,2.005"}
            << 0 << 2.005 << "S";
        // When the time runs out the last reading is still printed, so a script gets the weight
        // 5.0 together with status 3.
        QTest::newRow("not stable in time: 3") << QStringList{"weight", "--stable", "--timeout", "0.3"}
                                               << QStringList{"N,U,,kg,5.000,0.000,5.000"} << 3 << 5.0 << "U";
        QTest::newRow("overload: 4, also without --stable")
            << QStringList{"weight", "--timeout", "0.3"} << QStringList{"N,F,,kg,99.999,0.000,99.999"} << 4
            << 99.999 << "F";
        // Overload does not end a wait for a stable reading; the status is 4 only if the state has
        // not cleared in time.
        QTest::newRow("overload that clears in time")
            << QStringList{"weight", "--stable"}
            << QStringList{"N,F,,kg,99.999,0.000,99.999", "N,S,Z,kg,0.000,0.000,0.000"} << 0 << 0.0 << "S";
        // The empty text is skipped even without --stable, and the next reading is taken.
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
        // The last reading is repeated so that the rows which run into their 0.3 s limit find the
        // scale unchanged at every poll.
        scriptReadings(readings, 40);
        const CliOutcome outcome = runCli(args + QStringList{"--json"});
        QCOMPARE(outcome.exit, exit);
        const QJsonObject json = jsonOf(outcome);
        QVERIFY2(json.value("net").isDouble(), qPrintable(outcome.out)); // a number, not a text
        // QCOMPARE allows a double only a relative difference, so the row that expects 0.0 needs
        // an exact zero. The check above it rules out a missing value, which would read as 0 too.
        QCOMPARE(json.value("net").toDouble(), net);
        QCOMPARE(json.value("state").toString(), state);
        // Only state S counts as stable; U and F both give false.
        QCOMPARE(json.value("stable").toBool(), state == u"S");
        // `ok` and the exit status must agree, and a failure repeats its status inside the error
        // object for a script that sees only the output.
        QCOMPARE(json.value("ok").toBool(), exit == 0);
        if (exit != 0)
            QCOMPARE(json.value("error").toObject().value("exit").toInt(), exit);
    }

    // The weights keep the decimals of the report, 0.000 and not 0. With a tare of 1.500 on the
    // platform the net is zero, so atZero is yes while the gross is 1.500.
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
        // The failure is repeated for as long as the command may ask within its 0.2 s. The status
        // is then 1 with the library's own code, not the 3 of a scale that does not settle.
        for (int i = 0; i < 40; ++i)
            doubleRecorder().scriptResult("Tamo_GetResult", VEYRA_ERR_TIMEOUT);
        const CliOutcome outcome = runCli({"weight", "--timeout", "0.2"});
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains("weight: Fail! Error Code:0104"), qPrintable(outcome.err));
    }

    // Each row pairs a point with the command that carries it: 0x4003 for zero, 0x4004 for the
    // first point and 0x4005 for the second, the load as the argument.
    void learnSendsThePointOnceStable_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reading"); // stable, after an unstable one
        QTest::addColumn<QString>("sent");
        QTest::newRow("zero") << QStringList{"learn", "zero"} << kStable0 << kStudy0;
        QTest::newRow("first point 7") << QStringList{"learn", "1", "7"} << "N,S,,kg,7.020,0.000,7.020"
                                       << "send 0x40040000 7";
        // 11.000 kg is 1 kg away from the 12 asked for and is still taken as that load.
        QTest::newRow("second point 12") << QStringList{"learn", "2", "12"} << "N,S,,kg,11.000,0.000,11.000"
                                         << "send 0x40050000 12";
    }

    void learnSendsThePointOnceStable()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reading);
        QFETCH(QString, sent);
        scriptStatus15kg();
        // One unstable reading comes first, so the run must ask twice before it may send the
        // point.
        scriptReadings({"N,U,,kg,0.001,0.000,0.001", reading});
        // Each point is a four-byte number, highest byte first: 0 0 1 0 is 256, 0 0 2 0 is 512 and
        // 0 0 3 0 is 768. The second reply changes one byte, which makes the zero 257 after
        // learning.
        doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
        doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, {0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 3, 0});
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 0);
        // The whole list is compared, so the order is part of the contract: the old points are
        // read before anything changes, the unprotected state is entered only once the reading is
        // stable, and it is left before the points are read again.
        QCOMPARE(calls(), linked({kStatusRead, kCalRead, "Tamo_GetResult", "Tamo_GetResult", kEnter, sent,
                                  kLeave, kCalRead}));
        QCOMPARE(lines(outcome.out), (QStringList{"before.calPoints.zero: 256", "before.calPoints.half: 512",
                                                  "before.calPoints.full: 768", "after.calPoints.zero: 257",
                                                  "after.calPoints.half: 512", "after.calPoints.full: 768"}));
    }

    void learnOnAnUnsteadyScaleSendsNoPoint()
    {
        scriptStatus15kg();
        scriptReadings({"N,U,,kg,0.004,0.000,0.004"}, 40);
        const CliOutcome outcome = runCli({"learn", "zero", "--timeout", "0.3"});
        QCOMPARE(outcome.exit, 3);
        QVERIFY(!calls().contains(kStudy0));
        // Not even the unprotected state is entered, because the wait for a stable reading comes
        // before it.
        QVERIFY(!calls().contains(kEnter));
        QVERIFY2(outcome.err.contains("learn zero: no stable reading in time"), qPrintable(outcome.err));
    }

    // A plain reading in state F is the answer: there is nothing to wait for.
    void plainWeightOnStateFAnswersAtOnce()
    {
        scriptReadings({"N,F,,kg,99.999,0.000,99.999"}, 40);
        const CliOutcome outcome = runCli({"weight"});
        QCOMPARE(outcome.exit, 4);
        // Forty readings are ready, but one call is enough; a second would mean that the command
        // waited for the state to clear.
        QCOMPARE(countOf(calls(), "Tamo_GetResult"), 1);
    }

    // Ctrl+C ends a wait with its own status, not the module's refusal.
    void aStopHasItsOwnExitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("weight --stable") << QStringList{"weight", "--stable", "--timeout", "20"};
        QTest::newRow("learn zero") << QStringList{"learn", "zero", "--timeout", "20"};
    }

    void aStopHasItsOwnExitStatus()
    {
        QFETCH(QStringList, args);
        scriptStatus15kg();
        scriptReadings({"N,U,,kg,0.004,0.000,0.004"}, 400);
        // The stop is raised only after the first reading was asked for, so it meets a wait in
        // progress. The limit of 20 s is far off, which leaves the stop as the reason for the end.
        std::thread person([] {
            waitForCall("Tamo_GetResult");
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli(args);
        // The join comes before the checks: a failed check returns from the function, and
        // destroying a thread that is still joinable ends the whole program.
        person.join();
        QCOMPARE(outcome.exit, 6);
        QVERIFY2(outcome.err.contains("stopped"), qPrintable(outcome.err));
        QVERIFY(!calls().contains(kStudy0));
    }

    // learn zero takes only a load within the zero range as zero, unless told to.
    void learnZeroRefusesALoad_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit");
        // The limit is 2 % of 15 kg, 0.3 kg. The load of 3 kg is beyond it and gives status 8,
        // with nothing learned.
        QTest::newRow("3 kg on a 15 kg scale") << "N,S,,kg,3.000,0.000,3.000" << QStringList{} << 8;
        QTest::newRow("3 kg, forced") << "N,S,,kg,3.000,0.000,3.000" << QStringList{"--force"} << 0;
        QTest::newRow("0.25 kg: within 2 % of 15 kg") << "N,S,,kg,0.250,0.000,0.250" << QStringList{} << 0;
        // The distance from zero counts, not the sign: 0.35 kg below zero is as far out as 0.35 kg
        // above.
        QTest::newRow("-0.35 kg") << "N,S,,kg,-0.350,0.000,-0.350" << QStringList{} << 8;
        // The limit is in kilograms, so the reading is converted before the comparison: 1 lb is
        // about 0.454 kg, more than 0.3 kg.
        QTest::newRow("1 lb is 0.45 kg") << "N,S,,lb,1.000,0.000,1.000" << QStringList{} << 8;
    }

    void learnZeroRefusesALoad()
    {
        QFETCH(QString, reading);
        QFETCH(QStringList, options);
        QFETCH(int, exit);
        scriptStatus15kg();
        scriptReadings({reading}, 40);
        const CliOutcome outcome = runCli(QStringList{"learn", "zero", "--timeout", "0.3"} + options);
        QCOMPARE(outcome.exit, exit);
        QCOMPARE(calls().contains(kStudy0), exit == 0);
        // The message quotes the reading as it came: field 6 is the gross and field 3 the unit, so
        // the last row says 1.000 lb while the limit stays in kg.
        if (exit != 0)
            QVERIFY2(outcome.err.contains(QStringLiteral("learn zero: the scale reads %1 %2, beyond the zero "
                                                         "range (2 % of the full scale, 0.3 kg)")
                                              .arg(reading.section(',', 6, 6), reading.section(',', 3, 3))),
                     qPrintable(outcome.err));
    }

    // A learning point on its own takes the load asked for, as the calibration does.
    void learnPointRefusesAnotherLoad()
    {
        // 3.000 kg is 2 kg away from the 5 asked for, so the point is withheld although the
        // reading is stable.
        scriptStatus15kg();
        scriptReadings({"N,S,,kg,3.000,0.000,3.000"}, 40);
        const CliOutcome outcome = runCli({"learn", "1", "5", "--timeout", "0.3"});
        QCOMPARE(outcome.exit, 8);
        QVERIFY(!calls().contains("send 0x40040000 5"));
        QVERIFY2(outcome.err.contains("learn point 1 (5): the scale reads 3.000 kg, 5 kg was asked"),
                 qPrintable(outcome.err));
    }

    void calibrateUnattended()
    {
        // The argument of a point counts in units of the magnitude: point 2 means 2 x 10 kg, so
        // the prompt says 20 kg while the command sends 2.
        scriptStatus(10); // 10 kg magnitude: point 2 is 20 kg
        // After the zero, two stable readings of the empty scale: the load is not on yet.
        scriptReadings({kStable0, kStable0, kStable0, "N,S,,kg,20.00,0.00,20.00", "N,S,,kg,20.01,0.00,20.01",
                        "N,S,,kg,20.00,0.00,20.00", "N,S,,kg,25.03,0.00,25.03"});
        const CliOutcome outcome =
            runCli({"calibrate", "--yes", "--points", "2", "--check-load", "25", "--json"});
        QCOMPARE(outcome.exit, 0);
        // The seven readings are shared out as one for the zero, three until the 20 kg are seen
        // and three until the check load replaces them. A stable reading alone is not enough to go
        // on; the load on the scale must have changed to the one asked for.
        QCOMPARE(calls(),
                 linked({kStatusRead, kCalRead, "Tamo_GetResult", kEnter, kStudy0, kLeave, "Tamo_GetResult",
                         "Tamo_GetResult", "Tamo_GetResult", kEnter, "send 0x40040000 2", kLeave,
                         "Tamo_GetResult", "Tamo_GetResult", "Tamo_GetResult", kCalRead}));
        QVERIFY2(outcome.err.contains("remove all load") && outcome.err.contains("place 20 kg") &&
                     outcome.err.contains("place the check load of 25 kg"),
                 qPrintable(outcome.err));
        const QJsonObject check = jsonOf(outcome).value("check").toObject();
        QCOMPARE(check.value("loadKg").toDouble(), 25.0);
        QCOMPARE(check.value("grossKg").toDouble(), 25.03);
        // 25.03 - 25 is not exactly 0.03 in binary, hence the small tolerance.
        QVERIFY(qAbs(check.value("errorKg").toDouble() - 0.03) < 1e-9);
        QVERIFY(qAbs(check.value("maxErrorKg").toDouble() - 0.1) < 1e-9); // the default for 25 kg
        QCOMPARE(check.value("passed").toBool(), true);
    }

    // Wrong weights are found: at each point, where the load on the scale is not the one asked
    // for, and at the check, where learned points weigh an independent load wrongly.
    void calibrationWithWrongWeightsFails_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("readings"); // after the zero
        QTest::addColumn<QStringList>("learned");  // the points sent
        QTest::addColumn<QString>("message");
        // The points are 5 and 15 kg when none are named on this scale. The first allows 0.5 kg,
        // so 3 kg is refused and only the zero has been learned.
        QTest::newRow("3 kg for 5 kg: point 1 is not learned")
            << QStringList{} << QStringList{"N,S,,kg,3.000,0.000,3.000"} << QStringList{kStudy0}
            << "learn point 1 (5): the scale reads 3.000 kg, 5 kg was asked (within 0.5 kg); place 5 kg, or "
               "--force learns what is on the scale";
        QTest::newRow("9 kg for 15 kg: point 2 is not learned")
            << QStringList{} << QStringList{"N,S,,kg,5.000,0.000,5.000", "N,S,,kg,9.000,0.000,9.000"}
            << QStringList{kStudy0, "send 0x40040000 5"}
            << "learn point 2 (15): the scale reads 9.000 kg, 15 kg was asked (within 1 kg)";
        QTest::newRow("the load never arrives")
            << QStringList{} << QStringList{kStable0} << QStringList{kStudy0}
            << "learn point 1 (5): the scale reads 0.000 kg, 5 kg was asked";
        // Learning 3 kg as 5 stretches the scale by 5/3, so the real 9 kg already shows 15.000 and
        // passes for the second point. The independent 10 kg then reads 10 x 5/3 = 16.667, which
        // is 6.667 off.
        QTest::newRow("3 and 9 kg forced: the check weighs 10 kg as 16.667 kg")
            << QStringList{"--force"}
            << QStringList{"N,S,,kg,3.000,0.000,3.000", "N,S,,kg,15.000,0.000,15.000",
                           "N,S,,kg,16.667,0.000,16.667"}
            << QStringList{kStudy0, "send 0x40040000 5", "send 0x40050000 15"}
            << "check: the scale reads 16.667 kg for the check load of 10 kg, 6.667 kg off; at most 0.01 kg "
               "may be (--max-error)";
    }

    void calibrationWithWrongWeightsFails()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, readings);
        QFETCH(QStringList, learned);
        QFETCH(QString, message);
        scriptStatus15kg();
        // The last reading is repeated 60 times to cover the 0.5 s that a step may wait for the
        // right load.
        scriptReadings(QStringList{kStable0} + readings, 60);
        const CliOutcome outcome = runCli(
            QStringList{"calibrate", "--yes", "--check-load", "10", "--timeout", "0.5", "--json"} + options);
        QCOMPARE(outcome.exit, 8);
        QStringList sent;
        // The filter keeps the learning commands, whose codes here start with 0x4, and drops the
        // reads and the change of protection.
        for (const QString& call : calls())
            if (call.startsWith("send 0x4"))
                sent << call;
        QCOMPARE(sent, learned);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        // The scale was steady with the wrong load on it, so the message must name the load and
        // not blame the reading.
        QVERIFY2(!outcome.err.contains("no stable reading"), qPrintable(outcome.err));
        // The points before and as the failed calibration left them.
        const QJsonObject json = jsonOf(outcome);
        QVERIFY(json.value("before").toObject().contains("calPoints"));
        QVERIFY(json.value("after").toObject().contains("calPoints"));
        QCOMPARE(json.value("error").toObject().value("exit").toInt(), 8);
    }

    void calibrateUnattendedNeedsTheCheckLoad()
    {
        // The command line is rejected as bad usage before the port is opened; the empty call list
        // proves it.
        const CliOutcome outcome = runCli({"calibrate", "--yes"});
        QCOMPARE(outcome.exit, 2);
        QVERIFY2(outcome.err.contains("calibrate --yes needs --check-load KG"), qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList());
    }

    // A stop while waiting for the second point: the zero stays learned, the point is not
    // sent, and the unprotected state was left after each step.
    void calibrateStoppedBetweenSteps()
    {
        scriptStatus15kg();
        scriptReadings({kStable0});
        // These follow the one stable zero in the queue: the zero can be learned, and then the
        // scale never settles for the next point.
        scriptReadings({"N,U,,kg,4.000,0.000,4.000"}, 200);
        std::thread person([] {
            waitForCall("Tamo_GetResult");
            // Waits at most 400 x 5 ms, 2 s, for the zero to be sent, then raises the stop in
            // either case, so that a failing run ends as well.
            for (int i = 0; i < 400 && !calls().contains(kStudy0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            StopRequest::raise();
        });
        const CliOutcome outcome =
            runCli({"calibrate", "--yes", "--points", "5,15", "--check-load", "10", "--timeout", "20"});
        person.join();
        QCOMPARE(outcome.exit, 6);
        const QStringList sent = calls();
        QCOMPARE(countOf(sent, kStudy0), 1);
        QVERIFY(!sent.contains("send 0x40040000 5"));
        // Equal counts show that no entry into the unprotected state was left open by the stop.
        QCOMPARE(countOf(sent, kEnter), countOf(sent, kLeave));
        QVERIFY2(outcome.err.contains("stopped"), qPrintable(outcome.err));
    }
};

// Supplies a main with an application object that needs no display.
QTEST_GUILESS_MAIN(TestCliWeight)
#include "tst_cli_weight.moc"

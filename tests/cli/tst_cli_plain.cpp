// veyractl with a device library that declares no result codes (the scripted double built
// without them, as the maker's own library may be): only 1 means anything. A lost line is
// found by the silence alone, ports are not given reasons, and no code is taken for a module's
// answer or for a lost line.
#include "CliFixture.h"
#include "FireReports.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QTest>

#include <thread>

class TestCliPlain : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    void theDoubleDeclaresNothing()
    {
        (void)doubleRecorder(); // loaded
        QVERIFY(!VeyraLibrary::declaresResultCodes());
    }

    // The reports stop: the status read fails, and its code is shown without a meaning.
    void silenceEndsTheWatchWithoutNamingACause()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_LINK_LOST);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_LINK_LOST);
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        });
        const CliOutcome outcome = runCli({"watch", "--max-silence", "0.3", "--duration", "20"});
        library.join();
        QCOMPARE(outcome.exit, 7);
        QVERIFY2(outcome.err.contains(
                     QStringLiteral("veyractl: watch: line lost on COM2:115200: no report for 0.3 s; "
                                    "the status read failed: Error Code:010A\n")),
                 qPrintable(outcome.err));
        QVERIFY(!outcome.err.contains(QStringLiteral("went away")));
    }

    // A code that would mean "the line went away" is only a failure: status 1, not 7.
    void aCodeIsOnlyAFailure_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0x010A") << int(VEYRA_ERR_LINK_LOST) << "Error Code:010A";
        QTest::newRow("0x0112") << int(VEYRA_ERR_PROTECTED) << "Error Code:0112";
    }

    void aCodeIsOnlyAFailure()
    {
        QFETCH(int, result);
        QFETCH(QString, shown);
        doubleRecorder().scriptResult("Tamo_Zero", result);
        const CliOutcome outcome = runCli({"--json", "zero"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.err, QStringLiteral("veyractl: zero: Fail! ") + shown + QLatin1Char('\n'));
        const QJsonObject error =
            QJsonDocument::fromJson(outcome.out.toUtf8()).object().value("error").toObject();
        QCOMPARE(error.value("reason").toString(), QString());
        QCOMPARE(error.value("code").toInt(), result);
    }

    // No time-out can be told from another failure: a read that failed is asked again, as a
    // time-out is with a library that declares its codes (a read changes nothing).
    void aFailedReadIsAskedAgain()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend",
                                      VEYRA_ERR_FRAMING); // the check that the module answers
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", 0x7777); // the read itself
        const CliOutcome outcome = runCli({"seal"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked({kProbe, "send 0x50060000 0 reply", "send 0x50060000 0 reply"}));
    }

    // A port that does not open is named by its code alone, with nobody said to hold it.
    void portFailureWithoutReason()
    {
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_IN_USE);
        const CliOutcome outcome = runCli({"version"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.err, QStringLiteral("veyractl: open COM2:115200: Fail! Error Code:010D\n"));
    }

    // --wait-port cannot tell a held port from another failure here: it tries again whatever failed.
    void waitPortTriesAgainOnAnyFailure()
    {
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
        const CliOutcome outcome = runCli({"--wait-port", "10", "version"});
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls().mid(0, 4), (QStringList{kOpen, kOpen, kOpen, kProbe}));
        QVERIFY2(
            outcome.err.contains(QStringLiteral("veyractl: COM2:115200 does not open; waiting up to 10 s")),
            qPrintable(outcome.err));
    }

    // A refusal and silence look alike: scan counts only a success as a module's answer.
    void scanCountsOnlySuccessAsAnAnswer()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_UPGRADE_MODE);
        const CliOutcome outcome = runCli({"scan", "COM7", "--rates", "9600"});
        QCOMPARE(outcome.exit, 1);
        QCOMPARE(outcome.out, QStringLiteral("COM7: no answer at 9600\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliPlain)
#include "tst_cli_plain.moc"

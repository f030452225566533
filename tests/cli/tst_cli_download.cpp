// veyractl download with the scripted library: the call, the events as lines
// or as a bar on a terminal, the exit status.
#include "CliFixture.h"

#include <QTest>

class TestCliDownload : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    void badArgumentsSendNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("download of a file that is not there")
            << QStringList{"download", "/nonexistent-dir/fw.hex"}
            << "download: cannot read /nonexistent-dir/fw.hex";
        QTest::newRow("display programme option elsewhere")
            << QStringList{"zero", "--lcd"} << "--lcd does not apply";
        QTest::newRow("no file") << QStringList{"download"} << "download: expected 1 argument(s), got 0";
        QTest::newRow("a folder") << QStringList{"download", "/tmp"} << "download: cannot read /tmp";
    }

    void badArgumentsSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, 2);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList());
    }

    void downloadShowsEachEvent_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("function");
        QTest::newRow("firmware") << QStringList{} << "Tamo_DownloadProgramme";
        QTest::newRow("display programme") << QStringList{"--lcd"} << "Tamo_DownloadLCDProgramme";
    }

    void downloadShowsEachEvent()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, function);
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.hex", ":00000001FF\n");
        doubleRecorder().scriptDownloadEvents(
            {{3, 0, 0}, {0, 0, 100}, {0, 100, 100}, {7, 0, 0}, {1, 0, 0}, {-2, 0, 0}});
        const CliOutcome outcome = runCli(QStringList{"download", image} + options);
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(calls(), linked({function + " " + image}));
        // Not a terminal: plain lines, the unknown event 7 shows nothing.
        QCOMPARE(lines(outcome.out),
                 (QStringList{"进入升级模式", "进度: 0/100", "进度: 100/100", "成功", "结束"}));
    }

    void downloadFailure_data()
    {
        QTest::addColumn<QList<int>>("events"); // codes
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("file error") << QList<int>{-1, -2} << int(VEYRA_ERR_BAD_ARGUMENT)
                                    << "download: Fail! Error Code:0109";
        QTest::newRow("failure event, result 1")
            << QList<int>{3, 2, -2} << 1 << "download: the transfer did not succeed";
        QTest::newRow("no events at all, result 1")
            << QList<int>{} << 1 << "download: the transfer did not succeed";
    }

    void downloadFailure()
    {
        QFETCH(QList<int>, events);
        QFETCH(int, result);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.bin", "\x01\x02");
        std::vector<veyradouble::ProgressEvent> scripted;
        for (int code : events)
            scripted.push_back({code, 0, 0});
        doubleRecorder().scriptDownloadEvents(scripted);
        doubleRecorder().scriptResult("Tamo_DownloadProgramme", result);
        const CliOutcome outcome = runCli({"download", image});
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    }

    void downloadOnATerminalDrawsABar()
    {
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.bin", "\x01");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 15, 100}, {0, 95, 100}, {1, 0, 0}, {-2, 0, 0}});
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        CliConsole terminal(&out, &err, true);
        const int exit = runVeyractl(
            {QStringLiteral("--library=" VEYRA_DOUBLE_PATH), QStringLiteral("download"), image}, terminal);
        QCOMPARE(exit, 0);
        const QString bar20 = QString(8, QLatin1Char('#')) + QString(32, QLatin1Char(' ')); // (15 + 5) of 100
        const QString full = QString(40, QLatin1Char('#'));                                 // 95 + 5
        QCOMPARE(QString::fromUtf8(out.data()),
                 "进入升级模式\n\r[" + bar20 + "] 进度: 15/100\r[" + full + "] 进度: 95/100\n成功\n结束\n");
    }
};

QTEST_GUILESS_MAIN(TestCliDownload)
#include "tst_cli_download.moc"

// veyractl download with the scripted library: the call, the events as lines
// or as a bar on a terminal, the exit status.
#include "CliFixture.h"
#include "ServiceRecordLines.h"
#include "StopRequest.h"

#include <QJsonArray>
#include <QTest>

#include <thread>

// Drives the download command end to end against a recording double in place of the real library.
// A test scripts the events, replies and result the double will give, writes a small image into a
// temporary folder, runs the command and then compares exit status, output, recorded library calls
// or the service record. The double's recorder is shared by the tests, so scripting has to come
// before the run. Slots ending in _data supply the rows for the slot of the same name without that
// ending.
class TestCliDownload : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this before each test function and again before each data row, so scripted
    // events and recorded calls from one row cannot leak into the next.
    void init() { doubleRecorder().reset(); }

    // A file that is not there is bad input like a malformed one (status 1); the command line
    // itself is bad usage (status 2). Either way nothing is sent.
    void badArgumentsSendNothing_data()
    {
        // QFETCH looks columns up by name and type, so a renamed column must be renamed in the
        // matching test as well.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message");
        QTest::newRow("download of a file that is not there")
            << QStringList{"download", "/nonexistent-dir/fw.hex"} << 1
            << "download: cannot read /nonexistent-dir/fw.hex";
        QTest::newRow("a folder") << QStringList{"download", "/tmp"} << 1 << "download: cannot read /tmp";
        QTest::newRow("display programme option elsewhere")
            << QStringList{"zero", "--lcd"} << 2 << "--lcd does not apply";
        QTest::newRow("no file") << QStringList{"download"} << 2 << "download: expected 1 argument(s), got 0";
    }

    void badArgumentsSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, message);
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, exit);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        // The usage text belongs to status 2 only: a wrong command line prints it, while an
        // unreadable file gives just its own message.
        QCOMPARE(outcome.err.contains(QStringLiteral("Usage:")), exit == 2);
        // An empty call list shows that the arguments were rejected before the library was asked
        // to do anything.
        QCOMPARE(calls(), QStringList());
    }

    void downloadShowsEachEvent_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QStringList>("after"); // calls after the transfer
        QTest::newRow("firmware: its version read after")
            << QStringList{} << "Tamo_DownloadProgramme" << QStringList{"send 0x50040000 0 reply"};
        QTest::newRow("display programme: its version read after")
            << QStringList{"--lcd"} << "Tamo_DownloadLCDProgramme" << QStringList{"send 0x50030000 0 reply"};
    }

    // Runs one scripted transfer per row. The option selects both the library function for the
    // transfer and the version query that follows it, so the rows differ in calls but share the
    // same expected output.
    void downloadShowsEachEvent()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, function);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.hex", ":00000001FF\n");
        // Each event is a code followed by done and total, which matter for code 0 (progress).
        // Here 3 enters upgrade mode, 1 is success and -2 is the end, so six events give five
        // lines once the unknown 7 is dropped.
        doubleRecorder().scriptDownloadEvents(
            {{3, 0, 0}, {0, 0, 100}, {0, 100, 100}, {7, 0, 0}, {1, 0, 0}, {-2, 0, 0}});
        const CliOutcome outcome = runCli(QStringList{"download", image} + options);
        QCOMPARE(outcome.exit, 0);
        // Comparing the complete list also catches an extra call or a changed order, such as a
        // version query made before the transfer.
        QCOMPARE(calls(), linked(QStringList{function + " " + image} + after));
        // Not a terminal: plain lines, the unknown event 7 shows nothing.
        QCOMPARE(lines(outcome.out),
                 (QStringList{"进入升级模式", "进度: 0/100", "进度: 100/100", "成功", "结束"}));
    }

    // Numbers as numbers, and the firmware the module runs afterwards.
    void downloadInJson()
    {
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.hex", ":00000001FF\n");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 4096, 65536}, {1, 0, 0}, {-2, 0, 0}});
        doubleRecorder().scriptReply(CMD_READ_STATUS, {}); // the check that the module answers
        const char version[] = "KIV-M2 FW 2.3.8";
        // The end pointer is 15, the length of the text, which leaves the terminating zero of the
        // array out of the reply.
        doubleRecorder().scriptReply(CMD_READ_VERSION, std::vector<std::uint8_t>(version, version + 15));
        const CliOutcome outcome = runCli({"--json", "download", image});
        QCOMPARE(outcome.exit, 0);
        const QJsonObject json = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        QCOMPARE(json.value("version").toString(), QStringLiteral("KIV-M2 FW 2.3.8"));
        const QJsonArray events = json.value("events").toArray();
        // The closing -2 gets an entry of its own, so four scripted events give four objects.
        QCOMPARE(events.size(), 4);
        QCOMPARE(events[0].toObject().value("event").toString(), QStringLiteral("upgrade-mode"));
        const QJsonObject progress = events[1].toObject();
        QCOMPARE(progress.value("event").toString(), QStringLiteral("progress"));
        QCOMPARE(progress.value("done").toInt(), 4096);
        QCOMPARE(progress.value("total").toInt(), 65536);
        QCOMPARE(progress.value("text").toString(), QStringLiteral("进度: 4096/65536"));
        QCOMPARE(events[2].toObject().value("event").toString(), QStringLiteral("success"));
    }

    // The service record keeps the download with the version it replaced.
    void downloadIsRecorded()
    {
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.hex", ":00000001FF\n");
        const QString record = dir.filePath("service.jsonl");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 10, 10}, {1, 0, 0}, {-2, 0, 0}});
        const char before[] = "KIV-M2 FW 2.3.7";
        // Two replies are scripted for the same command and are used in order: the first answers
        // the query before the transfer and ends up in "from", the second answers the one
        // afterwards and ends up in "versionAfter". Swapping them would swap the two fields.
        doubleRecorder().scriptReply(CMD_READ_VERSION, std::vector<std::uint8_t>(before, before + 15));
        const char after[] = "KIV-M2 FW 2.3.8";
        doubleRecorder().scriptReply(CMD_READ_VERSION, std::vector<std::uint8_t>(after, after + 15));
        const CliOutcome outcome = runCli({"download", image, "--record", record});
        QCOMPARE(outcome.exit, 0);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 2); // one line and the end of the last
        const QJsonObject line = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(line.value("what").toString(), QStringLiteral("download firmware"));
        QCOMPARE(line.value("from").toString(), QStringLiteral("KIV-M2 FW 2.3.7"));
        QCOMPARE(line.value("to").toString(), image);
        QCOMPARE(line.value("result").toString(), QStringLiteral("OK"));
        // What was sent and what runs now, for tracing a module back to its image.
        // An end-of-file record alone holds no image that veyractl reads: the file's bytes instead.
        QCOMPARE(line.value("file").toObject(), (QJsonObject{{"size", 12}, {"crc32", "19E037D3"}}));
        QCOMPARE(line.value("versionAfter").toString(), QStringLiteral("KIV-M2 FW 2.3.8"));
        QCOMPARE(line.value("program").toString(), QStringLiteral("veyractl " VEYRA_VERSION_TEXT));
    }

    // The image's size and CRC-32 as the module checks them: of the bytes a HEX file describes.
    void downloadRecordNamesTheImage()
    {
        QTemporaryDir dir;
        // "123456789" at 0x0100: its CRC-32 is the check value CBF43926.
        const QString image = writeJson(dir, "fw.hex", ":0901000031323334353637383919\n:00000001FF\n");
        const QString record = dir.filePath("service.jsonl");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 9, 9}, {1, 0, 0}, {-2, 0, 0}});
        const CliOutcome outcome =
            runCli({"download", image, "--record", record, "--station", "line 1/4", "--operator", "Li Wei"});
        QCOMPARE(outcome.exit, 0);
        const QList<QJsonObject> lines = recordLines(record);
        QCOMPARE(lines.size(), 1);
        // Size 9 counts the data bytes described by the first record, not the 42 characters of the
        // HEX text. The load address 0x0100 adds no padding in front of them.
        QCOMPARE(lines[0].value("image").toObject(), (QJsonObject{{"size", 9}, {"crc32", "CBF43926"}}));
        QCOMPARE(lines[0].value("station").toString(), QStringLiteral("line 1/4"));
        QCOMPARE(lines[0].value("operator").toString(), QStringLiteral("Li Wei"));
    }

    // Ctrl+C during the transfer: the record says the download was stopped, not that no port was open.
    void aStoppedDownloadIsRecordedAsStopped()
    {
        QTemporaryDir dir;
        const QString image = writeJson(dir, "fw.bin", "\x01\x02");
        const QString record = dir.filePath("service.jsonl");
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 1, 2}});
        // Keeps the scripted transfer running, so that the stop arrives in the middle of it and
        // not after a normal end.
        doubleRecorder().holdDownloads(true);
        doubleRecorder().scriptResult("Tamo_DownloadProgramme",
                                      VEYRA_ERR_NOT_OPEN); // as the closed port ends it
        // runCli blocks this thread until the command ends, so the stop has to come from a second
        // one. It waits until the double reports a running download, for at most 2000 × 5 ms,
        // about 10 seconds, and then raises the stop even if none has started.
        std::thread person([] {
            for (int i = 0; i < 2000 && doubleRecorder().downloadsRunning() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"download", image, "--record", record});
        // Join and release the hold before the first check: a failing QCOMPARE returns from the
        // function at once, and destroying a std::thread that is still joinable terminates the
        // whole test program.
        person.join();
        doubleRecorder().holdDownloads(false);
        QCOMPARE(outcome.exit, 6);
        const QList<QJsonObject> lines = recordLines(record);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].value("result").toString(), QStringLiteral("Stopped"));
        QVERIFY2(lines[0].value("reason").toString().startsWith("stopped by the user"),
                 qPrintable(lines[0].value("reason").toString()));
        // Searches the whole record, not just the reason, because the scripted result is the
        // not-open error and its text must not surface in any field.
        QVERIFY(!QJsonDocument(lines[0]).toJson().contains("no port is open"));
    }

    void downloadFailure_data()
    {
        QTest::addColumn<QList<int>>("events"); // codes
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("file error") << QList<int>{-1, -2} << int(VEYRA_ERR_BAD_ARGUMENT)
                                    << "download: Fail! Error Code:0109";
        // With result 1 and no file error event, the message is the general one, whether or not a
        // failure event (2) came first.
        QTest::newRow("failure event, result 1")
            << QList<int>{3, 2, -2} << 1 << "download: the transfer did not succeed";
        // Without events the failure can be told only from the function's result.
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
        // Only the codes vary between rows; done and total stay 0 because no row contains a
        // progress event.
        for (int code : events)
            scripted.push_back({code, 0, 0});
        doubleRecorder().scriptDownloadEvents(scripted);
        doubleRecorder().scriptResult("Tamo_DownloadProgramme", result);
        const CliOutcome outcome = runCli({"download", image});
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    }

    // Calls runVeyractl directly in order to pass a console whose last argument marks it as a
    // terminal. The output is compared byte for byte, since the carriage returns and line ends are
    // what make the bar redraw in place.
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
        // The bar is 40 cells wide and runs 5 points ahead of the reported progress: 15 of 100 is
        // drawn as 20 percent, 8 cells, and 95 already fills all 40. The text beside it keeps the
        // reported numbers.
        const QString bar20 = QString(8, QLatin1Char('#')) + QString(32, QLatin1Char(' ')); // (15 + 5) of 100
        const QString full = QString(40, QLatin1Char('#'));                                 // 95 + 5
        // Each redraw starts with a carriage return and has no line end, so it overwrites the
        // previous bar. The line end comes only before the next ordinary message, which would
        // otherwise land on the bar's line.
        QCOMPARE(QString::fromUtf8(out.data()),
                 "进入升级模式\n\r[" + bar20 + "] 进度: 15/100\r[" + full + "] 进度: 95/100\n成功\n结束\n");
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc include has to stay
// below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliDownload)
#include "tst_cli_download.moc"

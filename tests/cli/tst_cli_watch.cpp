// veyractl watch with the scripted library: it notices when the reports stop and
// says why, rides out a replug when asked to, and writes each destination in one format.
#include "CliFixture.h"
#include "FireReports.h"
#include "ReportColumns.h"
#include "StopRequest.h"
#include "uDefineCmd.h"

#include <QJsonArray>
#include <QTest>

#include <thread>

namespace {

const QString kReport = QStringLiteral("N,S,,kg,1.250,0.000,1.250");

// The library's reader thread: `count` reports once active upload is on, then nothing.
std::thread reportsThenSilence(int count)
{
    return std::thread([count] {
        waitForCall("Tamo_SetAutoMode");
        for (int i = 0; i < count; ++i)
            fireModuleReport(kReport.toStdString());
    });
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int countOf(const QStringList& list, const QString& item)
{
    return int(list.count(item));
}

} // namespace

class TestCliWatch : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    // Reports stop: the module is asked once for its status, and the answer says why the
    // watch ends. A script sees its own exit status for it.
    void silenceEndsTheWatchWithItsReason_data()
    {
        QTest::addColumn<int>("probe"); // the status read's result
        QTest::addColumn<QString>("reason");
        QTest::newRow("the line went away") << int(VEYRA_ERR_LINK_LOST) << "the line went away";
        QTest::newRow("the port was closed under it") << int(VEYRA_ERR_NOT_OPEN) << "the line went away";
        QTest::newRow("the module does not answer") << int(VEYRA_ERR_TIMEOUT) << "the module does not answer";
    }

    void silenceEndsTheWatchWithItsReason()
    {
        QFETCH(int, probe);
        QFETCH(QString, reason);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK); // the check that the module answers
        doubleRecorder().scriptResult("Tamo_ModuleSend", probe);
        doubleRecorder().scriptResult("Tamo_ModuleSend", probe); // a time-out is asked again once
        std::thread library = reportsThenSilence(3);
        const CliOutcome outcome = runCli({"watch", "--max-silence", "0.3", "--duration", "20"});
        library.join();
        QCOMPARE(outcome.exit, 7);
        QCOMPARE(lines(outcome.out).size(), 4); // the header and the three reports
        QVERIFY2(outcome.err.contains(QStringLiteral("watch: 3 reports\n")), qPrintable(outcome.err));
        QVERIFY2(
            outcome.err.contains(QStringLiteral("veyractl: watch: line lost on COM2:115200: no report for "
                                                "0.3 s; ") +
                                 reason),
            qPrintable(outcome.err));
        QCOMPARE(countOf(calls(), kProbe), probe == VEYRA_ERR_TIMEOUT ? 3 : 2);
        QCOMPARE(calls().last(), kClose);
    }

    // Without --max-silence the limit follows the reports: a few of their intervals, at least a second.
    void silenceByDefaultIsAFewReportIntervals()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_LINK_LOST);
        std::thread library = reportsThenSilence(1);
        const CliOutcome outcome = runCli({"watch", "--duration", "20"});
        library.join();
        QCOMPARE(outcome.exit, 7);
        QVERIFY2(outcome.err.contains(QStringLiteral("no report for 1.0 s; the line went away")),
                 qPrintable(outcome.err));
    }

    // A module that answers but went quiet (restarted, say) is asked for its reports once more;
    // when they come the watch goes on, when they do not it ends.
    void aQuietModuleIsAskedOnceMore_data()
    {
        QTest::addColumn<bool>("reportsResume");
        QTest::addColumn<int>("exit");
        QTest::newRow("they resume") << true << 0;
        QTest::newRow("they do not") << false << 7;
    }

    void aQuietModuleIsAskedOnceMore()
    {
        QFETCH(bool, reportsResume);
        QFETCH(int, exit);
        std::thread library([reportsResume] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport(kReport.toStdString());
            for (int i = 0; i < 2000 && countOf(calls(), "Tamo_SetAutoMode") < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!reportsResume)
                return;
            for (int i = 0; i < 8; ++i) { // until the end of the run, every 0.1 s
                fireModuleReport(kReport.toStdString());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const CliOutcome outcome = runCli({"watch", "--max-silence", "0.3", "--duration", "1.2"});
        library.join();
        QCOMPARE(outcome.exit, exit);
        QVERIFY2(outcome.err.contains(QStringLiteral("watch: no report for 0.3 s; the module answers: active "
                                                     "upload asked for again")),
                 qPrintable(outcome.err));
        QCOMPARE(countOf(calls(), "Tamo_SetAutoMode"), 2);
        if (exit != 0)
            QVERIFY2(outcome.err.contains(QStringLiteral("line lost on COM2:115200: no report for 0.3 s; the "
                                                         "module answers but sends no reports")),
                     qPrintable(outcome.err));
    }

    // --reconnect: the port is tried again until it opens and the module answers; then the
    // reports resume in the same run, and the run ends as usual.
    void reconnectRidesOutAReplug()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_LINK_LOST);
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_PORT_NOT_FOUND);
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport(kReport.toStdString());
            for (int i = 0; i < 4000 && countOf(calls(), "Tamo_SetAutoMode") < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fireModuleReport(kReport.toStdString());
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"watch", "--reconnect", "--max-silence", "0.3"});
        library.join();
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(lines(outcome.out).size(), 3); // the header, a report before and one after
        QVERIFY2(
            outcome.err.contains(QStringLiteral("watch: line lost on COM2:115200: no report for 0.3 s; the "
                                                "line went away (unplugged, or the port closed); trying the "
                                                "port again")),
            qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("watch: COM2:115200 is back; the reports resume")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.endsWith(QStringLiteral("watch: 2 reports\n")), qPrintable(outcome.err));
        const QStringList sent = calls();
        QCOMPARE(countOf(sent, kOpen), 4);
        // Each new opening is checked and asks for the reports again, with the callbacks set anew.
        const QStringList afterBack = sent.mid(sent.lastIndexOf(kOpen));
        QCOMPARE(afterBack.mid(0, 2), (QStringList{kOpen, kProbe}));
        QVERIFY(afterBack.contains("Tamo_SetModuleCallBack"));
        QVERIFY(afterBack.contains("Tamo_SetAutoMode"));
    }

    // Weights are numbers in every JSON veyractl writes.
    void jsonLinesGiveWeightsAsNumbers()
    {
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport("N,U,Z,kg,0.005,0.000,0.005");
            fireModuleReport("N,F,,kg,------,0.000,------");
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli({"--json", "watch"});
        library.join();
        QCOMPARE(outcome.exit, 0);
        const QStringList written = lines(outcome.out);
        QCOMPARE(written.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(written[0].toUtf8()).object();
        QVERIFY2(first.value("net").isDouble(), qPrintable(written[0]));
        QCOMPARE(first.value("net").toDouble(), 0.005);
        QCOMPARE(first.value("tare").toDouble(-1), 0.0);
        QCOMPARE(first.value("gross").toDouble(), 0.005);
        const QJsonObject overflow = QJsonDocument::fromJson(written[1].toUtf8()).object();
        QVERIFY2(overflow.value("net").isNull() && overflow.value("gross").isNull(), qPrintable(written[1]));
    }

    // A failure under --json ends the lines with the error object, whatever the exit status.
    void aFailureUnderJsonIsTheErrorObject()
    {
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_LINK_LOST);
        std::thread library = reportsThenSilence(1);
        const CliOutcome outcome = runCli({"--json", "watch", "--max-silence", "0.3", "--duration", "20"});
        library.join();
        QCOMPARE(outcome.exit, 7);
        const QStringList written = lines(outcome.out);
        QCOMPARE(written.size(), 2);
        const QJsonObject end = QJsonDocument::fromJson(written.last().toUtf8()).object();
        QCOMPARE(end.value("command").toString(), QStringLiteral("watch"));
        QCOMPARE(end.value("ok").toBool(true), false);
        QCOMPARE(end.value("error").toObject().value("exit").toInt(), 7);
        QVERIFY(end.value("error").toObject().value("message").toString().contains("line lost"));
    }

    // --out takes its format from the file's name or from --format, never from --json, and never
    // adds lines of one format to a file of the other.
    void outFormatFollowsTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("csv");
        QTest::newRow("a .csv file, also with --json") << "out.csv" << QStringList{"--json"} << true;
        QTest::newRow("a .jsonl file") << "out.jsonl" << QStringList{} << false;
        QTest::newRow("a .ndjson file") << "out.ndjson" << QStringList{} << false;
        QTest::newRow("CSV in capitals") << "OUT.CSV" << QStringList{} << true;
        QTest::newRow("--format over the name") << "out.log" << QStringList{"--format", "jsonl"} << false;
        QTest::newRow("--format csv") << "out.jsonl" << QStringList{"--format", "csv"} << true;
    }

    void outFormatFollowsTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(bool, csv);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        std::thread library([] {
            waitForCall("Tamo_SetAutoMode");
            fireModuleReport(kReport.toStdString());
            StopRequest::raise();
        });
        const CliOutcome outcome = runCli(QStringList{"watch", "--out", path} + options);
        library.join();
        QCOMPARE(outcome.exit, 0);
        const QByteArray written = contentOf(path);
        if (csv) {
            QCOMPARE(written.left(written.indexOf('\n') + 1), csvHeaderLine());
            QCOMPARE(written.count('\n'), 2);
            QVERIFY(!written.contains('{'));
        } else {
            QCOMPARE(written.count('\n'), 1);
            QVERIFY(QJsonDocument::fromJson(written).isObject());
        }
    }

    void outFormatThatCannotBeTold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("existing"); // empty: no file
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message");
        QTest::newRow("a name that tells no format") << "out.log" << QByteArray() << QStringList{} << 2
                                                     << "--out: cannot tell the format of OUT by its name "
                                                        "(.csv, .jsonl or .ndjson); give --format csv or "
                                                        "--format jsonl";
        QTest::newRow("an unknown format") << "out.csv" << QByteArray() << QStringList{"--format", "xml"} << 2
                                           << "--format: expected csv or jsonl, got \"xml\"";
        QTest::newRow("a format without a file")
            << "" << QByteArray() << QStringList{"--format", "csv"} << 2 << "--format needs --out FILE";
        QTest::newRow("CSV lines to a file of JSON lines")
            << "out.csv" << QByteArray("{\"time\":\"x\"}\n") << QStringList{} << 1
            << "OUT holds other lines than CSV of these columns; give another file";
        QTest::newRow("JSON lines to a CSV file")
            << "out.jsonl" << QByteArray(csvHeaderLine()) << QStringList{} << 1
            << "OUT holds other lines than JSON lines; give another file";
        QTest::newRow("CSV of other columns") << "out.csv" << QByteArray("time,net\r\n") << QStringList{} << 1
                                              << "OUT holds other lines than CSV of these columns";
    }

    void outFormatThatCannotBeTold()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, existing);
        QFETCH(QStringList, options);
        QFETCH(int, exit);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (!existing.isEmpty())
            (void)writeJson(dir, name, existing);
        QStringList args{"watch"};
        if (!name.isEmpty())
            args << "--out" << path;
        const CliOutcome outcome = runCli(args + options);
        QCOMPARE(outcome.exit, exit);
        QVERIFY2(outcome.err.contains(message.replace(QLatin1String("OUT"), path)), qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList()); // refused before the port opens
        if (!existing.isEmpty())
            QCOMPARE(contentOf(path), existing);
    }
};

QTEST_GUILESS_MAIN(TestCliWatch)
#include "tst_cli_watch.moc"

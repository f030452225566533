// veyractl's backup, restore and --record with the scripted library: a backup never
// replaces a file unasked, a restore checks whose backup it is and which format, and
// each change's line is in the record before the next change is sent.
#include "CliFixture.h"
#include "ModuleBackup.h"
#include "ScriptedModule.h"
#include "ServiceRecordLines.h"
#include "uDefineCmd.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

namespace {

// The module's serial numbers for the next `reads` reads of each.
void scriptSerialNumbers(const QString& moduleSn, const QString& adSn, int reads)
{
    for (int i = 0; i < reads; ++i) {
        doubleRecorder().scriptReply(CMD_READ_MODULE_SN, textReply(moduleSn));
        doubleRecorder().scriptReply(CMD_READ_AD_SN, textReply(adSn));
    }
}

// The status record of the check that the module answers, then of `runs` restores' reads: full
// scale 15 1kg, precision 5, as settingsJson(..., 15, 4, 5) has them.
void scriptStatus(int runs)
{
    for (int run = 0; run < runs; ++run) {
        doubleRecorder().scriptReply(CMD_READ_STATUS, {});
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply());
    }
}

// A backup of settings and serial numbers; a serial number of null is left out.
QString writeBackup(const QTemporaryDir& dir, QJsonObject settings, const QString& moduleSn,
                    const QString& adSn)
{
    settings.remove("moduleSn");
    settings.remove("adSn");
    if (!moduleSn.isNull())
        settings.insert("moduleSn", moduleSn);
    if (!adSn.isNull())
        settings.insert("adSn", adSn);
    return writeBackup(dir.filePath("b.json"), settings);
}

QJsonObject item(int value, const QString& text)
{
    return {{"value", value}, {"text", text}};
}

// Module commands that change the module; reads (0x5...) change nothing.
bool changesTheModule(const veyradouble::Call& call)
{
    return call.name == "Tamo_ModuleSend" && (call.code >> 28) != 0x5;
}

} // namespace

class TestCliBackup : public QObject {
    Q_OBJECT

  private slots:
    void init() { doubleRecorder().reset(); }

    void backupMakesANewFileUnlessForced_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exit");
        QTest::newRow("a new file") << false << false << 0;
        QTest::newRow("an existing file is refused, nothing sent") << true << false << 2;
        QTest::newRow("an existing file with --force") << true << true << 0;
    }

    void backupMakesANewFileUnlessForced()
    {
        QFETCH(bool, existing);
        QFETCH(bool, force);
        QFETCH(int, exit);
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        if (existing)
            (void)writeJson(dir, "b.json", "old");
        QStringList args{"backup", path};
        if (force)
            args << "--force";
        const CliOutcome outcome = runCli(args);
        QCOMPARE(outcome.exit, exit);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (exit != 0) {
            QCOMPARE(outcome.err.section('\n', 0, 0),
                     QStringLiteral("veyractl: backup: %1 exists; --force replaces it").arg(path));
            QCOMPARE(calls(), QStringList());
            QCOMPARE(content, QByteArray("old"));
            return;
        }
        QCOMPARE(calls(), linked(kInfoReads));
        const QJsonObject json = QJsonDocument::fromJson(content).object();
        QCOMPARE(json.value("formatVersion").toInt(), kBackupFormatVersion);
        QCOMPARE(json.value("backup").toString(), QStringLiteral("veyractl"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"b.json"}); // no leftovers
    }

    // Older backups have no version; one newer than this program reads is refused before anything is sent.
    void restoreReadsTheFormatsItKnows_data()
    {
        QTest::addColumn<QJsonValue>("version"); // undefined: none written
        QTest::addColumn<QString>("refusal");    // empty: read
        QTest::newRow("older, without a version") << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("version 1") << QJsonValue(1) << QString();
        QTest::newRow("version 2") << QJsonValue(2) << QString();
        QTest::newRow("version 3, newer")
            << QJsonValue(3) << "is a backup of format version 3, newer than this program reads (1 to 2)";
        QTest::newRow("version 0") << QJsonValue(0)
                                   << "is no backup: formatVersion is not a whole number from 1 on";
        QTest::newRow("version as text")
            << QJsonValue("2") << "is no backup: formatVersion is not a whole number";
        QTest::newRow("version 2.5") << QJsonValue(2.5)
                                     << "is no backup: formatVersion is not a whole number";
    }

    void restoreReadsTheFormatsItKnows()
    {
        QFETCH(QJsonValue, version);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QJsonObject backup = settingsJson(0, 0, 0, 0, 0, 15, 4, 5);
        if (!version.isUndefined())
            backup.insert("formatVersion", version);
        const QString path = writeJson(dir, "b.json", QJsonDocument(backup).toJson());
        const CliOutcome outcome = runCli({"restore", path, "--dry-run"});
        if (refusal.isEmpty()) {
            QCOMPARE(outcome.exit, 0);
            QCOMPARE(calls(), linked(kInfoReads));
            return;
        }
        QCOMPARE(outcome.exit, 1); // bad input, not bad usage
        QVERIFY2(outcome.err.startsWith(QStringLiteral("veyractl: restore: %1 ").arg(path) + refusal),
                 qPrintable(outcome.err));
        QCOMPARE(calls(), QStringList());
    }

    void restoreRefusesABackupOfAnotherModule_data()
    {
        QTest::addColumn<QString>("moduleSn"); // the backup's; null: none
        QTest::addColumn<QString>("adSn");
        QTest::addColumn<QString>("differences");
        QTest::newRow("another module serial number")
            << "MK2-0000000002" << kAdSn
            << "module serial number MK2-0000000002 in the backup, MK2-0000000001 on the module";
        QTest::newRow("another AD serial number")
            << kModuleSn << "AD202612170009"
            << "AD serial number AD202612170009 in the backup, AD202612170001 on the module";
        QTest::newRow("both")
            << "MK2-0000000002"
            << "AD202612170009"
            << "module serial number MK2-0000000002 in the backup, MK2-0000000001 on the "
               "module; AD serial number AD202612170009 in the backup, AD202612170001 on the "
               "module";
        QTest::newRow("a backup without serial numbers")
            << QString() << QString()
            << "module serial number: none in the backup, MK2-0000000001 on the module; AD serial number: "
               "none in the backup, AD202612170001 on the module";
    }

    // Only reads are sent without --force; with it the changes go out and the difference is said.
    void restoreRefusesABackupOfAnotherModule()
    {
        QFETCH(QString, moduleSn);
        QFETCH(QString, adSn);
        QFETCH(QString, differences);
        QTemporaryDir dir;
        const QString path = writeBackup(dir, settingsJson(2, 0, 0, 0, 0, 15, 4, 5), moduleSn, adSn);
        scriptStatus(1);
        scriptSerialNumbers(kModuleSn, kAdSn, 1);
        const CliOutcome refused = runCli({"restore", path});
        QCOMPARE(refused.exit, 5); // another module: no usage error, a status of its own
        QCOMPARE(
            refused.err,
            QStringLiteral("veyractl: restore: %1 is a backup of another module: %2; --force restores it "
                           "all the same\n")
                .arg(path, differences));
        QCOMPARE(calls(), linked(kInfoReads));
        QCOMPARE(refused.out, QString());

        // A dry run shows what a forced restore would change, sends nothing, and keeps the status.
        doubleRecorder().reset();
        scriptStatus(1);
        scriptSerialNumbers(kModuleSn, kAdSn, 1);
        const CliOutcome preview = runCli({"restore", path, "--dry-run"});
        QCOMPARE(preview.exit, 5);
        QCOMPARE(calls(), linked(kInfoReads));
        const QStringList shown =
            QStringList{"restore: a backup of another module: " + differences} + kCalPointsShown +
            QStringList{"work-mode: 0 正常 -> 2 检定", "restore: dry run, nothing sent"};
        QCOMPARE(lines(preview.out), shown);

        doubleRecorder().reset();
        scriptStatus(1);
        scriptSerialNumbers(kModuleSn, kAdSn, 1);
        const CliOutcome forced = runCli({"restore", path, "--force"});
        QCOMPARE(forced.exit, 0);
        QCOMPARE(calls(), linked(kInfoReads + QStringList{kEnter, "send 0x60020000 2", kLeave}));
        QCOMPARE(lines(forced.out).first(),
                 QStringLiteral("restore: a backup of another module: ") + differences);
    }

    // What a file holds that is no backup is said in words of its own, never a parser's "no error".
    void fileThatIsNoBackupSaysWhat_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("an empty array") << QByteArray("[]") << "is no backup: it holds no JSON object";
        QTest::newRow("objects in an array")
            << QByteArray("[{}, {}]") << "is no backup: it holds no JSON object";
        QTest::newRow("broken JSON") << QByteArray("{\"a\":") << "is no backup: not JSON";
    }

    void fileThatIsNoBackupSaysWhat()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = writeJson(dir, "b.json", content);
        const CliOutcome outcome = runCli({"restore", path});
        QCOMPARE(outcome.exit, 1); // bad input, not bad usage
        QVERIFY2(outcome.err.startsWith(QStringLiteral("veyractl: restore: %1 ").arg(path) + problem),
                 qPrintable(outcome.err));
        QVERIFY(!outcome.err.contains("no error occurred"));
        QVERIFY(!outcome.err.contains("Usage:"));
        QCOMPARE(calls(), QStringList());
    }

    void restoreShowsTheCalibrationPointsOfBothAndLeavesThem()
    {
        QTemporaryDir dir;
        QJsonObject backup = settingsJson(0, 0, 0, 0, 0, 15, 4, 5);
        backup.insert("calPoints", QJsonObject{{"zero", 98000}, {"half", 251000}, {"full", 401000}});
        const QString path = writeJson(dir, "b.json", QJsonDocument(backup).toJson());
        scriptStatus(2);
        for (int run = 0; run < 2; ++run) // most significant byte first
            doubleRecorder().scriptReply(CMD_READ_CAL_POINTS, {0x00, 0x01, 0x86, 0xa0, 0x00, 0x03, 0xd0, 0x90,
                                                               0x00, 0x06, 0x1a, 0x80});
        const CliOutcome shown = runCli({"restore", path});
        QCOMPARE(shown.exit, 0);
        QCOMPARE(lines(shown.out), (QStringList{"calPoints.module: zero 100000, half 250000, full 400000",
                                                "calPoints.backup: zero 98000, half 251000, full 401000",
                                                "calPoints: not restored; they are learned on the scale",
                                                "restore: nothing to change"}));
        QCOMPARE(calls(), linked(kInfoReads)); // no learning command

        const CliOutcome json = runCli({"restore", path, "--json"});
        QCOMPARE(json.exit, 0);
        const QJsonObject points =
            QJsonDocument::fromJson(json.out.toUtf8()).object().value("calPoints").toObject();
        QCOMPARE(points.value("module").toObject(),
                 (QJsonObject{{"zero", 100000}, {"half", 250000}, {"full", 400000}}));
        QCOMPARE(points.value("backup").toObject(),
                 (QJsonObject{{"zero", 98000}, {"half", 251000}, {"full", 401000}}));
        QCOMPARE(points.value("restored").toBool(true), false);
    }

    // Each time the double is asked for a change, the lines of all changes before it are
    // already in the file, as another program reading it sees them.
    void eachLineIsWrittenBeforeTheNextChangeIsSent()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath("record.jsonl");
        const QString path = writeBackup(dir, settingsJson(1, 0, 3, 0, 0, 20, 5, 2), kModuleSn, kAdSn);
        scriptStatus(1);
        scriptSerialNumbers(kModuleSn, kAdSn, 2); // for the record, then among all reads
        QList<qsizetype> linesBefore;
        doubleRecorder().onEveryCall([&](const veyradouble::Call& call) {
            if (!changesTheModule(call))
                return;
            QFile file(record);
            linesBefore << (file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1);
        });
        const CliOutcome outcome = runCli({"restore", path, "--record", record});
        doubleRecorder().onEveryCall(nullptr);
        QCOMPARE(outcome.exit, 0);
        QCOMPARE(linesBefore, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6}));
        const QList<QJsonObject> written = recordLines(record);
        QCOMPARE(whats(written),
                 (QStringList{"enter unprotected state", "set work-mode", "set region", "set full-scale",
                              "set full-scale type", "set precision", "leave unprotected state"}));
        static const QRegularExpression withOffset(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"));
        for (const QJsonObject& line : written) {
            QVERIFY2(withOffset.match(line.value("time").toString()).hasMatch(),
                     qPrintable(line.value("time").toString()));
            QCOMPARE(line.value("port").toString(), QStringLiteral("COM2:115200"));
            QCOMPARE(line.value("moduleSn").toString(), kModuleSn);
            QCOMPARE(line.value("adSn").toString(), kAdSn);
            QCOMPARE(line.value("source").toString(), QStringLiteral("restore"));
            QCOMPARE(line.value("result").toString(), QStringLiteral("OK"));
            QCOMPARE(line.value("code").toInt(), 1);
        }
        QCOMPARE(written[2].value("from").toObject(), item(0, "中国"));
        QCOMPARE(written[2].value("to").toObject(), item(3, "约旦"));
        QCOMPARE(written[4].value("from").toObject(), item(4, "1kg(默认)"));
        QCOMPARE(written[4].value("to").toObject(), item(5, "10kg"));
        // The serial numbers are read for the record before anything else.
        QCOMPARE(calls().mid(0, 4),
                 (QStringList{kOpen, kProbe, "send 0x500c0000 0 reply", "send 0x500b0000 0 reply"}));
    }

    void aRefusedChangeIsRecordedAndEndsTheRun()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath("record.jsonl");
        const QString path =
            writeBackup(dir, settingsJson(1, 2, 3, 0, 0, 15, 4, 5), QString(""), QString(""));
        scriptStatus(1);
        // The check, two serial numbers, the fourteen reads, the status before entering, entering,
        // the work mode; then the wind level is refused.
        for (qsizetype i = 0; i < 1 + 2 + kInfoReads.size() + 1 + 2; ++i)
            doubleRecorder().scriptResult("Tamo_ModuleSend", 1);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_REFUSED);
        const CliOutcome outcome = runCli({"restore", path, "--record", record});
        QCOMPARE(outcome.exit, 1);
        const QList<QJsonObject> written = recordLines(record);
        QCOMPARE(whats(written), (QStringList{"enter unprotected state", "set work-mode", "set wind-level",
                                              "leave unprotected state"}));
        QCOMPARE(written[2].value("result").toString(), QStringLiteral("Fail! Error Code:0106"));
        QCOMPARE(written[2].value("code").toInt(), VEYRA_ERR_REFUSED);
        QCOMPARE(written[2].value("reason").toString(), QStringLiteral("the module refused"));
        QCOMPARE(written[3].value("result").toString(), QStringLiteral("OK"));
        QVERIFY(!written[1].contains("reason"));
    }

    void recordOfEachCommandThatChangesTheModule_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("shown"); // the line whose from and to are checked
        QTest::addColumn<QJsonValue>("from");
        QTest::addColumn<QJsonValue>("to");
        const QString enter = QStringLiteral("enter unprotected state");
        const QString leave = QStringLiteral("leave unprotected state");
        QTest::newRow("region by name") << QStringList{"region", "巴西"} << QStringList{"set region"} << 0
                                        << QJsonValue(item(0, "中国")) << QJsonValue(item(2, "巴西"));
        QTest::newRow("full scale, unprotected around it")
            << QStringList{"full-scale", "20", "10kg"}
            << QStringList{enter, "set full-scale", "set full-scale type", leave} << 2
            << QJsonValue(item(0, "")) << QJsonValue(item(5, "10kg"));
        QTest::newRow("gravity") << QStringList{"gravity", "set", "9.7887", "9.8015"}
                                 << QStringList{enter, "set gravity", leave} << 1
                                 << QJsonValue(QJsonObject{{"calibration", 0}, {"use", 0}})
                                 << QJsonValue(QJsonObject{{"calibration", 9788700}, {"use", 9801500}});
        QTest::newRow("module serial number")
            << QStringList{"module-sn", "MK2-9"} << QStringList{enter, "set module-sn", leave} << 1
            << QJsonValue("") << QJsonValue("MK2-9");
        QTest::newRow("zero: nothing to read before")
            << QStringList{"zero"} << QStringList{"zero"} << 0 << QJsonValue() << QJsonValue();
        QTest::newRow("preset tare in grams") << QStringList{"pretare", "-200"} << QStringList{"pretare"} << 0
                                              << QJsonValue() << QJsonValue(-200);
        QTest::newRow("unit by its ASCII name") << QStringList{"unit", "lb"} << QStringList{"unit"} << 0
                                                << QJsonValue() << QJsonValue(item(5, "磅"));
        QTest::newRow("a setting command without a value only reads")
            << QStringList{"region"} << QStringList{} << -1 << QJsonValue() << QJsonValue();
    }

    void recordOfEachCommandThatChangesTheModule()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, steps);
        QFETCH(int, shown);
        QFETCH(QJsonValue, from);
        QFETCH(QJsonValue, to);
        QTemporaryDir dir;
        const QString record = dir.filePath("record.jsonl");
        const CliOutcome outcome = runCli(args + QStringList{"--record", record});
        QCOMPARE(outcome.exit, 0);
        const QList<QJsonObject> written = recordLines(record);
        QCOMPARE(whats(written), steps);
        for (const QJsonObject& line : written)
            QCOMPARE(line.value("source").toString(), args.first());
        if (shown < 0)
            return;
        QCOMPARE(written[shown].value("from"), from);
        QCOMPARE(written[shown].value("to"), to);
    }

    // A line that cannot be written stops the run before the next change; the module is
    // still let out of the unprotected state.
    void aRecordThatCannotBeWrittenStopsTheRun()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("needs /dev/full, a file that is always full");
        std::vector<QString> warnings;
        static std::vector<QString>* caught = nullptr;
        caught = &warnings;
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { caught->push_back(text); });
        const CliOutcome outcome = runCli({"full-scale", "20", "5", "--record", "/dev/full"});
        qInstallMessageHandler(before);
        QCOMPARE(warnings, std::vector<QString>{}); // nothing of Qt's own on standard error
        QCOMPARE(outcome.exit, 1);
        QVERIFY2(outcome.err.startsWith("veyractl: --record: cannot write /dev/full: "),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("stopped after \"enter unprotected state\" (OK)"),
                 qPrintable(outcome.err));
        const QStringList sent = calls();
        QVERIFY(sent.contains(kEnter));
        QVERIFY(sent.contains(kLeave));
        QVERIFY(!sent.contains("send 0x40000000 20"));
    }

    void recordsFromManyRunsFollowEachOther()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath("record.jsonl");
        QCOMPARE(runCli({"zero", "--record", record}).exit, 0);
        QCOMPARE(runCli({"tare", "--record", record}).exit, 0);
        QCOMPARE(whats(recordLines(record)), (QStringList{"zero", "tare"}));
    }
};

QTEST_GUILESS_MAIN(TestCliBackup)
#include "tst_cli_backup.moc"

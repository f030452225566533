// Restoring a backup without a front end: the plan that the reads of a module and a backup
// make (which settings differ, what each change sends, whose backup it is, the calibration
// points left as they are) and the sending of it, against the scripted library; and the
// backups today's veyractl and window wrote, read and planned as a restore does.
#include "BackupFiles.h"
#include "ModuleReading.h"
#include "ModuleRestore.h"
#include "ScriptedModule.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(ModuleValues)

namespace {

QString hex(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

// The commands sent that change the module: code, value and block, if any.
QStringList changesSent()
{
    QStringList sent;
    for (const veyradouble::Call& call : doubleRecorder().calls())
        if (call.name == "Tamo_ModuleSend" && !call.hasReply)
            sent << (QStringLiteral("%1 %2").arg(call.code, 8, 16, QLatin1Char('0')).arg(call.ints.at(0)) +
                     (call.data.empty() ? QString() : QStringLiteral(" [%1]").arg(hex(call.data))));
    return sent;
}

// A backup of `m` as a restore reads it from its file.
Backup backupOf(const ModuleValues& m)
{
    const BackupRead read = backupOf(backupJson(m), QStringLiteral("b.json"));
    if (!read.backup)
        qFatal("not a backup: %s", qPrintable(read.problem));
    return *read.backup;
}

// The plan of restoring `backup` to a module that holds `module`; nothing sent yet.
RestorePlan planOf(const ModuleValues& module, const ModuleValues& backup)
{
    doubleRecorder().reset();
    scriptModuleState(module);
    RestorePlan plan = readRestorePlan(backupOf(backup));
    if (!changesSent().isEmpty())
        qFatal("the plan sent a change");
    doubleRecorder().reset();
    return plan;
}

// Each change as "setting|module's text|backup's text".
QStringList changeLines(const std::vector<SettingChange>& changes)
{
    QStringList lines;
    for (const SettingChange& change : changes)
        lines << change.setting + '|' + change.fromText + '|' + change.toText;
    return lines;
}

// Each step as "what|value now|value sent", as the service record has them.
QStringList stepLines(const std::vector<SettingChange>& changes)
{
    QStringList lines;
    for (const SettingChange& change : changes)
        for (const ModuleChange& step : change.steps)
            lines << step.what + '|' + valueText(step.from) + '|' + valueText(step.to);
    return lines;
}

bool takeEachStep(const ModuleChange& step)
{
    return step.send() == VEYRA_OK;
}

// Every value's dotted path in `json`, sorted: "status.fullType.value", "time", ...
QStringList pathsIn(const QJsonObject& json, const QString& prefix = QString())
{
    QStringList paths;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString path = prefix + it.key();
        if (it.value().isObject())
            paths << pathsIn(it.value().toObject(), path + QLatin1Char('.'));
        else
            paths << path;
    }
    paths.sort();
    return paths;
}

QJsonObject jsonFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

ModuleValues with(ModuleValues m, const std::function<void(ModuleValues&)>& change)
{
    change(m);
    return m;
}

} // namespace

class TestModuleRestore : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }
    void init() { doubleRecorder().reset(); }

    // What differs is sent in the order the window sends it: the plain settings, gravity, the
    // full scale's count before its magnitude, the precision; each step names the module's
    // value now and the value it sends.
    void planOfAModuleAndABackup_data()
    {
        QTest::addColumn<ModuleValues>("module");
        QTest::addColumn<ModuleValues>("backup");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("sent");
        const ModuleValues plain;
        const ModuleValues set = nonDefaultModule();
        QTest::newRow("unchanged: nothing to send")
            << set << set << QStringList() << QStringList() << QStringList();
        QTest::newRow("every setting back to the defaults")
            << set << plain
            << QStringList{"work-mode|2 检定|0 正常",
                           "wind-level|2 2|0 0",
                           "region|2 巴西|0 中国",
                           "gravity|9788700 9801500|0 0",
                           "full-scale|30 10kg|15 1kg(默认)",
                           "precision|3 2量程超高精度|5 2量程中精度"}
            << QStringList{"set work-mode|检定|正常",
                           "set wind-level|2|0",
                           "set region|巴西|中国",
                           "clear gravity|9788700 9801500|0 0",
                           "set full-scale|30|15",
                           "set full-scale type|10kg|1kg(默认)",
                           "set precision|2量程超高精度|2量程中精度"}
            << QStringList{"60020000 0",  "30020000 0", "30030000 0", "40090000 0",
                           "40000000 15", "40010000 4", "40020000 5"};
        QTest::newRow("one plain setting")
            << plain << ModuleValues{.region = 3} << QStringList{"region|0 中国|3 约旦"}
            << QStringList{"set region|中国|约旦"} << QStringList{"30030000 3"};
        QTest::newRow("gravity set where it was cleared")
            << plain << ModuleValues{.gravityCalibration = 9788700, .gravityUse = 9801500}
            << QStringList{"gravity|0 0|9788700 9801500"} << QStringList{"set gravity|0 0|9788700 9801500"}
            << QStringList{"400a0000 0 [00 95 5d 1c 00 95 8f 1c]"};
        QTest::newRow("gravity of one place only: both sent")
            << set << with(set, [](ModuleValues& m) { m.gravityUse = 9806600; })
            << QStringList{"gravity|9788700 9801500|9788700 9806600"}
            << QStringList{"set gravity|9788700 9801500|9788700 9806600"}
            << QStringList{"400a0000 0 [00 95 5d 1c 00 95 a3 08]"};
        QTest::newRow("gravity cleared: the clearing command")
            << set << with(set, [](ModuleValues& m) { m.gravityCalibration = m.gravityUse = 0; })
            << QStringList{"gravity|9788700 9801500|0 0"} << QStringList{"clear gravity|9788700 9801500|0 0"}
            << QStringList{"40090000 0"};
        QTest::newRow("full scale: the magnitude alone differs, both sent")
            << set << with(set, [](ModuleValues& m) { m.fullType = 6; })
            << QStringList{"full-scale|30 10kg|30 100kg"}
            << QStringList{"set full-scale|30|30", "set full-scale type|10kg|100kg"}
            << QStringList{"40000000 30", "40010000 6"};
        QTest::newRow("the module's values outside the lists, by their numbers")
            << ModuleValues{.region = 6, .fullType = 9, .precision = 12} << plain
            << QStringList{"region|6|0 中国", "full-scale|15|15 1kg(默认)", "precision|12|5 2量程中精度"}
            << QStringList{"set region|6|中国", "set full-scale|15|15", "set full-scale type|9|1kg(默认)",
                           "set precision|12|2量程中精度"}
            << QStringList{"30030000 0", "40000000 15", "40010000 4", "40020000 5"};
        QTest::newRow("the extremes of every range")
            << plain
            << ModuleValues{.workMode = 2,
                            .windLevel = 3,
                            .region = 5,
                            .fullValue = 99,
                            .fullType = 8,
                            .precision = 9,
                            .gravityCalibration = 9700000,
                            .gravityUse = 9900000}
            << QStringList{"work-mode|0 正常|2 检定",        "wind-level|0 0|3 3",
                           "region|0 中国|5 泰国",           "gravity|0 0|9700000 9900000",
                           "full-scale|15 1kg(默认)|99 10t", "precision|5 2量程中精度|9 1量程低精度"}
            << QStringList{"set work-mode|正常|检定",
                           "set wind-level|0|3",
                           "set region|中国|泰国",
                           "set gravity|0 0|9700000 9900000",
                           "set full-scale|15|99",
                           "set full-scale type|1kg(默认)|10t",
                           "set precision|2量程中精度|1量程低精度"}
            << QStringList{"60020000 2",  "30020000 3", "30030000 5", "400a0000 0 [00 94 02 a0 00 97 0f e0]",
                           "40000000 99", "40010000 8", "40020000 9"};
    }

    void planOfAModuleAndABackup()
    {
        QFETCH(ModuleValues, module);
        QFETCH(ModuleValues, backup);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, sent);
        const RestorePlan plan = planOf(module, backup);
        QCOMPARE(plan.result, VEYRA_OK);
        QVERIFY(plan.readsComplete);
        QVERIFY(plan.differences.empty()); // the same serial numbers
        QCOMPARE(changeLines(plan.changes), changes);
        QCOMPARE(stepLines(plan.changes), steps);

        QStringList announced;
        QVERIFY(sendChanges(plan.changes, takeEachStep,
                            [&](const SettingChange& change) { announced << change.setting; }));
        QCOMPARE(changesSent(), sent);
        QCOMPARE(announced.size(), changes.size());
    }

    // The plan says in which serial numbers a backup is of another module; the settings are
    // planned all the same, for a restore the user confirms.
    void backupOfAnotherModule_data()
    {
        QTest::addColumn<ModuleValues>("backup");
        QTest::addColumn<QString>("differences"); // empty: of this module
        const ModuleValues module;
        QTest::newRow("the same serial numbers") << module << QString();
        QTest::newRow("another module serial number")
            << ModuleValues{.moduleSn = QStringLiteral("MK2-0000000002")}
            << "module serial number MK2-0000000002 in the backup, MK2-0000000001 on the module";
        QTest::newRow("another AD serial number")
            << ModuleValues{.adSn = QStringLiteral("AD202612170009")}
            << "AD serial number AD202612170009 in the backup, AD202612170001 on the module";
        QTest::newRow("both")
            << ModuleValues{.moduleSn = QStringLiteral("MK2-0000000002"),
                            .adSn = QStringLiteral("AD202612170009")}
            << "module serial number MK2-0000000002 in the backup, MK2-0000000001 on the module; AD serial "
               "number AD202612170009 in the backup, AD202612170001 on the module";
        QTest::newRow("a backup without serial numbers differs in both")
            << ModuleValues{.moduleSn = std::nullopt, .adSn = std::nullopt}
            << "module serial number: none in the backup, MK2-0000000001 on the module; AD serial number: "
               "none in the backup, AD202612170001 on the module";
        QTest::newRow("a backup without the AD serial number")
            << ModuleValues{.adSn = std::nullopt}
            << "AD serial number: none in the backup, AD202612170001 on the module";
    }

    void backupOfAnotherModule()
    {
        QFETCH(ModuleValues, backup);
        QFETCH(QString, differences);
        backup.region = 2;
        const RestorePlan plan = planOf(ModuleValues(), backup);
        QCOMPARE(differencesText(plan.differences), differences);
        QCOMPARE(plan.differences.empty(), differences.isEmpty());
        for (const IdentityDifference& difference : plan.differences) // what the window's dialog names
            QCOMPARE(difference.onModule,
                     difference.serial == IdentityDifference::Serial::Module ? kModuleSn : kAdSn);
        QCOMPARE(changeLines(plan.changes), QStringList{"region|0 中国|2 巴西"});
    }

    // The calibration points are learned on the scale: the plan shows the module's beside the
    // backup's and no change touches them.
    void calibrationPointsAreShownAndKept_data()
    {
        QTest::addColumn<ModuleValues>("backup");
        QTest::addColumn<QString>("backupPoints"); // empty: none in the backup
        const ModuleValues plain;
        QTest::newRow("in the backup, other than the module's")
            << ModuleValues{.calPoints = ModuleValues::CalPoints{98000, 251000, 401000}}
            << "zero 98000, half 251000, full 401000";
        QTest::newRow("the module's own")
            << ModuleValues{.calPoints = ModuleValues::CalPoints{100000, 250000, 400000}}
            << "zero 100000, half 250000, full 400000";
        QTest::newRow("none in the backup") << plain << QString();
    }

    void calibrationPointsAreShownAndKept()
    {
        QFETCH(ModuleValues, backup);
        QFETCH(QString, backupPoints);
        ModuleValues module;
        module.calPoints = {100000, 250000, 400000};
        const Backup read = backupOf(backup);
        QCOMPARE(read.calPoints ? calPointsText(*read.calPoints) : QString(), backupPoints);
        const RestorePlan plan = planOf(module, backup);
        QVERIFY(plan.moduleCalPoints);
        QCOMPARE(calPointsText(*plan.moduleCalPoints),
                 QStringLiteral("zero 100000, half 250000, full 400000"));
        QVERIFY(plan.changes.empty());
    }

    // A read that fails ends the plan before any change is planned.
    void aFailedReadPlansNothing()
    {
        scriptModuleState(nonDefaultModule());
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        const RestorePlan plan = readRestorePlan(backupOf(ModuleValues()));
        QCOMPARE(plan.result, VEYRA_ERR_TIMEOUT);
        QCOMPARE(plan.failedStep, QStringLiteral("read status"));
        QVERIFY(!plan.readsComplete);
        QVERIFY(plan.changes.empty());
        QCOMPARE(changesSent(), QStringList());
    }

    // Sending stops at the first step the module does not take; the changes before it are sent.
    void sendingStopsAtTheFirstStepNotTaken_data()
    {
        QTest::addColumn<int>("refused"); // the step the module refuses, counted from 0; -1: none
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<int>("sent");
        QTest::newRow("every step taken")
            << -1 << QStringList{"work-mode", "wind-level", "region", "gravity", "full-scale", "precision"}
            << 7;
        QTest::newRow("the first refused") << 0 << QStringList{"work-mode"} << 1;
        QTest::newRow("the full scale's count refused: not its magnitude")
            << 4 << QStringList{"work-mode", "wind-level", "region", "gravity", "full-scale"} << 5;
        QTest::newRow("the full scale's magnitude refused")
            << 5 << QStringList{"work-mode", "wind-level", "region", "gravity", "full-scale"} << 6;
    }

    void sendingStopsAtTheFirstStepNotTaken()
    {
        QFETCH(int, refused);
        QFETCH(QStringList, announced);
        QFETCH(int, sent);
        const RestorePlan plan = planOf(nonDefaultModule(), ModuleValues());
        for (int step = 0; step < refused; ++step)
            doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_OK);
        doubleRecorder().scriptResult("Tamo_ModuleSend", refused < 0 ? VEYRA_OK : VEYRA_ERR_REFUSED);
        QStringList told;
        QCOMPARE(sendChanges(plan.changes, takeEachStep, [&](const SettingChange& c) { told << c.setting; }),
                 refused < 0);
        QCOMPARE(told, announced);
        QCOMPARE(changesSent().size(), sent);
    }

    // Backups that today's veyractl and window wrote, kept as they were written: read, and
    // planned against a module left as the backup's own and against one at the defaults.
    void backupsWrittenByTodaysVersionStillRestore_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("writer");
        QTest::addColumn<ModuleValues>("content"); // what its module held
        QTest::addColumn<QStringList>("changesFromDefaults");
        ModuleValues saved = nonDefaultModule();
        saved.moduleSn = QStringLiteral("MK2-SIM-0001");
        saved.adSn = QStringLiteral("AD20261217SIM1");
        saved.calPoints = {100000, 250000, 400000};
        const QStringList fromDefaults{"work-mode|0 正常|2 检定",
                                       "wind-level|0 0|2 2",
                                       "region|0 中国|2 巴西",
                                       "gravity|0 0|9788700 9801500",
                                       "full-scale|15 1kg(默认)|30 10kg",
                                       "precision|5 2量程中精度|3 2量程超高精度"};
        QTest::newRow("veyractl backup") << "veyractl-format2.json"
                                         << "veyractl" << saved << fromDefaults;
        QTest::newRow("the window's 备份…") << "window-format2.json"
                                            << "VeyraTool" << saved << fromDefaults;
    }

    void backupsWrittenByTodaysVersionStillRestore()
    {
        QFETCH(QString, file);
        QFETCH(QString, writer);
        QFETCH(ModuleValues, content);
        QFETCH(QStringList, changesFromDefaults);
        const QString path = QDir(QStringLiteral(VEYRA_BACKUPS_DIR)).filePath(file);
        const BackupRead read = readBackupFile(path);
        QVERIFY2(read.backup, qPrintable(read.problem));
        QCOMPARE(read.backup->formatVersion, 2);
        QFile json(path);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(json.readAll()).object().value("backup").toString(), writer);

        // Against its own module: nothing to change, of this module, the points the same.
        doubleRecorder().reset();
        scriptModuleState(content);
        RestorePlan plan = readRestorePlan(*read.backup);
        QCOMPARE(plan.result, VEYRA_OK);
        QCOMPARE(changeLines(plan.changes), QStringList());
        QCOMPARE(differencesText(plan.differences), QString());
        QVERIFY(read.backup->calPoints && plan.moduleCalPoints);
        QCOMPARE(calPointsText(*read.backup->calPoints), calPointsText(*plan.moduleCalPoints));

        // Against a module at the defaults, with the backup's serial numbers: every setting back.
        ModuleValues defaults;
        defaults.moduleSn = content.moduleSn;
        defaults.adSn = content.adSn;
        doubleRecorder().reset();
        scriptModuleState(defaults);
        plan = readRestorePlan(*read.backup);
        QCOMPARE(changeLines(plan.changes), changesFromDefaults);
        QVERIFY(plan.differences.empty());
    }

    // A backup written now holds exactly the values that one of its format version, as written
    // when that version was new, holds, at the same places: a read that leaves backups, a key
    // renamed or a value moved needs a new format version and its files.
    void backupWrittenNowHoldsWhatTodaysHold()
    {
        const QString file = QStringLiteral("window-format%1.json").arg(kBackupFormatVersion);
        const QJsonObject today = jsonFile(QDir(QStringLiteral(VEYRA_BACKUPS_DIR)).filePath(file));
        QVERIFY2(!today.isEmpty(), qPrintable(file + QStringLiteral(": none of this format version")));
        ModuleValues saved = nonDefaultModule();
        saved.calPoints = {100000, 250000, 400000};
        doubleRecorder().reset();
        scriptModuleState(saved);
        const ModuleStateRead read = readModuleState();
        QCOMPARE(read.result, VEYRA_OK);
        const QByteArray content =
            backupContent(read.state, "VeyraTool", "COM2:115200", QDateTime::currentDateTimeUtc());
        const QJsonObject now = QJsonDocument::fromJson(content).object();
        QCOMPARE(pathsIn(now), pathsIn(today));
    }
};

QTEST_GUILESS_MAIN(TestModuleRestore)
#include "tst_modulerestore.moc"

// The backup file without a front end: which files a restore reads (the format versions,
// the values it needs and their ranges, the serial numbers and calibration points it
// carries), what a backup holds, and how it is written: whole or not at all, never over a
// file it was not asked to replace.
#include "BackupFiles.h"
#include "GravityValue.h"
#include "ModuleBackup.h"
#include "SettingItems.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// Checks how a module backup is read and written, mostly by table-driven tests. The reading tests
// build a document in memory from ModuleValues, change one place in it with withValue, and compare
// the problem text and the optional backup that come back. The file tests work in a temporary
// folder: readBackupFile gets real bytes, and BackupWriter is taken through prepare and then
// commit, with the folder looked at between and after. The rows share nothing, since each run
// builds its own document or folder. Declaring Problem a metatype is what lets it be a column of
// the writer table.
Q_DECLARE_METATYPE(BackupWriter::Problem)

namespace {

// `json` with the value at the dotted `path` replaced; Undefined removes it.
QJsonObject withValue(QJsonObject json, const QString& path, const QJsonValue& value)
{
    const QString key = path.section(QLatin1Char('.'), 0, 0);
    const QString rest = path.section(QLatin1Char('.'), 1);
    if (rest.isEmpty()) {
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        return json;
    }
    // A key that is absent or holds no object gives an empty object here, so missing levels of the
    // path are created on the way down. The changed inner object has to be inserted again because
    // toObject returns a copy.
    json.insert(key, withValue(json.value(key).toObject(), rest, value));
    return json;
}

// A file that cannot be opened gives a null string, which compares equal to an empty one; a test
// that must tell "no file" from "empty file" has to ask for existence as well.
QString contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added fills
// that one's table: the test then runs once per row. QFETCH finds a column by its name and type,
// so the two must be changed together, and a row's values must follow the order of the addColumn
// calls.
class TestModuleBackup : public QObject {
    Q_OBJECT

  private slots:
    // Backups older than the version, and those of every version up to this program's, are
    // read; a newer one is refused, as is a version that is no whole number from 1.
    void formatVersions_data()
    {
        QTest::addColumn<QJsonValue>("version"); // Undefined: none written
        QTest::addColumn<int>("read");           // 0: refused
        QTest::addColumn<QString>("problem");
        // A document without the key counts as version 1, not as an error. A key that is there but
        // null is another case and is refused, as the last row shows.
        QTest::newRow("older, without a version") << QJsonValue(QJsonValue::Undefined) << 1 << QString();
        QTest::newRow("version 1") << QJsonValue(1) << 1 << QString();
        QTest::newRow("version 2") << QJsonValue(2) << 2 << QString();
        QTest::newRow("this program's")
            << QJsonValue(kBackupFormatVersion) << kBackupFormatVersion << QString();
        // Built from kBackupFormatVersion, so the row stays one past the newest readable version
        // when that constant is raised. With a constant of 2 it would offer 3 and expect "(1 to
        // 2)" in the text.
        QTest::newRow("newer than this program reads")
            << QJsonValue(kBackupFormatVersion + 1) << 0
            << QStringLiteral(
                   "b.json is a backup of format version %1, newer than this program reads (1 to %2)")
                   .arg(kBackupFormatVersion + 1)
                   .arg(kBackupFormatVersion);
        const QString notWhole =
            QStringLiteral("b.json is no backup: formatVersion is not a whole number from 1 on");
        QTest::newRow("version 0") << QJsonValue(0) << 0 << notWhole;
        QTest::newRow("a negative version") << QJsonValue(-2) << 0 << notWhole;
        QTest::newRow("version as text") << QJsonValue("2") << 0 << notWhole;
        // Cut to an integer this would be 2, a version that is read; the row fails if the reader
        // rounds instead of refusing.
        QTest::newRow("version 2.5") << QJsonValue(2.5) << 0 << notWhole;
        QTest::newRow("version null") << QJsonValue(QJsonValue::Null) << 0 << notWhole;
    }

    void formatVersions()
    {
        QFETCH(QJsonValue, version);
        QFETCH(int, read);
        QFETCH(QString, problem);
        // The name serves the messages alone: the document is handed over in memory and the test
        // makes no such file.
        const BackupRead backup = backupOf(backupJson(ModuleValues(), version), QStringLiteral("b.json"));
        // The text is compared before the optional, so that a failure shows the reader's own
        // reason and not just a missing backup.
        QCOMPARE(backup.problem, problem);
        QCOMPARE(backup.backup.has_value(), read != 0);
        if (backup.backup)
            QCOMPARE(backup.backup->formatVersion, read);
    }

    // Every value a restore writes must be there, a whole number, and within what the module
    // takes; nothing else of a backup is needed.
    void valuesARestoreNeeds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value"); // Undefined: removed
        QTest::addColumn<QString>("problem");  // empty: read
        // Each row removes one value from an otherwise complete document, so the path named in the
        // message can come only from that removal.
        const auto missing = [](const char* path) {
            QTest::addRow("%s missing", path)
                << QString::fromLatin1(path) << QJsonValue(QJsonValue::Undefined)
                << QStringLiteral("b.json is no backup: %1 is missing").arg(QLatin1String(path));
        };
        for (const char* path :
             {"workMode.value", "windLevel.value", "region.value", "gravity.calibration", "gravity.use",
              "status.fullValue", "status.fullType.value", "status.precision.value"})
            missing(path);
        // A value of the wrong type is reported as missing, not converted: the text "2" is not
        // taken for position 2. The fraction in the next row is treated the same way.
        QTest::newRow("a position as text")
            << "region.value" << QJsonValue("2") << "b.json is no backup: region.value is missing";
        QTest::newRow("a fraction") << "status.fullValue" << QJsonValue(15.5)
                                    << "b.json is no backup: status.fullValue is missing";
        // The path stops at "workMode", so the whole object is replaced by one that has a text and
        // no value. The text is not looked up to find the position.
        QTest::newRow("a position's text alone") << "workMode" << QJsonValue(QJsonObject{{"text", "检定"}})
                                                 << "b.json is no backup: workMode.value is missing";

        // Takes the name and the path apart because the message leaves out the trailing ".value":
        // "status.fullType.value" is reported as "status.fullType". Both bounds belong to the
        // allowed range. The value is part of the row's name, which keeps two rows for one setting
        // distinct.
        const auto outside = [](const char* name, const char* path, int value, qsizetype low,
                                qsizetype high) {
            QTest::addRow("%s %d", name, value)
                << QString::fromLatin1(path) << QJsonValue(value)
                << QStringLiteral("b.json cannot be restored: %1 is %2, outside %3 to %4")
                       .arg(QLatin1String(name))
                       .arg(value)
                       .arg(low)
                       .arg(high);
        };
        // The limits come from the lists themselves, so a list that grows moves its rows along.
        // For positions counted from 0 the size is the first value refused: a list of four takes 0
        // to 3 and refuses 4.
        const qsizetype workModes = SettingItems::WorkMode.size(),
                        windLevels = SettingItems::WindLevel.size();
        const qsizetype regions = SettingItems::Country.size(), types = SettingItems::FullType.size();
        const qsizetype precisions = SettingItems::Solution.size();
        outside("workMode", "workMode.value", -1, 0, workModes - 1);
        outside("workMode", "workMode.value", int(workModes), 0, workModes - 1);
        outside("windLevel", "windLevel.value", int(windLevels), 0, windLevels - 1);
        outside("region", "region.value", int(regions), 0, regions - 1);
        outside("status.fullValue", "status.fullValue", SettingItems::kFullValueLowest - 1,
                SettingItems::kFullValueLowest, SettingItems::kFullValueHighest);
        outside("status.fullValue", "status.fullValue", SettingItems::kFullValueHighest + 1,
                SettingItems::kFullValueLowest, SettingItems::kFullValueHighest);
        // Here the size itself is still valid and 0 is not: with eight magnitudes, 1 to 8 pass
        // while 0 and 9 are refused. A reader that treated this like the other lists would fail
        // here or at the row for the last magnitude.
        outside("status.fullType", "status.fullType.value", 0, 1, types); // counted from 1
        outside("status.fullType", "status.fullType.value", int(types) + 1, 1, types);
        outside("status.precision", "status.precision.value", int(precisions), 0, precisions - 1);

        QTest::newRow("the last magnitude") << "status.fullType.value" << QJsonValue(int(types)) << QString();
        // This row and the next pair with the two refusals one step outside the range, and so pin
        // both ends as inclusive.
        QTest::newRow("the smallest full scale")
            << "status.fullValue" << QJsonValue(SettingItems::kFullValueLowest) << QString();
        QTest::newRow("the largest full scale")
            << "status.fullValue" << QJsonValue(SettingItems::kFullValueHighest) << QString();
        QTest::newRow("no serial numbers: read, a restore asks")
            << "moduleSn" << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("no writer, time or port")
            << "backup" << QJsonValue(QJsonValue::Undefined) << QString();
    }

    void valuesARestoreNeeds()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, problem);
        const BackupRead read = backupOf(withValue(backupJson(ModuleValues()), path, value), "b.json");
        QCOMPARE(read.problem, problem);
        // Holds the result to exactly one of two forms: a backup with an empty problem, or a
        // problem and no backup.
        QCOMPARE(read.backup.has_value(), problem.isEmpty());
    }

    // g is set with both places' values or cleared with both 0; one of them alone is neither.
    void gravityClearedOrSet_data()
    {
        QTest::addColumn<int>("calibration");
        QTest::addColumn<int>("use");
        QTest::addColumn<bool>("restorable");
        QTest::newRow("cleared: both 0") << 0 << 0 << true;
        QTest::newRow("set") << 9788700 << 9801500 << true;
        // Both limits are themselves accepted; the rows for one below and one above fix the other
        // side of each edge.
        QTest::newRow("the table's extremes") << int(kGravityLowest) << int(kGravityHighest) << true;
        QTest::newRow("one 0, one set") << 0 << 9801500 << false;
        QTest::newRow("the other 0") << 9788700 << 0 << false;
        QTest::newRow("below the lowest") << int(kGravityLowest) - 1 << 9801500 << false;
        QTest::newRow("above the highest") << 9788700 << int(kGravityHighest) + 1 << false;
        QTest::newRow("negative") << -9788700 << -9801500 << false;
    }

    void gravityClearedOrSet()
    {
        QFETCH(int, calibration);
        QFETCH(int, use);
        QFETCH(bool, restorable);
        // The other fields keep their defaults, which the reader accepts, so a refusal can be due
        // to gravity alone.
        const ModuleValues module{.gravityCalibration = calibration, .gravityUse = use};
        const BackupRead read = backupOf(backupJson(module), "b.json");
        if (restorable) {
            QVERIFY2(read.backup, qPrintable(read.problem));
            QCOMPARE(read.backup->settings.gravityCalibration, calibration);
            QCOMPARE(read.backup->settings.gravityUse, use);
            return;
        }
        QVERIFY(!read.backup);
        // The message gives both values even when just one is out of range, because the pair is
        // judged as a whole.
        QCOMPARE(read.problem,
                 QStringLiteral("b.json cannot be restored: gravity is %1 and %2, not both 0 nor "
                                "both from %3 to %4")
                     .arg(calibration)
                     .arg(use)
                     .arg(kGravityLowest)
                     .arg(kGravityHighest));
    }

    // The serial numbers and the calibration points are carried where the backup has them.
    void serialNumbersAndCalibrationPoints_data()
    {
        QTest::addColumn<QJsonObject>("backup");
        // Null and empty mean different things in these two columns: null expects no serial
        // number, "" expects one that is present and empty.
        QTest::addColumn<QString>("moduleSn"); // null: none
        QTest::addColumn<QString>("adSn");
        QTest::addColumn<QString>("calPoints"); // "zero half full"; empty: none
        const QJsonObject plain =
            backupJson(ModuleValues{.calPoints = ModuleValues::CalPoints{100000, 250000, 400000}});
        QTest::newRow("all there") << plain << kModuleSn << kAdSn << "100000 250000 400000";
        QTest::newRow("empty serial numbers are there")
            << withValue(withValue(plain, "moduleSn", ""), "adSn", "") << ""
            << ""
            << "100000 250000 400000";
        // Unlike the values a restore needs, a serial number of the wrong type does not refuse the
        // backup; it is just treated as not there.
        QTest::newRow("a serial number that is no text is none")
            << withValue(plain, "moduleSn", 7) << QString() << kAdSn << "100000 250000 400000";
        QTest::newRow("no serial numbers")
            << withValue(withValue(plain, "moduleSn", QJsonValue::Undefined), "adSn", QJsonValue::Undefined)
            << QString() << QString() << "100000 250000 400000";
        // 4294967295 is 2^32 - 1, too large for a signed 32-bit integer but held exactly by the
        // double that JSON numbers are passed as. Reading the points with toInt would lose it.
        QTest::newRow("points past 2^31") << withValue(plain, "calPoints.full", 4294967295.0) << kModuleSn
                                          << kAdSn << "100000 250000 4294967295";
        // The three points are carried together or not at all: without "half", zero and full are
        // dropped too, and the backup is still read.
        QTest::newRow("a point missing: none")
            << withValue(plain, "calPoints.half", QJsonValue::Undefined) << kModuleSn << kAdSn << QString();
        QTest::newRow("no points") << withValue(plain, "calPoints", QJsonValue::Undefined) << kModuleSn
                                   << kAdSn << QString();
    }

    void serialNumbersAndCalibrationPoints()
    {
        QFETCH(QJsonObject, backup);
        QFETCH(QString, moduleSn);
        QFETCH(QString, adSn);
        QFETCH(QString, calPoints);
        const BackupRead read = backupOf(backup, "b.json");
        QVERIFY2(read.backup, qPrintable(read.problem));
        // Presence is checked apart from the text, because the comparison after it cannot tell:
        // value_or gives a null string for an absent number, and that equals an empty one.
        QCOMPARE(read.backup->identity.moduleSn.has_value(), !moduleSn.isNull());
        QCOMPARE(read.backup->identity.moduleSn.value_or(QString()), moduleSn);
        QCOMPARE(read.backup->identity.adSn.has_value(), !adSn.isNull());
        QCOMPARE(read.backup->identity.adSn.value_or(QString()), adSn);
        const auto& points = read.backup->calPoints;
        // Joining the points into one text checks their presence, values and order in a single
        // comparison; no points give an empty string, as in the table.
        QCOMPARE(points ? QStringLiteral("%1 %2 %3").arg(points->zero).arg(points->half).arg(points->full)
                        : QString(),
                 calPoints);
    }

    // A file that is no backup is refused with its name; one that is, read with its values.
    void backupFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        // "{path}" stands for the file's full path, which is not known until the test has made its
        // temporary folder.
        QTest::addColumn<QString>("problem");    // the start of it; empty: read
        QTest::newRow("a backup") << QJsonDocument(backupJson(nonDefaultModule())).toJson() << QString();
        // Stops after the colon, so the reason that follows is left uncompared.
        QTest::newRow("no such file") << QByteArray() << "cannot read {path}: ";
        QTest::newRow("not JSON") << QByteArray("{\"workMode\":") << "{path} is no backup";
        // Valid JSON, but its top level is no object, so parsing successfully is not enough to be
        // read as a backup.
        QTest::newRow("a JSON array") << QByteArray("[{}]") << "{path} is no backup";
        QTest::newRow("an empty object")
            << QByteArray("{}") << "{path} is no backup: workMode.value is missing";
    }

    void backupFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        if (!content.isEmpty())
            writeFile(path, content);
        const BackupRead read = readBackupFile(path);
        // Every text starts with an empty one, so for a row that expects success this line proves
        // nothing; the next one does. The replace changes the local copy of the problem in place
        // and leaves an empty one empty.
        QVERIFY2(read.problem.startsWith(problem.replace("{path}", path)), qPrintable(read.problem));
        QCOMPARE(read.backup.has_value(), problem.isEmpty());
        if (!read.backup)
            return;
        const ModuleValues m = nonDefaultModule();
        const ModuleSettings& s = read.backup->settings;
        // The values are listed as qint64 so that fields of different integer types compare as one
        // list, and both lists must name the fields in the same order. The outer parentheses keep
        // the macro from splitting its arguments at the commas inside the braces.
        QCOMPARE((QList<qint64>{s.workMode, s.windLevel, s.region, s.gravityCalibration, s.gravityUse,
                                s.fullValue, s.fullType, s.precision}),
                 (QList<qint64>{m.workMode, m.windLevel, m.region, m.gravityCalibration, m.gravityUse,
                                m.fullValue, m.fullType, m.precision}));
    }

    // What a backup holds: the program that wrote it, the format version, the time in UTC,
    // the port, then the module's state as the reads found it; and a restore reads it back.
    void backupContentReadsBack()
    {
        const QJsonObject state = moduleStateJson(nonDefaultModule());
        // 04:05:06.007 at eight hours east of UTC is 20:05:06.007 on the day before, so the
        // expected time below also shows the date going back from the 17th to the 16th.
        const QDateTime time(QDate(2026, 12, 17), QTime(4, 5, 6, 7), QTimeZone(8 * 3600));
        const QByteArray content = backupContent(state, "VeyraTool", "COM2:115200", time);
        const QJsonObject json = QJsonDocument::fromJson(content).object();
        QCOMPARE(json.value("backup").toString(), QStringLiteral("VeyraTool"));
        QCOMPARE(json.value("formatVersion").toInt(), kBackupFormatVersion);
        QCOMPARE(json.value("time").toString(), QStringLiteral("2026-12-16T20:05:06.007Z"));
        QCOMPARE(json.value("port").toString(), QStringLiteral("COM2:115200"));
        for (auto it = state.begin(); it != state.end(); ++it)
            QCOMPARE(json.value(it.key()), it.value());
        // The four are backup, formatVersion, time and port. The count catches an extra key, and
        // also a key of the state that has the same name as one of the four and would merge with
        // it.
        QCOMPARE(json.size(), state.size() + 4);
        QVERIFY(content.contains("\n    \"")); // indented, for a person who reads it

        // Reads the object parsed from the written bytes, not the state it was made from, so the
        // values have been through the JSON text.
        const BackupRead read = backupOf(json, "b.json");
        QVERIFY2(read.backup, qPrintable(read.problem));
        QCOMPARE(read.backup->formatVersion, kBackupFormatVersion);
        QCOMPARE(read.backup->settings.region, 2);
        QCOMPARE(read.backup->settings.gravityUse, 9801500);
        QCOMPARE(read.backup->identity.moduleSn.value_or(QString()), kModuleSn);
    }

    // The module is read between prepare and commit. Unless asked to replace, a backup never
    // goes over a file, neither one there before nor one made meanwhile; nothing is at the
    // name until the backup is whole, and nothing is left beside it.
    void writer_data()
    {
        QTest::addColumn<QString>("before");    // the file's content before; null: none
        QTest::addColumn<QString>("meanwhile"); // a file made between prepare and commit; null: none
        QTest::addColumn<bool>("replace");
        QTest::addColumn<BackupWriter::Problem>("prepared");
        // Compared just where prepare is expected to give None. In the row that is refused at
        // prepare, the None here merely fills the column.
        QTest::addColumn<BackupWriter::Problem>("committed");
        QTest::addColumn<QString>("after");
        using enum BackupWriter::Problem;
        QTest::newRow("a new file") << QString() << QString() << false << None << None << "new";
        QTest::newRow("a new file where replacing is allowed")
            << QString() << QString() << true << None << None << "new";
        QTest::newRow("an existing file is refused before the reads")
            << "old" << QString() << false << Exists << None << "old";
        QTest::newRow("an existing file replaced when asked")
            << "old" << QString() << true << None << None << "new";
        // The name was free at prepare, so that check cannot catch this: commit has to refuse by
        // itself and leave the other file's content alone.
        QTest::newRow("a file that appears meanwhile is kept")
            << QString() << "theirs" << false << None << Exists << "theirs";
        QTest::newRow("a file that appears meanwhile, replacing asked")
            << QString() << "theirs" << true << None << None << "new";
    }

    void writer()
    {
        QFETCH(QString, before);
        QFETCH(QString, meanwhile);
        QFETCH(bool, replace);
        QFETCH(BackupWriter::Problem, prepared);
        QFETCH(BackupWriter::Problem, committed);
        QFETCH(QString, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        if (!before.isNull())
            writeFile(path, before.toUtf8());
        {
            // The inner scope destroys the writer before the folder is listed, so whatever it
            // clears away at its end counts as cleared, also in the row where commit is never
            // called.
            BackupWriter writer(path, replace);
            QCOMPARE(writer.prepare(), prepared);
            QCOMPARE(writer.path(), path);
            if (prepared == BackupWriter::Problem::None) {
                // Existence is compared as well as content, since contentOf alone would not show
                // an empty file already lying at the name.
                QCOMPARE(QFile::exists(path), !before.isNull()); // nothing at the name until it is whole
                QCOMPARE(contentOf(path), before);
                // Made after the two checks above, which would otherwise find this file, and
                // before commit, which is the moment the row is about.
                if (!meanwhile.isNull())
                    writeFile(path, meanwhile.toUtf8());
                QCOMPARE(writer.commit("new"), committed);
            }
        }
        QCOMPARE(contentOf(path), after);
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would also fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"b.json"});
        // A new backup is read like any document, not kept to its owner as a temporary file is.
        if (after == QStringLiteral("new") && !replace)
            QVERIFY(QFile(path).permissions() & QFileDevice::ReadOther);
    }

    void aFolderThatCannotBeWrittenIsSaidBeforeTheReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("no-such-folder/b.json");
        // Both modes must fail at prepare; permission to replace a file does not help when its
        // folder is not there.
        for (const bool replace : {false, true}) {
            BackupWriter writer(path, replace);
            QCOMPARE(writer.prepare(), BackupWriter::Problem::CannotWrite);
            QVERIFY(!writer.error().isEmpty());
        }
        // The listing takes in folders and hidden entries, so it also shows that prepare did not
        // create the missing folder on its way to failing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestModuleBackup)
#include "tst_modulebackup.moc"

// The backup file and the service record line as the library writes them for
// veyractl and the window: without the device library.
#include "ModuleBackup.h"
#include "ServiceRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

class TestServiceFiles : public QObject {
    Q_OBJECT

  private slots:
    // The module is read between prepare and commit; a file made there meanwhile is kept.
    void aBackupNeverReplacesAFileThatAppearedMeanwhile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        BackupWriter writer(path, false);
        QCOMPARE(writer.prepare(), BackupWriter::Problem::None);
        QFile theirs(path);
        QVERIFY(theirs.open(QIODevice::WriteOnly) && theirs.write("theirs") == 6);
        theirs.close();
        QCOMPARE(writer.commit("{}"), BackupWriter::Problem::Exists);
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("theirs"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"b.json"});
    }

    void aNewBackupIsCompleteAndStays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.json");
        {
            BackupWriter writer(path, false);
            QCOMPARE(writer.prepare(), BackupWriter::Problem::None);
            QVERIFY(!QFile::exists(path)); // nothing at the name until it is whole
            QCOMPARE(writer.commit("{\"a\": 1}"), BackupWriter::Problem::None);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"a\": 1}"));
        QVERIFY(file.permissions() & QFileDevice::ReadOther);
    }

    void recordLineReadsFromItsTime_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("taken") << 1 << QByteArray(R"("result":"OK","code":1})");
        QTest::newRow("refused, with the reason")
            << 0x106
            << QByteArray(R"("result":"Fail! Error Code:0106","code":262,"reason":"the module refused"})");
        QTest::newRow("a code without a meaning")
            << 0x7777 << QByteArray(R"("result":"Fail! Error Code:7777","code":30583})");
    }

    void recordLineReadsFromItsTime()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, ending);
        const QDateTime time(QDate(2026, 12, 17), QTime(4, 5, 6, 7), QTimeZone(8 * 3600));
        const RecordSubject subject{"COM2:115200", "MK2-0000000001", "AD202612170001", "region"};
        const ModuleChange change{"set region",
                                  QJsonObject{{"value", 2}, {"text", "巴西"}},
                                  QJsonObject{{"value", 0}, {"text", "中国"}},
                                  {}};
        const QByteArray line = recordLine(time, subject, change, result);
        QCOMPARE(line, QByteArray(R"({"time":"2026-12-17T04:05:06.007+08:00","port":"COM2:115200",)"
                                  R"("moduleSn":"MK2-0000000001","adSn":"AD202612170001","source":"region",)"
                                  R"("what":"set region","from":{"text":"巴西","value":2},)"
                                  R"("to":{"text":"中国","value":0},)") +
                           ending + '\n');
    }

    void changedValueAsText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a position by its item")
            << QJsonValue(QJsonObject{{"value", 2}, {"text", "巴西"}}) << "巴西";
        QTest::newRow("a position outside the list by its number")
            << QJsonValue(QJsonObject{{"value", 12}, {"text", ""}}) << "12";
        QTest::newRow("gravity") << QJsonValue(QJsonObject{{"calibration", 9788700}, {"use", 0}})
                                 << "9788700 0";
        QTest::newRow("a number") << QJsonValue(30) << "30";
        QTest::newRow("a text") << QJsonValue("MK2-0000000001") << "MK2-0000000001";
        QTest::newRow("nothing") << QJsonValue() << "";
    }

    void changedValueAsText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(valueText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestServiceFiles)
#include "tst_servicefiles.moc"

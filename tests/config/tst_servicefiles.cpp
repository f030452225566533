// The service record line as the library writes it for veyractl and the window, and the
// changes it names for the window's calls (the backup file: tst_modulebackup).
#include "CallChanges.h"
#include "DoubleRecorder.h"
#include "GravityValue.h"
#include "ServiceRecord.h"
#include "uDefineCmd.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

// Compares service record lines with expected JSON, and checks which library calls count as
// changes, which yield a serial number, and how a changed value reads as text. Qt Test runs a slot
// ending in _data first to fill a table, then runs the slot of the same name once per row. The
// library calls are structs filled in by hand rather than calls really made. What the slots share
// is the loaded library: it decides whether a failure code gets a reason, so a slot that swaps it
// must put it back.
QByteArray compact(const QJsonValue& value)
{
    // A QJsonDocument holds an array or an object, not a bare value, so the value is wrapped in an
    // array of one. That is why expected texts stand in brackets: 15 becomes [15], a null value
    // [null].
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

} // namespace

// Makes the enum a metatype, so that it can be a column of a test table. The macro has to stand
// outside any namespace or class.
Q_DECLARE_METATYPE(LibraryFunction)

class TestServiceFiles : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the other slots. Only the loading matters here, so the
    // returned recorder is dropped; a failed load ends the program through qFatal.
    void initTestCase() { doubleRecorder(); } // a library that declares its codes

    void recordLineReadsFromItsTime_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("taken") << 1 << QByteArray(R"("result":"OK","code":1})");
        // The result text shows the code as four hex digits, the code field in decimal: 0x106 is
        // 256 + 6, so 0106 and 262.
        QTest::newRow("refused, with the reason")
            << 0x106
            << QByteArray(R"("result":"Fail! Error Code:0106","code":262,"reason":"the module refused"})");
        // The reason key is left out altogether, not written empty, when the code has no known
        // meaning.
        QTest::newRow("a code without a meaning")
            << 0x7777 << QByteArray(R"("result":"Fail! Error Code:7777","code":30583})");
    }

    void recordLineReadsFromItsTime()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, ending);
        // The fixed offset of 8 * 3600 seconds gives +08:00 on any machine, and the 7 milliseconds
        // must come out padded as .007.
        const QDateTime time(QDate(2026, 12, 17), QTime(4, 5, 6, 7), QTimeZone(8 * 3600));
        const RecordSubject subject{"COM2:115200", "MK2-0000000001", "AD202612170001", "region"};
        const ModuleChange change{"set region",
                                  QJsonObject{{"value", 2}, {"text", "巴西"}},
                                  QJsonObject{{"value", 0}, {"text", "中国"}},
                                  {}};
        const QByteArray line = recordLine(time, subject, change, result);
        // The outer keys keep the record's own order, while a QJsonObject writes its keys sorted:
        // "value" is inserted first above, yet "text" comes first here. Program, station and
        // operator are not set in this subject, so their keys are missing. The Chinese text must
        // appear as UTF-8, not as escapes.
        QCOMPARE(line, QByteArray(R"({"time":"2026-12-17T04:05:06.007+08:00","port":"COM2:115200",)"
                                  R"("moduleSn":"MK2-0000000001","adSn":"AD202612170001","source":"region",)"
                                  R"("what":"set region","from":{"text":"巴西","value":2},)"
                                  R"("to":{"text":"中国","value":0},)") +
                           ending + '\n');
    }

    // Who made the change where, how a change ended that its call does not tell, and the
    // change's own details, in their places.
    void recordLineOfATracedDownload()
    {
        const QDateTime time(QDate(2026, 12, 17), QTime(4, 5, 6, 7), QTimeZone(8 * 3600));
        RecordSubject subject{"COM2:115200", "MK2-0000000001", "AD202612170001", "download"};
        subject.program = QStringLiteral("veyractl 1.009");
        subject.station = QStringLiteral("line 1/4");
        subject.operatorName = QStringLiteral("Li Wei");
        ModuleChange change{"download firmware", "KIV-M2 FW 2.3.7", "fw.hex", {}};
        // Details follow the result and reason as further keys of the same line, not as a nested
        // object of their own.
        change.details = {{"image", QJsonObject{{"size", 9}, {"crc32", "CBF43926"}}},
                          {"versionAfter", "KIV-M2 FW 2.3.7"}};
        // This replaces the result text and the reason, but not the number: the code field still
        // holds what the call returned, VEYRA_ERR_NOT_OPEN, which is 257.
        change.ended = RecordedEnd{"Stopped", "stopped by the user; the module has left its upgrade mode"};
        QCOMPARE(recordLine(time, subject, change, VEYRA_ERR_NOT_OPEN),
                 QByteArray(R"({"time":"2026-12-17T04:05:06.007+08:00","port":"COM2:115200",)"
                            R"("moduleSn":"MK2-0000000001","adSn":"AD202612170001","source":"download",)"
                            R"("program":"veyractl 1.009","station":"line 1/4","operator":"Li Wei",)"
                            R"("what":"download firmware","from":"KIV-M2 FW 2.3.7","to":"fw.hex",)"
                            R"("result":"Stopped","code":257,)"
                            R"("reason":"stopped by the user; the module has left its upgrade mode",)"
                            R"("image":{"crc32":"CBF43926","size":9},"versionAfter":"KIV-M2 FW 2.3.7"})"
                            "\n"));
    }

    // A library that declares no codes: its numbers are shown, never explained.
    void noReasonFromALibraryThatDeclaresNoCodes()
    {
        // An empty string from loadFrom means success. From here on the process uses the plain
        // double, until the other one is loaded again below.
        QCOMPARE(VeyraLibrary::loadFrom({QStringLiteral(VEYRA_PLAIN_DOUBLE_PATH)}), QString());
        const RecordSubject subject{"COM2:115200", "MK2-0000000001", "AD202612170001", "region"};
        const ModuleChange change{
            "set region", QJsonValue(), QJsonObject{{"value", 0}, {"text", "中国"}}, {}};
        const QByteArray line = recordLine(QDateTime::currentDateTime(), subject, change, 0x106);
        // The first library is put back before the line is checked, because a failing check leaves
        // the slot at once and the later slots would then run with the wrong library.
        QCOMPARE(VeyraLibrary::loadFrom({QStringLiteral(VEYRA_DOUBLE_PATH)}), QString());
        // With the other double the same 0x106 ends in "the module refused"; here the line must
        // close right after the code. The time is the current one, so only the ending is compared.
        QVERIFY2(line.endsWith(R"("result":"Fail! Error Code:0106","code":262})"
                               "\n"),
                 line.constData());
    }

    // The window's lines name a module they have not read the serial numbers of as unknown.
    void unknownSerialNumbersAreNull()
    {
        // An absent serial number is written as null and its key stays, unlike an unset program or
        // station, whose key is left out.
        const RecordSubject subject{"COM2:115200", std::nullopt, std::nullopt, "window"};
        const QByteArray line = recordLine(QDateTime::currentDateTime(), subject,
                                           ModuleChange{"zero", QJsonValue(), QJsonValue(), {}}, 1);
        QVERIFY2(line.contains(R"("moduleSn":null,"adSn":null,"source":"window","what":"zero",)"
                               R"("from":null,"to":null,"result":"OK")"),
                 line.constData());
    }

    // Each call the window makes, as the record names what it changed; reads and the
    // line's own calls are no change.
    void callsAsTheChangesTheyMade_data()
    {
        QTest::addColumn<LibraryFunction>("function");
        // Qt Test checks the type of each value against its column, so the rows need uint(...) or
        // 0u here. A plain literal is accepted for a QString column, but a QByteArray has to be
        // spelled out.
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("what"); // empty: no change
        QTest::addColumn<QByteArray>("to");
        using enum LibraryFunction;
        const auto gravity = gravityBlock(9788700, 9801500);
        // The constructor copies the bytes, so the rows do not depend on the local block.
        const QByteArray gravityData(reinterpret_cast<const char*>(gravity.data()), int(gravity.size()));
        QTest::newRow("region") << Tamo_ModuleSend << uint(CMD_SET_COUNTRY) << 2 << QByteArray()
                                << "set region" << QByteArray(R"([{"text":"巴西","value":2}])");
        // Region positions start at 0, which is 中国 in the record lines above; here 5 is the fifth
        // item of its list.
        QTest::newRow("full-scale type counted from 1")
            << Tamo_ModuleSend << uint(CMD_SET_FULL_SCALE_TYPE) << 5 << QByteArray() << "set full-scale type"
            << QByteArray(R"([{"text":"10kg","value":5}])");
        QTest::newRow("learn point 2") << Tamo_ModuleSend << uint(CMD_WEIGHT_STUDY_2) << 15 << QByteArray()
                                       << "learn point 2" << QByteArray("[15]");
        // The call carries 0, but this command takes no value, so null is recorded. The
        // unprotected state below is sent with the same 0 and does record it.
        QTest::newRow("drop-damage repair") << Tamo_ModuleSend << uint(CMD_FALL_REPAIR) << 0 << QByteArray()
                                            << "drop-damage repair" << QByteArray("[null]");
        // What was set is read from the data block; the call's int value is 0 and plays no part.
        QTest::newRow("gravity from its big-endian block")
            << Tamo_ModuleSend << uint(CMD_SET_GRAVITY) << 0 << gravityData << "set gravity"
            << QByteArray(R"([{"calibration":9788700,"use":9801500}])");
        // The length is given because the literal contains zeros: 5 characters and 9 zeros make 14
        // bytes. The recorded text ends at the first zero.
        QTest::newRow("module serial number from its block")
            << Tamo_ModuleSend << uint(CMD_SET_MODULE_SN) << 0 << QByteArray("MK2-7\0\0\0\0\0\0\0\0\0", 14)
            << "set module-sn" << QByteArray(R"(["MK2-7"])");
        QTest::newRow("entering the unprotected state")
            << Tamo_ModuleSend << uint(CMD_ENTER_UNPROTECT) << 0 << QByteArray() << "enter unprotected state"
            << QByteArray("[0]");
        QTest::newRow("baud rate by its position")
            << Tamo_ModuleSend << uint(CMD_SET_BAUD_RATE) << 1 << QByteArray() << "set baud rate"
            << QByteArray(R"([{"text":"9600","value":1}])");
        // An unknown command is still recorded as a change, under its hex code and with the bare
        // number, so that nothing sent goes missing from the record.
        QTest::newRow("a command the tool does not know")
            << Tamo_ModuleSend << uint(0x7f000000) << 3 << QByteArray() << "command 0x7f000000"
            << QByteArray("[3]");
        QTest::newRow("unit") << Tamo_SetUnit << 0u << 5 << QByteArray() << "unit"
                              << QByteArray(R"([{"text":"磅","value":5}])");
        QTest::newRow("zero") << Tamo_Zero << 0u << 0 << QByteArray() << "zero" << QByteArray("[null]");
        QTest::newRow("preset tare") << Tamo_PreTare << 0u << -250 << QByteArray() << "pretare"
                                     << QByteArray("[-250]");
        // An empty name means that no change is expected; the last column is then not compared.
        QTest::newRow("a read") << Tamo_ModuleSend << uint(CMD_READ_COUNTRY) << 0 << QByteArray() << ""
                                << QByteArray();
        QTest::newRow("the weight") << Tamo_GetResult << 0u << 0 << QByteArray() << "" << QByteArray();
        QTest::newRow("opening") << Tamo_Open << 0u << 0 << QByteArray() << "" << QByteArray();
        QTest::newRow("a callback") << Tamo_SetModuleCallBack << 0u << 0 << QByteArray() << ""
                                    << QByteArray();
    }

    void callsAsTheChangesTheyMade()
    {
        QFETCH(LibraryFunction, function);
        QFETCH(uint, code);
        QFETCH(int, value);
        QFETCH(QByteArray, data);
        QFETCH(QString, what);
        QFETCH(QByteArray, to);
        LibraryCall call{function, 0x104}; // a failed call is a change sent all the same
        call.code = code;
        call.value = value;
        // An empty column stands for a call without a data block, so the pointer is null rather
        // than one to an empty string.
        call.data = data.isEmpty() ? nullptr : data.constData();
        call.length = int(data.size());
        const std::optional<ModuleChange> change = changeOfCall(call);
        // Compared before the early return, so a change that is missing or not expected fails here
        // instead of ending the row quietly.
        QCOMPARE(change.has_value(), !what.isEmpty());
        if (!change)
            return;
        QCOMPARE(change->what, what);
        // A call carries only the new value; what was there before cannot be told from it.
        QVERIFY(change->from.isNull());
        QCOMPARE(compact(change->to), to);
    }

    void aDownloadIsRecordedByItsFileName()
    {
        LibraryCall call{LibraryFunction::Tamo_DownloadLCDProgramme, 1};
        call.text = "/home/tech/firmware/kiv-lcd-2.3.8.bin";
        const std::optional<ModuleChange> change = changeOfCall(call);
        QVERIFY(change);
        QCOMPARE(change->what, QStringLiteral("download display programme"));
        // Only the last part of the path is kept, so the folders of the computer do not reach the
        // record.
        QCOMPARE(change->to.toString(), QStringLiteral("kiv-lcd-2.3.8.bin"));
    }

    void serialNumbersReadAreNoted()
    {
        QByteArray reply(CMD_REPLY_SIZE_SN, '\0');
        // Replacing 14 bytes with 14 characters leaves the area at its full reply size.
        reply.replace(0, 14, "AD202612170001");
        LibraryCall call{LibraryFunction::Tamo_ModuleSend, 1};
        call.code = CMD_READ_AD_SN;
        call.reply = reply.constData();
        const auto serial = serialNumberOfCall(call);
        QVERIFY(serial);
        QCOMPARE(serial->serial, SerialNumberRead::Serial::Ad);
        QCOMPARE(serial->text, QStringLiteral("AD202612170001"));
        call.result = 0x104; // a failed read leaves the area as it was
        QVERIFY(!serialNumberOfCall(call));
        // The result is set back to success, so that the next check can fail only because of the
        // command.
        call.result = 1;
        call.code = CMD_READ_VERSION;
        QVERIFY(!serialNumberOfCall(call));
    }

    void changedValueAsText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a position by its item")
            << QJsonValue(QJsonObject{{"value", 2}, {"text", "巴西"}}) << "巴西";
        // Position 12 has an empty text, so the number is shown instead of nothing.
        QTest::newRow("a position outside the list by its number")
            << QJsonValue(QJsonObject{{"value", 12}, {"text", ""}}) << "12";
        // Calibration comes first, then use, parted by a space; a 0 is still written.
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

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServiceFiles)
#include "tst_servicefiles.moc"

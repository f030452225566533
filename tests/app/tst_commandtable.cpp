// The 40 module command codes, reply and data block sizes written out as numbers, as
// docs/protocol.md lists them. The window, the library, kivsim, veyractl and the other tests
// all take them from uDefineCmd.h and its command table, so a wrong code or size there would
// pass every other test: here each is checked against the header, the table, and what the
// window sends when its button is pressed.
#include "DoubleFixture.h"
#include "TypeAsUser.h"
#include "uDefineCmd.h"

#include <QLineEdit>

#include <algorithm>
#include <string>

using veyradouble::Call;

namespace {

struct ProtocolRow {
    const char* name;
    uint code;
    int replySize;      // bytes, 0 for no reply
    int dataSize;       // bytes of the data block, 0 for none
    uint headerCode;    // the header's constant of that name
    const char* button; // the window's control that sends it
};

const ProtocolRow kProtocol[] = {
    {"CMD_SET_BAUD_RATE", 0x30000000u, 0, 0, CMD_SET_BAUD_RATE, "btnChangeBate"},
    {"CMD_SET_WIND_LEVEL", 0x30020000u, 0, 0, CMD_SET_WIND_LEVEL, "btnSetWindLevel"},
    {"CMD_SET_COUNTRY", 0x30030000u, 0, 0, CMD_SET_COUNTRY, "btnSetCountry"},
    {"CMD_SET_FULL_SCALE", 0x40000000u, 0, 0, CMD_SET_FULL_SCALE, "btnSltFullType"},
    {"CMD_SET_FULL_SCALE_TYPE", 0x40010000u, 0, 0, CMD_SET_FULL_SCALE_TYPE, "btnSltFullType"},
    {"CMD_SET_PRECISION", 0x40020000u, 0, 0, CMD_SET_PRECISION, "btnSetSolution"},
    {"CMD_WEIGHT_STUDY_0", 0x40030000u, 0, 0, CMD_WEIGHT_STUDY_0, "btnStudy0"},
    {"CMD_WEIGHT_STUDY_1", 0x40040000u, 0, 0, CMD_WEIGHT_STUDY_1, "btnStudy1"},
    {"CMD_WEIGHT_STUDY_2", 0x40050000u, 0, 0, CMD_WEIGHT_STUDY_2, "btnStudy2"},
    {"CMD_TEMP_STUDY_0", 0x40060000u, 0, 0, CMD_TEMP_STUDY_0, "btnStudyTemp0"},
    {"CMD_TEMP_STUDY_1", 0x40070000u, 0, 0, CMD_TEMP_STUDY_1, "btnStudyTemp1"},
    {"CMD_TEMP_STUDY_2", 0x40080000u, 0, 0, CMD_TEMP_STUDY_2, "btnStudyTemp2"},
    {"CMD_CLEAR_GRAVITY", 0x40090000u, 0, 0, CMD_CLEAR_GRAVITY, "btnClearGravity"},
    {"CMD_SET_GRAVITY", 0x400A0000u, 0, 8, CMD_SET_GRAVITY, "btnSetAdjust"},
    {"CMD_CLEAR_TEMP_COMP", 0x400B0000u, 0, 0, CMD_CLEAR_TEMP_COMP, "btnTempClear"},
    {"CMD_ENABLE_TEMP_COMP", 0x400C0000u, 0, 0, CMD_ENABLE_TEMP_COMP, "btnEnTempR"},
    {"CMD_DISABLE_TEMP_COMP", 0x400D0000u, 0, 0, CMD_DISABLE_TEMP_COMP, "btnDisTempR"},
    {"CMD_ENTER_TEMP_STUDY", 0x400E0000u, 0, 0, CMD_ENTER_TEMP_STUDY, "btnEnterTempStudy"},
    {"CMD_EXIT_TEMP_STUDY", 0x400F0000u, 0, 0, CMD_EXIT_TEMP_STUDY, "btnExitTempStudy"},
    {"CMD_FALL_REPAIR", 0x40100000u, 0, 0, CMD_FALL_REPAIR, "btnFallRehab"},
    {"CMD_CLEAR_ALL_PARAMS", 0x40110000u, 0, 0, CMD_CLEAR_ALL_PARAMS, "btnClearAllPara"},
    {"CMD_READ_COUNTRY", 0x50000000u, 4, 0, CMD_READ_COUNTRY, "btnReadCountry"},
    {"CMD_READ_WIND_LEVEL", 0x50010000u, 4, 0, CMD_READ_WIND_LEVEL, "btnWindLevel"},
    {"CMD_READ_STATUS", 0x50020000u, 24, 0, CMD_READ_STATUS, "btnGetProtectF"},
    {"CMD_READ_CERT_VERSION", 0x50030000u, 26, 0, CMD_READ_CERT_VERSION, "btnKivVER"},
    {"CMD_READ_VERSION", 0x50040000u, 26, 0, CMD_READ_VERSION, "btnSigningMsg"},
    {"CMD_READ_SOFT_SWITCH", 0x50050000u, 4, 0, CMD_READ_SOFT_SWITCH, "btnSoftON"},
    {"CMD_READ_SEAL", 0x50060000u, 4, 0, CMD_READ_SEAL, "btnSing"},
    {"CMD_READ_WORK_MODE", 0x50070000u, 4, 0, CMD_READ_WORK_MODE, "btnReadFactoryMode"},
    {"CMD_READ_GRAVITY", 0x50080000u, 8, 0, CMD_READ_GRAVITY, "btnReadGravity"},
    {"CMD_READ_FALL_REPAIR", 0x50090000u, 4, 0, CMD_READ_FALL_REPAIR, "btnReadFallRehab"},
    {"CMD_READ_SEND_MODE", 0x500A0000u, 6, 0, CMD_READ_SEND_MODE, "btnReadSendMode"},
    {"CMD_READ_AD_SN", 0x500B0000u, 101, 0, CMD_READ_AD_SN, "Button1"},
    {"CMD_READ_MODULE_SN", 0x500C0000u, 101, 0, CMD_READ_MODULE_SN, "Button2"},
    {"CMD_READ_CAL_POINTS", 0x500D0000u, 12, 0, CMD_READ_CAL_POINTS, "Button3"},
    {"CMD_ENTER_UNPROTECT", 0x60000000u, 0, 0, CMD_ENTER_UNPROTECT, "btnEnterUnprotect"},
    {"CMD_EXIT_UNPROTECT", 0x60010000u, 0, 0, CMD_EXIT_UNPROTECT, "btnExitUnprotect"},
    {"CMD_SET_WORK_MODE", 0x60020000u, 0, 0, CMD_SET_WORK_MODE, "btnWorkMode"},
    {"CMD_SET_AD_SN", 0x60040000u, 0, 14, CMD_SET_AD_SN, "btnSetAdSN"},
    {"CMD_SET_MODULE_SN", 0x60050000u, 0, 14, CMD_SET_MODULE_SN, "btnSetSN"},
};

} // namespace

class TestCommandTable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void commandCodes_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("replySize");
        QTest::addColumn<uint>("headerCode");
        QTest::addColumn<QString>("button");
        for (const ProtocolRow& row : kProtocol)
            QTest::newRow(row.name) << row.code << row.replySize << row.headerCode
                                    << QString::fromLatin1(row.button);
    }

    void commandCodes()
    {
        QFETCH(uint, code);
        QFETCH(int, replySize);
        QFETCH(uint, headerCode);
        QFETCH(QString, button);
        QCOMPARE(headerCode, code);
        QCOMPARE(cmdReplySize(code), replySize);
        const ModuleCommand* shared = findModuleCommand(code);
        QVERIFY(shared);
        QCOMPARE(QByteArray(shared->name.data(), qsizetype(shared->name.size())),
                 QByteArray(QTest::currentDataTag()));
        QCOMPARE(shared->isRead(), replySize > 0);

        auto w = newShownWindow();
        // Inputs that let every handler send: a g in range for the gravity setting.
        typeAsUser(control<QLineEdit>(w.get(), "edAdJustJZ"), QStringLiteral("9.8"));
        typeAsUser(control<QLineEdit>(w.get(), "edAdJustSY"), QStringLiteral("9.8"));
        doubleRecorder().reset();
        control<QPushButton>(w.get(), qPrintable(button))->click();
        const std::vector<Call> calls = doubleRecorder().calls();
        const auto sent = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
            return c.name == "Tamo_ModuleSend" && c.code == code;
        });
        QVERIFY2(sent != calls.end(), qPrintable(button + QStringLiteral(" did not send the code")));
        QCOMPARE(sent->hasReply, replySize > 0);
    }

    // The blocks of the three commands that carry one, and none elsewhere.
    void dataBlocks()
    {
        for (const ProtocolRow& row : kProtocol) {
            const ModuleCommand* shared = findModuleCommand(row.code);
            QVERIFY2(shared, row.name);
            QVERIFY2(shared->dataSize == row.dataSize, row.name);
        }
    }

    // A command in the shared table that the protocol does not list would be sent by
    // veyractl or answered by kivsim unchecked.
    void sharedTableHoldsNoOtherCommand()
    {
        for (const ModuleCommand& command : kModuleCommands) {
            const auto listed =
                std::find_if(std::begin(kProtocol), std::end(kProtocol),
                             [&](const ProtocolRow& row) { return row.code == command.code; });
            QVERIFY2(listed != std::end(kProtocol), std::string(command.name).c_str());
        }
    }
};

QTEST_MAIN(TestCommandTable)
#include "tst_commandtable.moc"

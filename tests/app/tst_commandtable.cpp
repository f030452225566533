// The 40 module command codes and reply sizes written out as numbers, as docs/protocol.md
// lists them. The window, the library, kivsim and the other tests all take them from
// uDefineCmd.h, so a wrong code or size there would pass every other test: here each is
// checked against the header and against what the window sends when its button is pressed.
#include "DoubleFixture.h"
#include "TypeAsUser.h"
#include "uDefineCmd.h"

#include <QLineEdit>

#include <algorithm>

using veyradouble::Call;

class TestCommandTable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void commandCodes_data()
    {
        QTest::addColumn<uint>("code");       // the number from the protocol's table
        QTest::addColumn<int>("replySize");   // bytes, 0 for no reply
        QTest::addColumn<uint>("headerCode"); // the header's constant of that name
        QTest::addColumn<QString>("button");  // the window's control that sends it
        const auto row = [](const char* name, uint code, int replySize, uint headerCode, const char* button) {
            QTest::newRow(name) << code << replySize << headerCode << QString::fromLatin1(button);
        };
        row("CMD_SET_BAUD_RATE", 0x30000000u, 0, CMD_SET_BAUD_RATE, "btnChangeBate");
        row("CMD_SET_WIND_LEVEL", 0x30020000u, 0, CMD_SET_WIND_LEVEL, "btnSetWindLevel");
        row("CMD_SET_COUNTRY", 0x30030000u, 0, CMD_SET_COUNTRY, "btnSetCountry");
        row("CMD_SET_FULL_SCALE", 0x40000000u, 0, CMD_SET_FULL_SCALE, "btnSltFullType");
        row("CMD_SET_FULL_SCALE_TYPE", 0x40010000u, 0, CMD_SET_FULL_SCALE_TYPE, "btnSltFullType");
        row("CMD_SET_PRECISION", 0x40020000u, 0, CMD_SET_PRECISION, "btnSetSolution");
        row("CMD_WEIGHT_STUDY_0", 0x40030000u, 0, CMD_WEIGHT_STUDY_0, "btnStudy0");
        row("CMD_WEIGHT_STUDY_1", 0x40040000u, 0, CMD_WEIGHT_STUDY_1, "btnStudy1");
        row("CMD_WEIGHT_STUDY_2", 0x40050000u, 0, CMD_WEIGHT_STUDY_2, "btnStudy2");
        row("CMD_TEMP_STUDY_0", 0x40060000u, 0, CMD_TEMP_STUDY_0, "btnStudyTemp0");
        row("CMD_TEMP_STUDY_1", 0x40070000u, 0, CMD_TEMP_STUDY_1, "btnStudyTemp1");
        row("CMD_TEMP_STUDY_2", 0x40080000u, 0, CMD_TEMP_STUDY_2, "btnStudyTemp2");
        row("CMD_CLEAR_GRAVITY", 0x40090000u, 0, CMD_CLEAR_GRAVITY, "btnClearGravity");
        row("CMD_SET_GRAVITY", 0x400A0000u, 0, CMD_SET_GRAVITY, "btnSetAdjust");
        row("CMD_CLEAR_TEMP_COMP", 0x400B0000u, 0, CMD_CLEAR_TEMP_COMP, "btnTempClear");
        row("CMD_ENABLE_TEMP_COMP", 0x400C0000u, 0, CMD_ENABLE_TEMP_COMP, "btnEnTempR");
        row("CMD_DISABLE_TEMP_COMP", 0x400D0000u, 0, CMD_DISABLE_TEMP_COMP, "btnDisTempR");
        row("CMD_ENTER_TEMP_STUDY", 0x400E0000u, 0, CMD_ENTER_TEMP_STUDY, "btnEnterTempStudy");
        row("CMD_EXIT_TEMP_STUDY", 0x400F0000u, 0, CMD_EXIT_TEMP_STUDY, "btnExitTempStudy");
        row("CMD_FALL_REPAIR", 0x40100000u, 0, CMD_FALL_REPAIR, "btnFallRehab");
        row("CMD_CLEAR_ALL_PARAMS", 0x40110000u, 0, CMD_CLEAR_ALL_PARAMS, "btnClearAllPara");
        row("CMD_READ_COUNTRY", 0x50000000u, 4, CMD_READ_COUNTRY, "btnReadCountry");
        row("CMD_READ_WIND_LEVEL", 0x50010000u, 4, CMD_READ_WIND_LEVEL, "btnWindLevel");
        row("CMD_READ_STATUS", 0x50020000u, 24, CMD_READ_STATUS, "btnGetProtectF");
        row("CMD_READ_CERT_VERSION", 0x50030000u, 26, CMD_READ_CERT_VERSION, "btnKivVER");
        row("CMD_READ_VERSION", 0x50040000u, 26, CMD_READ_VERSION, "btnSigningMsg");
        row("CMD_READ_SOFT_SWITCH", 0x50050000u, 4, CMD_READ_SOFT_SWITCH, "btnSoftON");
        row("CMD_READ_SEAL", 0x50060000u, 4, CMD_READ_SEAL, "btnSing");
        row("CMD_READ_WORK_MODE", 0x50070000u, 4, CMD_READ_WORK_MODE, "btnReadFactoryMode");
        row("CMD_READ_GRAVITY", 0x50080000u, 8, CMD_READ_GRAVITY, "btnReadGravity");
        row("CMD_READ_FALL_REPAIR", 0x50090000u, 4, CMD_READ_FALL_REPAIR, "btnReadFallRehab");
        row("CMD_READ_SEND_MODE", 0x500A0000u, 6, CMD_READ_SEND_MODE, "btnReadSendMode");
        row("CMD_READ_AD_SN", 0x500B0000u, 101, CMD_READ_AD_SN, "Button1");
        row("CMD_READ_MODULE_SN", 0x500C0000u, 101, CMD_READ_MODULE_SN, "Button2");
        row("CMD_READ_CAL_POINTS", 0x500D0000u, 12, CMD_READ_CAL_POINTS, "Button3");
        row("CMD_ENTER_UNPROTECT", 0x60000000u, 0, CMD_ENTER_UNPROTECT, "btnEnterUnprotect");
        row("CMD_EXIT_UNPROTECT", 0x60010000u, 0, CMD_EXIT_UNPROTECT, "btnExitUnprotect");
        row("CMD_SET_WORK_MODE", 0x60020000u, 0, CMD_SET_WORK_MODE, "btnWorkMode");
        row("CMD_SET_AD_SN", 0x60040000u, 0, CMD_SET_AD_SN, "btnSetAdSN");
        row("CMD_SET_MODULE_SN", 0x60050000u, 0, CMD_SET_MODULE_SN, "btnSetSN");
    }

    void commandCodes()
    {
        QFETCH(uint, code);
        QFETCH(int, replySize);
        QFETCH(uint, headerCode);
        QFETCH(QString, button);
        QCOMPARE(headerCode, code);
        QCOMPARE(cmdReplySize(code), replySize);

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
};

QTEST_MAIN(TestCommandTable)
#include "tst_commandtable.moc"

// Settings through the whole chain: what the window sends is what the module
// keeps, and the module's protection shows in the log.
#include "ToolHarness.h"
#include "TypeAsUser.h"

#include "ModuleStatus.h"
#include "TSpinEdit.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QComboBox>
#include <QLineEdit>

class TestE2eSettings : public QObject {
    Q_OBJECT

    static void type(ToolHarness& tool, const char* field, const QString& text)
    {
        typeAsUser(tool.control<QWidget>(field), text);
    }

    // The module's own record, read past the window.
    static TModuleStatus moduleStatus()
    {
        TModuleStatus status{};
        if (veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, &status) != VEYRA_OK)
            qWarning("the status could not be read");
        return status;
    }

    static QStringList newLines(const ToolHarness& tool, qsizetype before) { return tool.log().mid(before); }

  private slots:
    void gravitySetAndReadBack()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.choose("cbAdJustSY", QStringLiteral("北京"));
        QCOMPARE(tool.control<QLineEdit>("edAdJustSY")->text(), QStringLiteral("9.8015"));

        qsizetype before = tool.log().size();
        tool.click("btnSetAdjust");
        QCOMPARE(newLines(tool, before),
                 (QStringList{"进入无保护状态: OK!", "设定: OK!", "离开无保护状态: OK!"}));
        QCOMPARE(moduleStatus().SoftProtect, 1); // left protected again

        before = tool.log().size();
        tool.click("btnReadGravity");
        QCOMPARE(newLines(tool, before),
                 (QStringList{"读取重力加速度值:  ", "   校准地: 9788700     使用地: 9801500"}));
    }

    void gravityOutOfRangeIsNotSent()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        type(tool, "edAdJustJZ", QStringLiteral("9.95"));
        qsizetype before = tool.log().size();
        tool.click("btnSetAdjust");
        QCOMPARE(newLines(tool, before),
                 (QStringList{"进入无保护状态: OK!", "设定9.95: Value Fail!", "离开无保护状态: OK!"}));
        before = tool.log().size();
        tool.click("btnReadGravity");
        QCOMPARE(newLines(tool, before), (QStringList{"读取重力加速度值:  ", "   校准地: 0     使用地: 0"}));
    }

    void protectedSettingsNeedTheUnprotectedState()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.press(TfrmMain::kChordKey, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QVERIFY(!tool.control<QWidget>("btnEnterUnprotect")->isHidden());
        tool.choose("cbbSetSolution", QStringLiteral("1量程低精度"));
        type(tool, "seFullValue", QStringLiteral("30"));
        tool.choose("cbbFullType", QStringLiteral("10kg"));

        qsizetype before = tool.log().size();
        tool.click("btnSetSolution");
        tool.click("btnSltFullType");
        QCOMPARE(newLines(tool, before),
                 (QStringList{"精度设置: Fail! Error Code:0112", "满量程设置: Fail! Error Code:0112"}));
        TModuleStatus status = moduleStatus();
        QCOMPARE(status.Solution, 5);
        QCOMPARE(status.FullValue, 15);

        before = tool.log().size();
        tool.click("btnEnterUnprotect");
        tool.click("btnSetSolution");
        tool.click("btnSltFullType");
        tool.click("btnExitUnprotect");
        QCOMPARE(newLines(tool, before), (QStringList{"进入无保护状态: OK!", "精度设置: OK!",
                                                      "满量程设置: OK!", "离开无保护状态: OK!"}));
        status = moduleStatus();
        QCOMPARE(status.Solution, 9);
        QCOMPARE(status.FullValue, 30);
        QCOMPARE(status.FullType, 5);
        QCOMPARE(status.SoftProtect, 1);

        // Once the gravity setting is no longer bracketed, the protected module refuses it too.
        before = tool.log().size();
        tool.click("btnSetAdjust");
        QCOMPARE(newLines(tool, before), QStringList{"设定: Fail! Error Code:0112"});
    }
};

QTEST_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"

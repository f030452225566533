// Settings through the whole chain: what the window sends is what the module
// keeps, and the module's protection shows in the log.
#include "FactoryChord.h"
#include "ToolHarness.h"
#include "TypeAsUser.h"

#include "ModuleStatus.h"
#include "TSpinEdit.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

// Sets values with the window's controls and checks them in two places: the lines added to the
// log, and the module's own status read through the library. Each test starts its own harness, so
// it begins from the module as delivered and may leave it changed. A test notes the log's size,
// acts, and compares what newLines() returns from there on. Pressing the factory chord matters to
// the order of calls: before it the gravity button enters and leaves the unprotected state itself,
// afterwards the test has to do so with the two buttons.
class TestE2eSettings : public QObject {
    Q_OBJECT

    // The module's own record, read past the window.
    static TModuleStatus moduleStatus()
    {
        // Zeroed, so a failed read returns zeros after the warning. The callers compare with
        // values other than zero and therefore fail instead of passing by chance.
        TModuleStatus status{};
        if (veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, &status) != VEYRA_OK)
            qWarning("the status could not be read");
        return status;
    }

    // `before` is the log's size noted ahead of the action. It holds only while the log is not
    // cleared in between.
    static QStringList newLines(const ToolHarness& tool, qsizetype before) { return tool.log().mid(before); }

  private slots:
    void gravitySetAndReadBack()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        // Choosing a place fills the edit beside it with that place's gravity, checked on the next
        // line before it is sent.
        tool.choose("cbAdJustSY", QStringLiteral("北京"));
        QCOMPARE(tool.control<QLineEdit>("edAdJustSY")->text(), QStringLiteral("9.8015"));

        qsizetype before = tool.log().size();
        tool.click("btnSetAdjust");
        // One click gives three lines: without the factory chord the button brackets the setting
        // by entering and leaving the unprotected state.
        QCOMPARE(newLines(tool, before),
                 (QStringList{"进入无保护状态: OK!", "设定: OK!", "离开无保护状态: OK!"}));
        QCOMPARE(moduleStatus().SoftProtect, 1); // left protected again

        before = tool.log().size();
        tool.click("btnReadGravity");
        // The module counts in millionths: 9.8015 comes back as 9801500. The calibration value
        // 9.7887 was not chosen here; it is what the page already held.
        QCOMPARE(newLines(tool, before),
                 (QStringList{"读取重力加速度值:  ", "   校准地: 9788700     使用地: 9801500"}));
    }

    void gravityOutOfRangeIsNotSent()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        typeInto(&tool.window(), "edAdJustJZ", QStringLiteral("9.95"));
        qsizetype before = tool.log().size();
        tool.click("btnSetAdjust");
        // The value is rejected between entering and leaving, and the leaving line must still
        // follow, or a mistyped number would leave the module unprotected.
        QCOMPARE(newLines(tool, before),
                 (QStringList{"进入无保护状态: OK!", "设定9.95: Value Fail!", "离开无保护状态: OK!"}));
        before = tool.log().size();
        tool.click("btnReadGravity");
        // Both values stay 0: one bad value stops the pair, so the place of use is not written on
        // its own.
        QCOMPARE(newLines(tool, before), (QStringList{"读取重力加速度值:  ", "   校准地: 0     使用地: 0"}));
    }

    // Seen as it lasts, whoever left the module so, and asked about before the link goes.
    void theUnprotectedStateIsShownUntilLeft()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        auto* mark = tool.control<QLabel>("StatusBarProtection");
        // Reveals btnEnterUnprotect, which is clicked below.
        pressFactoryChord(&tool.window());
        tool.control<QTabWidget>("pcMain")->setCurrentIndex(2);
        tool.click("btnEnterUnprotect");
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->text(), QStringLiteral("模块处于无保护状态"));
        ToolHarness::screenshot(&tool.window(), QStringLiteral("unprotected-mark"));

        // Closed anyway, then opened again: the module's own status record says it still is.
        tool.window().setUnprotectedQuestion(
            [](QWidget*) { return TfrmMain::UnprotectedAnswer::CloseAnyway; });
        // The link closes with the module still unprotected. The mark goes with the link, as it
        // speaks for a connected module only.
        tool.click("btnComClose");
        QVERIFY(!mark->isVisible());
        QVERIFY(tool.open());
        QVERIFY(mark->isVisible());

        int asked = 0;
        // Replaces the answer given above and counts the calls, so the test sees that closing asks
        // exactly once.
        tool.window().setUnprotectedQuestion([&](QWidget*) {
            ++asked;
            return TfrmMain::UnprotectedAnswer::Leave;
        });
        const qsizetype before = tool.log().size();
        tool.click("btnComClose");
        QCOMPARE(asked, 1);
        // Answering Leave sends the command while the link is still open, then closes; an enabled
        // btnComOpen below shows that the closing was carried through.
        QCOMPARE(newLines(tool, before), QStringList{"离开无保护状态: OK!"});
        QVERIFY(!mark->isVisible());
        QVERIFY(tool.control<QPushButton>("btnComOpen")->isEnabled());
        QVERIFY(tool.open());
        // Read from the module after reopening, since a hidden mark alone would prove only what
        // the window believes.
        QCOMPARE(moduleStatus().SoftProtect, 1);
        QVERIFY(!mark->isVisible());
    }

    // A module without gravity: the rows show none, not a place and 0.
    void aModuleWithoutGravityShowsNone()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.control<QTabWidget>("pcMain")->setCurrentIndex(2);
        const qsizetype before = tool.log().size();
        // No gravity was set on this fresh simulator, so the module holds 0 for both places, as
        // gravityOutOfRangeIsNotSent() reads them.
        tool.click("btnReadModule");
        QVERIFY(newLines(tool, before).contains(QStringLiteral("较准地: 未设定")));
        for (const char* edit : {"edAdJustJZ", "edAdJustSY"}) {
            // The edit must be truly empty, with 未设定 only as its placeholder; as text it would be
            // taken for a typed value.
            QCOMPARE(tool.control<QLineEdit>(edit)->text(), QString());
            QCOMPARE(tool.control<QLineEdit>(edit)->placeholderText(), QStringLiteral("未设定"));
        }
        QCOMPARE(tool.control<QComboBox>("cbAdJustJZ")->currentText(), QString());
    }

    // Smaller than its design the window would cut the weight off; it stays whole.
    void theWindowKeepsItsDesignSize()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        // Smaller in both directions, so width and height are each held at the minimum: 700 by 480
        // becomes 882 by 608.
        tool.window().resize(700, 480);
        QCOMPARE(tool.window().size(), QSize(882, 608));
        QVERIFY(tool.waitLabel("lblGrossWeight", [](const QString& text) { return text.endsWith("kg"); }));
        ToolHarness::screenshot(&tool.window(), QStringLiteral("least-size"));
        tool.window().activateWindow();
        // Styles may draw the focus ring only for focus that came by keyboard, hence the Tab
        // reason, and the window is activated first because focus shows in the active window.
        tool.control<QWidget>("btnComClose")->setFocus(Qt::TabFocusReason);
        ToolHarness::screenshot(&tool.window(), QStringLiteral("focus-ring"));
    }

    void protectedSettingsNeedTheUnprotectedState()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        pressFactoryChord(&tool.window());
        // isHidden() looks at the button's own flag. isVisible() would also be false whenever its
        // page is not the current one.
        QVERIFY(!tool.control<QWidget>("btnEnterUnprotect")->isHidden());
        tool.choose("cbbSetSolution", QStringLiteral("1量程低精度"));
        typeInto(&tool.window(), "seFullValue", QStringLiteral("30"));
        tool.choose("cbbFullType", QStringLiteral("10kg"));

        qsizetype before = tool.log().size();
        tool.click("btnSetSolution");
        tool.click("btnSltFullType");
        // With the factory controls revealed these buttons send the bare command, so the protected
        // module's refusal, 0112, reaches the log.
        QCOMPARE(newLines(tool, before),
                 (QStringList{"精度设置: Fail! Error Code:0112", "满量程设置: Fail! Error Code:0112"}));
        TModuleStatus status = moduleStatus();
        // Still the delivered precision and full scale: the refused commands changed nothing.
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
        // 1量程低精度 is stored as 9 and 10kg as type 5. The full-scale value and its type both come
        // from the single click on btnSltFullType.
        QCOMPARE(status.Solution, 9);
        QCOMPARE(status.FullValue, 30);
        QCOMPARE(status.FullType, 5);
        QCOMPARE(status.SoftProtect, 1);

        // Once the gravity setting is no longer bracketed, the protected module refuses it too.
        before = tool.log().size();
        tool.click("btnSetAdjust");
        // Exactly one line: no entering or leaving around it, unlike in gravitySetAndReadBack().
        QCOMPARE(newLines(tool, before), QStringList{"设定: Fail! Error Code:0112"});
    }
};

QTEST_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"

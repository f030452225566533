// The read-outs of the page "其它" and the serial-number writes through the
// whole chain: the module's own values reach the log.
#include "FactoryChord.h"
#include "ToolHarness.h"
#include "TypeAsUser.h"

#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>

#include <memory>

namespace {

// Settings whose own buttons live on another page: sent the way those buttons send them.
[[nodiscard]] bool sendToModule(std::uint32_t code, int value = 0)
{
    // Goes straight to the library, past the window, so the link must already be open; callers do
    // it after open(). A refusal gives false, and the callers wrap the result in QVERIFY so that a
    // setting that did not take stops the test there.
    return veyraSdk().Tamo_ModuleSend(code, value, nullptr, 0, nullptr) == VEYRA_OK;
}

} // namespace

// Presses the read-out buttons and compares the whole log they leave with the values the simulated
// module holds. The rows of delivered() share one harness, created on first use by
// deliveredModule() and released by init() before another test function starts its own. The other
// tests first change the module, try to change it, or leave the port closed, then read through the
// same readOut(). Since readOut() clears the log before it presses, a stray or missing line fails
// the comparison as well as a wrong value.
class TestE2eReadouts : public QObject {
    Q_OBJECT

    std::unique_ptr<ToolHarness> m_delivered;

    static void showPage(ToolHarness& tool, const char* page)
    {
        // Has to come before readOut(): a button on a page that is not current is not visible, and
        // readOut() would then press it from code instead of with the mouse.
        tool.control<QTabWidget>("pcMain")->setCurrentWidget(tool.control<QWidget>(page));
    }

    // Clicks with the mouse where a user can; the five hidden buttons run from code.
    static QStringList readOut(ToolHarness& tool, const char* button)
    {
        // Without this the lines from opening the link or from an earlier row would be returned
        // too, and the exact comparisons would fail.
        tool.click("btnClear");
        auto* pressed = tool.control<QPushButton>(button);
        if (pressed->isVisible())
            tool.click(button);
        else
            pressed->click();
        // Read with no wait after the press, so the button's handler must have logged its result
        // by the time the click returns.
        return tool.log();
    }

    // One module as delivered serves every row of `delivered`; other tests start their own.
    ToolHarness* deliveredModule()
    {
        if (!m_delivered) {
            m_delivered = std::make_unique<ToolHarness>();
            // The null pointer is caught by QVERIFY(tool) in delivered(), which ends the row
            // before the harness is used.
            if (!m_delivered->ready() || !m_delivered->open())
                return nullptr;
            // Done once: the rows stay on this page, as readOut() never changes it.
            showPage(*m_delivered, "tsOther");
        }
        return m_delivered.get();
    }

  private slots:
    void init()
    {
        // Qt Test calls init() before every data row as well, and currentTestFunction() gives the
        // function's name without the row's. Resetting there too would start a new simulator for
        // each row.
        if (qstrcmp(QTest::currentTestFunction(), "delivered") != 0)
            m_delivered.reset(); // one simulator on the port at a time
    }

    // When delivered() is the last function to run, for instance selected alone on the command
    // line, no further init() comes to release its harness.
    void cleanupTestCase() { m_delivered.reset(); }

    // Each row is a button's object name and the complete log expected from it. The rows share one
    // module, so a row must only read: a button that changed the module would alter what later
    // rows see.
    void delivered_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("status") << "btnGetProtectF"
                                << QStringList{"读取状态: OK!  >>",      "    铅封:    0",
                                               "    软保护:  1",         "    满重值:  15",
                                               "    满重级别:1kg(默认)", "    精度:    2量程中精度",
                                               "    温度补偿:0"};
        QTest::newRow("version") << "btnSigningMsg" << QStringList{"读取版本号: KIV-M2 FW 2.3.7"};
        QTest::newRow("certification version")
            << "btnKivVER" << QStringList{"读取认证版本号: KIV-M2 LCD 1.0.3"};
        QTest::newRow("region") << "btnReadCountry" << QStringList{"读取地区: 中国"};
        QTest::newRow("wind level") << "btnWindLevel" << QStringList{"读取抗风等级: 0"};
        QTest::newRow("soft switch") << "btnSoftON" << QStringList{"读取软开关: 0"};
        QTest::newRow("seal") << "btnSing" << QStringList{"读取铅封:(0-解锁、1-保护) 0"};
        QTest::newRow("work mode") << "btnReadFactoryMode" << QStringList{"读取工作模式:  正常"};
        QTest::newRow("drop repair") << "btnReadFallRehab" << QStringList{"读取抗摔修复值:  0"};
        // Opening the link switched on active upload at the default rate.
        QTest::newRow("send mode") << "btnReadSendMode" << QStringList{"读取发送模式: MOD/01"};
        // protectedModuleRefusesSerialNumbers() expects this same number after a refused write;
        // the two literals must change together.
        QTest::newRow("AD serial number") << "Button1" << QStringList{"读取AD SN号: AD202612170001"};
        QTest::newRow("module serial number") << "Button2" << QStringList{"读取M-K2 SN号: MK2-0000000001"};
        QTest::newRow("calibration") << "Button3"
                                     << QStringList{" 零重值： 100000", " 半重值： 250000",
                                                    " 满重值： 400000"};
    }

    void delivered()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, lines);
        ToolHarness* tool = deliveredModule();
        QVERIFY(tool);
        // The temporary byte array lives to the end of the full expression, so the pointer stays
        // valid throughout readOut().
        QCOMPARE(readOut(*tool, button.toLatin1().constData()), lines);
    }

    // Values away from delivery, so that no field is read from the wrong place.
    void changedStateIsReadBack()
    {
        ToolHarness tool({"--seal"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        // Must precede the full-scale and precision commands, which a protected module refuses.
        // The state is not left again, which is why the status below shows 软保护 0.
        QVERIFY(sendToModule(CMD_ENTER_UNPROTECT));
        QVERIFY(sendToModule(CMD_SET_COUNTRY, 4));
        QVERIFY(sendToModule(CMD_SET_WIND_LEVEL, 2));
        QVERIFY(sendToModule(CMD_SET_WORK_MODE, 1));
        // The full scale takes two commands, the value and its type: 30 and 5 are read back as 满重值
        // 30 and 满重级别 10kg.
        QVERIFY(sendToModule(CMD_SET_FULL_SCALE, 30));
        QVERIFY(sendToModule(CMD_SET_FULL_SCALE_TYPE, 5));
        QVERIFY(sendToModule(CMD_SET_PRECISION, 9));
        QVERIFY(sendToModule(CMD_ENABLE_TEMP_COMP));
        showPage(tool, "tsOther");

        // All six fields differ from the "status" row of delivered(): seal 0 to 1, soft protection
        // 1 to 0, full scale 15 to 30, its level 1kg to 10kg, precision code 9 as 1量程低精度,
        // temperature compensation 0 to 1. A field that showed a fixed or default value would be
        // caught.
        QCOMPARE(readOut(tool, "btnGetProtectF"),
                 (QStringList{"读取状态: OK!  >>", "    铅封:    1", "    软保护:  0", "    满重值:  30",
                              "    满重级别:10kg", "    精度:    1量程低精度", "    温度补偿:1"}));
        QCOMPARE(readOut(tool, "btnReadCountry"), QStringList{"读取地区: 斯里兰卡"});
        QCOMPARE(readOut(tool, "btnWindLevel"), QStringList{"读取抗风等级: 2"});
        QCOMPARE(readOut(tool, "btnSoftON"), QStringList{"读取软开关: 1"});
        QCOMPARE(readOut(tool, "btnSing"), QStringList{"读取铅封:(0-解锁、1-保护) 1"});
        QCOMPARE(readOut(tool, "btnReadFactoryMode"), QStringList{"读取工作模式:  工厂"});
        // No send mode was set above: MOD in delivered() has become FAC after these settings,
        // while the rate part stays 01.
        QCOMPARE(readOut(tool, "btnReadSendMode"), QStringList{"读取发送模式: FAC/01"});
    }

    void serialNumbersWrittenWhileUnprotectedReadBack()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        showPage(tool, "tsFactory");
        // The page is made current and the factory chord pressed before anything is typed, because
        // typeInto() and clickAsUser() work on the controls as a user would.
        pressFactoryChord(&tool.window());
        // Without this the writes below are refused, as protectedModuleRefusesSerialNumbers()
        // shows.
        QVERIFY(sendToModule(CMD_ENTER_UNPROTECT));

        typeInto(&tool.window(), "etADSN", QStringLiteral("AD209901010042"));
        clickAsUser(&tool.window(), "btnSetAdSN");
        // The log is not cleared on this path and still holds earlier lines, so only the last one
        // is compared.
        QCOMPARE(tool.log().last(), QStringLiteral("设置AD sn 号: OK!"));
        // Shorter than the delivered MK2-0000000001, so the read-back below also shows that
        // nothing of the longer number is left behind it.
        typeInto(&tool.window(), "etMK2SN", QStringLiteral("MK2-7"));
        clickAsUser(&tool.window(), "btnSetSN");
        QCOMPARE(tool.log().last(), QStringLiteral("设置M-K2 SN号: OK!"));

        showPage(tool, "tsOther");
        QCOMPARE(readOut(tool, "Button1"), QStringList{"读取AD SN号: AD209901010042"});
        QCOMPARE(readOut(tool, "Button2"), QStringList{"读取M-K2 SN号: MK2-7"});
    }

    void protectedModuleRefusesSerialNumbers()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        showPage(tool, "tsFactory");
        pressFactoryChord(&tool.window());

        typeInto(&tool.window(), "etADSN", QStringLiteral("AD209901010042"));
        clickAsUser(&tool.window(), "btnSetAdSN");
        // Only the beginning is compared; the code after it is left open.
        QVERIFY(tool.log().last().startsWith(QStringLiteral("设置AD sn 号: Fail! Error Code:")));

        showPage(tool, "tsOther");
        // The log line alone would not prove the refusal. The delivered number is read back to
        // show that the module kept it.
        QCOMPARE(readOut(tool, "Button1"), QStringList{"读取AD SN号: AD202612170001"});
    }

    void readsFailWithoutTheLink()
    {
        // ready() without open(): the window and simulator are up, but the port is closed. Each
        // read must then log a single failure line, where a successful Button3 logs three values
        // and the status seven lines.
        ToolHarness tool;
        QVERIFY(tool.ready());
        showPage(tool, "tsOther");
        QCOMPARE(readOut(tool, "Button3"), QStringList{"读取零重、半重、满重: Fail!"});
        QCOMPARE(readOut(tool, "btnGetProtectF"), QStringList{"读取状态: Fail!"});
    }
};

QTEST_MAIN(TestE2eReadouts)
#include "tst_e2e_readouts.moc"

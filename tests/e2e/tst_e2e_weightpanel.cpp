// The weight panel against the simulated module: values shown whole, sign and all,
// and the weight marked as not current when the line goes and back when it returns.
#include "ToolHarness.h"

#include <QComboBox>
#include <QStatusBar>

class TestE2eWeightPanel : public QObject {
    Q_OBJECT

    // The label's text lies whole inside it.
    static bool shownWhole(ToolHarness& tool, const char* name)
    {
        const QLabel* label = tool.control<QLabel>(name);
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    }

    static QString statusPanel(ToolHarness& tool)
    {
        return tool.window().statusBar()->findChild<QLabel*>("StatusBarPanel0")->text();
    }

  private slots:
    // Loaded at power-up, as the module found it: no power-on zero, but the weight shows.
    void aLoadOfTenKilogramsOrMoreShownWhole()
    {
        ToolHarness tool({"--load", "12.345"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("12.345 kg")));
        QVERIFY(tool.waitLabelIs("lblGrossWeight", QStringLiteral("12.345 kg")));
        QVERIFY(shownWhole(tool, "lblNetWeight"));
        QVERIFY(shownWhole(tool, "lblGrossWeight"));
    }

    void negativeAndPoundValuesShownWhole()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        // A tare taken at 5 kg, then the load taken off: a negative net.
        tool.sim().send("load 5");
        QVERIFY(tool.waitLabelIs("lblGrossWeight", QStringLiteral("5.000 kg")));
        QVERIFY(tool.waitStable());
        tool.click("btnTare");
        QCOMPARE(tool.log().last(), QStringLiteral("去皮: OK!"));
        tool.sim().send("load 0");
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("-5.000 kg")));
        QVERIFY(shownWhole(tool, "lblNetWeight"));
        tool.click("btnEixtTare");

        tool.sim().send("load 5");
        tool.choose("cbbSetUnit", QStringLiteral("磅"));
        tool.click("btnSetUnit");
        // 5 kg in pounds, to the module's division: "11.025 lb" lost its first digit before.
        QVERIFY(tool.waitLabel("lblNetWeight", [](const QString& shown) {
            return shown.startsWith(QStringLiteral("11.0")) && shown.endsWith(QStringLiteral(" lb"));
        }));
        for (const char* name : {"lblNetWeight", "lblTareWeight", "lblGrossWeight"})
            QVERIFY2(shownWhole(tool, name), name);
        QVERIFY(tool.window().weightShownLive());
    }

    void anUnpluggedLineMarksTheWeightUntilOpenedAgain()
    {
        ToolHarness tool({"--load", "3"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("3.000 kg")));
        QTRY_VERIFY(tool.window().weightShownLive());
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 OK!"));

        tool.sim().send("unplug");
        QVERIFY(!tool.sim().waitLine("unplugged", std::chrono::seconds(20)).empty());
        QTRY_VERIFY_WITH_TIMEOUT(!tool.control<QLabel>("lblNetWeight")->isEnabled(), 5000);
        QVERIFY(!tool.control<QLabel>("lblState")->isEnabled());
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 未收到重量数据"));
        QCOMPARE(tool.label("lblNetWeight"), QStringLiteral("3.000 kg")); // the text stays, greyed

        tool.click("btnZero");
        tool.click("btnZero");
        QCOMPARE(tool.log().count(QStringLiteral("COM2:115200: 连接已断开")), 1);
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 连接已断开"));

        QVERIFY(tool.sim().plug());
        tool.click("btnComClose");
        QCOMPARE(statusPanel(tool), QString());
        QVERIFY(!tool.window().weightShownLive());
        QVERIFY(tool.open());
        QTRY_VERIFY(tool.window().weightShownLive());
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 OK!"));
    }

    void aStoppedModuleMarksTheWeightAndItsReturnClearsIt()
    {
        ToolHarness tool({"--load", "1"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        QTRY_VERIFY(tool.window().weightShownLive());
        tool.sim().pause();
        QTRY_VERIFY_WITH_TIMEOUT(!tool.window().weightShownLive(), 5000);
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 未收到重量数据"));
        tool.sim().resume();
        QTRY_VERIFY_WITH_TIMEOUT(tool.window().weightShownLive(), 5000);
        QCOMPARE(statusPanel(tool), QStringLiteral("COM2:115200 OK!"));
    }
};

QTEST_MAIN(TestE2eWeightPanel)
#include "tst_e2e_weightpanel.moc"

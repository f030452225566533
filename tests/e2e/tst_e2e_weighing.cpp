// Weighing through the whole chain: the window's buttons change what the
// module's next reports show.
#include "ToolHarness.h"
#include "TypeAsUser.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include "TSpinEdit.h"

// Puts loads on the simulated platform, presses the window's weighing buttons and waits for the
// labels to follow. A command's result is in the log as soon as the click returns, but its effect
// shows only with the module's later reports, so the log is compared at once and the labels
// through the waiting helpers. Each test has its own harness and opens the port before it loads
// the platform. The rate test counts the reports themselves, through the window's reportArrived
// signal.
class TestE2eWeighing : public QObject {
    Q_OBJECT

    // Module reports shown by the window within `ms`, and the report counters they carried.
    static QList<int> countersShownWithin(ToolHarness& tool, int ms)
    {
        QList<int> counters;
        const auto connection =
            QObject::connect(&tool.window(), &TfrmMain::reportArrived, [&](const StampedReport& report) {
                // The counter is the text after the last comma, present because the simulator was
                // started with --report-counter: a report ending in ",41" adds 41.
                if (report.sample.kind == ReportKind::Module)
                    counters << report.sample.text.section(QLatin1Char(','), -1).toInt();
            });
        // Runs the event loop, which lets the reports arrive; a plain sleep would block them.
        QTest::qWait(ms);
        // The lambda holds a reference to the local list, so it must be disconnected before the
        // function returns.
        QObject::disconnect(connection);
        return counters;
    }

  private slots:
    void tareAndLeaveTare()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.sim().send("load 2"); // after power-up: the empty platform is the power-on zero
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("2.000 kg")));
        // The right number on the label does not yet mean that the load has settled; the tare is
        // taken only once the weight is stable.
        QVERIFY(tool.waitStable());

        tool.click("btnTare");
        QCOMPARE(tool.log().last(), QStringLiteral("去皮: OK!"));
        QVERIFY(tool.waitLabelIs("lblTareWeight", QStringLiteral("2.000 kg")));
        // Net is gross less tare: 2.000 - 2.000 = 0.000 with the load still on the platform.
        // Leaving tare below brings the 2.000 back.
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("0.000 kg")));
        QVERIFY(tool.waitLabel("lblState",
                               [](const QString& s) { return s.startsWith(QStringLiteral("去皮称量")); }));

        tool.click("btnEixtTare");
        QCOMPARE(tool.log().last(), QStringLiteral("退出去皮: OK!"));
        QVERIFY(tool.waitLabelIs("lblTareWeight", QStringLiteral("0.000 kg")));
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("2.000 kg")));
    }

    void zeroTakesTheLoadAway()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.sim().send("load 0.1"); // within the module's zero range
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("0.100 kg")));
        QVERIFY(tool.waitStable());
        tool.click("btnZero");
        QCOMPARE(tool.log().last(), QStringLiteral("归零: OK!"));
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("0.000 kg")));
        // The blanks around 零点 are part of the label's text and are compared too.
        QVERIFY(tool.waitLabel("lblState",
                               [](const QString& s) { return s.endsWith(QStringLiteral("   零点 ")); }));
    }

    void refusedZeroShowsTheModulesCode()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.sim().send("load 5");
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("5.000 kg")));
        QVERIFY(tool.waitStable());
        tool.click("btnZero"); // far outside the zero range
        // The load is stable, so instability cannot be the reason for the refusal. Only the
        // beginning is compared, leaving the module's code open.
        QVERIFY(tool.log().last().startsWith(QStringLiteral("归零: Fail! Error Code:")));
    }

    void presetTareAppearsInTheReports()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        tool.sim().send("load 1");
        // Typed in grams: 250 shows as a tare of 0.250 kg, and the load of 1 kg as a net of 0.750
        // kg. The value is given, not weighed, so nothing waits for a stable weight first.
        typeInto(&tool.window(), "sePreTare", QStringLiteral("250"));
        tool.click("btnPreTare");
        QCOMPARE(tool.log().last(), QStringLiteral("预制去皮: OK!"));
        QVERIFY(tool.waitLabelIs("lblTareWeight", QStringLiteral("0.250 kg")));
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("0.750 kg")));
        // Tells the preset from a measured tare, whose state begins with 去皮称量 directly.
        QVERIFY(tool.waitLabel(
            "lblState", [](const QString& s) { return s.startsWith(QStringLiteral("预制去皮称量")); }));
    }

    void reportUnitChangesTheUnitShown()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        auto* units = tool.control<QComboBox>("cbbSetUnit");
        units->setCurrentIndex(units->findText(QStringLiteral("磅")));
        tool.click("btnSetUnit");
        QCOMPARE(tool.log().last(), QStringLiteral("设定发送单位: OK!"));
        // Only the unit is checked, as it arrives in the module's next reports.
        QVERIFY(tool.waitLabel("lblGrossWeight",
                               [](const QString& s) { return s.endsWith(QStringLiteral(" lb")); }));
    }

    void reportRateChangesHowManyReportsArrive()
    {
        // Without this option the reports carry no counter for countersShownWithin() to read.
        ToolHarness tool({"--report-counter"});
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        typeInto(&tool.window(), "seSendFre", QStringLiteral("1"));
        tool.click("btnSendFre");
        QCOMPARE(tool.log().last(), QStringLiteral("设定发送频率: OK!"));
        QTest::qWait(300); // let the old rate drain
        // Two seconds at 10 reports a second give about 20, inside the bounds of 12 to 30 below.
        const QList<int> slow = countersShownWithin(tool, 2000);

        typeInto(&tool.window(), "seSendFre", QStringLiteral("6"));
        tool.click("btnSendFre");
        // Reports still under way at the slow rate would otherwise be counted with the fast ones.
        QTest::qWait(300);
        const QList<int> fast = countersShownWithin(tool, 2000);

        // 10 and 60 reports a second; generous bounds for a loaded machine.
        QVERIFY2(slow.size() >= 12 && slow.size() <= 30, qPrintable(QString::number(slow.size())));
        // About 120 are expected in two seconds at 60 a second. The floor of 80 lies well above
        // the slow limit of 30, so the two rates cannot be confused.
        QVERIFY2(fast.size() >= 80, qPrintable(QString::number(fast.size())));
        // Nothing lost on the way: the counters run without gaps.
        QVERIFY(!fast.isEmpty());
        // With counters 100 to 219 the span is 219 - 100 + 1 = 120, equal to the number received;
        // one lost in between would leave 119.
        QCOMPARE(fast.last() - fast.first() + 1, fast.size());
    }
};

QTEST_MAIN(TestE2eWeighing)
#include "tst_e2e_weighing.moc"

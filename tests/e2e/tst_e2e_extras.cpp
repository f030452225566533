// The extras through the whole chain: the simulator's link in the port list
// opens the module by its path, and the live reports feed the trend and the
// recording one for one.
#include "ToolHarness.h"

#include "FoundPorts.h"
#include "TrendChartView.h"
#include "TrendWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

class TestE2eExtras : public QObject {
    Q_OBJECT

  private slots:
    void simulatorLinkOpensByItsPath()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        auto* list = tool.control<QComboBox>("cbbComName");
        list->showPopup();
        const QString link = portDirectory() + QStringLiteral("/COM2");
        const int row = list->findData(link);
        QVERIFY2(row >= 9, qPrintable(link));
        QCOMPARE(list->itemText(row),
                 QStringLiteral("COM2 → ") + QString::fromStdString(tool.sim().device()));
        QAbstractItemView* view = list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QVERIFY(QTest::qWaitFor([&] { return !view->isVisible(); }));

        QVERIFY(tool.open());
        QCOMPARE(tool.window().statusBar()->findChild<QLabel*>("StatusBarPanel0")->text(),
                 link + QStringLiteral(":115200 OK!"));
        tool.sim().send("load 1.5");
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("1.500 kg")));
    }

    void reportsFeedTrendAndRecording()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QTemporaryDir dir;
        const QString path = dir.filePath("live.csv");
        QVERIFY(tool.open());
        int shown = 0;
        connect(&tool.window(), &TfrmMain::reportArrived, this, [&] { ++shown; });
        QVERIFY(tool.window().startRecording(path));
        tool.sim().send("load 2");
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("2.000 kg")));
        QVERIFY(tool.waitStable());
        tool.window().miStopRecordClick();
        QVERIFY(shown > 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size() - 2, shown); // the header, and nothing after the last line end
        QVERIFY(lines[lines.size() - 2].contains(",module,N,S,,kg,2.000,0.000,2.000,"));

        const WeightTrend& trend = tool.window().weightTrend();
        QCOMPARE(trend.unit(), QStringLiteral("kg"));
        QCOMPARE(trend.net().points().last().y(), 2.0);
        QCOMPARE(trend.gross().points().last().y(), 2.0);
    }

    // A load put on kivsim and settled, read off the trend: the stretch of all that is shown
    // weighs from the empty platform to the load, and the settling after it is found.
    void trendStatisticsOfALoad()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        QVERIFY(tool.waitStable());
        QTest::qWait(1500);
        tool.sim().send("load 5");
        QVERIFY(tool.waitLabelIs("lblNetWeight", QStringLiteral("5.000 kg")));
        QVERIFY(tool.waitStable());
        QTest::qWait(1500);
        tool.window().miWeightTrendClick();
        auto* trend = tool.window().findChild<TTrendWindow*>();
        QVERIFY(trend && QTest::qWaitForWindowExposed(trend));
        trend->findChild<QPushButton*>(QStringLiteral("btnTrendPause"))->click(); // the picture holds still
        auto* view = trend->findChild<TTrendChartView*>();
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const auto shown = [&](const char* name) {
            return trend->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(shown("lblTrendNetLowest"), QStringLiteral("0.000 kg"));
        QCOMPARE(shown("lblTrendNetHighest"), QStringLiteral("5.000 kg"));
        QVERIFY2(shown("lblTrendSettling").endsWith(QStringLiteral(" 秒")),
                 qPrintable(shown("lblTrendSettling")));
        QVERIFY2(shown("lblTrendStability").contains(QStringLiteral("（2 段），不稳定")),
                 qPrintable(shown("lblTrendStability")));
        ToolHarness::screenshot(trend, QStringLiteral("trend-statistics"));
        trend->close();
    }
};

QTEST_MAIN(TestE2eExtras)
#include "tst_e2e_extras.moc"

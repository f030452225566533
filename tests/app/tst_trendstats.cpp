// The trend window's statistics as the technician gets them: a stretch selected by keys or by a
// drag with Shift held, its figures beside the chart, said to a screen reader when the keys
// select it, and the module's stable and unstable runs marked under the plot.
#include "Announcer.h"
#include "DoubleFixture.h"
#include "TrendChartView.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QChart>
#include <QLabel>
#include <QtTest>

namespace {

void fireReport(const std::string& text)
{
    doubleRecorder().fireModuleReport(text, int(text.size()));
}

// A load put on: 1 kg stable, the weight rising unsteadily, 5 kg stable; a report every 20 ms.
void putALoadOn(QWidget* window)
{
    for (int i = 0; i < 10; ++i) {
        fireReport("N,S,,kg,1.000,0.000,1.000");
        QTest::qWait(20);
    }
    for (int i = 1; i <= 10; ++i) {
        const std::string kg = std::to_string(1 + i * 0.4).substr(0, 5);
        fireReport("N,U,,kg," + kg + ",0.000," + kg);
        QTest::qWait(20);
    }
    for (int i = 0; i < 10; ++i) {
        fireReport("N,S,,kg,5.000,0.000,5.000");
        QTest::qWait(20);
    }
    reportsTaken(window);
}

TTrendWindow* openTrend(TfrmMain* w)
{
    w->miWeightTrendClick();
    auto* trend = w->findChild<TTrendWindow*>();
    if (trend && !QTest::qWaitForWindowExposed(trend))
        qWarning("trend window not exposed");
    return trend;
}

QString shown(QWidget* trend, const char* label)
{
    return control<QLabel>(trend, label)->text();
}

// The chart as drawn, and its plot area in the picture.
std::pair<QImage, QRect> drawnPlot(TTrendChartView* view)
{
    const QRectF plot = view->chart()->mapRectToScene(view->chart()->plotArea());
    const QRect inView(view->mapFromScene(plot.topLeft()), view->mapFromScene(plot.bottomRight()));
    return {view->viewport()->grab().toImage(), inView};
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

class TestTrendStats : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    // Ctrl+A selects what is shown: the figures of the load put on, in the reading's digits and
    // one more where many readings are worked into one; Delete clears them.
    void keysSelectAStretch()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        putALoadOn(w.get());
        trend->refresh();
        auto* view = trend->findChild<TTrendChartView*>();
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(shown(trend, "lblTrendStretch"), QStringLiteral("未选择区段"));
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(view->selection());
        QVERIFY2(shown(trend, "lblTrendStretch").endsWith("，30 个读数）"),
                 qPrintable(shown(trend, "lblTrendStretch")));
        QCOMPARE(shown(trend, "lblTrendNetLowest"), QStringLiteral("1.000 kg"));
        QCOMPARE(shown(trend, "lblTrendNetHighest"), QStringLiteral("5.000 kg"));
        QCOMPARE(shown(trend, "lblTrendGrossHighest"), QStringLiteral("5.000 kg"));
        QVERIFY(shown(trend, "lblTrendNetMean").contains(QRegularExpression("^\\d\\.\\d{4} kg$")));
        QVERIFY(shown(trend, "lblTrendNetDrift").startsWith("+"));
        QVERIFY2(shown(trend, "lblTrendSettling").endsWith(" 秒"),
                 qPrintable(shown(trend, "lblTrendSettling")));
        QVERIFY2(shown(trend, "lblTrendStability").contains("（2 段），不稳定"),
                 qPrintable(shown(trend, "lblTrendStability")));
        QCOMPARE(control<QLabel>(trend, "lblTrendNetMean")->accessibleName(), QStringLiteral("净重 平均值"));
        QCOMPARE(control<TAnnouncer>(trend, "trendAnnouncer")->message(), shown(trend, "lblTrendStretch"));

        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(!view->selection());
        QCOMPARE(shown(trend, "lblTrendNetLowest"), QStringLiteral("—"));
        QCOMPARE(control<TAnnouncer>(trend, "trendAnnouncer")->message(), QStringLiteral("未选择区段"));
    }

    // Home, then Shift and the arrows: a stretch from the left edge that grows with each key.
    void arrowsWithShiftGrowTheStretch()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        putALoadOn(w.get());
        trend->refresh();
        auto* view = trend->findChild<TTrendChartView*>();
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Home);
        const qint64 left = *view->cursor();
        QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
        QVERIFY(view->selection());
        QCOMPARE(view->selection()->from, left);
        const qint64 first = view->selection()->to;
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(view->selection()->from, left);
        QVERIFY(view->selection()->to > first);
        QTest::keyClick(view, Qt::Key_Right); // the cursor alone: the stretch stays
        QVERIFY(view->selection()->to > first);
    }

    // A drag with Shift held selects the stretch under it; the view is not zoomed.
    void aShiftDragSelects()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        putALoadOn(w.get());
        trend->refresh();
        auto* view = trend->findChild<TTrendChartView*>();
        const QRectF area = view->chart()->plotArea();
        const QPoint from = view->mapFromScene(area.center() - QPointF(area.width() / 4, 0));
        const QPoint to = view->mapFromScene(area.center() + QPointF(area.width() / 4, 0));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
        QVERIFY(view->selection());
        QVERIFY(view->selection()->to > view->selection()->from);
        QVERIFY(trend->following());
        QVERIFY(!shown(trend, "lblTrendStretch").startsWith("未选择"));
    }

    // Under the plot, a band green where the module said stable and orange where it did not.
    void stableAndUnstableRunsAreMarked()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        putALoadOn(w.get());
        trend->refresh();
        auto* view = trend->findChild<TTrendChartView*>();
        const auto [picture, plot] = drawnPlot(view);
        bool green = false;
        bool orange = false;
        for (int x = plot.left(); x < plot.right(); ++x) {
            const QColor colour = picture.pixelColor(x, plot.bottom() - 3);
            green = green || near(colour, QColor(0, 150, 60));
            orange = orange || near(colour, QColor(230, 130, 0));
        }
        QVERIFY(green);
        QVERIFY(orange);
    }
};

QTEST_MAIN(TestTrendStats)
#include "tst_trendstats.moc"

// The trend's bounded series: what it keeps of a long run of reports, and the
// weight trend built on it.
#include "WeightTrend.h"

#include <QtTest>

#include <algorithm>

namespace {

// Feeds TrendSeries and WeightTrend with made-up times and values and checks what they still hold.
// The first tests use a bare series: few points stay as they are, long runs are folded into
// buckets under a fixed bound, and points beyond the span drop out. The later ones send module
// reports through WeightTrend, which parses net and gross into a series each and starts again when
// the unit changes. Times are milliseconds passed in by the tests, so no clock is involved and a
// million reports run without waiting.
constexpr qint64 kTenMinutes = 10 * 60 * 1000;

WeightSample moduleSample(const QString& unit, const QString& net, const QString& gross)
{
    // The three texts are put in by one arg() call, in the order unit, net, gross. The tare is
    // fixed and plays no part in the series.
    return sampleFromModuleReport(QStringLiteral("N,S,,%1,%2,0.000,%3").arg(unit, net, gross));
}

bool inTimeOrder(const QList<QPointF>& points)
{
    // Equal neighbours count as sorted, which is needed because several points may share one
    // millisecond.
    return std::is_sorted(points.begin(), points.end(),
                          [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
}

} // namespace

class TestTrendSeries : public QObject {
    Q_OBJECT

  private slots:
    void fewPointsAreKeptAsTheyCame()
    {
        TrendSeries series(kTenMinutes);
        series.add(1000, 1.0);
        series.add(1100, 2.0);
        series.add(1200, 1.5);
        QCOMPARE(series.points(), (QList<QPointF>{{1000, 1.0}, {1100, 2.0}, {1200, 1.5}}));
        QCOMPARE(series.size(), std::size_t(3));
    }

    // A million reports at various rates: the points held stay under the bound
    // all along, lie within the span and cover it.
    void millionReportsStayBounded_data()
    {
        QTest::addColumn<int>("reportsPerSecond");
        // A million reports last about 27.8 hours at this rate, about 42 minutes at 400 a second
        // and 50 seconds at 20000, so the last row stays inside the ten-minute span and is not
        // held to covering it.
        QTest::newRow("10 a second (a day's worth in parts)") << 10;
        QTest::newRow("line rate") << 400;
        QTest::newRow("beyond any line") << 20000;
    }

    void millionReportsStayBounded()
    {
        QFETCH(int, reportsPerSecond);
        TrendSeries series(kTenMinutes);
        std::size_t most = 0;
        const qint64 start = 1'700'000'000'000;
        qint64 time = start;
        for (int i = 0; i < 1'000'000; ++i) {
            // Worked out from i each time, so rounding does not add up over the run. At 20000 a
            // second, twenty reports share each millisecond.
            time = start + qint64(i) * 1000 / reportsPerSecond;
            series.add(time, double(i % 1000));
            // Taken after every report, since a series could exceed its bound midway and shrink
            // again by the end.
            most = std::max(most, series.size());
        }
        QVERIFY2(most <= series.maxPoints(), qPrintable(QString::number(most)));
        QVERIFY(series.maxPoints() < 10000);
        const QList<QPointF> points = series.points();
        QVERIFY(inTimeOrder(points));
        QCOMPARE(qint64(points.last().x()), time);
        const qint64 covered = time - qint64(points.first().x());
        QVERIFY2(covered <= kTenMinutes, qPrintable(QString::number(covered)));
        // The run is longer than the span, so the whole span is covered (to one bucket).
        if (qint64(1'000'000) * 1000 / reportsPerSecond > kTenMinutes)
            QVERIFY2(covered >= kTenMinutes - 1000, qPrintable(QString::number(covered)));
    }

    // Folding old points keeps each bucket's extremes: a spike long ago still shows.
    void oldSpikeSurvivesDecimation()
    {
        // Keeps 100 recent points and folds older ones into 50 slices of the ten minutes, 12 s
        // each. The run lasts 200 s, so the spike at 50 s and the dip at 70 s are long folded but
        // still within the span.
        TrendSeries series(kTenMinutes, 100, 50);
        qint64 time = 0;
        for (int i = 0; i < 20000; ++i) {
            time = qint64(i) * 10;
            series.add(time, i == 5000 ? 99.0 : (i == 7000 ? -42.0 : 1.0));
        }
        const QList<QPointF> points = series.points();
        QVERIFY(points.size() < 250);
        const auto has = [&](double v) {
            return std::any_of(points.begin(), points.end(), [&](const QPointF& p) { return p.y() == v; });
        };
        QVERIFY(has(99.0));
        QVERIFY(has(-42.0));
        QVERIFY(inTimeOrder(points));
    }

    void pointsOlderThanTheSpanGo()
    {
        TrendSeries series(60'000);
        series.add(0, 5.0);
        series.add(30'000, 6.0);
        series.add(90'000, 7.0);
        // The newest point sets the limit: 90,000 - 60,000 = 30,000. A point exactly at the limit
        // stays, the one at 0 goes.
        QCOMPARE(series.points(), (QList<QPointF>{{30'000, 6.0}, {90'000, 7.0}}));
    }

    // A point stamped before the newest one is taken at the newest time.
    void timeNeverRunsBackwards()
    {
        TrendSeries series(60'000);
        series.add(5000, 1.0);
        series.add(4000, 2.0);
        // The late point is neither dropped nor sorted in before the other; it keeps its value and
        // its place in the order.
        QCOMPARE(series.points(), (QList<QPointF>{{5000, 1.0}, {5000, 2.0}}));
    }

    void trendTakesNetAndGross()
    {
        WeightTrend trend;
        trend.add(moduleSample("kg", "1.000", "1.500"), 1000);
        trend.add(moduleSample("kg", "2.000", "2.500"), 1100);
        QCOMPARE(trend.unit(), QStringLiteral("kg"));
        QCOMPARE(trend.net().points(), (QList<QPointF>{{1000, 1.0}, {1100, 2.0}}));
        QCOMPARE(trend.gross().points(), (QList<QPointF>{{1000, 1.5}, {1100, 2.5}}));
    }

    // A text that is no number gives no point of its own; the other weight still counts.
    void trendSkipsWhatIsNoNumber()
    {
        WeightTrend trend;
        trend.add(moduleSample("kg", "------", "1.500"), 1000);
        trend.add(moduleSample("kg", "", ""), 1100);
        trend.add(sampleFromModuleReport(QStringLiteral("garbage")), 1200);
        QVERIFY(trend.net().isEmpty());
        QCOMPARE(trend.gross().points(), (QList<QPointF>{{1000, 1.5}}));
        // Of the three reports just the first gave a point, so the revision moved once.
        QCOMPARE(trend.revision(), quint64(1));
    }

    void anotherUnitStartsAnew()
    {
        WeightTrend trend;
        trend.add(moduleSample("kg", "1.000", "1.000"), 1000);
        trend.add(moduleSample("lb", "2.205", "2.205"), 1100);
        QCOMPARE(trend.unit(), QStringLiteral("lb"));
        // Weights in different units cannot share one curve, so the kg point is gone and not
        // converted.
        QCOMPARE(trend.net().points(), (QList<QPointF>{{1100, 2.205}}));
    }

    void shorterSpanKeepsTheNewest()
    {
        WeightTrend trend;
        for (int i = 0; i <= 600; ++i)
            trend.add(moduleSample("kg", QString::number(i), QString::number(i)), qint64(i) * 1000);
        trend.setSpan(60'000);
        const QList<QPointF> net = trend.net().points();
        // The newest report is at 600 s, so a span of 60 s starts at 540 s, that point included.
        // Shortening takes effect at once, without waiting for another report.
        QCOMPARE(net.first(), QPointF(540'000, 540));
        QCOMPARE(net.last(), QPointF(600'000, 600));
        QCOMPARE(trend.span(), qint64(60'000));
    }

    void millionReportsThroughTheTrend()
    {
        WeightTrend trend;
        std::size_t most = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            // Three milliseconds apart, the run covers 50 minutes, at about 333 reports a second.
            trend.add(moduleSample("kg", QString::number(i % 7), QString::number(i % 11)), qint64(i) * 3);
            if (i % 1000 == 0)
                most = std::max(most, trend.storedPoints());
        }
        QVERIFY2(most <= trend.maxStoredPoints(), qPrintable(QString::number(most)));
        // Each report here adds a net and a gross point but raises the revision once, so it counts
        // reports and not points.
        QCOMPARE(trend.revision(), quint64(1'000'000));
    }
};

QTEST_GUILESS_MAIN(TestTrendSeries)
#include "tst_trendseries.moc"

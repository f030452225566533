// The trend's statistics against numbers worked out by hand: lowest, highest, mean, standard
// deviation and drift of a stretch; the stable and unstable stretches and the settling time.
#include "TrendSeries.h"
#include "TrendStatistics.h"
#include "WeightTrend.h"

#include <QtTest>

#include <cmath>

namespace {

using Points = QList<QPointF>; // (ms, value)
// Reports of one stability every 100 ms from `from` to `to` (both included).
struct Reports {
    qint64 from;
    qint64 to;
    Stability stability;
};

constexpr qint64 kNow = 1'766'000'000'000; // milliseconds since 1970: times as the trend keeps them

bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

StabilityTrack trackOf(const QList<Reports>& reports)
{
    StabilityTrack track;
    for (const Reports& r : reports)
        for (qint64 t = r.from; t <= r.to; t += 100)
            track.add(t, r.stability);
    return track;
}

constexpr Stability S = Stability::Stable;
constexpr Stability U = Stability::Unstable;

} // namespace

Q_DECLARE_METATYPE(Reports)

class TestTrendStatistics : public QObject {
    Q_OBJECT

  private slots:
    void figuresOfAStretch_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("deviation"); // -1: none
        QTest::addColumn<double>("drift");     // per minute; NAN: none
        QTest::newRow("rising 1 a minute")
            << Points{{0, 1}, {60000, 2}, {120000, 3}} << 1.0 << 3.0 << 2.0 << 1.0 << 1.0;
        QTest::newRow("steady") << Points{{0, 5}, {1000, 5}, {2000, 5}, {3000, 5}} << 5.0 << 5.0 << 5.0 << 0.0
                                << 0.0;
        // Deviations 0, 0.2, -0.2, 0: squares 0.08 over 3; times -45, -15, 15, 45 s about their
        // middle: co-moment -6000 kg ms over 4.5e9 ms² is -0.08 kg a minute.
        QTest::newRow("noisy") << Points{{0, 10.0}, {30000, 10.2}, {60000, 9.8}, {90000, 10.0}} << 9.8 << 10.2
                               << 10.0 << std::sqrt(0.08 / 3) << -0.08;
        // 20 - k/12 kg at k x 10 s, k = 0..6, at today's times: deviations (3 - k)/12, squares
        // 28/144 over 6; the slope -0.5 kg a minute exactly.
        Points falling;
        for (int k = 0; k <= 6; ++k)
            falling << QPointF(double(kNow + k * 10000), 20.0 - k / 12.0);
        QTest::newRow("falling 0.5 a minute, today")
            << falling << 19.5 << 20.0 << 19.75 << std::sqrt(28.0 / 864) << -0.5;
        QTest::newRow("one reading") << Points{{kNow, 7}} << 7.0 << 7.0 << 7.0 << -1.0 << double(NAN);
        QTest::newRow("two readings at one time")
            << Points{{kNow, 1}, {kNow, 3}} << 1.0 << 3.0 << 2.0 << std::sqrt(2.0) << double(NAN);
    }

    void figuresOfAStretch()
    {
        QFETCH(Points, points);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        QFETCH(double, mean);
        QFETCH(double, deviation);
        QFETCH(double, drift);
        TrendMoments moments;
        for (const QPointF& p : points)
            moments.add(p.x(), p.y());
        QCOMPARE(moments.count, qint64(points.size()));
        QCOMPARE(moments.lowest, lowest);
        QCOMPARE(moments.highest, highest);
        QVERIFY2(close(moments.meanValue, mean), qPrintable(QString::number(moments.meanValue, 'g', 17)));
        QCOMPARE(moments.standardDeviation().has_value(), deviation >= 0);
        if (deviation >= 0)
            QVERIFY2(close(*moments.standardDeviation(), deviation),
                     qPrintable(QString::number(*moments.standardDeviation(), 'g', 17)));
        QCOMPARE(moments.driftPerMinute().has_value(), !std::isnan(drift));
        if (!std::isnan(drift))
            QVERIFY2(std::fabs(*moments.driftPerMinute() - drift) < 1e-9,
                     qPrintable(QString::number(*moments.driftPerMinute(), 'g', 17)));
    }

    // Older points folded into time slices keep their moments: a stretch of a thinned series
    // has the figures of every point that came, not of the lowest and highest kept for drawing.
    void aThinnedSeriesKeepsItsFigures()
    {
        TrendSeries thinned(10 * 60000, 5, 20); // 5 recent points, slices of 30 s
        TrendMoments exact;
        for (int i = 0; i < 600; ++i) {
            const qint64 t = kNow + i * 1000;
            const double v = 10.0 + 0.001 * i + ((i * 7919) % 13 - 6) * 0.0005; // a drift and noise
            thinned.add(t, v);
            exact.add(double(t), v);
        }
        QVERIFY(thinned.size() < 100);
        const TrendMoments kept = thinned.momentsBetween(kNow - 60000, kNow + 600 * 1000);
        QCOMPARE(kept.count, exact.count);
        QCOMPARE(kept.lowest, exact.lowest);
        QCOMPARE(kept.highest, exact.highest);
        QVERIFY(close(kept.meanValue, exact.meanValue));
        QVERIFY(close(*kept.standardDeviation(), *exact.standardDeviation()));
        QVERIFY(close(*kept.driftPerMinute(), *exact.driftPerMinute()));
        QVERIFY(std::fabs(*exact.driftPerMinute() - 0.06) < 0.001); // 1 g a second
    }

    void stableStretchesAndSettling_data()
    {
        QTest::addColumn<QList<Reports>>("reports");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("stableMs");
        QTest::addColumn<qint64>("unstableMs");
        QTest::addColumn<int>("stableRuns");
        QTest::addColumn<int>("unstableRuns");
        QTest::addColumn<int>("settling");
        QTest::addColumn<qint64>("settlingMs");
        const QList<Reports> loaded{{0, 900, S}, {1000, 2900, U}, {3000, 4900, S}};
        QTest::newRow("a load put on, settled")
            << loaded << qint64(0) << qint64(4900) << qint64(2900) << qint64(2000) << 2 << 1
            << int(Settling::How::Settled) << qint64(2000);
        // Stable for 300 ms in between: not long enough to count as settled.
        QTest::newRow("flickering while it settles")
            << QList<Reports>{{0, 900, S}, {1000, 1900, U}, {2000, 2300, S}, {2400, 2900, U}, {3000, 4900, S}}
            << qint64(0) << qint64(4900) << qint64(3300) << qint64(1600) << 3 << 2
            << int(Settling::How::Settled) << qint64(2000);
        QTest::newRow("two loads: the last one's settling")
            << QList<Reports>{{0, 900, S}, {1000, 1900, U}, {2000, 3900, S}, {4000, 4400, U}, {4500, 5900, S}}
            << qint64(0) << qint64(5900) << qint64(4400) << qint64(1500) << 3 << 2
            << int(Settling::How::Settled) << qint64(500);
        QTest::newRow("still settling")
            << QList<Reports>{{0, 900, S}, {1000, 2000, U}} << qint64(0) << qint64(2000) << qint64(1000)
            << qint64(1000) << 1 << 1 << int(Settling::How::NotSettled) << qint64(0);
        QTest::newRow("no change of load")
            << QList<Reports>{{0, 2000, S}} << qint64(0) << qint64(2000) << qint64(2000) << qint64(0) << 1
            << 0 << int(Settling::How::NoChange) << qint64(0);
        QTest::newRow("a stretch from inside the change")
            << loaded << qint64(2000) << qint64(4900) << qint64(1900) << qint64(1000) << 1 << 1
            << int(Settling::How::Settled) << qint64(1000);
        QTest::newRow("a stretch that ends before it settled")
            << loaded << qint64(0) << qint64(2500) << qint64(1000) << qint64(1500) << 1 << 1
            << int(Settling::How::NotSettled) << qint64(0);
    }

    void stableStretchesAndSettling()
    {
        QFETCH(QList<Reports>, reports);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, stableMs);
        QFETCH(qint64, unstableMs);
        QFETCH(int, stableRuns);
        QFETCH(int, unstableRuns);
        QFETCH(int, settling);
        QFETCH(qint64, settlingMs);
        const StabilityTrack track = trackOf(reports);
        const StretchStability found = stretchStability(track.runs(), from, to);
        QCOMPARE(found.stableMs, stableMs);
        QCOMPARE(found.unstableMs, unstableMs);
        QCOMPARE(found.stableRuns, stableRuns);
        QCOMPARE(found.unstableRuns, unstableRuns);
        QCOMPARE(int(found.settling.how), settling);
        QCOMPARE(found.settling.timeMs, settlingMs);
    }

    // The trend takes each report's stability from its state; a report without one leaves it;
    // another unit starts it anew, and the digits of the reading are kept per unit.
    void theTrendFollowsTheModulesStability()
    {
        WeightTrend trend;
        const auto report = [](const QString& text) { return sampleFromModuleReport(text); };
        trend.add(report("N,S,,kg,1.000,0.000,1.000"), kNow);
        trend.add(report("N,U,,kg,1.500,0.000,1.500"), kNow + 100);
        trend.add(report("N,F,,kg,99.990,0.000,99.990"), kNow + 200);
        trend.add(report("N,,,kg,1.500,0.000,1.500"), kNow + 300);
        trend.add(report("N,S,,kg,1.500,0.000,1.500"), kNow + 400);
        const std::deque<StabilityRun>& runs = trend.stability().runs();
        QCOMPARE(runs.size(), std::size_t(3));
        QCOMPARE(runs[1].from, kNow + 100);
        QCOMPARE(runs[1].to, kNow + 200);
        QCOMPARE(int(runs[1].stability), int(Stability::Unstable));
        QCOMPARE(trend.decimals(), 3);
        trend.add(report("N,S,,lb,2.20,0.00,2.20"), kNow + 500);
        QCOMPARE(trend.stability().runs().size(), std::size_t(1));
        QCOMPARE(trend.decimals(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTrendStatistics)
#include "tst_trendstatistics.moc"

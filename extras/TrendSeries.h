// A time series that keeps a bounded window: the newest points as they came,
// older ones folded into fixed time buckets that keep only their lowest and
// highest point (so a short spike still shows), nothing older than the span.
// However fast points arrive, it never holds more than maxPoints(). Each bucket also keeps the
// moments of all the points folded into it, so statistics of a stretch stay those of every point.
#pragma once

#include "TrendStatistics.h"

#include <QList>
#include <QPointF>

#include <cstddef>
#include <deque>

class TrendSeries {
  public:
    struct Point {
        qint64 time; // milliseconds
        double value;
    };

    explicit TrendSeries(qint64 spanMs, std::size_t recentCapacity = 2000, std::size_t bucketCount = 1000);

    // Points are expected in time order; one older than the newest is taken at the newest time.
    void add(qint64 timeMs, double value);
    void clear();

    [[nodiscard]] qint64 span() const { return m_span; }
    [[nodiscard]] bool isEmpty() const { return m_recent.empty() && m_older.empty(); }
    [[nodiscard]] qint64 newestTime() const { return m_newest; }
    // Points held now, and the most it can ever hold.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::size_t maxPoints() const { return m_recentCapacity + 2 * (m_bucketCount + 2); }

    // The points within the span, oldest first, as (time, value).
    [[nodiscard]] QList<QPointF> points() const;
    // The moments of every point taken between `fromMs` and `toMs`: the newest points each by its
    // time, older ones by whole buckets, which count when their middle lies in the stretch.
    [[nodiscard]] TrendMoments momentsBetween(qint64 fromMs, qint64 toMs) const;

  private:
    struct Bucket {
        qint64 index;
        Point low, high;
        TrendMoments moments;
        [[nodiscard]] bool single() const { return low.time == high.time && low.value == high.value; }
    };

    void fold(const Point& point);
    void dropBefore(qint64 limitMs);

    qint64 m_span;
    std::size_t m_recentCapacity;
    std::size_t m_bucketCount;
    qint64 m_bucketWidth;
    qint64 m_newest = 0;
    std::deque<Point> m_recent;
    std::deque<Bucket> m_older;
};

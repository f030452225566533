/*
 * Keeps a sliding window of points: add puts each new one into m_recent, folds the overflow into
 * the last bucket of m_older and trims both fronts to the span. add never lets time run backwards,
 * and fold and dropBefore rely on that order. points rebuilds the line from bucket extremes and
 * recent points, while momentsBetween merges the buckets' moments.
 */
#include "TrendSeries.h"

#include <algorithm>

// Sizes below 1 become 1, so the width never divides by zero. The width is rounded up: 1500 ms in
// 1000 buckets gives 2 ms each.
TrendSeries::TrendSeries(qint64 spanMs, std::size_t recentCapacity, std::size_t bucketCount)
    : m_span(std::max<qint64>(spanMs, 1)), m_recentCapacity(std::max<std::size_t>(recentCapacity, 1)),
      m_bucketCount(std::max<std::size_t>(bucketCount, 1)),
      m_bucketWidth((m_span + qint64(m_bucketCount) - 1) / qint64(m_bucketCount))
{
}

void TrendSeries::add(qint64 timeMs, double value)
{
    if (!isEmpty())
        timeMs = std::max(timeMs, m_newest);
    m_newest = timeMs;
    m_recent.push_back({timeMs, value});
    while (m_recent.size() > m_recentCapacity) {
        fold(m_recent.front());
        m_recent.pop_front();
    }
    dropBefore(timeMs - m_span);
}

void TrendSeries::clear()
{
    m_recent.clear();
    m_older.clear();
    m_newest = 0;
}

std::size_t TrendSeries::size() const
{
    std::size_t count = m_recent.size();
    for (const Bucket& bucket : m_older)
        count += bucket.single() ? 1 : 2;
    return count;
}

void TrendSeries::fold(const Point& point)
{
    const qint64 index = point.time / m_bucketWidth;
    // Only the last bucket is compared, which is enough because points arrive here in time order.
    if (m_older.empty() || m_older.back().index != index)
        m_older.push_back({index, point, point, {}});
    Bucket& bucket = m_older.back();
    bucket.moments.add(double(point.time), point.value);
    if (point.value < bucket.low.value)
        bucket.low = point;
    if (point.value > bucket.high.value)
        bucket.high = point;
}

void TrendSeries::dropBefore(qint64 limitMs)
{
    while (!m_older.empty() && std::max(m_older.front().low.time, m_older.front().high.time) < limitMs)
        m_older.pop_front();
    while (!m_recent.empty() && m_recent.front().time < limitMs)
        m_recent.pop_front();
}

QList<QPointF> TrendSeries::points() const
{
    const qint64 limit = m_newest - m_span;
    QList<QPointF> out;
    out.reserve(qsizetype(size()));
    const auto take = [&](const Point& p) {
        // An old bucket may still hold one extreme from before the limit; it is left out here.
        if (p.time >= limit)
            out.append(QPointF(double(p.time), p.value));
    };
    for (const Bucket& bucket : m_older) {
        const bool lowFirst = bucket.low.time <= bucket.high.time;
        take(lowFirst ? bucket.low : bucket.high);
        if (!bucket.single())
            take(lowFirst ? bucket.high : bucket.low);
    }
    for (const Point& p : m_recent)
        take(p);
    return out;
}

TrendMoments TrendSeries::momentsBetween(qint64 fromMs, qint64 toMs) const
{
    TrendMoments moments;
    for (const Bucket& bucket : m_older) {
        // With buckets of 60 ms, index 10 covers 600 to 659 and counts by its middle, 630.
        const qint64 middle = bucket.index * m_bucketWidth + m_bucketWidth / 2;
        if (middle >= fromMs && middle <= toMs)
            moments.merge(bucket.moments);
    }
    for (const Point& p : m_recent)
        if (p.time >= fromMs && p.time <= toMs)
            moments.add(double(p.time), p.value);
    return moments;
}

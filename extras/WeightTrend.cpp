#include "WeightTrend.h"

namespace {

TrendSeries resized(const TrendSeries& series, qint64 spanMs)
{
    TrendSeries out(spanMs);
    const QList<QPointF> points = series.points();
    for (const QPointF& p : points)
        out.add(qint64(p.x()), p.y());
    return out;
}

} // namespace

WeightTrend::WeightTrend(qint64 spanMs) : m_net(spanMs), m_gross(spanMs) {}

void WeightTrend::add(const WeightSample& sample, qint64 timeMs)
{
    const std::optional<double> net = sample.netValue();
    const std::optional<double> gross = sample.grossValue();
    if (!net && !gross)
        return;
    if (sample.unit != m_unit) {
        m_net.clear();
        m_gross.clear();
        m_unit = sample.unit;
    }
    if (net)
        m_net.add(timeMs, *net);
    if (gross)
        m_gross.add(timeMs, *gross);
    ++m_revision;
}

void WeightTrend::setSpan(qint64 spanMs)
{
    m_net = resized(m_net, spanMs);
    m_gross = resized(m_gross, spanMs);
    ++m_revision;
}

void WeightTrend::clear()
{
    m_net.clear();
    m_gross.clear();
    ++m_revision;
}

/*
 * Turns live reports into points of a net and a gross series and into a track of stable and
 * unstable times, all placed by the time the caller passes in. The track is given no span, so
 * add() and setSpan() trim it to that of the series. A report without a single number changes
 * nothing, not even the unit or the revision.
 */
#include "WeightTrend.h"

#include <algorithm>

namespace {

TrendSeries resized(const TrendSeries& series, qint64 spanMs)
{
    TrendSeries out(spanMs);
    const QList<QPointF> points = series.points();
    for (const QPointF& p : points)
        out.add(qint64(p.x()), p.y());
    return out;
}

// Either decimal sign counts: "12.50" has 5 characters and its point at 2, so 5 - 2 - 1 = 2
// digits; a weight without one gives 0.
int decimalsOf(const QString& weight)
{
    const QString text = weight.trimmed();
    const qsizetype point = std::max(text.indexOf(u'.'), text.indexOf(u','));
    return point < 0 ? 0 : int(text.size() - point - 1);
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
        m_stability.clear();
        m_unit = sample.unit;
        m_decimals = 0;
    }
    if (net)
        m_net.add(timeMs, *net);
    if (gross)
        m_gross.add(timeMs, *gross);
    if (sample.state == u"S")
        m_stability.add(timeMs, Stability::Stable);
    else if (sample.state == u"U" || sample.state == u"F")
        m_stability.add(timeMs, Stability::Unstable);
    m_stability.dropBefore(timeMs - span());
    m_decimals = std::max({m_decimals, decimalsOf(sample.net), decimalsOf(sample.gross)});
    ++m_revision;
}

void WeightTrend::setSpan(qint64 spanMs)
{
    m_net = resized(m_net, spanMs);
    m_gross = resized(m_gross, spanMs);
    m_stability.dropBefore(std::max(m_net.newestTime(), m_gross.newestTime()) - spanMs);
    ++m_revision;
}

void WeightTrend::clear()
{
    m_net.clear();
    m_gross.clear();
    m_stability.clear();
    ++m_revision;
}

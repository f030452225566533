#include "ReportFreshness.h"

#include <algorithm>

void ReportFreshness::expectFrom(std::int64_t nowMs)
{
    *this = ReportFreshness();
    m_expecting = true;
    m_last = nowMs;
}

void ReportFreshness::stopExpecting()
{
    *this = ReportFreshness();
}

void ReportFreshness::reportArrived(std::int64_t nowMs)
{
    if (m_haveReport) {
        m_intervals[m_next] = std::max<std::int64_t>(nowMs - m_last, 0);
        m_next = (m_next + 1) % kIntervalsKept;
        m_intervalCount = std::min(m_intervalCount + 1, kIntervalsKept);
    }
    m_last = nowMs;
    m_haveReport = true;
}

// The longest recent interval: after the rate is lowered the first long interval raises
// the limit at once, so the slower reports are not taken for silence.
std::int64_t ReportFreshness::limitMs() const
{
    const auto end = m_intervals.begin() + std::ptrdiff_t(m_intervalCount);
    const std::int64_t longest = m_intervalCount ? *std::max_element(m_intervals.begin(), end) : 0;
    return std::max(kShortestLimitMs, kIntervalsAllowed * longest);
}

bool ReportFreshness::overdue(std::int64_t nowMs) const
{
    return m_expecting && nowMs - m_last > limitMs();
}

#include "TrendStatistics.h"

#include <algorithm>
#include <cmath>

void TrendMoments::add(double timeMs, double value)
{
    TrendMoments point;
    point.count = 1;
    point.meanTime = timeMs;
    point.meanValue = value;
    point.lowest = value;
    point.highest = value;
    merge(point);
}

// Chan's pairwise update: exact for any split of the points, and stable far from zero (times
// are milliseconds since 1970).
void TrendMoments::merge(const TrendMoments& other)
{
    if (other.count == 0)
        return;
    if (count == 0) {
        *this = other;
        return;
    }
    const double a = double(count);
    const double b = double(other.count);
    const double n = a + b;
    const double dTime = other.meanTime - meanTime;
    const double dValue = other.meanValue - meanValue;
    meanTime += dTime * b / n;
    meanValue += dValue * b / n;
    m2Time += other.m2Time + dTime * dTime * a * b / n;
    m2Value += other.m2Value + dValue * dValue * a * b / n;
    coMoment += other.coMoment + dTime * dValue * a * b / n;
    lowest = std::min(lowest, other.lowest);
    highest = std::max(highest, other.highest);
    count += other.count;
}

std::optional<double> TrendMoments::standardDeviation() const
{
    if (count < 2)
        return std::nullopt;
    return std::sqrt(std::max(0.0, m2Value) / double(count - 1));
}

std::optional<double> TrendMoments::driftPerMinute() const
{
    if (count < 2 || !(m2Time > 0))
        return std::nullopt;
    return coMoment / m2Time * 60000.0;
}

void StabilityTrack::add(qint64 timeMs, Stability stability)
{
    if (!m_runs.empty() && m_runs.back().stability == stability) {
        m_runs.back().to = std::max(m_runs.back().to, timeMs);
        return;
    }
    const qint64 from = m_runs.empty() ? timeMs : std::max(timeMs, m_runs.back().to);
    m_runs.push_back({from, from, stability});
    while (m_runs.size() > kMaxRuns)
        m_runs.pop_front();
}

void StabilityTrack::dropBefore(qint64 limitMs)
{
    // A run that reaches into the time kept stays whole: it is cut where it is used.
    while (m_runs.size() > 1 && m_runs[1].from <= limitMs)
        m_runs.pop_front();
    if (!m_runs.empty() && m_runs.front().to < limitMs)
        m_runs.pop_front();
}

std::vector<StabilityRun> runsWithin(const std::deque<StabilityRun>& runs, qint64 from, qint64 to)
{
    std::vector<StabilityRun> within;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const qint64 start = runs[i].from;
        const qint64 end = i + 1 < runs.size() ? runs[i + 1].from : runs[i].to;
        if (end < from || start > to)
            continue;
        within.push_back({std::max(start, from), std::min(end, to), runs[i].stability});
    }
    return within;
}

namespace {

// The settling of the last change of load: from the first unstable report of the change (through
// stable moments too short to count) to the stable run that ends the stretch.
Settling settlingOf(const std::vector<StabilityRun>& runs)
{
    const auto unstable = std::find_if(runs.begin(), runs.end(), [](const StabilityRun& run) {
        return run.stability == Stability::Unstable;
    });
    if (unstable == runs.end())
        return {};
    if (runs.back().stability == Stability::Unstable)
        return {Settling::How::NotSettled, 0};
    std::size_t change = runs.size() - 2; // the unstable run before the last, stable one
    while (change >= 2 && runs[change - 1].to - runs[change - 1].from < kSettledAtLeastMs)
        change -= 2;
    return {Settling::How::Settled, runs.back().from - runs[change].from};
}

} // namespace

StretchStability stretchStability(const std::deque<StabilityRun>& runs, qint64 from, qint64 to)
{
    const std::vector<StabilityRun> within = runsWithin(runs, from, to);
    StretchStability result;
    for (const StabilityRun& run : within) {
        const bool stable = run.stability == Stability::Stable;
        (stable ? result.stableMs : result.unstableMs) += run.to - run.from;
        ++(stable ? result.stableRuns : result.unstableRuns);
    }
    result.settling = settlingOf(within);
    return result;
}

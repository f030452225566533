// The figures a technician reads off a stretch of the weight trend: lowest, highest, mean,
// standard deviation, drift per minute and the settling time after the last change of load,
// with the stretches the module called stable and unstable.
//
// Statistics come from moments that merge (count, means, co-moments of time and value), so a
// thinned-out series gives the same mean, deviation and drift as the points it came from: each
// older time slice keeps the moments of every point folded into it.
#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

// Running moments of (time, value) points; two sets merge into the moments of all their points.
struct TrendMoments {
    qint64 count = 0;
    double meanTime = 0; // ms
    double meanValue = 0;
    double m2Time = 0; // sums of squared deviations from the means
    double m2Value = 0;
    double coMoment = 0; // sum of (time - meanTime) x (value - meanValue)
    double lowest = 0;
    double highest = 0;

    void add(double timeMs, double value);
    void merge(const TrendMoments& other);
    // The sample standard deviation (n - 1); none below two points.
    [[nodiscard]] std::optional<double> standardDeviation() const;
    // The least-squares slope of value against time, per minute; none below two distinct times.
    [[nodiscard]] std::optional<double> driftPerMinute() const;
};

// Whether the module called a report stable.
enum class Stability { Stable, Unstable };

// A run of reports of one stability: the first report's time and the last one's.
struct StabilityRun {
    qint64 from = 0;
    qint64 to = 0;
    Stability stability = Stability::Stable;
};

// The reports' stability as runs, the newest last; at most kMaxRuns (the oldest go first), none
// older than what the trend keeps.
class StabilityTrack {
  public:
    static constexpr std::size_t kMaxRuns = 4000;

    void add(qint64 timeMs, Stability stability);
    void dropBefore(qint64 limitMs);
    void clear() { m_runs.clear(); }
    [[nodiscard]] const std::deque<StabilityRun>& runs() const { return m_runs; }

  private:
    std::deque<StabilityRun> m_runs;
};

// The settling after the last change of load in a stretch.
struct Settling {
    enum class How {
        NoChange,  // no unstable report in the stretch
        Settled,   // stable since `timeMs` after the change, to the stretch's end
        NotSettled // the stretch ends unstable
    };
    How how = How::NoChange;
    qint64 timeMs = 0; // Settled: from the change's first unstable report to the first stable one after it
};

// Stable runs shorter than this between unstable ones are part of one change of load: a reading
// that flickers while it settles has not settled yet.
inline constexpr qint64 kSettledAtLeastMs = 1000;

struct StretchStability {
    qint64 stableMs = 0; // how long the module said stable within the stretch
    qint64 unstableMs = 0;
    int stableRuns = 0;
    int unstableRuns = 0;
    Settling settling;
};

// The runs within [from, to], each lasting until the next one starts (the last until its last
// report), cut to the stretch.
[[nodiscard]] std::vector<StabilityRun> runsWithin(const std::deque<StabilityRun>& runs, qint64 from,
                                                   qint64 to);
[[nodiscard]] StretchStability stretchStability(const std::deque<StabilityRun>& runs, qint64 from, qint64 to);

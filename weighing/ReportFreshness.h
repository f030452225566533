// Whether the live weight on screen is still current.
//
// Reports are expected from the moment the link opens. The weight counts as current
// until no report has come for the larger of one second and three report intervals,
// as the last few reports measured them, so a slow report rate is not taken for a dead
// line and a fast one is not trusted for long after it stops. Times are milliseconds
// of a monotonic clock, handed in by the caller.
#pragma once

#include <array>
#include <cstdint>

class ReportFreshness {
  public:
    static constexpr std::int64_t kShortestLimitMs = 1000;
    static constexpr int kIntervalsAllowed = 3;

    // The link has opened at `nowMs`: reports are expected from now on.
    void expectFrom(std::int64_t nowMs);
    // The link has closed: nothing is expected.
    void stopExpecting();
    void reportArrived(std::int64_t nowMs);

    [[nodiscard]] bool expecting() const { return m_expecting; }
    // How long a silence may last before the weight is no longer current.
    [[nodiscard]] std::int64_t limitMs() const;
    // Reports are expected and none has come within the limit.
    [[nodiscard]] bool overdue(std::int64_t nowMs) const;
    // The last report, or the opening when none came since.
    [[nodiscard]] std::int64_t lastMs() const { return m_last; }

  private:
    static constexpr std::size_t kIntervalsKept = 8;
    std::array<std::int64_t, kIntervalsKept> m_intervals{};
    std::size_t m_intervalCount = 0; // filled entries, up to kIntervalsKept
    std::size_t m_next = 0;          // where the next interval goes
    std::int64_t m_last = 0;         // the last report, or the opening
    bool m_haveReport = false;       // m_last is a report, not the opening
    bool m_expecting = false;
};

// Net and gross weight against time, from the live reports of any kind, in
// one unit: a report in another unit starts the trend anew, since its numbers
// do not line up with the ones before.
#pragma once

#include "TrendSeries.h"
#include "WeightSample.h"

class WeightTrend {
  public:
    static constexpr qint64 kDefaultSpanMs = 10 * 60 * 1000;

    explicit WeightTrend(qint64 spanMs = kDefaultSpanMs);

    // Takes the numbers of one report; a weight that is no number gives no point.
    void add(const WeightSample& sample, qint64 timeMs);
    // Keeps what lies within the new span.
    void setSpan(qint64 spanMs);
    void clear();

    [[nodiscard]] qint64 span() const { return m_net.span(); }
    [[nodiscard]] const TrendSeries& net() const { return m_net; }
    [[nodiscard]] const TrendSeries& gross() const { return m_gross; }
    // Whether the module called its reports stable ("S") or not ("U", "F"); a report without a
    // state leaves it as it was.
    [[nodiscard]] const StabilityTrack& stability() const { return m_stability; }
    [[nodiscard]] const QString& unit() const { return m_unit; }
    // The most digits after the point of the weights taken in this unit: the reading's last digit.
    [[nodiscard]] int decimals() const { return m_decimals; }
    // Changes with every report taken: a view redraws only when it moved.
    [[nodiscard]] quint64 revision() const { return m_revision; }
    [[nodiscard]] std::size_t storedPoints() const { return m_net.size() + m_gross.size(); }
    [[nodiscard]] std::size_t maxStoredPoints() const { return m_net.maxPoints() + m_gross.maxPoints(); }

  private:
    TrendSeries m_net;
    TrendSeries m_gross;
    StabilityTrack m_stability;
    QString m_unit;
    int m_decimals = 0;
    quint64 m_revision = 0;
};

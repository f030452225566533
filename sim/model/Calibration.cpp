/*
 * Maps converter counts to kilograms along two straight lines through the three learned points.
 * weightKg() takes the repair offset off the counts, then scales the result by the gravity ratio.
 * The points are stored without that offset, and learning a new zero folds it in. learn() and
 * repair() check a new value before they store it, so a refused one leaves the curve in use
 * unchanged.
 */
#include "Calibration.h"

#include "WeightSignal.h"

#include <cmath>

namespace kivsim {

namespace {
constexpr double kDefaultHalfKg = 7.5;
constexpr double kDefaultFullKg = 15.0;
constexpr double kMaxRepairShare = 0.2; // of the learned span

// Also extends the line beyond a and b. The two counts must differ, which learn() ensures through
// kMinPointGap.
double interpolate(const CalPoint& a, const CalPoint& b, double ad)
{
    return a.kg + (ad - a.ad) * (b.kg - a.kg) / (b.ad - a.ad);
}
} // namespace

void Calibration::reset()
{
    // Factory calibration matches the cell exactly.
    const double zero = WeightSignal::kCellZeroAd;
    const double perKg = WeightSignal::kAdPerKg;
    m_points = {CalPoint{zero, 0.0}, CalPoint{zero + kDefaultHalfKg * perKg, kDefaultHalfKg},
                CalPoint{zero + kDefaultFullKg * perKg, kDefaultFullKg}};
    m_repair = 0;
    m_gravityCal = 0;
    m_gravityUse = 0;
}

double Calibration::weightKg(double ad) const
{
    const double corrected = ad - m_repair;
    const double kg = corrected <= m_points[1].ad ? interpolate(m_points[0], m_points[1], corrected)
                                                  : interpolate(m_points[1], m_points[2], corrected);
    return kg * gravityRatio();
}

double Calibration::adPerKg() const
{
    return (m_points[1].ad - m_points[0].ad) / (m_points[1].kg - m_points[0].kg) / gravityRatio();
}

LearnResult Calibration::learn(int index, double ad, double kg)
{
    std::array<CalPoint, 3> next = m_points;
    if (index == 0) {
        // A new zero keeps the learned span: the whole curve moves with it.
        const double delta = ad - zeroAd();
        // With point 0 at 1000, a repair of 50 and ad at 1080, delta is 30 and each point moves by
        // 80, so point 0 lands on ad.
        for (CalPoint& point : next)
            point.ad += delta + m_repair;
        next[0].kg = kg;
    } else {
        next[static_cast<std::size_t>(index)] = CalPoint{ad - m_repair, kg};
    }
    for (std::size_t i = 1; i < next.size(); ++i) {
        if (next[i].ad - next[i - 1].ad < kMinPointGap || next[i].kg <= next[i - 1].kg)
            return LearnResult::TooClose;
    }
    m_points = next;
    if (index == 0)
        m_repair = 0;
    return LearnResult::Ok;
}

bool Calibration::repair(double emptyAd)
{
    // Measured from the stored point, not from zeroAd(), so a second repair replaces the first
    // instead of adding to it.
    const double offset = emptyAd - m_points[0].ad;
    // With the factory points, 0.2 of the 15 kg span allows an offset worth 3 kg.
    if (std::fabs(offset) > kMaxRepairShare * (m_points[2].ad - m_points[0].ad))
        return false;
    m_repair = static_cast<std::int32_t>(std::lround(offset));
    return true;
}

void Calibration::setGravity(std::int32_t calibrationPlace, std::int32_t usePlace) noexcept
{
    m_gravityCal = calibrationPlace;
    m_gravityUse = usePlace;
}

double Calibration::gravityRatio() const noexcept
{
    if (m_gravityCal <= 0 || m_gravityUse <= 0)
        return 1.0;
    return static_cast<double>(m_gravityUse) / static_cast<double>(m_gravityCal);
}

} // namespace kivsim

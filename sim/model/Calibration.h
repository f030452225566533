// Turns converter counts into kilograms: three learned points (zero, half and full
// load), the drop-damage repair offset and the gravity of the calibration place and of
// the place of use (g x 1,000,000; the weight is scaled by use / calibration).
#pragma once

#include "ModuleRanges.h"

#include <array>
#include <cstdint>

namespace kivsim {

struct CalPoint {
    double ad;
    double kg;
};

enum class LearnResult { Ok, TooClose };

class Calibration {
  public:
    // Learned points must lie at least this many counts apart, in rising order.
    static constexpr double kMinPointGap = 500.0;

    Calibration() { reset(); }
    void reset();

    // Calibrated weight in kg for converter counts, repair and gravity applied.
    [[nodiscard]] double weightKg(double ad) const;
    // Converter counts per kg near zero, after gravity scaling.
    [[nodiscard]] double adPerKg() const;

    // Learns point 0, 1 or 2 at the current counts; point 0 also drops the repair offset.
    [[nodiscard]] LearnResult learn(int index, double ad, double kg);
    [[nodiscard]] const std::array<CalPoint, 3>& points() const noexcept { return m_points; }

    // Repair after a drop: the empty platform's offset from the learned zero. Refused
    // (false) when the offset is too large to be a knock rather than a load.
    [[nodiscard]] bool repair(double emptyAd);
    [[nodiscard]] std::int32_t repairValue() const noexcept { return m_repair; }
    // Counts of the learned zero as seen now (repair included).
    [[nodiscard]] double zeroAd() const noexcept { return m_points[0].ad + m_repair; }

    [[nodiscard]] static bool gravityInRange(std::int64_t value) noexcept
    {
        return value >= kGravityLowest && value <= kGravityHighest;
    }
    void setGravity(std::int32_t calibrationPlace, std::int32_t usePlace) noexcept;
    void clearGravity() noexcept { setGravity(0, 0); }
    [[nodiscard]] std::int32_t gravityCalibration() const noexcept { return m_gravityCal; }
    [[nodiscard]] std::int32_t gravityUse() const noexcept { return m_gravityUse; }
    // use / calibration, or 1 while either is unset.
    [[nodiscard]] double gravityRatio() const noexcept;

  private:
    std::array<CalPoint, 3> m_points{};
    std::int32_t m_repair = 0;
    std::int32_t m_gravityCal = 0;
    std::int32_t m_gravityUse = 0;
};

} // namespace kivsim

// Full scale and precision of the module, and how they shape the weight texts.
//
// The full scale is FullValue (10..99) times the magnitude FullType (1 = 1 g ... 8 = 10 t).
// The precision (0..9) selects a number of ranges and a division count: the top range
// ends at the full scale with division ceil125(full scale / count); each lower range has
// the next smaller 1-2-5 division and ends where that division gives the same count.
#pragma once

#include "ModulePrecision.h"

#include <string>

namespace kivsim {

// The precision classes and the 1-2-5 steps are the module's own (ModulePrecision.h).
using ::ceil125;
using ::PrecisionClass;
using ::stepDown125;

// Number of decimals needed to show multiples of a 1-2-5 step.
[[nodiscard]] int decimalsFor(double step);

class Metrology {
  public:
    static constexpr int kDefaultFullValue = 15;
    static constexpr int kDefaultFullType = 4; // 1 kg
    static constexpr int kDefaultSolution = 5; // two ranges, medium precision

    [[nodiscard]] bool setFullValue(int value);
    [[nodiscard]] bool setFullType(int type);
    [[nodiscard]] bool setSolution(int solution);
    void reset();

    [[nodiscard]] int fullValue() const noexcept { return m_fullValue; }
    [[nodiscard]] int fullType() const noexcept { return m_fullType; }
    [[nodiscard]] int solution() const noexcept { return m_solution; }
    [[nodiscard]] PrecisionClass precisionClass() const;

    // Magnitude of one FullType step in kg (1 g .. 10 t).
    [[nodiscard]] double magnitudeKg() const;
    [[nodiscard]] double maxKg() const;
    // Division (kg) of the range that holds |kg|; beyond the full scale, the top one.
    [[nodiscard]] double divisionKg(double kg) const;
    [[nodiscard]] double smallestDivisionKg() const;
    [[nodiscard]] double topDivisionKg() const;

    // Division in a unit for a weight given in kg, and the decimals shown in that unit.
    [[nodiscard]] double divisionIn(int unit, double kg) const;
    [[nodiscard]] int decimals(int unit) const;

    // Weight text in a unit: rounded to its range's division, fixed decimals, no "-0".
    [[nodiscard]] std::string format(double kg, int unit) const;
    // kg rounded to the division of its range (in kg).
    [[nodiscard]] double roundKg(double kg) const;

    // Beyond full scale plus nine divisions.
    [[nodiscard]] bool overflow(double grossKg) const;
    // Below the minimum capacity of twenty smallest divisions.
    [[nodiscard]] bool belowMinimum(double grossKg) const;
    // Within a quarter of the smallest division of zero.
    [[nodiscard]] bool atZero(double grossKg) const;

  private:
    [[nodiscard]] double rangeDivisionKg(int range) const; // range 0 = lowest

    int m_fullValue = kDefaultFullValue;
    int m_fullType = kDefaultFullType;
    int m_solution = kDefaultSolution;
};

} // namespace kivsim

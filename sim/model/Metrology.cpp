/*
 * Derives the division steps from three settings and uses them to round, print and judge weights.
 * The full value and type give the full scale; the precision class then gives the top division,
 * and the lower ranges step down from there. Nothing derived is stored, so a changed setting
 * counts from the next call. The setters keep the old value when they refuse a new one.
 */
#include "Metrology.h"

#include "Units.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace kivsim {

namespace {

constexpr double kRelTolerance = 1e-9;

} // namespace

int decimalsFor(double step)
{
    // A step of 0.005 has a log10 of about -2.3, rounded down to -3, so 3 decimals. The tolerance
    // keeps an exact power of ten from slipping one lower. The step must be above 0.
    const int exponent = static_cast<int>(std::floor(std::log10(step) + kRelTolerance));
    return exponent >= 0 ? 0 : -exponent;
}

bool Metrology::setFullValue(int value)
{
    if (value < kFullValueLowest || value > kFullValueHighest)
        return false;
    m_fullValue = value;
    return true;
}

bool Metrology::setFullType(int type)
{
    if (type < kFullTypeLowest || type > kFullTypeHighest)
        return false;
    m_fullType = type;
    return true;
}

bool Metrology::setSolution(int solution)
{
    // The value is an index into kPrecisionClasses, and precisionClass() relies on this check.
    if (solution < 0 || solution >= static_cast<int>(kPrecisionClasses.size()))
        return false;
    m_solution = solution;
    return true;
}

void Metrology::reset()
{
    m_fullValue = kDefaultFullValue;
    m_fullType = kDefaultFullType;
    m_solution = kDefaultSolution;
}

PrecisionClass Metrology::precisionClass() const
{
    return kPrecisionClasses[static_cast<std::size_t>(m_solution)];
}

double Metrology::magnitudeKg() const
{
    return std::pow(10.0, m_fullType - 1) / 1000.0;
}

double Metrology::maxKg() const
{
    return m_fullValue * magnitudeKg();
}

double Metrology::topDivisionKg() const
{
    return ceil125(maxKg() / precisionClass().divisions);
}

double Metrology::rangeDivisionKg(int range) const
{
    double step = topDivisionKg();
    for (int r = precisionClass().ranges - 1; r > range; --r)
        step = stepDown125(step);
    return step;
}

double Metrology::smallestDivisionKg() const
{
    return rangeDivisionKg(0);
}

double Metrology::divisionKg(double kg) const
{
    const double magnitude = std::fabs(kg);
    const double top = topDivisionKg();
    const int ranges = precisionClass().ranges;
    // With a full scale of 15 kg and divisions of 2 g and 5 g, the lower range ends at 15 x 2 / 5
    // = 6 kg.
    for (int range = 0; range < ranges - 1; ++range) {
        const double step = rangeDivisionKg(range);
        // A lower range ends where its division gives the same count as the top range.
        if (magnitude <= maxKg() * step / top * (1.0 + kRelTolerance))
            return step;
    }
    return top;
}

double Metrology::divisionIn(int unit, double kg) const
{
    // A converted division need not be a 1-2-5 step, so it is rounded up to one.
    return ceil125(kgToUnit(divisionKg(kg), unit));
}

int Metrology::decimals(int unit) const
{
    return decimalsFor(ceil125(kgToUnit(smallestDivisionKg(), unit)));
}

std::string Metrology::format(double kg, int unit) const
{
    const double step = divisionIn(unit, kg);
    double value = std::round(kgToUnit(kg, unit) / step) * step;
    if (std::fabs(value) < step / 2.0)
        value = 0.0; // never print "-0.000"
    char text[64];
    // The decimals come from the smallest division, so their number stays the same when the weight
    // crosses into a coarser range.
    std::snprintf(text, sizeof text, "%.*f", decimals(unit), value);
    return text;
}

double Metrology::roundKg(double kg) const
{
    const double step = divisionKg(kg);
    const double value = std::round(kg / step) * step;
    return std::fabs(value) < step / 2.0 ? 0.0 : value;
}

bool Metrology::overflow(double grossKg) const
{
    return grossKg > maxKg() + 9.0 * topDivisionKg();
}

bool Metrology::belowMinimum(double grossKg) const
{
    // A negative gross also counts as below the minimum.
    return grossKg < 20.0 * smallestDivisionKg();
}

bool Metrology::atZero(double grossKg) const
{
    return std::fabs(grossKg) <= 0.25 * smallestDivisionKg();
}

} // namespace kivsim

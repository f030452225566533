// Weight texts, divisions and limits of the module's metrology, against values worked out
// by hand from the unit definitions and the precision classes.
#include "Metrology.h"
#include "SimCheck.h"
#include "Units.h"

#include <cmath>
#include <string>

using kivsim::Metrology;

namespace {

// The three setters are chained with &&, so after a refusal the later ones are not called and keep
// their defaults. The check makes such a bad row visible as "setup" before its texts are compared.
Metrology make(int fullValue, int fullType, int solution)
{
    Metrology m;
    CHECK("setup", m.setFullValue(fullValue) && m.setFullType(fullType) && m.setSolution(solution));
    return m;
}

void unitFactors()
{
    struct Row {
        int unit;
        double gramsPerUnit;
    };
    // The legal definitions, independently of the table in the code.
    const Row rows[] = {{0, 1000.0},     {1, 604.78982}, {2, 604.78982 / 16.0}, {3, 600.0},
                        {4, 600.0 / 16}, {5, 453.59237}, {6, 453.59237 / 16}};
    for (const Row& r : rows) {
        const std::string ctx = "unit " + std::to_string(r.unit);
        // The rows give grams per unit, so the expected factor is 1000 divided by them: for the
        // pound 1000 / 453.59237 = 2.20462.
        CHECK(ctx, std::fabs(kivsim::kgToUnit(1.0, r.unit) - 1000.0 / r.gramsPerUnit) < 1e-9);
        // Converting there and back must return the start value, which catches an inverse that
        // does not match the forward factor.
        CHECK(ctx, std::fabs(kivsim::unitToKg(kivsim::kgToUnit(2.5, r.unit), r.unit) - 2.5) < 1e-12);
    }
    // Valid units are 0 to 6, so 7 and -1 are the nearest refused values on either side.
    CHECK_EQ("range", kivsim::isValidUnit(7), false);
    CHECK_EQ("range", kivsim::isValidUnit(-1), false);
}

void weightTexts()
{
    // The load is in kilograms whatever the unit, and the text must match exactly, including
    // trailing zeros.
    struct Row {
        const char* name;
        int fullValue, fullType, solution, unit;
        double kg;
        const char* text;
    };
    // Rounding is to the nearest step: 1.2345 / 0.002 = 617.25 gives 617 steps, or 1.234, and
    // 12345 kg / 500 = 24.69 gives 25 steps, or 12500. Other units have steps of their own: 1 kg
    // is 1.65347 jin and shows 1.655, a multiple of 0.005 but not of 0.002.
    const Row rows[] = {
        // 15 kg, two ranges: 2 g up to 6 kg, 5 g above; three decimals throughout.
        {"lower range rounds to 2 g", 15, 4, 5, 0, 1.2345, "1.234"},
        {"upper range rounds to 5 g", 15, 4, 5, 0, 7.3333, "7.335"},
        {"zero", 15, 4, 5, 0, 0.0, "0.000"},
        {"tiny negative is not -0", 15, 4, 5, 0, -0.0004, "0.000"},
        {"negative", 15, 4, 5, 0, -1.0, "-1.000"},
        {"pound", 15, 4, 5, 5, 1.0, "2.205"},
        {"hk jin", 15, 4, 5, 1, 1.0, "1.655"},
        {"hk liang", 15, 4, 5, 2, 1.0, "26.5"},
        {"tw jin", 15, 4, 5, 3, 1.0, "1.665"},
        {"tw liang", 15, 4, 5, 4, 1.0, "26.7"},
        {"ounce", 15, 4, 5, 6, 1.0, "35.3"},
        {"one range low precision", 15, 4, 9, 0, 1.2345, "1.235"},
        {"four ranges ultra", 15, 4, 0, 0, 1.23456, "1.23455"},
        {"four ranges, top range", 15, 4, 0, 0, 12.34567, "12.34550"},
        {"990 t in 500 kg steps", 99, 8, 9, 0, 12345.0, "12500"},
        {"10 g scale", 10, 1, 6, 0, 0.0051234, "0.0051235"},
    };
    for (const Row& r : rows) {
        const Metrology m = make(r.fullValue, r.fullType, r.solution);
        CHECK_EQ(r.name, m.format(r.kg, r.unit), std::string(r.text));
    }
}

void rangesAndLimits()
{
    const Metrology m = make(15, 4, 5); // 15 kg: 2 g to 6 kg, 5 g to 15 kg
    CHECK(std::string("smallest"), std::fabs(m.smallestDivisionKg() - 0.002) < 1e-12);
    CHECK(std::string("top"), std::fabs(m.topDivisionKg() - 0.005) < 1e-12);
    // The range limit belongs to the lower range: exactly 6 kg still has the 2 g step.
    CHECK(std::string("6 kg still low"), std::fabs(m.divisionKg(6.0) - 0.002) < 1e-12);
    CHECK(std::string("6.001 kg high"), std::fabs(m.divisionKg(6.001) - 0.005) < 1e-12);

    struct Row {
        const char* name;
        double grossKg;
        bool overflow, belowMinimum, atZero;
    };
    // Overflow begins above 15 + 9 x 0.005 = 15.045 kg, counted in top divisions. The minimum of
    // 20 x 0.002 = 0.040 kg and the zero band of 0.002 / 4 = 0.0005 kg use the smallest one. A
    // load exactly on a limit is still within it.
    const Row rows[] = {
        {"full scale plus nine divisions", 15.045, false, false, false},
        {"just beyond", 15.046, true, false, false},
        {"twenty divisions", 0.040, false, false, false},
        {"below twenty divisions", 0.039, false, true, false},
        {"quarter division", 0.0005, false, true, true},
        {"beyond a quarter", 0.0006, false, true, false},
        {"negative quarter", -0.0005, false, true, true},
    };
    for (const Row& r : rows) {
        CHECK_EQ(r.name, m.overflow(r.grossKg), r.overflow);
        CHECK_EQ(r.name, m.belowMinimum(r.grossKg), r.belowMinimum);
        CHECK_EQ(r.name, m.atZero(r.grossKg), r.atZero);
    }
}

void settingBounds()
{
    struct Row {
        const char* name;
        // The member pointer lets one table drive three setters with the same signature.
        bool (Metrology::*set)(int);
        int value;
        bool accepted;
    };
    const Row rows[] = {
        {"full value 9", &Metrology::setFullValue, 9, false},
        {"full value 10", &Metrology::setFullValue, 10, true},
        {"full value 99", &Metrology::setFullValue, 99, true},
        {"full value 100", &Metrology::setFullValue, 100, false},
        {"type 0", &Metrology::setFullType, 0, false},
        {"type 8", &Metrology::setFullType, 8, true},
        {"type 9", &Metrology::setFullType, 9, false},
        {"solution -1", &Metrology::setSolution, -1, false},
        {"solution 9", &Metrology::setSolution, 9, true},
        {"solution 10", &Metrology::setSolution, 10, false},
    };
    for (const Row& r : rows) {
        // A new object per row starts from the defaults, which the check after a refusal relies
        // on.
        Metrology m;
        CHECK_EQ(r.name, (m.*r.set)(r.value), r.accepted);
        if (!r.accepted) // a refused value leaves the default in place
            CHECK_EQ(r.name, m.maxKg() == 15.0 && m.solution() == 5, true);
    }
    // Type 4 takes the full value in kilograms and type 8 in units of 10 t, so 99 x 10 000 kg =
    // 990 000 kg.
    CHECK_EQ("10 t magnitude", make(99, 8, 5).maxKg(), 990000.0);
}

} // namespace

int main()
{
    unitFactors();
    weightTexts();
    rangesAndLimits();
    settingBounds();
    return simtest::finish("test_sim_metrology");
}

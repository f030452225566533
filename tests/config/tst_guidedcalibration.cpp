// The guided calibration on its own, as a window would drive it: a scale that weighs by the
// points it learned, and a person who places loads (the right ones or not) when asked.
#include "GuidedCalibration.h"
#include "VeyraLib.h"

#include <QTest>

#include <cmath>
#include <deque>

namespace {

// A load cell of 20000 counts a kg over 100000 at no load, weighed by three learned points
// as the module weighs: piecewise linear through zero, half and full. Always stable.
class ModelScale final : public CalibrationScale {
  public:
    double loadKg = 0; // what lies on the platform
    int fullValue = 15;
    int fullType = 4; // 1 kg
    std::vector<LearnPoint> learned;

    [[nodiscard]] Query reading() override
    {
        WeightSample sample =
            sampleFromModuleReport(QStringLiteral("N,S,,kg,%1,0.000,%1").arg(weighedKg(), 0, 'f', 3));
        return {VEYRA_OK, sample};
    }
    [[nodiscard]] int readFullScale(FullScale& fullScale) override
    {
        fullScale = {fullValue, fullType};
        return VEYRA_OK;
    }
    [[nodiscard]] int readCalPoints(CalPoints& points) override
    {
        points = {std::llround(m_zero), std::llround(m_half), std::llround(m_full)};
        return VEYRA_OK;
    }
    [[nodiscard]] int learn(const LearnPoint& point) override
    {
        learned.push_back(point);
        const double counts = countsNow();
        if (point.index == 0) { // the whole curve moves with the zero
            const double shift = counts - m_zero;
            m_zero += shift;
            m_half += shift;
            m_full += shift;
        } else if (point.index == 1) {
            m_half = counts;
            m_halfKg = point.value;
        } else {
            m_full = counts;
            m_fullKg = point.value;
        }
        return VEYRA_OK;
    }

  private:
    [[nodiscard]] double countsNow() const { return 100000 + 20000 * loadKg; }
    [[nodiscard]] double weighedKg() const
    {
        const double counts = countsNow();
        if (counts <= m_half)
            return (counts - m_zero) / (m_half - m_zero) * m_halfKg;
        return m_halfKg + (counts - m_half) / (m_full - m_half) * (m_fullKg - m_halfKg);
    }
    double m_zero = 100000, m_half = 250000, m_full = 400000;
    double m_halfKg = 7.5, m_fullKg = 15;
};

// Places the loads it was told to, one for each prompt in order, and says the check's mass.
class Person final : public CalibrationGuide {
  public:
    explicit Person(ModelScale& scale) : m_scale(scale) {}
    std::deque<double> places; // kg put on the scale at each prompt
    std::deque<double> masses; // what the person says the check load weighs
    int stopAtPrompt = -1;     // the prompt at which the person stops
    QStringList prompts, told;
    std::deque<double> redoPlaces; // at each offer of a redo: the load put on instead, and redo
    std::vector<CalibrationOutcome> redosOffered;

    [[nodiscard]] bool ready(const CalibrationPrompt& prompt) override
    {
        prompts << prompt.text;
        if (prompts.size() - 1 == stopAtPrompt || places.empty())
            return false;
        m_scale.loadKg = places.front();
        places.pop_front();
        return true;
    }
    [[nodiscard]] std::optional<double> checkMass(const CalibrationPrompt& prompt) override
    {
        if (!ready(prompt) || masses.empty())
            return std::nullopt;
        const double mass = masses.front();
        masses.pop_front();
        return mass;
    }
    void tell(const QString& text) override { told << text; }
    [[nodiscard]] bool stopRequested() override { return false; }
    [[nodiscard]] bool redo(const CalibrationOutcome& failed) override
    {
        redosOffered.push_back(failed);
        if (redoPlaces.empty())
            return false;
        places.push_front(redoPlaces.front()); // placed again at the step's prompt
        redoPlaces.pop_front();
        return true;
    }

  private:
    ModelScale& m_scale;
};

CalibrationPlan planWithCheck(std::optional<double> checkKg)
{
    CalibrationPlan plan;
    plan.stepTimeout = std::chrono::milliseconds(300);
    plan.checkKg = checkKg;
    return plan;
}

} // namespace

class TestGuidedCalibration : public QObject {
    Q_OBJECT

  private slots:
    void theRightLoadsPassTheCheck()
    {
        ModelScale scale;
        Person person(scale);
        person.places = {0, 5, 15, 10};
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(planWithCheck(10));
        QCOMPARE(int(outcome.end), int(CalibrationEnd::Done));
        QCOMPARE(person.prompts,
                 (QStringList{"remove all load from the scale", "place 5 kg on the scale",
                              "place 15 kg on the scale",
                              "place the check load of 10 kg on the scale, all other load off"}));
        QCOMPARE(scale.learned.size(), std::size_t(3));
        QVERIFY(outcome.check && outcome.check->passed);
        QCOMPARE(outcome.check->errorKg, 0.0);
        QCOMPARE(outcome.before->half, 250000);
        QCOMPARE(outcome.after->half, 200000); // 5 kg learned as the first point
    }

    // Wrong loads are refused at their step, and what was learned before is in the outcome.
    void wrongLoadsAreFound_data()
    {
        QTest::addColumn<QList<double>>("places");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("learned");
        QTest::addColumn<QString>("step");
        QTest::newRow("3 kg for 5 kg") << QList<double>{0, 3, 9, 10} << false
                                       << int(CalibrationEnd::WrongLoad) << 1 << "learn point 1 (5)";
        QTest::newRow("a load on the platform for the zero")
            << QList<double>{3, 5, 15, 10} << false << int(CalibrationEnd::WrongLoad) << 0 << "learn zero";
        QTest::newRow("3 and 9 kg forced: the check")
            << QList<double>{0, 3, 9, 6} << true << int(CalibrationEnd::CheckFailed) << 3 << "check";
        QTest::newRow("the check load that never comes")
            << QList<double>{0, 5, 15, 15} << false << int(CalibrationEnd::WrongLoad) << 3 << "check";
    }

    void wrongLoadsAreFound()
    {
        QFETCH(QList<double>, places);
        QFETCH(bool, forced);
        QFETCH(int, end);
        QFETCH(int, learned);
        QFETCH(QString, step);
        ModelScale scale;
        Person person(scale);
        person.places = {places.begin(), places.end()};
        CalibrationPlan plan = planWithCheck(places.last() == 15 ? 10 : places.last());
        plan.forced = forced;
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(plan);
        QCOMPARE(int(outcome.end), end);
        QCOMPARE(int(outcome.learned.size()), learned);
        QCOMPARE(outcome.step, step);
        QVERIFY(outcome.before.has_value());
        QCOMPARE(outcome.after.has_value(), learned > 0);
        if (end == int(CalibrationEnd::CheckFailed)) {
            // 6 kg weighs as 10 kg once 3 and 9 kg were learned as 5 and 15.
            QVERIFY(outcome.check && !outcome.check->passed);
            QVERIFY(std::fabs(outcome.check->errorKg - 4.0) < 1e-9);
            QCOMPARE(outcome.reason,
                     QStringLiteral("the scale reads 10.000 kg for the check load of 6 kg, 4 kg off; "
                                    "at most 0.01 kg may be"));
        }
    }

    // A step that ended before its point was sent is run again from its prompt when the guide asks
    // for it; what the failed attempt found is offered, and is gone from the outcome after.
    void aRedoRunsTheStepAgain_data()
    {
        QTest::addColumn<QList<double>>("places");
        QTest::addColumn<QList<double>>("redoPlaces");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("offers");
        QTest::addColumn<int>("firstEnd");
        QTest::addColumn<int>("refusalKind"); // -1: none
        QTest::addColumn<double>("refusalLimit");
        QTest::newRow("3 kg for 5 kg, then 5 kg")
            << QList<double>{0, 3, 15, 10} << QList<double>{5} << false << int(CalibrationEnd::Done) << 1
            << int(CalibrationEnd::WrongLoad) << int(LoadRefusal::Kind::NotTheLoadAsked) << 0.5;
        QTest::newRow("a load left on for the zero, then emptied")
            << QList<double>{0.5, 5, 15, 10} << QList<double>{0} << false << int(CalibrationEnd::Done) << 1
            << int(CalibrationEnd::WrongLoad) << int(LoadRefusal::Kind::BeyondZeroRange) << 0.3;
        QTest::newRow("the check load forgotten, then placed")
            << QList<double>{0, 5, 15, 15} << QList<double>{10} << false << int(CalibrationEnd::Done) << 1
            << int(CalibrationEnd::WrongLoad) << int(LoadRefusal::Kind::NotArrived) << 1.25;
        QTest::newRow("forced wrong points: every check fails, the person gives up")
            << QList<double>{0, 3, 9, 6} << QList<double>{6} << true << int(CalibrationEnd::CheckFailed) << 2
            << int(CalibrationEnd::CheckFailed) << -1 << 0.0;
    }

    void aRedoRunsTheStepAgain()
    {
        QFETCH(QList<double>, places);
        QFETCH(QList<double>, redoPlaces);
        QFETCH(bool, forced);
        QFETCH(int, end);
        QFETCH(int, offers);
        QFETCH(int, firstEnd);
        QFETCH(int, refusalKind);
        QFETCH(double, refusalLimit);
        ModelScale scale;
        Person person(scale);
        person.places = {places.begin(), places.end()};
        person.redoPlaces = {redoPlaces.begin(), redoPlaces.end()};
        CalibrationPlan plan = planWithCheck(places.last() == 15 ? 10 : places.last());
        plan.forced = forced;
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(plan);
        QCOMPARE(int(outcome.end), end);
        QCOMPARE(int(person.redosOffered.size()), offers);
        const CalibrationOutcome& first = person.redosOffered.front();
        QCOMPARE(int(first.end), firstEnd);
        QCOMPARE(first.refusal.has_value(), refusalKind >= 0);
        if (first.refusal) {
            QCOMPARE(int(first.refusal->kind), refusalKind);
            QVERIFY(std::fabs(first.refusal->limitKg - refusalLimit) < 1e-9);
        }
        // Each redo asks for its step's load again: no other prompt comes in between.
        QCOMPARE(person.prompts.size(), 4 + int(redoPlaces.size()));
        QCOMPARE(QSet<QString>(person.prompts.begin(), person.prompts.end()).size(), 4);
        if (end == int(CalibrationEnd::Done)) {
            QVERIFY(!outcome.refusal && outcome.reason.isEmpty());
            QCOMPARE(scale.learned.size(), std::size_t(3)); // no point twice
            QVERIFY(outcome.check && outcome.check->passed);
        }
    }

    // Without a mass given the person says it; a check load like the last point's is asked again.
    void theCheckMassIsAskedFor()
    {
        ModelScale scale;
        Person person(scale);
        person.places = {0, 5, 15, 12, 12}; // the check load is placed again at the second ask
        person.masses = {15.5, 12};
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(planWithCheck(std::nullopt));
        QCOMPARE(int(outcome.end), int(CalibrationEnd::Done));
        QCOMPARE(outcome.check->loadKg, 12.0);
        QVERIFY2(
            person.told.contains("a check load of 15.5 kg weighs as the last point's 15 kg, which was just "
                                 "learned: take one that differs from it by at least 1.5 kg"),
            qPrintable(person.told.join('\n')));
    }

    // A check load that cannot be told from the last point's ends the plan before anything is sent.
    void aCheckLoadLikeTheLastPointIsRefusedFirst()
    {
        ModelScale scale;
        Person person(scale);
        person.places = {0, 5, 15, 15};
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(planWithCheck(15.2));
        QCOMPARE(int(outcome.end), int(CalibrationEnd::BadPlan));
        QVERIFY(scale.learned.empty());
        QVERIFY(person.prompts.isEmpty());
    }

    void aStopSendsNothingMore()
    {
        ModelScale scale;
        Person person(scale);
        person.places = {0, 5, 15, 10};
        person.stopAtPrompt = 1; // at "place 5 kg"
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome = calibration.calibrate(planWithCheck(10));
        QCOMPARE(int(outcome.end), int(CalibrationEnd::Stopped));
        QCOMPARE(scale.learned.size(), std::size_t(1)); // the zero alone
        QCOMPARE(outcome.step, QStringLiteral("learn point 1 (5)"));
    }

    // One point on its own, as `learn` sends it: the load asked for must be on the scale.
    void learnOneJudgesTheLoadOnTheScale_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("load");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("end");
        QTest::newRow("zero, empty") << 0 << 0.2 << false << int(CalibrationEnd::Done);
        QTest::newRow("zero with 3 kg on") << 0 << 3.0 << false << int(CalibrationEnd::WrongLoad);
        QTest::newRow("zero with 3 kg on, forced") << 0 << 3.0 << true << int(CalibrationEnd::Done);
        QTest::newRow("point 1 (5) with 5.4 kg") << 1 << 5.4 << false << int(CalibrationEnd::Done);
        QTest::newRow("point 1 (5) with 5.6 kg") << 1 << 5.6 << false << int(CalibrationEnd::WrongLoad);
    }

    void learnOneJudgesTheLoadOnTheScale()
    {
        QFETCH(int, index);
        QFETCH(double, load);
        QFETCH(bool, forced);
        QFETCH(int, end);
        ModelScale scale;
        scale.loadKg = load;
        Person person(scale);
        GuidedCalibration calibration(scale, person);
        const CalibrationOutcome outcome =
            calibration.learnOne({index, index == 0 ? 0 : 5}, std::chrono::milliseconds(200), forced);
        QCOMPARE(int(outcome.end), end);
        QCOMPARE(scale.learned.size(), std::size_t(end == int(CalibrationEnd::Done) ? 1 : 0));
        QVERIFY(person.prompts.isEmpty()); // the load is on already
    }

    void theDefaultLimitFollowsTheReading_data()
    {
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("checkKg");
        QTest::addColumn<double>("limitKg");
        QTest::newRow("1 g steps, 10 kg") << "10.000"
                                          << "kg" << 10.0 << 0.01;
        QTest::newRow("10 g steps, 25 kg") << "25.03"
                                           << "kg" << 25.0 << 0.1;
        QTest::newRow("1 g steps, 2 kg") << "2.000"
                                         << "kg" << 2.0 << 0.01;
        QTest::newRow("lb") << "22.05"
                            << "lb" << 10.0 << 10 * 0.01 * 0.45359237;
    }

    void theDefaultLimitFollowsTheReading()
    {
        QFETCH(QString, gross);
        QFETCH(QString, unit);
        QFETCH(double, checkKg);
        QFETCH(double, limitKg);
        const WeightSample reading =
            sampleFromModuleReport(QStringLiteral("N,S,,%1,%2,0,%2").arg(unit, gross));
        QVERIFY(std::fabs(defaultMaxErrorKg(reading, checkKg) - limitKg) < 1e-12);
    }
};

QTEST_GUILESS_MAIN(TestGuidedCalibration)
#include "tst_guidedcalibration.moc"

/*
 * Learns a scale's zero and weight points in the module, then weighs a check load to prove the
 * result. calibrate() reads the full scale and the old points through begin(), sends each point
 * through runStep(), compares a known mass in runCheck() and rereads the points in finish().
 * learnOne() runs a single step without prompt or check. The steps write what they find into one
 * CalibrationOutcome, while m_fullScale and m_lastGrossKg carry the module's scale and the last
 * learned load between them. begin() must come first, because the later steps dereference the full
 * scale without testing it.
 */
#include "GuidedCalibration.h"

#include "ReadingWait.h"
#include "UnitNames.h"
#include "VeyraLib.h"

#include <algorithm>
#include <cmath>

namespace {

// The zero range: a zero is learned only while the gross is within this share of the full scale.
constexpr double kZeroRangeShare = 0.02;
// A load is the one asked for while the gross lies within this share of the load the step adds.
constexpr double kLoadShare = 0.10;
// Without that comparison a load has arrived once the gross moved by this share of the load added.
constexpr double kArrivalShare = 0.25;
// The check's default limit: this many steps of the reading's last digit, at least kCheckShare.
constexpr int kCheckSteps = 10;
// The step count governs light loads and this share heavy ones: at a last digit of 0.001 kg the
// two limits meet at a 10 kg check load.
constexpr double kCheckShare = 0.001;

bool isStable(const WeightSample& sample)
{
    return sample.state == u"S";
}

bool isInvalid(const WeightSample& sample)
{
    return sample.state == u"F";
}

// "3.000 kg": the reading's gross as the module wrote it.
QString grossText(const WeightSample& sample)
{
    return sample.gross.trimmed() + QLatin1Char(' ') + sample.unit;
}

// `kg` rounded to the reading's last digit, as the person reads the difference.
QString differenceText(double kg, const WeightSample& reading)
{
    // An unknown unit or unreadable gross falls back to a step of 1 g. With a step of 0.001 kg,
    // 0.0123 kg is shown as "0.012 kg", so the text claims no more digits than the display has.
    const double step = readingStepKg(reading).value_or(0.001);
    return massText(std::round(kg / step) * step);
}

} // namespace

QString learnStepName(const LearnPoint& point)
{
    return point.index == 0 ? QStringLiteral("learn zero")
                            : QStringLiteral("learn point %1 (%2)").arg(point.index).arg(point.value);
}

std::optional<double> FullScale::magnitudeKg() const
{
    if (type < 1 || type > 8)
        return std::nullopt;
    // Each type is ten times the one before, counted in grams from 10^0 and divided by 1000 for
    // kg: type 4 gives 10^3 / 1000 = 1 kg, type 8 gives 10,000 kg.
    return std::pow(10.0, type - 1) / 1000.0; // 1 "g" ... 8 "10t"
}

// A value of 30 with type 4 gives 30 x 1 kg = 30 kg. An unknown type gives none, which is what
// begin() tests before any step runs.
std::optional<double> FullScale::kg() const
{
    const auto magnitude = magnitudeKg();
    return magnitude ? std::optional(value * *magnitude) : std::nullopt;
}

// The match is exact, including case and spaces. One index serves UnitAsciiNames, UnitNames and
// UnitGrams, so the three tables must keep the same order and length.
std::optional<double> kgPerUnit(const QString& unit)
{
    for (std::size_t i = 0; i < UnitGrams.size(); ++i)
        if (unit == UnitAsciiNames[i] || unit == UnitNames[i])
            return UnitGrams[i] / 1000.0;
    return std::nullopt;
}

// None makes judgeZero() and judgePoint() refuse the reading unless the zero is forced, so a
// weight in an unknown unit is not taken for the load by its bare number.
std::optional<double> grossKg(const WeightSample& sample)
{
    const auto gross = sample.grossValue();
    const auto perUnit = kgPerUnit(sample.unit);
    if (!gross || !perUnit)
        return std::nullopt;
    return *gross * *perUnit;
}

// Counts the digits as the module wrote them, trailing zeros included, since the number itself
// would lose them: "12.50" in grams has two decimals, so its step is 0.01 g or 0.00001 kg.
std::optional<double> readingStepKg(const WeightSample& sample)
{
    const auto perUnit = kgPerUnit(sample.unit);
    if (!sample.grossValue() || !perUnit)
        return std::nullopt;
    const QString gross = sample.gross.trimmed();
    // indexOf gives -1 for the separator that is absent, so the larger index is the one present,
    // be it point or comma. With neither, the reading has no decimals and its step is one whole
    // unit.
    const qsizetype point = std::max(gross.indexOf(u'.'), gross.indexOf(u','));
    const qsizetype decimals = point < 0 ? 0 : gross.size() - point - 1;
    return std::pow(10.0, -double(decimals)) * *perUnit;
}

// For "3.002 kg" and a 3 kg check, ten steps give 0.010 kg and the share 0.003 kg, so 0.010 kg is
// allowed; a 50 kg check at the same resolution allows 0.050 kg. A reading without a known step
// leaves the share alone.
double defaultMaxErrorKg(const WeightSample& reading, double checkKg)
{
    const double steps = kCheckSteps * readingStepKg(reading).value_or(0.0);
    return std::max(steps, kCheckShare * checkKg);
}

QString massText(double kg)
{
    // Twelve significant digits hide binary rounding noise, and the 'g' format drops trailing
    // zeros, so 5.0 gives "5 kg".
    return QString::number(kg, 'g', 12) + QStringLiteral(" kg");
}

// One step: what it asks for, and how its readings are judged.
struct GuidedCalibration::Step {
    LearnPoint point;
    double loadKg = 0;  // the gross asked for
    double addedKg = 0; // what the step adds to the load before it
    bool forced = false;
    std::chrono::milliseconds timeout{5000};
    std::optional<CalibrationPrompt> prompt; // none: the load is on already
};

namespace {

// Whether a stable reading holds the step's load; why not, in words and as a refusal.
struct LoadJudgement {
    ReadingJudgement judgement;
    std::optional<LoadRefusal> refusal;
};

// On a 30 kg full scale the range is 0.6 kg either side of zero, limits included, so -0.5 kg
// counts and 0.7 kg does not. Forced accepts whatever the gross is; the caller has already
// required a stable reading.
LoadJudgement judgeZero(const WeightSample& sample, double fullScaleKg, bool forced)
{
    if (forced)
        return {{true, {}}, {}};
    const auto gross = grossKg(sample);
    const double range = kZeroRangeShare * fullScaleKg;
    if (gross && std::fabs(*gross) <= range)
        return {{true, {}}, {}};
    return {{false, QStringLiteral("the scale reads %1, beyond the zero range (2 % of the full scale, %2)")
                        .arg(grossText(sample), massText(range))},
            LoadRefusal{LoadRefusal::Kind::BeyondZeroRange, range}};
}

LoadJudgement judgePoint(const WeightSample& sample, double loadKg, double addedKg)
{
    const auto gross = grossKg(sample);
    // The tolerance follows the load added, not the total: going from 5 to 15 kg adds 10 kg, so 14
    // to 16 kg counts. Two display steps are the floor, so that a coarse display cannot make a
    // small load impossible to match.
    const double tolerance = std::max(kLoadShare * addedKg, 2 * readingStepKg(sample).value_or(0.0));
    if (gross && std::fabs(*gross - loadKg) <= tolerance)
        return {{true, {}}, {}};
    return {{false, QStringLiteral("the scale reads %1, %2 was asked (within %3)")
                        .arg(grossText(sample), massText(loadKg), massText(tolerance))},
            LoadRefusal{LoadRefusal::Kind::NotTheLoadAsked, tolerance}};
}

// A load has arrived once the gross moved away from `fromKg` by a share of the change asked for.
LoadJudgement judgeArrival(const WeightSample& sample, std::optional<double> fromKg, double changeKg)
{
    // The direction of the move does not matter, only its size: after 15 kg, a 10 kg check load
    // changes the load by 5 kg, so the gross must move by 1.25 kg, to 13.75 kg or less or 16.25 kg
    // or more. Without a `fromKg` there is nothing to compare with and any reading passes.
    const auto gross = grossKg(sample);
    const double move = kArrivalShare * std::fabs(changeKg);
    if (!fromKg || (gross && std::fabs(*gross - *fromKg) >= move))
        return {{true, {}}, {}};
    return {{false, QStringLiteral("the scale reads %1: the load has not changed by %2 yet")
                        .arg(grossText(sample), massText(std::fabs(changeKg)))},
            LoadRefusal{LoadRefusal::Kind::NotArrived, move}};
}

// Whether a redo of the step can mend how it ended: nothing was sent, or the check failed.
bool redoCanHelp(CalibrationEnd end)
{
    switch (end) {
    case CalibrationEnd::NotStable:
    case CalibrationEnd::NoValidWeight:
    case CalibrationEnd::WrongLoad:
    case CalibrationEnd::CheckFailed:
    case CalibrationEnd::ModuleFailed:
        return true;
    // Stopped is the person's own decision and BadPlan would fail again unchanged, so neither
    // leads to an offer to redo.
    default:
        break;
    }
    return false;
}

// How a wait that found no reading to count ended: a stable reading that was judged wrong
// says the most; else the last reading's state.
CalibrationEnd lateEnd(const ReadingWaitOutcome& wait, bool stableSeen)
{
    // This test comes first: a refused stable reading outweighs an unstable or invalid one that
    // came after it.
    if (stableSeen)
        return CalibrationEnd::WrongLoad;
    if (wait.sample && isInvalid(*wait.sample))
        return CalibrationEnd::NoValidWeight;
    return CalibrationEnd::NotStable;
}

QString lateReason(CalibrationEnd end, const QString& why)
{
    switch (end) {
    case CalibrationEnd::WrongLoad:
        return why;
    case CalibrationEnd::NoValidWeight:
        return QStringLiteral("the module reports overload or no power-on zero (state F)");
    default:
        break;
    }
    return QStringLiteral("no stable reading in time");
}

} // namespace

// Sends no learning command, and a failure here ends the run without a redo. The outcome gets the
// full scale before the points are read, so it is kept even when reading the points fails.
bool GuidedCalibration::begin(CalibrationOutcome& outcome)
{
    const int status = m_scale.readFullScale(m_fullScale);
    // A successful call can still bring a type outside 1 to 8. Stopping on it here is what lets
    // the later code dereference kg() and magnitudeKg().
    if (status != VEYRA_OK || !m_fullScale.kg()) {
        outcome.end = CalibrationEnd::ModuleFailed;
        outcome.step = QStringLiteral("read status");
        outcome.result = status;
        if (status == VEYRA_OK)
            outcome.reason =
                QStringLiteral("the module reports an unknown full-scale type %1").arg(m_fullScale.type);
        return false;
    }
    outcome.fullScale = m_fullScale;
    CalPoints before;
    const int points = m_scale.readCalPoints(before);
    if (points != VEYRA_OK) {
        outcome.end = CalibrationEnd::ModuleFailed;
        outcome.step = QStringLiteral("read cal-points");
        outcome.result = points;
        return false;
    }
    outcome.before = before;
    return true;
}

// Prompts, waits for a reading that the step's judge accepts, then sends the point. Each false
// return has set `outcome.end` first, which withRedo() relies on; on success `end` is left to the
// caller. A point joins `learned` only after the module took it, so a redone step is not listed
// twice.
bool GuidedCalibration::runStep(const Step& step, CalibrationOutcome& outcome)
{
    const QString name = learnStepName(step.point);
    outcome.step = name;
    outcome.askedKg = step.loadKg;
    if (step.prompt && !m_guide.ready(*step.prompt)) {
        outcome.end = CalibrationEnd::Stopped;
        outcome.reason = QStringLiteral("stopped before it was sent");
        return false;
    }
    m_guide.tell(QStringLiteral("waiting for a stable reading..."));
    bool stableSeen = false;
    const std::optional<double> lastGross = m_lastGrossKg;
    ReadingWait wait;
    wait.query = [this] {
        const CalibrationScale::Query query = m_scale.reading();
        return ReadingQuery{query.result, query.sample};
    };
    wait.stopRequested = [this] { return m_guide.stopRequested(); };
    wait.timeout = step.timeout;
    std::optional<LoadRefusal> refusal;
    wait.judge = [&](const WeightSample& sample) -> ReadingJudgement {
        // Unsettled readings are passed over without a reason and without touching `stableSeen` or
        // `refusal`, so those two speak only of stable readings.
        if (!isStable(sample) || isInvalid(sample))
            return {false, {}};
        stableSeen = true;
        // Index 0 selects the zero rule even when forced. A forced point is judged by movement
        // alone, as the old calibration may be too far off to compare with the load asked for.
        const LoadJudgement judged = step.point.index == 0 ? judgeZero(sample, *m_fullScale.kg(), step.forced)
                                     : step.forced         ? judgeArrival(sample, lastGross, step.addedKg)
                                                           : judgePoint(sample, step.loadKg, step.addedKg);
        // Overwritten by each stable reading, and emptied by one that is accepted, so a step that
        // goes on to send its point leaves no refusal behind.
        refusal = judged.refusal;
        return judged.judgement;
    };
    const ReadingWaitOutcome waited = awaitReading(wait);
    outcome.reading = waited.sample;
    outcome.refusal = refusal;
    switch (waited.how) {
    case ReadingWaitOutcome::How::Counted:
        break;
    case ReadingWaitOutcome::How::Stopped:
        outcome.end = CalibrationEnd::Stopped;
        outcome.reason = QStringLiteral("stopped before it was sent");
        return false;
    case ReadingWaitOutcome::How::TimedOut:
        outcome.end = lateEnd(waited, stableSeen);
        outcome.reason = lateReason(outcome.end, waited.why);
        return false;
    case ReadingWaitOutcome::How::Failed:
        outcome.end = CalibrationEnd::ModuleFailed;
        outcome.result = waited.result;
        if (waited.result == VEYRA_OK)
            outcome.reason = QStringLiteral("the module sent no reading");
        return false;
    }
    if (m_guide.stopRequested()) { // a stop between the reading and the send: nothing is sent
        outcome.end = CalibrationEnd::Stopped;
        outcome.reason = QStringLiteral("stopped before it was sent");
        return false;
    }
    const int sent = m_scale.learn(step.point);
    if (sent != VEYRA_OK) {
        outcome.end = CalibrationEnd::ModuleFailed;
        outcome.result = sent;
        return false;
    }
    outcome.learned.push_back(step.point);
    // The nominal load is stored rather than the gross just read, which was weighed with the
    // calibration held before the learning. A new cell may read 2 kg for a 5 kg load, but after
    // the learning the next move has to be measured from 5 kg.
    m_lastGrossKg = step.loadKg; // what the module weighs that load as from now on
    m_guide.tell(name + QStringLiteral(": OK"));
    return true;
}

// Returns a usable check mass, or none with the outcome filled in. A mass fixed in the plan is
// tested once and a bad one ends as BadPlan; a mass from the guide is asked for again, with the
// reason told, until it fits or the person stops.
std::optional<double> GuidedCalibration::checkLoad(const CalibrationPlan& plan, double lastLoadKg,
                                                   CalibrationOutcome& outcome)
{
    // After a last point of 15 kg the gap is 1.5 kg: 14 kg is refused, 13 kg is accepted. A load
    // closer than that would mostly repeat the point just learned and prove little about the rest
    // of the range.
    const double nearest = kLoadShare * lastLoadKg;
    const auto problem = [&](double kg) -> QString {
        // Written as a negated comparison so that a NaN is refused as well as zero and negative
        // masses.
        if (!(kg > 0))
            return QStringLiteral("a check load must have a mass above 0");
        if (std::fabs(kg - lastLoadKg) < nearest)
            return QStringLiteral("a check load of %1 weighs as the last point's %2, which was just learned: "
                                  "take one that differs from it by at least %3")
                .arg(massText(kg), massText(lastLoadKg), massText(nearest));
        return {};
    };
    if (plan.checkKg) {
        if (const QString why = problem(*plan.checkKg); !why.isEmpty()) {
            outcome.end = CalibrationEnd::BadPlan;
            outcome.step = QStringLiteral("check");
            outcome.reason = why;
            return std::nullopt;
        }
        return plan.checkKg;
    }
    const CalibrationPrompt prompt{CalibrationPrompt::Step::Check,
                                   QStringLiteral("place a check load of known mass (not %1) on the scale, "
                                                  "all other load off")
                                       .arg(massText(lastLoadKg)),
                                   0, true};
    for (;;) {
        const std::optional<double> mass = m_guide.checkMass(prompt);
        if (!mass) {
            outcome.end = CalibrationEnd::Stopped;
            outcome.step = QStringLiteral("check");
            outcome.reason = QStringLiteral("stopped before the check");
            return std::nullopt;
        }
        const QString why = problem(*mass);
        if (why.isEmpty())
            return mass;
        m_guide.tell(why);
    }
}

// Sends nothing to be learned. It waits until the check load has visibly replaced the last point's
// load, and only then compares the gross with the mass, so a wrong weight fails the check instead
// of being waited out.
bool GuidedCalibration::runCheck(const CalibrationPlan& plan, double lastLoadKg, CalibrationOutcome& outcome)
{
    const std::optional<double> load = checkLoad(plan, lastLoadKg, outcome);
    if (!load)
        return false;
    outcome.step = QStringLiteral("check");
    outcome.askedKg = load;
    // Only a mass from the plan needs this prompt; otherwise checkMass() has already asked for the
    // load to be placed.
    if (plan.checkKg &&
        !m_guide.ready({CalibrationPrompt::Step::Check,
                        QStringLiteral("place the check load of %1 on the scale, all other load off")
                            .arg(massText(*load)),
                        *load, false})) {
        outcome.end = CalibrationEnd::Stopped;
        outcome.reason = QStringLiteral("stopped before the check");
        return false;
    }
    m_guide.tell(QStringLiteral("waiting for a stable reading..."));
    bool stableSeen = false;
    ReadingWait wait;
    wait.query = [this] {
        const CalibrationScale::Query query = m_scale.reading();
        return ReadingQuery{query.result, query.sample};
    };
    wait.stopRequested = [this] { return m_guide.stopRequested(); };
    wait.timeout = plan.stepTimeout;
    const std::optional<double> lastGross = m_lastGrossKg;
    std::optional<LoadRefusal> refusal;
    wait.judge = [&](const WeightSample& sample) -> ReadingJudgement {
        if (!isStable(sample) || isInvalid(sample))
            return {false, {}};
        stableSeen = true;
        // Judged by movement even when the plan is not forced. Demanding a gross near the mass
        // here would hide the very error the check is to find, while a last load left on the scale
        // still does not count.
        const LoadJudgement judged = judgeArrival(sample, lastGross, *load - lastLoadKg);
        refusal = judged.refusal;
        return judged.judgement;
    };
    const ReadingWaitOutcome waited = awaitReading(wait);
    outcome.reading = waited.sample;
    outcome.refusal = refusal;
    switch (waited.how) {
    case ReadingWaitOutcome::How::Counted:
        break;
    case ReadingWaitOutcome::How::Stopped:
        outcome.end = CalibrationEnd::Stopped;
        outcome.reason = QStringLiteral("stopped before the check");
        return false;
    case ReadingWaitOutcome::How::TimedOut: {
        const CalibrationEnd late = lateEnd(waited, stableSeen);
        // Overload under a load below full scale is the check failing, not the module's state.
        outcome.end = late == CalibrationEnd::NoValidWeight ? CalibrationEnd::CheckFailed : late;
        outcome.reason =
            late == CalibrationEnd::NoValidWeight
                ? QStringLiteral("the scale reports overload or no power-on zero (state F) for the "
                                 "check load of %1")
                      .arg(massText(*load))
                : lateReason(late, waited.why);
        return false;
    }
    case ReadingWaitOutcome::How::Failed:
        outcome.end = CalibrationEnd::ModuleFailed;
        outcome.result = waited.result;
        if (waited.result == VEYRA_OK)
            outcome.reason = QStringLiteral("the module sent no reading");
        return false;
    }
    CalibrationCheck check;
    check.loadKg = *load;
    check.reading = *waited.sample;
    check.grossKg = grossKg(check.reading).value_or(0.0);
    // Signed, so a scale that reads 10.02 kg for 10 kg is off by +0.02 kg; the pass test uses the
    // size only, and an error equal to the limit passes.
    check.errorKg = check.grossKg - *load;
    check.maxErrorKg = plan.maxErrorKg.value_or(defaultMaxErrorKg(check.reading, *load));
    check.passed = std::fabs(check.errorKg) <= check.maxErrorKg;
    outcome.check = check;
    if (check.passed)
        return true;
    outcome.end = CalibrationEnd::CheckFailed;
    outcome.reason =
        QStringLiteral("the scale reads %1 for the check load of %2, %3 off; at most %4 may be")
            .arg(grossText(check.reading), massText(*load),
                 differenceText(std::fabs(check.errorKg), check.reading), massText(check.maxErrorKg));
    return false;
}

bool GuidedCalibration::withRedo(CalibrationOutcome& outcome, const std::function<bool()>& attempt)
{
    for (;;) {
        if (attempt())
            return true;
        // The guide is asked while the outcome still holds the failure, so it can show what went
        // wrong. When the answer is no, that failure stays as the result of the run.
        if (!redoCanHelp(outcome.end) || !m_guide.redo(outcome))
            return false;
        // What the failed attempt found goes; what was learned before it stays.
        outcome.end = CalibrationEnd::Done;
        // These fields would otherwise survive into a later success, since a step that succeeds
        // does not clear them. `step` and `askedKg` need no reset here because the next attempt
        // writes them again.
        outcome.reason.clear();
        outcome.result = VEYRA_OK;
        outcome.reading.reset();
        outcome.refusal.reset();
        outcome.check.reset();
    }
}

// Runs after failed and stopped runs too, as points learned before the end stay in the module. If
// the reading fails, `after` stays empty and the way the run ended is not changed.
void GuidedCalibration::finish(CalibrationOutcome& outcome)
{
    if (outcome.learned.empty())
        return;
    CalPoints after;
    if (m_scale.readCalPoints(after) == VEYRA_OK)
        outcome.after = after;
}

CalibrationOutcome GuidedCalibration::calibrate(const CalibrationPlan& plan)
{
    CalibrationOutcome outcome;
    // A gross left from an earlier run on the same object says nothing about the load now on the
    // scale.
    m_lastGrossKg.reset();
    if (!begin(outcome))
        return outcome;
    const double magnitude = *m_fullScale.magnitudeKg();
    const double lastLoadKg = plan.points.empty() ? 0.0 : plan.points.back() * magnitude;
    // Tests the plan's mass before the zero is sent; runCheck() calls checkLoad() again for the
    // mass itself. A mass the guide must supply is asked for only after the points are learned.
    if (plan.checkKg && !checkLoad(plan, lastLoadKg, outcome))
        return outcome; // a check load that cannot be told from the last point: nothing is sent
    Step zero{{0, 0},
              0.0,
              0.0,
              plan.forced,
              plan.stepTimeout,
              CalibrationPrompt{CalibrationPrompt::Step::Zero,
                                QStringLiteral("remove all load from the scale"), 0, false}};
    bool done = withRedo(outcome, [&] { return runStep(zero, outcome); });
    // The zero step leaves the platform empty, so the first point adds its whole load. With points
    // 5 and 15 at a magnitude of 1 kg, the loads are 5 and 15 kg and the additions 5 and 10 kg.
    double previousKg = 0.0;
    // Each point has its own redo, so a failure at the second does not repeat the zero or the
    // first. `done` turning false ends the loop and also skips the check.
    for (std::size_t i = 0; done && i < plan.points.size(); ++i) {
        const double loadKg = plan.points[i] * magnitude;
        const Step point{{int(i) + 1, plan.points[i]},
                         loadKg,
                         loadKg - previousKg,
                         plan.forced,
                         plan.stepTimeout,
                         CalibrationPrompt{CalibrationPrompt::Step::Point,
                                           QStringLiteral("place %1 on the scale").arg(massText(loadKg)),
                                           loadKg, false}};
        done = withRedo(outcome, [&] { return runStep(point, outcome); });
        previousKg = loadKg;
    }
    if (done && withRedo(outcome, [&] { return runCheck(plan, lastLoadKg, outcome); })) {
        outcome.end = CalibrationEnd::Done;
        // An empty step marks a run that went through to its end; otherwise it names the step that
        // the run ended in.
        outcome.step.clear();
    }
    finish(outcome);
    return outcome;
}

// With no known earlier load, the whole load counts as added: 5 kg is accepted from 4.5 to 5.5 kg
// on a fine display. When forced, any stable reading is learned, as m_lastGrossKg is empty and
// judgeArrival() has no starting gross. There is no prompt, redo or check, so Done means only that
// the module took the point.
CalibrationOutcome GuidedCalibration::learnOne(const LearnPoint& point, std::chrono::milliseconds timeout,
                                               bool forced)
{
    CalibrationOutcome outcome;
    m_lastGrossKg.reset();
    if (!begin(outcome))
        return outcome;
    const double loadKg = point.value * *m_fullScale.magnitudeKg();
    if (runStep({point, loadKg, loadKg, forced, timeout, std::nullopt}, outcome)) {
        outcome.end = CalibrationEnd::Done;
        outcome.step.clear();
    }
    finish(outcome);
    return outcome;
}

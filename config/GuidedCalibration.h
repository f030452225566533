// The guided calibration of the weight: its steps, what the person at the scale is asked,
// and what each reading decides, apart from the terminal or window that asks and from how
// the module is reached. veyractl's `calibrate` and `learn` drive it on a terminal; a window
// drives the same steps from a worker thread, its guide answering through dialogs.
//
// Steps: the zero (the platform empty), one or two learning points (N x the full-scale
// magnitude, as the settings page's learning buttons), then a check that weighs a load of
// known mass other than the last point's and compares it with that mass. A step sends its
// point only once a stable reading shows the load the step asks for:
// - the zero: a gross within the zero range, 2 % of the full scale;
// - a point: a gross off the load asked for by at most 10 % of the load the step adds (as the
//   calibration the module holds before it weighs, which is right enough for that);
// - forced (the person vouches for the loads, e.g. a new load cell whose first reading is far
//   off): the zero as it is, a point once the gross has moved by a quarter of the load added,
//   so that a reading of the old load is still never learned as the new one.
// The check then finds wrong loads whatever was forced. The module has no command that
// writes calibration points, only the learning commands: what a failed run learned before
// its failure stays learned, and the outcome holds the points before and after. A step that
// ended without sending its point, or a check that failed, may be run again from its prompt
// where the guide offers it (a window's "redo"); a terminal ends the run there.
#pragma once

#include "ModuleBackup.h"
#include "WeightSample.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// A learning point: index 0 the zero (value 0), 1 the first point, 2 the second, whose value
// N stands for N x the full-scale magnitude.
struct LearnPoint {
    int index = 0;
    int value = 0;
};

// "learn zero", "learn point 1 (5)".
[[nodiscard]] QString learnStepName(const LearnPoint& point);

// The full scale the module's status gives: FullValue x the magnitude of FullType.
struct FullScale {
    int value = 0; // 10 to 99
    int type = 0;  // 1 "g" to 8 "10t"
    // None for a type outside 1 to 8.
    [[nodiscard]] std::optional<double> magnitudeKg() const;
    [[nodiscard]] std::optional<double> kg() const;
};

// The mass of one of a unit in kg, by the module's text ("kg", "lb") or the window's name ("千克").
[[nodiscard]] std::optional<double> kgPerUnit(const QString& unit);
// The gross of a reading in kg; none for an unknown unit or a gross that is no number.
[[nodiscard]] std::optional<double> grossKg(const WeightSample& sample);
// The step of the reading's last digit, in kg: 0.001 for "1.234 kg".
[[nodiscard]] std::optional<double> readingStepKg(const WeightSample& sample);
// The check's default limit: ten steps of the reading's last digit, and at least 0.1 % of the
// check load.
[[nodiscard]] double defaultMaxErrorKg(const WeightSample& reading, double checkKg);
// A mass as the person reads it: "5 kg", "0.25 kg".
[[nodiscard]] QString massText(double kg);

// The module, as the calibration reaches it.
class CalibrationScale {
  public:
    struct Query {
        int result = 0;
        std::optional<WeightSample> sample;
    };
    virtual ~CalibrationScale() = default;
    // One weight reading.
    [[nodiscard]] virtual Query reading() = 0;
    [[nodiscard]] virtual int readFullScale(FullScale& fullScale) = 0;
    [[nodiscard]] virtual int readCalPoints(CalPoints& points) = 0;
    // Sends the learning point as the front end sends changes (in the unprotected state,
    // recorded); 1 when the module took it.
    [[nodiscard]] virtual int learn(const LearnPoint& point) = 0;
};

// What the person at the scale is asked to do before a step.
struct CalibrationPrompt {
    enum class Step { Zero, Point, Check };
    Step step = Step::Zero;
    QString text;         // "remove all load from the scale", "place 5 kg on the scale"
    double loadKg = 0;    // what the step weighs (the check: its mass when known)
    bool askMass = false; // the check without a mass given: the person says what they placed
};

struct CalibrationOutcome;

// The person at the scale: a terminal, a dialog.
class CalibrationGuide {
  public:
    virtual ~CalibrationGuide() = default;
    // Asks for the prompt's load and waits until the person says it is there; false: stopped.
    [[nodiscard]] virtual bool ready(const CalibrationPrompt& prompt) = 0;
    // The mass in kg of the check load the person placed; none: stopped.
    [[nodiscard]] virtual std::optional<double> checkMass(const CalibrationPrompt& prompt) = 0;
    // What happens now: "waiting for a stable reading", "learn zero: OK", why a mass was refused.
    virtual void tell(const QString& text) = 0;
    [[nodiscard]] virtual bool stopRequested() = 0;
    // The step of `failed` ended before its point was sent (or its check failed): true runs it
    // again from its prompt, false ends the run as it is. Asked only where a redo can help.
    [[nodiscard]] virtual bool redo(const CalibrationOutcome& failed)
    {
        (void)failed;
        return false;
    }
};

struct CalibrationPlan {
    std::vector<int> points{5, 15}; // one or two learning point values, rising
    std::chrono::milliseconds stepTimeout{5000};
    bool forced = false;
    std::optional<double> checkKg;    // none: the guide asks for the mass
    std::optional<double> maxErrorKg; // none: defaultMaxErrorKg
};

struct CalibrationCheck {
    double loadKg = 0;
    WeightSample reading;
    double grossKg = 0;
    double errorKg = 0; // the reading less the load
    double maxErrorKg = 0;
    bool passed = false;
};

enum class CalibrationEnd {
    Done,          // every point learned; for a calibration the check passed too
    Stopped,       // the person stopped: the step's point was not sent
    NotStable,     // no stable reading in time
    NoValidWeight, // the module showed overload or no power-on zero until the time was up
    WrongLoad,     // stable readings came, but not of the load the step asks for
    CheckFailed,   // the check weighed its load wrongly
    ModuleFailed,  // a call failed: `result` (or, with a result of 1, `reason`)
    BadPlan,       // the plan cannot be carried out on this module (nothing was sent)
};

// Why the last stable reading of a step did not count as its load (WrongLoad).
struct LoadRefusal {
    enum class Kind {
        BeyondZeroRange, // the zero: the gross lies beyond the zero range
        NotTheLoadAsked, // a point: the gross lies off the load asked for by more than the limit
        NotArrived,      // forced, or the check: the gross has not moved by the limit yet
    };
    Kind kind = Kind::NotTheLoadAsked;
    double limitKg = 0; // the zero range, the tolerance around the load, the move awaited
};

struct CalibrationOutcome {
    CalibrationEnd end = CalibrationEnd::Done;
    QString step;                       // the step it ended in: "learn point 1 (5)", "check", "read status"
    QString reason;                     // for the person, without the step
    int result = 1;                     // ModuleFailed: the call's result
    std::optional<FullScale> fullScale; // as read at the start
    std::optional<CalPoints> before;
    std::optional<CalPoints> after; // read again once something was learned, whatever came after
    std::vector<LearnPoint> learned;
    std::optional<WeightSample> reading; // the last reading of the step it ended in
    std::optional<double> askedKg;       // the load that step asked for
    std::optional<LoadRefusal> refusal;  // WrongLoad: why that reading did not count
    std::optional<CalibrationCheck> check;
};

class GuidedCalibration {
  public:
    GuidedCalibration(CalibrationScale& scale, CalibrationGuide& guide) : m_scale(scale), m_guide(guide) {}

    // The whole calibration.
    [[nodiscard]] CalibrationOutcome calibrate(const CalibrationPlan& plan);
    // One learning point on its own: the load asked for is on the scale already.
    [[nodiscard]] CalibrationOutcome learnOne(const LearnPoint& point, std::chrono::milliseconds timeout,
                                              bool forced);

  private:
    struct Step;
    [[nodiscard]] bool begin(CalibrationOutcome& outcome);
    [[nodiscard]] bool runStep(const Step& step, CalibrationOutcome& outcome);
    [[nodiscard]] bool runCheck(const CalibrationPlan& plan, double lastLoadKg, CalibrationOutcome& outcome);
    // Runs `attempt` again while it fails in a way a redo can mend and the guide asks for one.
    [[nodiscard]] bool withRedo(CalibrationOutcome& outcome, const std::function<bool()>& attempt);
    [[nodiscard]] std::optional<double> checkLoad(const CalibrationPlan& plan, double lastLoadKg,
                                                  CalibrationOutcome& outcome);
    void finish(CalibrationOutcome& outcome);

    CalibrationScale& m_scale;
    CalibrationGuide& m_guide;
    FullScale m_fullScale;
    std::optional<double> m_lastGrossKg; // what the scale weighs the load of the last step as
};

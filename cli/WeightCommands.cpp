// weight, learn and calibrate: a reading, the learning points of the settings page from the
// command line, and the guided calibration on a terminal. The steps, prompts and decisions of
// learning and calibrating are the calibration unit's (config/GuidedCalibration.h); here are
// its terminal, its module through the library, and what a script sees of the outcome.
//
// A learning point is only sent once a stable reading shows the load its step asks for, and
// each point is sent on its own inside the unprotected state: a stop (Ctrl+C) between steps
// leaves the module as the last finished step left it.
#include "CliArguments.h"
#include "CliCommand.h"
#include "GuidedCalibration.h"
#include "LibraryScale.h"
#include "ModuleReading.h"
#include "RecordedChanges.h"
#include "SettingItems.h"
#include "SettingSends.h"
#include "StopRequest.h"
#include "TerminalPrompt.h"
#include "VeyraLibrary.h"
#include "WeightReading.h"
#include "uDefineCmd.h"

#include <array>
#include <cmath>

namespace {

using std::chrono::milliseconds;

// These names serve twice: the plan functions look an option up by them and addWeightCommands
// registers it under them. A literal in either place could drift, and the option would then be
// accepted on the command line but not found.
const QString kStable = QStringLiteral("stable");
const QString kTimeout = QStringLiteral("timeout");
const QString kPoints = QStringLiteral("points");
const QString kYes = QStringLiteral("yes");
const QString kCheckLoad = QStringLiteral("check-load");
const QString kMaxError = QStringLiteral("max-error");
// Keep this at whole seconds: the help divides by 1000 as integers, so 5000 is shown as 5, but
// 5500 would be shown as 5 too.
constexpr milliseconds kDefaultTimeout{5000};
// The window's learning points.
constexpr int kDefaultFirstPoint = 5;
// Must stay above the first point: the pair 5, 15 goes into the plan directly and does not pass
// the order check in pointsOf.
constexpr int kDefaultSecondPoint = 15;

CliOption timeoutOption()
{
    return {kTimeout, QStringLiteral("S"),
            QStringLiteral("wait at most S seconds for the reading (default %1)")
                .arg(kDefaultTimeout.count() / 1000)};
}

// Empty only when --timeout was given and secondsOption did not accept it; without the option the
// default is returned. Each plan function tests for empty before it dereferences.
std::optional<milliseconds> timeoutOf(const CliOptions& options)
{
    return options.own.isSet(kTimeout) ? secondsOption(options.own.value(kTimeout)) : kDefaultTimeout;
}

// Quotes the raw text of --timeout, so it only makes sense after timeoutOf came back empty.
QString timeoutProblem(const QString& name, const CliOptions& options)
{
    return badArgument(name + QStringLiteral(" --timeout"), QStringLiteral("seconds above 0, at most a day"),
                       options.own.value(kTimeout));
}

// ---- weight

CliPlanned planWeight(const QStringList& args, const CliOptions& options)
{
    // Arguments and options are judged here, while planning, so a mistake on the command line is
    // refused before the action below runs.
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(QStringLiteral("weight: ") + problem);
    const auto timeout = timeoutOf(options);
    if (!timeout)
        return CliPlanned::refuse(timeoutProblem(QStringLiteral("weight"), options));
    const bool stable = options.own.isSet(kStable);
    // The action may run after this function has returned, so it captures plain copies and holds
    // nothing of args or options.
    return CliPlanned::accept([stable, timeout = *timeout](CliRun& run) {
        // A named local, so that it lives until the action returns; an unnamed temporary would be
        // gone at the end of this line, before the wait begins.
        StopRequest stop;
        const WeightOutcome outcome = awaitWeight(stable, timeout);
        if (outcome.sample)
            addReading(run.record, *outcome.sample); // also the last one of a failed wait
        return acceptWeight(run, outcome, QStringLiteral("weight"));
    });
}

// ---- the calibration's module and person

// The module through the library; a point is sent as every change is (unprotected, recorded).
class LibraryScale final : public LibraryCalibrationScale {
  public:
    // Keeps a reference only: the run must outlive this object, as it does in the actions below,
    // where both live within one call.
    explicit LibraryScale(CliRun& run) : m_run(run) {}

    [[nodiscard]] int learn(const LearnPoint& point) override
    {
        // Starts as success and is overwritten through the pointer given to sendChange, so it
        // still reads VEYRA_OK if the change was never sent.
        int result = VEYRA_OK;
        const bool sent = unprotected(m_run, [&] {
            // The point's index picks the command from kWeightStudy without a range check here.
            // learnPointOf yields 0 for the zero and 1 or 2 for the points.
            return sendChange(
                m_run,
                settingChange(learnStepName(point), kWeightStudy[std::size_t(point.index)], point.value),
                &result);
        });
        // unprotected can report failure while no error code was stored, for instance when its
        // callback did not run. Returning result as it is would then turn the failure into
        // VEYRA_OK, so VEYRA_ERR_UNDECLARED takes its place; a real error code is passed on
        // unchanged.
        return sent ? VEYRA_OK : (result == VEYRA_OK ? VEYRA_ERR_UNDECLARED : result);
    }

  private:
    CliRun& m_run;
};

// The person at a terminal: prompts on standard error, Enter to go on; with --yes the prompts
// are only said (a fixture places the loads).
class TerminalGuide final : public CalibrationGuide {
  public:
    TerminalGuide(CliConsole& console, bool unattended) : m_console(console), m_unattended(unattended) {}

    [[nodiscard]] bool ready(const CalibrationPrompt& prompt) override
    {
        // Only an attended run waits here, and the answer is then whether awaitEnter was
        // satisfied.
        if (!m_unattended)
            return awaitEnter(m_console, prompt.text);
        m_console.err(prompt.text);
        // Nothing blocks in an unattended run, so a stop raised in the meantime has to be asked
        // for here; otherwise the step would be reported as ready.
        return !StopRequest::raised();
    }
    [[nodiscard]] std::optional<double> checkMass(const CalibrationPrompt& prompt) override
    {
        // Asks again until a usable number is typed or no line comes. It waits for input whatever
        // m_unattended says, which is why planCalibrate refuses --yes without --check-load.
        for (;;) {
            const std::optional<QString> line =
                awaitLine(m_console, prompt.text + QStringLiteral("; then type its mass in kg"));
            // No line means there is no answer to judge. An empty optional ends the question,
            // where going round again could ask forever.
            if (!line)
                return std::nullopt;
            bool ok = false;
            const double kg = line->trimmed().toDouble(&ok);
            if (ok && std::isfinite(kg))
                return kg;
            m_console.err(
                QStringLiteral("calibrate: expected a mass in kg, got \"%1\"").arg(line->trimmed()));
        }
    }
    void tell(const QString& text) override { m_console.err(text); }
    [[nodiscard]] bool stopRequested() override { return StopRequest::raised(); }

  private:
    CliConsole& m_console;
    bool m_unattended;
};

// ---- what a script sees

void addCalPoints(CliRun& run, const QString& key, const std::optional<CalPoints>& points)
{
    // Points that were not read leave the key out of the record, so a script can tell them from
    // points whose value is zero.
    if (!points)
        return;
    CliRecord group;
    // The braced list needs pairs of one type, so the three points must share theirs. The cast to
    // qint64 selects QJsonValue's integer constructor whatever that type is.
    for (const auto& [field, value] :
         {std::pair{ReadoutField::CalZero, points->zero}, std::pair{ReadoutField::CalHalf, points->half},
          std::pair{ReadoutField::CalFull, points->full}})
        group.add(Readout::keyText(field), QJsonValue(qint64(value)), QString::number(value));
    // The extra level puts the three values under the readout's own key, inside "before" or
    // "after", so both have the same shape.
    CliRecord wrapper;
    wrapper.addGroup(Readout::keyText(moduleReadout<CMD_READ_CAL_POINTS>().key), group);
    run.record.addGroup(key, wrapper);
}

void addCheck(CliRun& run, const CalibrationCheck& check)
{
    // Twelve significant digits hide binary rounding in the text: 0.1 + 0.2 is shown as 0.3. The
    // number passed beside the text keeps its full precision.
    const auto kg = [](double value) { return QString::number(value, 'g', 12); };
    CliRecord group;
    group.add(QStringLiteral("loadKg"), check.loadKg, kg(check.loadKg));
    // Writes into the same group, so the keys of the reading stand next to loadKg and grossKg and
    // must differ from them.
    addReading(group, check.reading);
    group.add(QStringLiteral("grossKg"), check.grossKg, kg(check.grossKg));
    group.add(QStringLiteral("errorKg"), check.errorKg, QString::number(check.errorKg, 'g', 6));
    group.add(QStringLiteral("maxErrorKg"), check.maxErrorKg, kg(check.maxErrorKg));
    group.add(QStringLiteral("passed"), check.passed,
              check.passed ? QStringLiteral("yes") : QStringLiteral("no"));
    run.record.addGroup(QStringLiteral("check"), group);
}

// How the front end's options help with a load that was refused.
QString hint(const CalibrationOutcome& outcome)
{
    // Only a wrong load whose expected mass is known gets advice; every other outcome gets an
    // empty string, which the caller can append without harm.
    if (outcome.end != CalibrationEnd::WrongLoad || !outcome.askedKg)
        return {};
    // Exactly 0 stands for the empty platform. The texts begin with a semicolon because report
    // appends them to a finished reason.
    if (*outcome.askedKg == 0)
        return QStringLiteral("; empty the platform, or --force learns the load as zero");
    return QStringLiteral("; place %1, or --force learns what is on the scale")
        .arg(massText(*outcome.askedKg));
}

// The outcome as the run's record and failure: the points before and after, the check, and
// the exit status of how it ended.
bool report(CliRun& run, const CalibrationOutcome& outcome)
{
    // The points and the check go into the record before the outcome is judged, so a failed run
    // shows them as well.
    addCalPoints(run, QStringLiteral("before"), outcome.before);
    if (outcome.check)
        addCheck(run, *outcome.check);
    addCalPoints(run, QStringLiteral("after"), outcome.after);
    // Anything but Done after at least one learned point leaves the module partly changed. If the
    // zero and the first point were learned and the run stopped at the second, the warning names
    // those two steps.
    if (outcome.end != CalibrationEnd::Done && !outcome.learned.empty()) {
        QStringList steps;
        for (const LearnPoint& point : outcome.learned)
            steps << learnStepName(point);
        run.warn(QStringLiteral("the module keeps what this run learned (%1): it has no command that "
                                "writes the points before back; calibrate again")
                     .arg(steps.join(QStringLiteral(", "))));
    }
    const QString said = outcome.step + QStringLiteral(": ") + outcome.reason;
    // Every case returns except ModuleFailed, which leaves the switch to be told apart by its
    // result code below.
    switch (outcome.end) {
    case CalibrationEnd::Done:
        return true;
    case CalibrationEnd::Stopped:
        return run.fail(said, CliExit::Stopped);
    case CalibrationEnd::NotStable:
        return run.fail(said, CliExit::NotStable);
    case CalibrationEnd::NoValidWeight:
        return run.fail(said, CliExit::NoValidWeight);
    case CalibrationEnd::WrongLoad:
        return run.fail(said + hint(outcome), CliExit::CheckFailed);
    case CalibrationEnd::CheckFailed:
        // The option is named only when a check was recorded, since only then was there an error
        // to hold against the limit.
        return run.fail(said + (outcome.check ? QStringLiteral(" (--max-error)") : QString()),
                        CliExit::CheckFailed);
    case CalibrationEnd::BadPlan:
        return run.fail(said, CliExit::Usage);
    case CalibrationEnd::ModuleFailed:
        break;
    }
    // With VEYRA_OK there is no library error to explain the failure, so the outcome's own words
    // are used and the exit status is Refused. Any other code goes to succeeded, which gets the
    // step and the code but not the reason.
    if (outcome.result == VEYRA_OK)
        return run.fail(said, CliExit::Refused);
    return run.succeeded(outcome.step, outcome.result);
}

// ---- learn

std::optional<LearnPoint> learnPointOf(const QStringList& args)
{
    // The zero can be asked for by this word alone: "0 5" fails below because an index starts at
    // 1, and "zero 5" because its first word is no number.
    if (args.size() == 1 && args[0] == u"zero")
        return LearnPoint{0, 0};
    if (args.size() != 2)
        return std::nullopt;
    // Both numbers are parsed before either is tested, since planLearn answers a mistake in one or
    // the other with the same message.
    const auto index = integerIn(args[0], 1, 2);
    const auto value = integerIn(args[1], SettingItems::kStudyPointLowest, SettingItems::kStudyPointHighest);
    if (!index || !value)
        return std::nullopt;
    return LearnPoint{*index, *value};
}

CliPlanned planLearn(const QStringList& args, const CliOptions& options)
{
    const auto point = learnPointOf(args);
    if (!point)
        return CliPlanned::refuse(
            QStringLiteral("learn: expected zero, 1 N or 2 N (N from %1 to %2), got \"%3\"")
                .arg(SettingItems::kStudyPointLowest)
                .arg(SettingItems::kStudyPointHighest)
                .arg(args.join(QLatin1Char(' '))));
    const auto timeout = timeoutOf(options);
    if (!timeout)
        return CliPlanned::refuse(timeoutProblem(QStringLiteral("learn"), options));
    const bool forced = options.own.isSet(forceOption().name);
    // The scale and the guide are declared before the calibration that is built on them. Locals
    // are destroyed in reverse order, so both outlive it.
    return CliPlanned::accept([point = *point, timeout = *timeout, forced](CliRun& run) {
        StopRequest stop;
        LibraryScale scale(run);
        // Always unattended: learn prints its prompts and does not wait for Enter, so the load
        // should be in place when the command is given.
        TerminalGuide guide(run.console, true);
        GuidedCalibration calibration(scale, guide);
        return report(run, calibration.learnOne(point, timeout, forced));
    });
}

// ---- calibrate

std::optional<std::vector<int>> pointsOf(const QString& text)
{
    std::vector<int> points;
    // split keeps empty parts, so "5,,15" yields three parts and cannot slip through as two
    // points.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const auto value = integerIn(part, SettingItems::kStudyPointLowest, SettingItems::kStudyPointHighest);
        if (!value)
            return std::nullopt;
        points.push_back(*value);
    }
    // Within the allowed range, "5" and "5,15" pass, while "15,5", "5,5" and a list of three are
    // refused.
    if (points.size() > 2 || (points.size() == 2 && points[0] >= points[1]))
        return std::nullopt;
    return points;
}

// A mass in kg above 0, at most 100 t; none for anything else.
std::optional<double> kilogramsOf(const QString& text)
{
    bool ok = false;
    const double kg = text.toDouble(&ok);
    // Written as !(kg > 0) because "nan" parses successfully and every comparison with it is
    // false: kg <= 0 would let it through. Infinity is caught by the upper limit.
    if (!ok || !(kg > 0) || kg > 100000)
        return std::nullopt;
    return kg;
}

CliPlanned planCalibrate(const QStringList& args, const CliOptions& options)
{
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(QStringLiteral("calibrate: ") + problem);
    CalibrationPlan plan;
    const bool unattended = options.own.isSet(kYes);
    // Only points from the command line go through pointsOf; the defaults are wrapped in an
    // optional so that both branches have one type.
    const auto points = options.own.isSet(kPoints)
                            ? pointsOf(options.own.value(kPoints))
                            : std::optional(std::vector{kDefaultFirstPoint, kDefaultSecondPoint});
    if (!points)
        return CliPlanned::refuse(badArgument(QStringLiteral("calibrate --points"),
                                              QStringLiteral("N or N,M with N below M, each from %1 to %2")
                                                  .arg(SettingItems::kStudyPointLowest)
                                                  .arg(SettingItems::kStudyPointHighest),
                                              options.own.value(kPoints)));
    plan.points = *points;
    const auto timeout = timeoutOf(options);
    if (!timeout)
        return CliPlanned::refuse(timeoutProblem(QStringLiteral("calibrate"), options));
    plan.stepTimeout = *timeout;
    plan.forced = options.own.isSet(forceOption().name);
    // Each name is paired with the address of the plan field it fills, so both masses share one
    // parser and one message. The check load comes first, so it is the one reported when both are
    // bad.
    for (const auto& [name, into] :
         {std::pair{kCheckLoad, &plan.checkKg}, std::pair{kMaxError, &plan.maxErrorKg}}) {
        // An option that was not given leaves its field empty, which is how the plan says "ask at
        // the check" or "use the default error".
        if (!options.own.isSet(name))
            continue;
        *into = kilogramsOf(options.own.value(name));
        if (!*into)
            return CliPlanned::refuse(badArgument(QStringLiteral("calibrate --") + name,
                                                  QStringLiteral("a mass in kg above 0"),
                                                  options.own.value(name)));
    }
    // Has to follow the loop above, which is what fills plan.checkKg.
    if (unattended && !plan.checkKg)
        return CliPlanned::refuse(
            QStringLiteral("calibrate --yes needs --check-load KG: nobody is there to say "
                           "what the check weighs"));
    // The finished plan is copied into the action, so its points and masses do not depend on this
    // function's locals.
    return CliPlanned::accept([plan, unattended](CliRun& run) {
        StopRequest stop;
        LibraryScale scale(run);
        TerminalGuide guide(run.console, unattended);
        GuidedCalibration calibration(scale, guide);
        return report(run, calibration.calibrate(plan));
    });
}

} // namespace

// Ties each command's name and help to its plan function. An option read by a plan function must
// also be listed in its entry here, and the limits and defaults in the help come from the
// constants the parsers use.
void addWeightCommands(std::vector<CliCommand>& commands)
{
    // The exit statuses in this text are a promise to scripts; they have to agree with what
    // acceptWeight returns for an unstable or invalid reading.
    commands.push_back(
        {QStringLiteral("weight"),
         QString(),
         QStringLiteral("one reading: net, tare, gross, unit, state (S stable, U unstable, F overload or no "
                        "power-on zero) and zero marker; exit status 3 not stable in time, 4 state F"),
         &planWeight,
         {{kStable, QString(), QStringLiteral("the first stable reading")}, timeoutOption()}});
    commands.push_back(
        {QStringLiteral("learn"),
         QStringLiteral("zero|1 N|2 N"),
         QStringLiteral(
             "learn the zero (the gross within 2 % of the full scale), or the first or second point "
             "at N x the full-scale magnitude (N from %1 to %2; the gross within 10 % of that load), "
             "once the reading is stable; shows the calibration points before and after; exit status 8 "
             "for another load")
             .arg(SettingItems::kStudyPointLowest)
             .arg(SettingItems::kStudyPointHighest),
         &planLearn,
         {timeoutOption(), forceOption(), noUnprotectOption()},
         CliNeeds::Module,
         true});
    // Status 8 is promised for two outcomes, a wrong load and a failed check, because report ends
    // both with CliExit::CheckFailed.
    commands.push_back(
        {QStringLiteral("calibrate"),
         QString(),
         QStringLiteral(
             "guided: remove the load, zero learned, place each reference load, point learned, then "
             "a check load of known mass weighed against --max-error; points %1,%2 unless --points; "
             "exit status 8 for a wrong load or a failed check")
             .arg(kDefaultFirstPoint)
             .arg(kDefaultSecondPoint),
         &planCalibrate,
         {{kPoints, QStringLiteral("N[,M]"), QStringLiteral("the learning points, N below M")},
          {kYes, QString(), QStringLiteral("do not wait for Enter at each step (prompts on standard error)")},
          {kCheckLoad, QStringLiteral("KG"),
           QStringLiteral(
               "calibrate: the mass of the check load (not the last point's); without it asked for "
               "at the check")},
          {kMaxError, QStringLiteral("KG"),
           QStringLiteral(
               "calibrate: the largest error the check allows (default: ten steps of the reading's "
               "last digit, at least 0.1 % of the check load)")},
          forceOption(),
          timeoutOption(),
          noUnprotectOption()},
         CliNeeds::Module,
         true});
}

// weight, learn and calibrate: a reading, the learning points of the settings page
// from the command line, and a guided calibration on a terminal.
//
// A learning point is only sent once the module reports a stable reading, and each
// point is sent on its own inside the unprotected state: a stop (Ctrl+C) between
// steps leaves the module as the last finished step left it.
#include "CliArguments.h"
#include "CliCommand.h"
#include "ModuleReads.h"
#include "ReplyArea.h"
#include "SettingItems.h"
#include "SettingSends.h"
#include "StopRequest.h"
#include "TerminalPrompt.h"
#include "VeyraLibrary.h"
#include "WeightReading.h"
#include "uDefineCmd.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

using std::chrono::milliseconds;

const QString kStable = QStringLiteral("stable");
const QString kTimeout = QStringLiteral("timeout");
const QString kPoints = QStringLiteral("points");
const QString kYes = QStringLiteral("yes");
constexpr milliseconds kDefaultTimeout{5000};
// The window's learning points.
constexpr int kDefaultFirstPoint = 5;
constexpr int kDefaultSecondPoint = 15;

CliOption timeoutOption()
{
    return {kTimeout, QStringLiteral("S"),
            QStringLiteral("wait at most S seconds for the reading (default %1)")
                .arg(kDefaultTimeout.count() / 1000)};
}

std::optional<milliseconds> timeoutOf(const CliOptions& options)
{
    return options.own.isSet(kTimeout) ? secondsOption(options.own.value(kTimeout)) : kDefaultTimeout;
}

QString timeoutProblem(const QString& name, const CliOptions& options)
{
    return badArgument(name + QStringLiteral(" --timeout"), QStringLiteral("seconds above 0, at most a day"),
                       options.own.value(kTimeout));
}

// ---- weight

CliPlanned planWeight(const QStringList& args, const CliOptions& options)
{
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(QStringLiteral("weight: ") + problem);
    const auto timeout = timeoutOf(options);
    if (!timeout)
        return CliPlanned::refuse(timeoutProblem(QStringLiteral("weight"), options));
    const bool stable = options.own.isSet(kStable);
    return CliPlanned::accept([stable, timeout = *timeout](CliRun& run) {
        StopRequest stop;
        const WeightOutcome outcome = awaitWeight(stable, timeout);
        if (outcome.sample)
            addReading(run.record, *outcome.sample); // also the last one of a failed wait
        return acceptWeight(run, outcome, QStringLiteral("weight"));
    });
}

// ---- learning points

// Which point a learn command sends, and with what value (0 for zero).
struct LearnPoint {
    int index = 0; // 0 zero, 1 first point, 2 second point
    int value = 0;
};

constexpr std::array<std::uint32_t, 3> kWeightStudy = {CMD_WEIGHT_STUDY_0, CMD_WEIGHT_STUDY_1,
                                                       CMD_WEIGHT_STUDY_2};

QString pointName(const LearnPoint& point)
{
    return point.index == 0 ? QStringLiteral("learn zero")
                            : QStringLiteral("learn point %1 (%2)").arg(point.index).arg(point.value);
}

bool readCalPoints(CliRun& run, const QString& key)
{
    CliRecord points;
    if (!readModuleInto(run, CMD_READ_CAL_POINTS, points))
        return false;
    run.record.addGroup(key, points);
    return true;
}

// Waits for a stable reading (that `counts`, if given), then sends the point. Nothing is
// sent after a stop.
bool learnPoint(CliRun& run, const LearnPoint& point, milliseconds timeout,
                const std::function<bool(const WeightSample&)>& counts = {})
{
    const WeightOutcome outcome = awaitWeight(true, timeout, counts);
    if (!acceptWeight(run, outcome, pointName(point)))
        return false;
    if (StopRequest::raised())
        return run.fail(pointName(point) + QStringLiteral(": stopped before it was sent"), CliExit::Refused);
    return unprotected(run, [&] {
        return sendSetting(run, pointName(point), kWeightStudy[std::size_t(point.index)], point.value);
    });
}

std::optional<LearnPoint> learnPointOf(const QStringList& args)
{
    if (args.size() == 1 && args[0] == u"zero")
        return LearnPoint{0, 0};
    if (args.size() != 2)
        return std::nullopt;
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
    return CliPlanned::accept([point = *point, timeout = *timeout](CliRun& run) {
        StopRequest stop;
        return readCalPoints(run, QStringLiteral("before")) && learnPoint(run, point, timeout) &&
               readCalPoints(run, QStringLiteral("after"));
    });
}

// ---- calibrate

struct Calibration {
    std::vector<int> points; // the first, and maybe the second, learning point
    bool unattended = false;
    milliseconds timeout = kDefaultTimeout;
};

// The magnitude of the module's full scale in kg: a learning point N is N of these.
std::optional<double> magnitudeKg(CliRun& run)
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    const int result = veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data());
    if (!run.succeeded(QStringLiteral("read status"), result))
        return std::nullopt;
    const int type = status.as<TModuleStatus>().FullType; // 1 "g" to 8 "10t"
    if (type < 1 || type > int(SettingItems::FullType.size())) {
        run.fail(QStringLiteral("calibrate: the module reports an unknown full-scale type %1").arg(type),
                 CliExit::Refused);
        return std::nullopt;
    }
    return std::pow(10.0, type - 1) / 1000.0;
}

QString massText(double kg)
{
    return QString::number(kg, 'g', 12) + QStringLiteral(" kg");
}

// A stable reading of the old load is not the new one: a point counts once the gross has
// moved by at least a quarter of the load added since the last step.
std::function<bool(const WeightSample&)> newLoadOn(std::optional<double> lastGrossKg, double addedKg)
{
    if (!lastGrossKg)
        return {};
    return [last = *lastGrossKg, addedKg](const WeightSample& sample) {
        const auto gross = grossKg(sample);
        return !gross || std::fabs(*gross - last) >= addedKg / 4;
    };
}

// One step: the prompt (unless unattended), the stable reading with the step's load on
// (`loadOn`), the point. `grossKg` is set to the gross the point was learned at.
bool calibrationStep(CliRun& run, const Calibration& calibration, const LearnPoint& point,
                     const QString& prompt, const std::function<bool(const WeightSample&)>& loadOn,
                     std::optional<double>& learnedAtKg)
{
    if (calibration.unattended)
        run.console.err(prompt);
    else if (!awaitEnter(run.console, prompt))
        return run.fail(QStringLiteral("calibrate: stopped before %1").arg(pointName(point)),
                        CliExit::Refused);
    run.console.err(QStringLiteral("waiting for a stable reading..."));
    const auto counts = [&](const WeightSample& sample) {
        learnedAtKg = grossKg(sample);
        return !loadOn || loadOn(sample);
    };
    if (!learnPoint(run, point, calibration.timeout, counts))
        return false;
    run.console.err(pointName(point) + QStringLiteral(": OK"));
    return true;
}

// The reading with the last point's load still on, against that load.
bool checkReading(CliRun& run, double referenceKg, milliseconds timeout)
{
    const WeightOutcome outcome = awaitWeight(true, timeout);
    if (!acceptWeight(run, outcome, QStringLiteral("check reading")))
        return false;
    CliRecord check;
    check.add(QStringLiteral("referenceKg"), referenceKg, massText(referenceKg));
    addReading(check, *outcome.sample);
    if (const auto net = outcome.sample->netValue(); net && outcome.sample->unit == u"kg")
        check.add(QStringLiteral("errorKg"), *net - referenceKg, QString::number(*net - referenceKg, 'g', 6));
    run.record.addGroup(QStringLiteral("check"), check);
    return true;
}

bool calibrate(CliRun& run, const Calibration& calibration)
{
    StopRequest stop;
    const auto magnitude = magnitudeKg(run);
    if (!magnitude || !readCalPoints(run, QStringLiteral("before")))
        return false;
    std::optional<double> learnedAtKg;
    if (!calibrationStep(run, calibration, {0, 0}, QStringLiteral("remove all load from the scale"), {},
                         learnedAtKg))
        return false;
    double lastKg = 0.0;
    for (std::size_t i = 0; i < calibration.points.size(); ++i) {
        const int value = calibration.points[i];
        const double loadKg = value * *magnitude;
        if (!calibrationStep(run, calibration, {int(i) + 1, value},
                             QStringLiteral("place %1 on the scale").arg(massText(loadKg)),
                             newLoadOn(learnedAtKg, loadKg - lastKg), learnedAtKg))
            return false;
        lastKg = loadKg;
    }
    return checkReading(run, lastKg, calibration.timeout) && readCalPoints(run, QStringLiteral("after"));
}

std::optional<std::vector<int>> pointsOf(const QString& text)
{
    std::vector<int> points;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const auto value = integerIn(part, SettingItems::kStudyPointLowest, SettingItems::kStudyPointHighest);
        if (!value)
            return std::nullopt;
        points.push_back(*value);
    }
    if (points.size() > 2 || (points.size() == 2 && points[0] >= points[1]))
        return std::nullopt;
    return points;
}

CliPlanned planCalibrate(const QStringList& args, const CliOptions& options)
{
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(QStringLiteral("calibrate: ") + problem);
    Calibration calibration;
    calibration.unattended = options.own.isSet(kYes);
    const auto points = options.own.isSet(kPoints)
                            ? pointsOf(options.own.value(kPoints))
                            : std::optional(std::vector{kDefaultFirstPoint, kDefaultSecondPoint});
    if (!points)
        return CliPlanned::refuse(badArgument(QStringLiteral("calibrate --points"),
                                              QStringLiteral("N or N,M with N below M, each from %1 to %2")
                                                  .arg(SettingItems::kStudyPointLowest)
                                                  .arg(SettingItems::kStudyPointHighest),
                                              options.own.value(kPoints)));
    calibration.points = *points;
    const auto timeout = timeoutOf(options);
    if (!timeout)
        return CliPlanned::refuse(timeoutProblem(QStringLiteral("calibrate"), options));
    calibration.timeout = *timeout;
    return CliPlanned::accept([calibration](CliRun& run) { return calibrate(run, calibration); });
}

} // namespace

void addWeightCommands(std::vector<CliCommand>& commands)
{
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
         QStringLiteral("learn the zero, or the first or second point at N x the full-scale magnitude "
                        "(N from %1 to %2), once the reading is stable; shows the calibration points "
                        "before and after")
             .arg(SettingItems::kStudyPointLowest)
             .arg(SettingItems::kStudyPointHighest),
         &planLearn,
         {timeoutOption(), noUnprotectOption()},
         CliNeeds::Module,
         true});
    commands.push_back(
        {QStringLiteral("calibrate"),
         QString(),
         QStringLiteral("guided: remove the load, zero learned, place the reference load, point learned, "
                        "the reading against the reference; points %1,%2 unless --points")
             .arg(kDefaultFirstPoint)
             .arg(kDefaultSecondPoint),
         &planCalibrate,
         {{kPoints, QStringLiteral("N[,M]"), QStringLiteral("the learning points, N below M")},
          {kYes, QString(), QStringLiteral("do not wait for Enter at each step (prompts on standard error)")},
          timeoutOption(),
          noUnprotectOption()},
         CliNeeds::Module,
         true});
}

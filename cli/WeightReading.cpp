#include "WeightReading.h"

#include "LibraryText.h"
#include "ReplyArea.h"
#include "StopRequest.h"
#include "UnitNames.h"
#include "VeyraLibrary.h"

#include <thread>

namespace {

// Often enough to catch a settling scale soon, rarely enough to leave the line to reports.
constexpr auto kQueryInterval = std::chrono::milliseconds(50);

struct Query {
    int result;
    std::optional<WeightSample> sample;
};

Query queryOnce()
{
    ReplyArea<VEYRA_RESULT_TEXT_SIZE> area;
    const int result = veyraSdk().Tamo_GetResult(static_cast<char*>(area.data()));
    if (result != VEYRA_OK)
        return {result, std::nullopt};
    WeightSample sample = sampleFromModuleReport(libraryText(area.reply().data(), area.kReplySize));
    if (sample.state.isEmpty()) // a text that is no report counts as no reading
        return {result, std::nullopt};
    return {result, std::move(sample)};
}

bool isStable(const WeightSample& sample)
{
    return sample.state == u"S";
}

bool isInvalid(const WeightSample& sample)
{
    return sample.state == u"F";
}

// What a wait that ran out of time found last.
WeightWait lateOutcome(const std::optional<WeightSample>& last)
{
    if (!last)
        return WeightWait::Failed;
    return isInvalid(*last) ? WeightWait::NoValidWeight : WeightWait::NotStable;
}

QJsonValue numberOrNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

} // namespace

WeightOutcome awaitWeight(bool stable, std::chrono::milliseconds timeout,
                          const std::function<bool(const WeightSample&)>& also)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    WeightOutcome outcome;
    for (;;) {
        const Query query = queryOnce();
        outcome.result = query.result;
        if (query.sample)
            outcome.sample = query.sample;
        const bool counts = query.sample && !isInvalid(*query.sample) &&
                            (!stable || isStable(*query.sample)) && (!also || also(*query.sample));
        if (counts) {
            outcome.how = WeightWait::Reading;
            return outcome;
        }
        if (StopRequest::raised()) {
            outcome.how = WeightWait::Stopped;
            return outcome;
        }
        if (Clock::now() >= deadline) {
            outcome.how = query.result == VEYRA_OK ? lateOutcome(outcome.sample) : WeightWait::Failed;
            return outcome;
        }
        std::this_thread::sleep_for(kQueryInterval);
    }
}

void addReading(CliRecord& reading, const WeightSample& sample)
{
    reading.add(QStringLiteral("net"), numberOrNull(sample.netValue()), sample.net);
    reading.add(QStringLiteral("tare"), numberOrNull(weightNumber(sample.tare)), sample.tare);
    reading.add(QStringLiteral("gross"), numberOrNull(sample.grossValue()), sample.gross);
    reading.add(QStringLiteral("unit"), sample.unit);
    reading.add(QStringLiteral("state"), sample.state);
    reading.add(QStringLiteral("stable"), isStable(sample),
                isStable(sample) ? QStringLiteral("yes") : QStringLiteral("no"));
    reading.add(QStringLiteral("atZero"), sample.zero == u"Z",
                sample.zero == u"Z" ? QStringLiteral("yes") : QStringLiteral("no"));
    reading.add(QStringLiteral("mode"), sample.mode);
}

bool acceptWeight(CliRun& run, const WeightOutcome& outcome, const QString& step)
{
    switch (outcome.how) {
    case WeightWait::Reading:
        return true;
    case WeightWait::NotStable:
        return run.fail(step + QStringLiteral(": no stable reading in time"), CliExit::NotStable);
    case WeightWait::NoValidWeight:
        return run.fail(step + QStringLiteral(": the module reports overload or no power-on zero (state F)"),
                        CliExit::NoValidWeight);
    case WeightWait::Stopped:
        return run.fail(step + QStringLiteral(": stopped"), CliExit::Refused);
    case WeightWait::Failed:
        break;
    }
    if (outcome.result == VEYRA_OK)
        return run.fail(step + QStringLiteral(": the module sent no reading"), CliExit::Refused);
    return run.succeeded(step, outcome.result);
}

std::optional<std::chrono::milliseconds> secondsOption(const QString& text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

std::optional<double> grossKg(const WeightSample& sample)
{
    const auto gross = sample.grossValue();
    for (std::size_t i = 0; gross && i < UnitAsciiNames.size(); ++i)
        if (sample.unit == UnitAsciiNames[i])
            return *gross * UnitGrams[i] / 1000.0;
    return std::nullopt;
}

/*
 * Waits for a usable weight and turns the result into a run's record or failure. awaitWeight hands
 * awaitReading a query, a stop check, a timeout and a judge that decides which sample ends the
 * wait, then maps how the wait ended to a WeightOutcome. acceptWeight turns that outcome into true
 * or a failure with its exit code, while addReading writes a sample's fields into a record.
 */
#include "WeightReading.h"

#include "StopRequest.h"
#include "VeyraLibrary.h"

namespace {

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
    // No sample at all counts as a failure, not as an unstable weight.
    if (!last)
        return WeightWait::Failed;
    return isInvalid(*last) ? WeightWait::NoValidWeight : WeightWait::NotStable;
}

QJsonValue numberOrNull(const std::optional<double>& value)
{
    // A default QJsonValue is null, so a field that holds no number stays in the record as null
    // beside its raw text.
    return value ? QJsonValue(*value) : QJsonValue();
}

} // namespace

WeightOutcome awaitWeight(bool stable, std::chrono::milliseconds timeout)
{
    ReadingWait wait;
    wait.query = &queryWeight;
    wait.stopRequested = &StopRequest::raised;
    wait.timeout = timeout;
    wait.judge = [stable](const WeightSample& sample) {
        // Without `stable` any sample ends the wait, even one in state F; the switch below then
        // sorts it out.
        return ReadingJudgement{!stable || (isStable(sample) && !isInvalid(sample)), {}};
    };
    const ReadingWaitOutcome waited = awaitReading(wait);
    // Starts as Failed, so the Failed case below has nothing to set.
    WeightOutcome outcome{WeightWait::Failed, waited.result, waited.sample};
    switch (waited.how) {
    case ReadingWaitOutcome::How::Counted:
        outcome.how = isInvalid(*waited.sample) ? WeightWait::NoValidWeight : WeightWait::Reading;
        break;
    case ReadingWaitOutcome::How::Stopped:
        outcome.how = WeightWait::Stopped;
        break;
    case ReadingWaitOutcome::How::TimedOut:
        outcome.how = lateOutcome(waited.sample);
        break;
    case ReadingWaitOutcome::How::Failed:
        break;
    }
    return outcome;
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
        return run.fail(step + QStringLiteral(": stopped"), CliExit::Stopped);
    case WeightWait::Failed:
        break;
    }
    // A failed wait can still carry VEYRA_OK; there is no error code to report then, so the
    // message says that no reading came.
    if (outcome.result == VEYRA_OK)
        return run.fail(step + QStringLiteral(": the module sent no reading"), CliExit::Refused);
    return run.succeeded(step, outcome.result);
}

std::optional<std::chrono::milliseconds> secondsOption(const QString& text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // Written as !(seconds > 0) so that NaN is refused too. "2.5" gives 2500 ms, "86400" is still
    // accepted.
    if (!ok || !(seconds > 0) || seconds > 86400)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

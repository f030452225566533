/*
 * Queries the module for a weight, and repeats a caller's query on the calling thread, sleeping in
 * between, until a reading counts or the wait ends.
 */
#include "ReadingWait.h"

#include "LibraryText.h"
#include "ReplyArea.h"
#include "VeyraLib.h"
#include "VeyraLibrary.h"

#include <thread>

ReadingQuery queryWeight()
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

ReadingWaitOutcome awaitReading(const ReadingWait& wait)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait.timeout;
    ReadingWaitOutcome outcome;
    for (;;) {
        const ReadingQuery query = wait.query();
        outcome.result = query.result;
        if (query.sample) {
            outcome.sample = query.sample;
            const ReadingJudgement judgement = wait.judge(*query.sample);
            if (judgement.counts) {
                outcome.how = ReadingWaitOutcome::How::Counted;
                return outcome;
            }
            outcome.why = judgement.why;
        }
        // Comes after the judgement, so a reading that counts wins over a stop requested during
        // the same query.
        if (wait.stopRequested && wait.stopRequested()) {
            outcome.how = ReadingWaitOutcome::How::Stopped;
            return outcome;
        }
        // Checked only after a query: even a timeout of 0 asks once, and a slow query or the last
        // sleep can overrun the deadline.
        if (Clock::now() >= deadline) {
            // The sample may stem from an earlier query, but the last result must be VEYRA_OK: a
            // reading followed by a failing final query gives Failed.
            const bool answered = query.result == VEYRA_OK && outcome.sample;
            outcome.how = answered ? ReadingWaitOutcome::How::TimedOut : ReadingWaitOutcome::How::Failed;
            return outcome;
        }
        std::this_thread::sleep_for(wait.interval);
    }
}

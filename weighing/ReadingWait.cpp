#include "ReadingWait.h"

#include "VeyraLib.h"

#include <thread>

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
        if (wait.stopRequested && wait.stopRequested()) {
            outcome.how = ReadingWaitOutcome::How::Stopped;
            return outcome;
        }
        if (Clock::now() >= deadline) {
            const bool answered = query.result == VEYRA_OK && outcome.sample;
            outcome.how = answered ? ReadingWaitOutcome::How::TimedOut : ReadingWaitOutcome::How::Failed;
            return outcome;
        }
        std::this_thread::sleep_for(wait.interval);
    }
}

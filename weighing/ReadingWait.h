// Waiting for a weight reading that counts: readings are asked for one after another
// until one passes the caller's judgement, the time is up or a stop is asked for. The
// caller says how a reading is asked for (a query of the module) and what counts, so a
// single reading, a stable one and a calibration step all wait the same way.
#pragma once

#include "WeightSample.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// One query: the library's result, and the reading when the answer was one.
struct ReadingQuery {
    int result = 0;
    std::optional<WeightSample> sample;
};

// What the judge makes of a reading: it counts, or why it does not (yet).
struct ReadingJudgement {
    bool counts = false;
    QString why;
};

struct ReadingWaitOutcome {
    enum class How {
        Counted,  // `sample` counts
        Stopped,  // a stop was asked for
        TimedOut, // the time is up: `sample` is the last reading, `why` what the judge said of it
        Failed,   // the last query failed without a reading: `result`
    };
    How how = How::Failed;
    int result = 0;
    std::optional<WeightSample> sample;
    QString why;
};

// One query of the module's reading through the library (the window's "读取测量结果"); a
// text that is no report counts as no reading. Safe on any thread.
[[nodiscard]] ReadingQuery queryWeight();

struct ReadingWait {
    std::function<ReadingQuery()> query;
    std::function<ReadingJudgement(const WeightSample&)> judge;
    std::function<bool()> stopRequested;
    std::chrono::milliseconds timeout{5000};
    // Often enough to catch a settling scale soon, rarely enough to leave the line to reports.
    std::chrono::milliseconds interval{50};
};

// Asks until a reading counts. A query that fails ends the wait only when the time is up
// (the module may answer the next one); the last reading stays the outcome's sample. At the
// end of the time the outcome is TimedOut when the last query was answered and some reading
// came, Failed otherwise.
[[nodiscard]] ReadingWaitOutcome awaitReading(const ReadingWait& wait);

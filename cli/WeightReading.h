// The module's weight as veyractl reads it: a query of one report (the window's
// "读取重量"), repeated until a reading counts, and put into a run's record.
#pragma once

#include "CliCommand.h"
#include "ReadingWait.h"
#include "WeightSample.h"

#include <chrono>
#include <optional>

enum class WeightWait {
    Reading,       // a reading as asked for
    NotStable,     // readings came, none stable in time
    NoValidWeight, // the module says overload or no power-on zero
    Failed,        // the library failed; the result says why
    Stopped,       // Ctrl+C or SIGTERM
};

struct WeightOutcome {
    WeightWait how = WeightWait::Failed;
    int result = 0;                     // the library's last result
    std::optional<WeightSample> sample; // the last reading, whatever came of the wait
};

// Queries readings until one is there (stable, if `stable`) or `timeout` passes. A plain
// reading in the module's "F" is the answer at once; waiting for a stable one, "F" ends the
// wait only when the time is up: a load taken off may bring it back into range.
[[nodiscard]] WeightOutcome awaitWeight(bool stable, std::chrono::milliseconds timeout);

// The reading's fields: net, tare and gross as numbers, unit, state, stable, atZero, mode.
void addReading(CliRecord& record, const WeightSample& sample);

// True for a reading; otherwise the run's failure with its exit status.
[[nodiscard]] bool acceptWeight(CliRun& run, const WeightOutcome& outcome, const QString& step);

// A timeout option's value in seconds: a number above 0, at most a day.
[[nodiscard]] std::optional<std::chrono::milliseconds> secondsOption(const QString& text);

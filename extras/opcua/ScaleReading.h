// A live report as the OPC 40200 weight of a scale shows it: the WeightType of gross, net and
// tare, its unit, the properties the report tells (WeightStable, CenterOfZero, Overload,
// Underload, TareMode) and the HighResolutionValue of a factory report. What a kind of report
// does not tell stays empty, and the server shows it as not available rather than guessing.
// Qt Core only, no OPC UA library.
#pragma once

#include "WeightSample.h"

#include <QString>

#include <optional>

struct ScaleWeight {
    double gross = 0;
    double net = 0;
    double tare = 0;
    friend bool operator==(const ScaleWeight&, const ScaleWeight&) = default;
};

// OPC 40200's TareMode.
enum class ScaleTareMode { None = 0, Measured = 1, Preset = 2 };

struct ScaleReading {
    std::optional<ScaleWeight> weight; // all three weights were numbers
    std::optional<ScaleWeight> highResolution;
    std::optional<int> unit; // number in the unit table (UnitNames.h)
    std::optional<bool> stable;
    std::optional<bool> centerOfZero;
    std::optional<bool> overload;
    std::optional<bool> underload;
    std::optional<ScaleTareMode> tareMode;
};

[[nodiscard]] ScaleReading scaleReadingOf(const WeightSample& sample);

// The unit a report names, by the module's text ("kg") or the tool's name ("千克").
[[nodiscard]] std::optional<int> unitOfReportText(const QString& text);

// The net of a factory report in tenths of its last shown digit (NetWei10X) as a weight: the
// digits of `netText` say where that digit is. Nothing when the text is no number.
[[nodiscard]] std::optional<double> tenfoldNet(int netWei10X, const QString& netText);

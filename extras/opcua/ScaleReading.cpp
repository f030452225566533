/*
 * Turns one report into optional scale properties, where an empty field means the report did not
 * tell. Factory values, when present, decide flags, unit and high resolution, and the state text
 * is then not consulted. Otherwise stability comes from the state and the unit from its text,
 * while zero and tare mode are read from module reports only.
 */
#include "ScaleReading.h"

#include "FactoryFlags.h"
#include "UnitNames.h"

#include <cmath>

namespace {

// All or nothing: one text that is no number empties the whole weight.
std::optional<ScaleWeight> weightOf(const WeightSample& sample)
{
    const std::optional<double> gross = weightNumber(sample.gross);
    const std::optional<double> net = weightNumber(sample.net);
    const std::optional<double> tare = weightNumber(sample.tare);
    if (!gross || !net || !tare)
        return std::nullopt;
    return ScaleWeight{*gross, *net, *tare};
}

std::optional<ScaleTareMode> tareModeOf(const QString& mode)
{
    if (mode == u"N")
        return ScaleTareMode::None;
    if (mode == u"T")
        return ScaleTareMode::Measured;
    if (mode == u"P")
        return ScaleTareMode::Preset;
    return std::nullopt;
}

// Sets all four properties, so a cleared bit is reported as false, not as unknown.
void readFlags(int flags, ScaleReading& reading)
{
    reading.stable = (flags & FactoryFlags::Stable) != 0;
    reading.overload = (flags & FactoryFlags::Overflow) != 0;
    reading.underload = (flags & FactoryFlags::BelowMinimum) != 0;
    reading.centerOfZero = (flags & FactoryFlags::AtZero) != 0;
}

// A module or Orvo report's state: S and U tell stability, and that the scale is not
// overloaded (an overloaded module reports F); F alone tells neither, since it also stands
// for a module without its power-on zero.
void readState(const QString& state, ScaleReading& reading)
{
    if (state != u"S" && state != u"U")
        return;
    reading.stable = state == u"S";
    reading.overload = false;
}

} // namespace

std::optional<int> unitOfReportText(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (std::size_t i = 0; i < UnitAsciiNames.size(); ++i)
        if (trimmed.compare(UnitAsciiNames[i], Qt::CaseInsensitive) == 0 || trimmed == UnitNames[i])
            return int(i);
    return std::nullopt;
}

// With 12345 and "12.34" there are two decimals, so the divisor is 10^3 and the result 12.345.
// Without a decimal mark the divisor is 10.
std::optional<double> tenfoldNet(int netWei10X, const QString& netText)
{
    if (!weightNumber(netText))
        return std::nullopt;
    const QString trimmed = netText.trimmed();
    qsizetype point = trimmed.indexOf(u'.');
    if (point < 0)
        point = trimmed.indexOf(u',');
    const int decimals = point < 0 ? 0 : int(trimmed.size() - point - 1);
    return netWei10X / std::pow(10.0, decimals + 1);
}

ScaleReading scaleReadingOf(const WeightSample& sample)
{
    ScaleReading reading;
    reading.weight = weightOf(sample);
    if (const std::optional<FactoryValues>& factory = sample.factory) {
        readFlags(factory->flags, reading);
        // An index outside the unit table leaves the unit empty.
        if (factory->unitIndex >= 0 && factory->unitIndex < int(UnitNames.size()))
            reading.unit = factory->unitIndex;
        const std::optional<double> net = tenfoldNet(factory->netWei10X, sample.net);
        // Only the net comes in tenths, so gross is rebuilt from it and the shown tare: net 12.345
        // and tare 1.00 give 13.345.
        if (net && reading.weight)
            reading.highResolution = ScaleWeight{*net + reading.weight->tare, *net, reading.weight->tare};
        // Returns before the mode is read, so tareMode stays empty for factory reports.
        return reading;
    }
    readState(sample.state, reading);
    reading.unit = unitOfReportText(sample.unit);
    if (sample.kind == ReportKind::Module) {
        reading.centerOfZero = sample.zero == u"Z";
        reading.tareMode = tareModeOf(sample.mode);
    }
    return reading;
}

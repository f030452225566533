/*
 * Decodes the three report kinds into one WeightSample and reads weight texts as numbers. Module
 * and Orvo fields are picked by position, while a factory report's flags and unit number are
 * translated into a state letter, a zero marker and a unit name. The weights stay as text;
 * netValue and grossValue parse them anew on each call. Factory samples also keep the raw values,
 * from which factoryReport rebuilds the report.
 */
#include "WeightSample.h"

#include "FactoryFlags.h"
#include "LibraryText.h"
#include "ReportDecoding.h"
#include "UnitNames.h"

#include <cmath>

namespace {

// The module's own letters, so that a recording reads alike whatever the kind.
QString factoryState(int flags)
{
    // Tested before Stable, so a load that is at rest but overflows gives F, not S.
    if (flags & (FactoryFlags::Overflow | FactoryFlags::NoPowerOnZero))
        return QStringLiteral("F");
    return (flags & FactoryFlags::Stable) ? QStringLiteral("S") : QStringLiteral("U");
}

} // namespace

QString reportKindName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Module:
        return QStringLiteral("module");
    case ReportKind::Orvo:
        return QStringLiteral("orvo");
    case ReportKind::Factory:
        return QStringLiteral("factory");
    }
    return {};
}

std::optional<FactoryReport> WeightSample::factoryReport() const
{
    if (!factory)
        return std::nullopt;
    const FactoryValues& f = *factory;
    return FactoryReport{f.workMode, f.flags,     f.unitIndex, net,        tare,   gross,
                         f.tempRAd,  f.netWei10X, f.zeroAd,    f.adFilter, f.rawAd};
}

std::optional<double> WeightSample::netValue() const
{
    return weightNumber(net);
}

std::optional<double> WeightSample::grossValue() const
{
    return weightNumber(gross);
}

WeightSample sampleFromModuleReport(const QString& report)
{
    // Fields not received stay empty; fields after the seventh are not read.
    const QStringList fields = textFields(report);
    WeightSample sample;
    sample.kind = ReportKind::Module;
    sample.mode = textField(fields, 0);
    sample.state = textField(fields, 1);
    sample.zero = textField(fields, 2);
    sample.unit = textField(fields, 3);
    sample.net = textField(fields, 4);
    sample.tare = textField(fields, 5);
    sample.gross = textField(fields, 6);
    sample.text = report;
    return sample;
}

WeightSample sampleFromOrvoReport(const QString& report)
{
    // Here the unit comes after the weights, and no field is read for mode or zero, so those two
    // stay empty.
    const QStringList fields = textFields(report);
    WeightSample sample;
    sample.kind = ReportKind::Orvo;
    sample.state = textField(fields, 0);
    sample.net = textField(fields, 1);
    sample.tare = textField(fields, 2);
    sample.gross = textField(fields, 3);
    sample.unit = textField(fields, 4);
    sample.text = report;
    return sample;
}

WeightSample sampleFromFactoryReport(const FactoryReport& report)
{
    WeightSample sample;
    sample.kind = ReportKind::Factory;
    sample.mode = QString::number(report.WorkMode);
    sample.state = factoryState(report.Flags);
    sample.zero = (report.Flags & FactoryFlags::AtZero) ? QStringLiteral("Z") : QString();
    sample.unit = unitNameAt(report.UnitIndex);
    sample.net = report.NetWeight;
    sample.tare = report.TareWeight;
    sample.gross = report.GrossWeight;
    // The unit number is kept as received, even when it lies outside the table and the unit's name
    // is empty.
    sample.factory = FactoryValues{report.WorkMode,  report.Flags,  report.UnitIndex, report.TempR_Ad,
                                   report.NetWei10X, report.ZeroAd, report.AdFilter,  report.RawAD};
    return sample;
}

// Builds a plain copy with a point for a comma: " -1,25 " becomes "-1.25" and gives -1.25. A
// second separator is refused, so "1,234.5" is no number.
std::optional<double> weightNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+'))
        ++i;
    qsizetype digits = 0;
    qsizetype points = 0;
    QString plain = trimmed.left(i);
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
            plain += c;
        } else if ((c == u'.' || c == u',') && points == 0) {
            ++points;
            plain += u'.';
        } else {
            return std::nullopt;
        }
    }
    // Refuses an empty text, a lone sign and a lone point.
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok); // QString::toDouble always uses the C locale
    // A very long row of digits passes the loop but can still exceed the range of a double.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

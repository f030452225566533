/*
 * Turns a report into a CSV line or a JSON object by walking one table, kColumns. Each entry pairs
 * a name with two functions, one per format, which take their value from a Row made for that call.
 * The header line comes from the same table, so names and values stay in step. CSV needs a field
 * for every column and leaves it empty where there is no value; JSON can drop the column.
 */
#include "ReportColumns.h"

#include <QJsonValue>
#include <QStringList>

#include <array>

namespace {

// Only references, so a Row must not outlive the time and sample it was made from; the functions
// below use it within a single call.
struct Row {
    const QString& time;
    const WeightSample& sample;
};

// A column: its name, its CSV text, and its JSON value (undefined: not in the object).
struct Column {
    const char16_t* name;
    QString (*csv)(const Row&);
    QJsonValue (*json)(const Row&);
};

// The field is a template argument, so each instance is a plain function whose address fits the
// table's pointers.
template <QString WeightSample::*Field> QString text(const Row& row)
{
    return row.sample.*Field;
}
template <QString WeightSample::*Field> QJsonValue textValue(const Row& row)
{
    return row.sample.*Field;
}
// A weight as a number; null when the module sent none ("------" in overflow).
template <QString WeightSample::*Field> QJsonValue weightValue(const Row& row)
{
    const std::optional<double> value = weightNumber(row.sample.*Field);
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
// The factory values are optional: without them the CSV field is empty, which keeps later columns
// in their places.
template <int FactoryValues::*Field> QString number(const Row& row)
{
    return row.sample.factory ? QString::number((*row.sample.factory).*Field) : QString();
}
template <int FactoryValues::*Field> QJsonValue numberValue(const Row& row)
{
    // Undefined, not Null: sampleJson() skips undefined values, whereas a null would appear in the
    // object.
    return row.sample.factory ? QJsonValue((*row.sample.factory).*Field) : QJsonValue(QJsonValue::Undefined);
}

// Hexadecimal with at least two digits: 10 gives "a", then "A", "0A" and "0x0A". The prefix is
// added last so that its x stays small; longer values are not cut.
QString flagsText(const Row& row)
{
    if (!row.sample.factory)
        return QString();
    return QStringLiteral("0x") +
           QString::number(uint(row.sample.factory->flags), 16).toUpper().rightJustified(2, u'0');
}

// The order here is the order of the CSV columns. The count must match the rows, as missing ones
// would be filled with null function pointers that the loops below would call. A recording
// continued in an existing file gets no new header, so after a change here its new lines would no
// longer match the old one.
const std::array<Column, 16> kColumns = {{
    {u"time", [](const Row& row) { return row.time; }, [](const Row& row) { return QJsonValue(row.time); }},
    {u"kind", [](const Row& row) { return reportKindName(row.sample.kind); },
     [](const Row& row) { return QJsonValue(reportKindName(row.sample.kind)); }},
    {u"mode", &text<&WeightSample::mode>, &textValue<&WeightSample::mode>},
    {u"state", &text<&WeightSample::state>, &textValue<&WeightSample::state>},
    {u"zero", &text<&WeightSample::zero>, &textValue<&WeightSample::zero>},
    {u"unit", &text<&WeightSample::unit>, &textValue<&WeightSample::unit>},
    {u"net", &text<&WeightSample::net>, &weightValue<&WeightSample::net>},
    {u"tare", &text<&WeightSample::tare>, &weightValue<&WeightSample::tare>},
    {u"gross", &text<&WeightSample::gross>, &weightValue<&WeightSample::gross>},
    {u"flags", &flagsText, &numberValue<&FactoryValues::flags>},
    {u"unit_index", &number<&FactoryValues::unitIndex>, &numberValue<&FactoryValues::unitIndex>},
    {u"temp_ad", &number<&FactoryValues::tempRAd>, &numberValue<&FactoryValues::tempRAd>},
    {u"net_x10", &number<&FactoryValues::netWei10X>, &numberValue<&FactoryValues::netWei10X>},
    {u"zero_ad", &number<&FactoryValues::zeroAd>, &numberValue<&FactoryValues::zeroAd>},
    {u"ad_filter", &number<&FactoryValues::adFilter>, &numberValue<&FactoryValues::adFilter>},
    {u"raw_ad", &number<&FactoryValues::rawAd>, &numberValue<&FactoryValues::rawAd>},
}};

// A field as CSV has it: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    // Quotes inside are doubled before the outer pair is added: a"b,c becomes "a""b,c".
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray csvLine(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

} // namespace

QByteArray csvHeaderLine()
{
    QStringList names;
    for (const Column& column : kColumns)
        names << QString::fromUtf16(column.name);
    return csvLine(names);
}

QByteArray csvReportLine(const QString& time, const WeightSample& sample)
{
    const Row row{time, sample};
    QStringList fields;
    fields.reserve(qsizetype(kColumns.size()));
    for (const Column& column : kColumns)
        fields << column.csv(row);
    return csvLine(fields);
}

QJsonObject sampleJson(const QString& time, const WeightSample& sample)
{
    const Row row{time, sample};
    QJsonObject object;
    // Undefined is how a column says that it does not apply to this report.
    for (const Column& column : kColumns)
        if (const QJsonValue value = column.json(row); !value.isUndefined())
            object.insert(QString::fromUtf16(column.name), value);
    return object;
}

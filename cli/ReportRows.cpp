/*
 * Brings three kinds of live report into one ReportRow and writes a row as a CSV line or a JSON
 * object. moduleRow, orvoRow and factoryRow fill the columns their report has and leave the others
 * empty; only factoryRow sets the optional factory values. csvLine has to give its fields in the
 * order and number of csvHeader, 16 columns, while jsonRow leaves out the factory values and the
 * text when a row has none.
 */
#include "ReportRows.h"

#include "LibraryText.h"
#include "ReportDecoding.h"
#include "UnitNames.h"

#include <QStringList>

namespace {

// Flag bits of the factory report.
constexpr int kStable = 0x01;
constexpr int kOverflow = 0x02;
constexpr int kNoPowerOnZero = 0x40;
constexpr int kAtZero = 0x80;

QString zeroText(bool atZero)
{
    return atZero ? QStringLiteral("1") : QStringLiteral("0");
}

// The same letters as the module report's weight state.
QString factoryState(int flags)
{
    // The fault bits win over the stable bit: flags 0x03 give F, 0x01 gives S and 0x00 gives U.
    if (flags & (kOverflow | kNoPowerOnZero))
        return QStringLiteral("F");
    return (flags & kStable) ? QStringLiteral("S") : QStringLiteral("U");
}

// Quotes a field only when a comma, quote or line break in it would split the line, and doubles
// the quotes inside: a"b becomes "a""b".
QString csvField(const QString& text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString timeText(const QDateTime& time)
{
    // Converted to UTC first, so rows from any time zone compare directly; the text ends in Z.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

ReportRow moduleRow(const QString& report, const QDateTime& time)
{
    const ModuleReportFields fields = moduleReportFields(report);
    ReportRow row;
    row.time = time;
    row.kind = QStringLiteral("module");
    row.mode = fields.mode;
    row.state = fields.state;
    row.zero = zeroText(fields.atZero());
    row.unit = fields.unit;
    row.net = fields.net;
    row.tare = fields.tare;
    row.gross = fields.gross;
    return row;
}

ReportRow orvoRow(const QString& report, const QDateTime& time)
{
    ReportRow row;
    row.time = time;
    row.kind = QStringLiteral("orvo");
    // Only the first field is taken apart, as the state. Zero, unit and weights stay empty, and
    // the whole report goes into the text column.
    row.state = textField(textFields(report), 0);
    row.text = report;
    return row;
}

ReportRow factoryRow(const FactoryReport& report, const QDateTime& time)
{
    ReportRow row;
    row.time = time;
    row.kind = QStringLiteral("factory");
    // A factory report gives its mode as a number, not as the letter of a module report.
    row.mode = QString::number(report.WorkMode);
    row.state = factoryState(report.Flags);
    row.zero = zeroText(report.Flags & kAtZero);
    row.unit = unitNameAt(report.UnitIndex);
    row.net = report.NetWeight;
    row.tare = report.TareWeight;
    row.gross = report.GrossWeight;
    // Filled by position, so the order must follow the declaration of FactoryValues; its members
    // are all int, and a swapped pair would compile unnoticed.
    row.factory = FactoryValues{report.WorkMode, report.Flags,    report.TempR_Ad, report.NetWei10X,
                                report.ZeroAd,   report.AdFilter, report.RawAD};
    return row;
}

QString csvHeader()
{
    return QStringLiteral("time,kind,mode,state,zero,unit,net,tare,gross,"
                          "flags,temp_ad,net_x10,zero_ad,ad_filter,raw_ad,text");
}

QString csvLine(const ReportRow& row)
{
    QStringList fields{timeText(row.time), row.kind, row.mode, row.state, row.zero,
                       row.unit,           row.net,  row.tare, row.gross};
    if (row.factory) {
        const FactoryValues& f = *row.factory;
        // The work mode is left out because the mode column already has it; jsonRow gives it a key
        // of its own.
        for (int value : {f.flags, f.tempAd, f.netX10, f.zeroAd, f.adFilter, f.rawAd})
            fields << QString::number(value);
    } else {
        // Six empty fields stand in for the factory values, so that the text stays in column 16.
        fields << QStringList(6, QString());
    }
    fields << row.text;
    // Quoting comes last and covers every field, so the code above can add plain text.
    for (QString& field : fields)
        field = csvField(field);
    return fields.join(QLatin1Char(','));
}

QJsonObject jsonRow(const ReportRow& row)
{
    QJsonObject object{{QStringLiteral("time"), timeText(row.time)},
                       {QStringLiteral("kind"), row.kind},
                       {QStringLiteral("mode"), row.mode},
                       {QStringLiteral("state"), row.state},
                       {QStringLiteral("zero"), row.zero},
                       {QStringLiteral("unit"), row.unit},
                       {QStringLiteral("net"), row.net},
                       {QStringLiteral("tare"), row.tare},
                       {QStringLiteral("gross"), row.gross}};
    if (row.factory) {
        const FactoryValues& f = *row.factory;
        object.insert(QStringLiteral("workMode"), f.workMode);
        object.insert(QStringLiteral("flags"), f.flags);
        object.insert(QStringLiteral("tempAd"), f.tempAd);
        object.insert(QStringLiteral("netX10"), f.netX10);
        object.insert(QStringLiteral("zeroAd"), f.zeroAd);
        object.insert(QStringLiteral("adFilter"), f.adFilter);
        object.insert(QStringLiteral("rawAd"), f.rawAd);
    }
    if (!row.text.isEmpty())
        object.insert(QStringLiteral("text"), row.text);
    return object;
}

#include "ReportRecorder.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// A field as CSV has it: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QStringList factoryFields(const std::optional<FactoryValues>& values)
{
    if (!values)
        return QStringList(7, QString());
    return {QStringLiteral("0x") + QString::number(uint(values->flags), 16).toUpper().rightJustified(2, u'0'),
            QString::number(values->unitIndex),
            QString::number(values->tempRAd),
            QString::number(values->netWei10X),
            QString::number(values->zeroAd),
            QString::number(values->adFilter),
            QString::number(values->rawAd)};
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
    return csvLine({QStringLiteral("time"), QStringLiteral("kind"), QStringLiteral("mode"),
                    QStringLiteral("state"), QStringLiteral("zero"), QStringLiteral("unit"),
                    QStringLiteral("net"), QStringLiteral("tare"), QStringLiteral("gross"),
                    QStringLiteral("flags"), QStringLiteral("unit_index"), QStringLiteral("temp_ad"),
                    QStringLiteral("net_x10"), QStringLiteral("zero_ad"), QStringLiteral("ad_filter"),
                    QStringLiteral("raw_ad")});
}

QByteArray csvReportLine(const QString& time, const WeightSample& sample)
{
    QStringList fields = {time,        reportKindName(sample.kind),
                          sample.mode, sample.state,
                          sample.zero, sample.unit,
                          sample.net,  sample.tare,
                          sample.gross};
    fields << factoryFields(sample.factory);
    return csvLine(fields);
}

bool ReportRecorder::start(const QString& path)
{
    stop();
    m_path = path;
    m_lines = 0;
    m_error.clear();
    m_file.setFileName(path);
    // Unbuffered: every line goes to the system in one write as soon as it is made.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    if (m_size == 0 && !writeAll(csvHeaderLine())) {
        stop();
        return false;
    }
    return true;
}

bool ReportRecorder::append(qint64 timeMs, const WeightSample& sample)
{
    if (!active())
        return false;
    if (!writeAll(csvReportLine(m_times.text(timeMs), sample))) {
        stop();
        return false;
    }
    ++m_lines;
    return true;
}

void ReportRecorder::stop()
{
    if (m_file.isOpen())
        m_file.close();
}

bool ReportRecorder::writeAll(const QByteArray& bytes)
{
    if (m_file.write(bytes) == bytes.size()) {
        m_size += bytes.size();
        return true;
    }
    m_error = m_file.errorString();
    // A line cut short (a full disk) is taken back, so the file ends with a whole line.
    (void)m_file.resize(m_size);
    return false;
}

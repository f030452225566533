/*
 * Writes reports as lines, either to a file or through a caller's function. Both sinks get their
 * bytes from a LineMaker, so a format looks the same in either, and both put the header out before
 * any report. The file sink also tracks the length of the whole lines written, to which it cuts
 * the file back after a failed write.
 */
#include "ReportSink.h"

#include "ReportColumns.h"

#include <QJsonDocument>

QByteArray LineMaker::header() const
{
    return m_format == LineFormat::Csv ? csvHeaderLine() : QByteArray();
}

QByteArray LineMaker::line(qint64 timeMs, const WeightSample& sample)
{
    const QString time = m_times.text(timeMs);
    if (m_format == LineFormat::Csv)
        return csvReportLine(time, sample);
    // Compact JSON has no line breaks of its own, so each report stays on one line.
    return QJsonDocument(sampleJson(time, sample)).toJson(QJsonDocument::Compact) + '\n';
}

std::unique_ptr<LineFileSink> LineFileSink::open(const QString& path, LineFormat format, QString& error)
{
    std::unique_ptr<LineFileSink> sink(new LineFileSink(format));
    sink->m_file.setFileName(path);
    if (!sink->m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = sink->m_file.errorString();
        return nullptr;
    }
    // Taken before the header is written: zero means a new or empty file, and otherwise it is
    // where the existing content ends.
    sink->m_size = sink->m_file.size();
    const QByteArray header = sink->m_lines.header();
    if (sink->m_size == 0 && !header.isEmpty() && !sink->writeAll(header)) {
        error = sink->m_error;
        return nullptr;
    }
    return sink;
}

bool LineFileSink::write(qint64 timeMs, const WeightSample& sample)
{
    return writeAll(m_lines.line(timeMs, sample));
}

bool LineFileSink::writeAll(const QByteArray& bytes)
{
    // A short write counts as a failure too, and m_size then keeps its old value.
    if (m_file.write(bytes) == bytes.size()) {
        m_size += bytes.size();
        return true;
    }
    // Read before resize(), which may change the file's error.
    m_error = m_file.errorString();
    (void)m_file.resize(m_size);
    return false;
}

LineStreamSink::LineStreamSink(Output output, LineFormat format)
    : m_output(std::move(output)), m_lines(format)
{
    // A constructor returns nothing, so a failed header shows only in error().
    if (const QByteArray header = m_lines.header(); !header.isEmpty() && !m_output(header))
        m_error = QStringLiteral("cannot write");
}

bool LineStreamSink::write(qint64 timeMs, const WeightSample& sample)
{
    if (m_output(m_lines.line(timeMs, sample)))
        return true;
    m_error = QStringLiteral("cannot write");
    return false;
}

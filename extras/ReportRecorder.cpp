/*
 * Runs one CSV recording at a time through a LineFileSink, which exists from a successful start()
 * until stop() or the first failed write.
 */
#include "ReportRecorder.h"

bool ReportRecorder::start(const QString& path)
{
    stop();
    m_path = path;
    m_lines = 0;
    m_error.clear();
    m_sink = LineFileSink::open(path, LineFormat::Csv, m_error);
    return m_sink != nullptr;
}

bool ReportRecorder::append(qint64 timeMs, const WeightSample& sample)
{
    if (!m_sink)
        return false;
    if (!m_sink->write(timeMs, sample)) {
        // Copied before stop() destroys the sink that holds it.
        m_error = m_sink->error();
        stop();
        return false;
    }
    ++m_lines;
    return true;
}

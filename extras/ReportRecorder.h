// Recording of the live reports into a CSV file (the columns of ReportColumns.h): one
// line per report, written and handed to the system at once, so that a tool that is
// killed leaves every line before that moment complete in the file. An existing file is
// continued; a new or empty one starts with the header line.
#pragma once

#include "ReportSink.h"

#include <QString>

#include <memory>

class ReportRecorder {
  public:
    // Opens `path` for appending; false when it cannot be written (see error()).
    [[nodiscard]] bool start(const QString& path);
    // Writes one line stamped `timeMs` (milliseconds since 1970 UTC); false when that
    // failed: the recording has then ended (see error()).
    [[nodiscard]] bool append(qint64 timeMs, const WeightSample& sample);
    void stop() { m_sink.reset(); }

    [[nodiscard]] bool active() const { return m_sink != nullptr; }
    [[nodiscard]] QString path() const { return m_path; }
    // Report lines written since start (the header line is not counted).
    [[nodiscard]] qint64 lines() const { return m_lines; }
    [[nodiscard]] QString error() const { return m_error; }

  private:
    std::unique_ptr<ReportSink> m_sink;
    QString m_path;
    QString m_error;
    qint64 m_lines = 0;
};

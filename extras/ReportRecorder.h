// Recording of the live reports into a CSV file: one line per report, written
// and handed to the system at once, so that a tool that is killed leaves every
// line before that moment complete in the file.
//
// Columns: time (ISO 8601 local time with milliseconds and offset), kind
// (module, orvo, factory), mode, state, zero, unit, net, tare, gross, then the
// factory report's flags (hexadecimal), unit index, temperature AD, net x10,
// zero AD, filtered AD and raw AD, empty for the other kinds. A new or empty
// file starts with a header line naming the columns.
#pragma once

#include "ReportClock.h"
#include "WeightSample.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The header line and one report line, each ending in CR LF.
[[nodiscard]] QByteArray csvHeaderLine();
[[nodiscard]] QByteArray csvReportLine(const QString& time, const WeightSample& sample);

class ReportRecorder {
  public:
    // Opens `path` for appending; false when it cannot be written (see error()).
    [[nodiscard]] bool start(const QString& path);
    // Writes one line stamped `timeMs` (milliseconds since 1970 UTC); false when that
    // failed: the recording has then ended (see error()).
    [[nodiscard]] bool append(qint64 timeMs, const WeightSample& sample);
    void stop();

    [[nodiscard]] bool active() const { return m_file.isOpen(); }
    [[nodiscard]] QString path() const { return m_path; }
    // Report lines written since start (the header line is not counted).
    [[nodiscard]] qint64 lines() const { return m_lines; }
    [[nodiscard]] QString error() const { return m_error; }

  private:
    [[nodiscard]] bool writeAll(const QByteArray& bytes);

    QFile m_file;
    IsoTimeText m_times;
    QString m_path;
    QString m_error;
    qint64 m_lines = 0;
    qint64 m_size = 0; // bytes in the file after the last whole line
};

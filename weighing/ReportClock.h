// Time stamps for the live reports: the wall-clock time when the clock was
// made, carried on by the monotonic clock, so that the times of a recording
// and of a trend never run backwards when the system clock is set.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

class ReportClock {
  public:
    ReportClock() : m_start(QDateTime::currentMSecsSinceEpoch()) { m_elapsed.start(); }

    // Milliseconds since 1970-01-01 UTC.
    [[nodiscard]] qint64 nowMs() const { return m_start + m_elapsed.elapsed(); }

  private:
    qint64 m_start;
    QElapsedTimer m_elapsed;
};

// A time as ISO 8601 local time with milliseconds and the offset from UTC
// ("2025-03-14T15:09:26.042+08:00"). The local-time lookup is slow, so it is
// made once a second and reused for the reports within that second.
class IsoTimeText {
  public:
    [[nodiscard]] QString text(qint64 msSinceEpoch);

  private:
    qint64 m_second = -1;
    QString m_date; // up to the seconds
    QString m_offset;
};

// Time stamps for the live reports: the wall-clock time when the clock was
// made, carried on by the monotonic clock, so that the times of a recording
// and of a trend never run backwards when the system clock is set.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

class ReportClock {
  public:
    ReportClock() : m_start(QDateTime::currentDateTime()) { m_elapsed.start(); }

    [[nodiscard]] QDateTime now() const { return m_start.addMSecs(m_elapsed.elapsed()); }

  private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

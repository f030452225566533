// Reports on their way from the library's thread to a thread that takes them in batches: the
// taking thread is woken once for all that come until it takes them, not once per report.
#pragma once

#include "ReportHub.h"

#include <mutex>
#include <utility>
#include <vector>

class ReportInbox {
  public:
    // Keeps `report`; true when the taking thread has to be woken for it (the first report
    // since it last took them).
    [[nodiscard]] bool add(const StampedReport& report)
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(report);
        return !std::exchange(m_wakeAsked, true);
    }

    // Every report kept, oldest first; the next one wakes the taker again.
    [[nodiscard]] std::vector<StampedReport> take()
    {
        std::lock_guard lock(m_mutex);
        m_wakeAsked = false;
        return std::exchange(m_reports, {});
    }

  private:
    std::mutex m_mutex;
    std::vector<StampedReport> m_reports; // guarded by m_mutex
    bool m_wakeAsked = false;             // guarded by m_mutex
};

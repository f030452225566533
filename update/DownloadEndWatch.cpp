/*
 * Ties library events to the watch on the calling thread through a thread-local pointer, with a
 * process-wide count of end events as the fallback.
 */
#include "DownloadEndWatch.h"

#include "VeyraLib.h"

#include <atomic>

namespace {
std::atomic<unsigned> g_endEvents{0};
thread_local DownloadEndWatch* t_watch = nullptr;
} // namespace

DownloadEndWatch::DownloadEndWatch() : m_endsBefore(g_endEvents.load()), m_outer(t_watch)
{
    // Watches nest, so they must be destroyed in reverse order on their own thread.
    t_watch = this;
}

DownloadEndWatch::~DownloadEndWatch()
{
    t_watch = m_outer;
}

void DownloadEndWatch::noteEvent(int code)
{
    const bool end = code == VEYRA_DL_END || code == VEYRA_DL_FAILURE || code == VEYRA_DL_FILE_ERROR;
    if (end)
        g_endEvents.fetch_add(1);
    if (DownloadEndWatch* watch = t_watch) {
        watch->m_eventsHere = true;
        watch->m_endHere = watch->m_endHere || end;
    }
}

bool DownloadEndWatch::outcomeSeen() const
{
    if (m_eventsHere)
        return m_endHere;
    return g_endEvents.load() != m_endsBefore;
}

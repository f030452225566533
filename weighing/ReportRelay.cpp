#include "ReportRelay.h"

#include "uMain.h"

#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace {
std::mutex g_windowMutex;
TfrmMain* g_window = nullptr; // guarded by g_windowMutex
} // namespace

void ReportRelay::attach(TfrmMain* window)
{
    std::lock_guard lock(g_windowMutex);
    g_window = window;
}

void ReportRelay::detach(TfrmMain* window)
{
    std::lock_guard lock(g_windowMutex);
    if (g_window == window)
        g_window = nullptr;
}

void ReportRelay::post(std::function<void(TfrmMain&)> show)
{
    TfrmMain* window = nullptr;
    {
        std::lock_guard lock(g_windowMutex);
        window = g_window;
        if (window && QThread::currentThread() != window->thread()) {
            // Posted while the window is known alive; events still queued when it is
            // destroyed are discarded with it.
            QMetaObject::invokeMethod(
                window, [window, show = std::move(show)] { show(*window); }, Qt::QueuedConnection);
            return;
        }
    }
    if (window)
        show(*window);
}

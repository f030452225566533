#include "StopRequest.h"

#include <atomic>
#include <csignal>

namespace {

// Atomic rather than volatile sig_atomic_t: the signal can land on any thread (the
// library's reader too) and tests raise it from another thread, while the command
// polls it on its own. A lock-free atomic is also safe inside a signal handler.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(SIGHUP) && defined(SIGPIPE)
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#else
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGINT, SIGTERM}; // no such signals here
#endif

void onStopSignal(int signal)
{
    g_stop = signal;
}

// After SIGPIPE nobody reads standard output any more: a later write must fail quietly
// instead of ending the program by that signal before it has finished its work.
StopRequest::Handler restoredHandler(int signal, StopRequest::Handler previous)
{
#if defined(SIGPIPE)
    if (signal == SIGPIPE && g_stop == SIGPIPE)
        return SIG_IGN;
#endif
    return previous == SIG_ERR ? SIG_DFL : previous;
}

} // namespace

StopRequest::StopRequest()
{
    static_assert(std::size(kStopSignals) == kSignalCount);
    g_stop = 0;
    for (int i = 0; i < kSignalCount; ++i)
        m_previous[i] = std::signal(kStopSignals[i], &onStopSignal);
}

StopRequest::~StopRequest()
{
    for (int i = kSignalCount - 1; i >= 0; --i)
        std::signal(kStopSignals[i], restoredHandler(kStopSignals[i], m_previous[i]));
}

bool StopRequest::raised()
{
    return g_stop != 0;
}

void StopRequest::raise()
{
    g_stop = SIGINT;
}

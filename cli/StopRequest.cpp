#include "StopRequest.h"

#include <atomic>
#include <csignal>

namespace {

// Atomic rather than volatile sig_atomic_t: the signal can land on any thread (the
// library's reader too) and tests raise it from another thread, while the command
// polls it on its own. A lock-free atomic is also safe inside a signal handler.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int)
{
    g_stop = 1;
}

} // namespace

StopRequest::StopRequest()
{
    g_stop = 0;
    m_previousInt = std::signal(SIGINT, &onStopSignal);
    m_previousTerm = std::signal(SIGTERM, &onStopSignal);
}

StopRequest::~StopRequest()
{
    std::signal(SIGINT, m_previousInt == SIG_ERR ? SIG_DFL : m_previousInt);
    std::signal(SIGTERM, m_previousTerm == SIG_ERR ? SIG_DFL : m_previousTerm);
}

bool StopRequest::raised()
{
    return g_stop != 0;
}

void StopRequest::raise()
{
    g_stop = 1;
}

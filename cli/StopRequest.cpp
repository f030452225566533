#include "StopRequest.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stop = 0;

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

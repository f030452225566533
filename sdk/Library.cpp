#include "Library.h"

#include "Payload.h"
#include "PortName.h"

#include <cstdio>
#include <random>
#include <utility>

namespace veyra::sdk {

namespace {
// How long a close waits for a reader that is inside a slow callback before moving on.
constexpr std::chrono::milliseconds kCloseWait{2000};

// The port directory to look in for a port name, if it may be trusted. The open's result
// is only a code, so the reason for passing over the directory goes to standard error.
std::string portDirectoryFor(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {}; // a device path: no directory involved
    auto dir = port::trustedPortDirectory();
    if (!dir.refused.empty())
        std::fprintf(stderr, "VeyraSDK: port directory not used: %s\n", dir.refused.c_str());
    return dir.path;
}
} // namespace

std::shared_ptr<Shared> Library::makeShared()
{
    auto shared = std::make_shared<Shared>();
    std::random_device random;
    shared->lastSeq.store(static_cast<std::uint16_t>(random()));
    return shared;
}

Library& Library::instance()
{
    static Library library;
    return library;
}

Library::~Library()
{
    std::lock_guard lock(m_mutex);
    if (m_session)
        m_retired.push_back(std::move(m_session));
    // A reader still inside a callback is not waited for at exit; it owns its session and
    // the shared callbacks, so nothing it uses is freed under it.
    for (auto& s : m_retired) {
        s->shutdown(std::chrono::milliseconds(500));
        s->abandonReader();
    }
    m_retired.clear();
}

Result Library::open(const PortSettings& settings)
{
    close(); // opening again replaces the old link
    std::unique_ptr<port::SerialPort> port;
    for (const auto& device : port::portCandidates(settings.name, portDirectoryFor(settings.name))) {
        auto candidate = port::makeSerialPort();
        if (candidate->open(device, settings.rate) == port::PortStatus::Ok) {
            port = std::move(candidate);
            break;
        }
    }
    if (!port)
        return Result::OpenFailed;
    auto session = std::make_shared<Session>(std::move(port), settings.rate, m_shared);
    session->start();
    std::shared_ptr<Session> raced;
    {
        std::lock_guard lock(m_mutex);
        raced = std::exchange(m_session, std::move(session));
    }
    if (raced) { // another thread opened meanwhile: the last open wins, the other is closed
        raced->shutdown(kCloseWait);
        std::lock_guard lock(m_mutex);
        m_retired.push_back(std::move(raced));
    }
    return Result::Ok;
}

void Library::settleOwedAbort(Session& session)
{
    if (!m_abortOwed.load() || !m_abortOwed.exchange(false))
        return;
    std::vector<std::uint8_t> result;
    const auto abort = proto::requestPayload(proto::Op::UpgradeAbort);
    const Result r = session.transact(abort, Budget{abort.size(), 0, false}, result);
    if (r == Result::Timeout || r == Result::LinkLost || r == Result::NotOpen)
        m_abortOwed.store(true); // still nobody heard it: try again at the next open
}

void Library::close()
{
    std::shared_ptr<Session> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_session);
        m_session.reset();
    }
    if (old)
        old->shutdown(kCloseWait);
    std::lock_guard lock(m_mutex);
    if (old)
        m_retired.push_back(std::move(old));
    reapLocked();
}

std::shared_ptr<Session> Library::session()
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

void Library::reapLocked()
{
    std::erase_if(m_retired, [](const std::shared_ptr<Session>& s) { return s->tryJoinReader(); });
}

} // namespace veyra::sdk

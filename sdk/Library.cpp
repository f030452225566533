#include "Library.h"

#include "Payload.h"
#include "PortName.h"

#include <cstdio>
#include <random>
#include <utility>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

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

Result openResult(port::PortStatus status)
{
    switch (status) {
    case port::PortStatus::PortMissing:
        return Result::PortNotFound;
    case port::PortStatus::PortInUse:
        return Result::PortInUse;
    case port::PortStatus::PortDenied:
        return Result::PortDenied;
    case port::PortStatus::NotSerial:
        return Result::NotSerial;
    default:
        return Result::OpenFailed;
    }
}

// On Windows the DLL stays loaded once it has started a reader thread, until the process
// ends. An unload would run the library's destructor under the loader lock, where joining
// the reader waits for a thread that cannot end without that lock; not joining it would
// leave the thread running in unloaded code.
void keepLoadedWhileReading()
{
#if defined(_WIN32)
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                    reinterpret_cast<LPCWSTR>(&keepLoadedWhileReading), &self) != FALSE;
    }();
    (void)pinned;
#endif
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
    // The first candidate that exists tells why the open failed; a later one that is
    // missing too does not hide it (COM2: the link in use, /dev/ttyS1 without hardware).
    auto failure = port::PortStatus::PortMissing;
    for (const auto& device : port::portCandidates(settings.name, portDirectoryFor(settings.name))) {
        auto candidate = port::makeSerialPort();
        const auto status = candidate->open(device, settings.rate);
        if (status == port::PortStatus::Ok) {
            port = std::move(candidate);
            break;
        }
        if (failure == port::PortStatus::PortMissing)
            failure = status;
    }
    if (!port)
        return openResult(failure);
    keepLoadedWhileReading();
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

bool Library::abortOrphanedUpgrade(Session& session)
{
    // Holding the download flag keeps a download of our own from starting meanwhile:
    // its upgrade must never be taken for an orphan.
    if (!beginDownload())
        return false;
    std::vector<std::uint8_t> result;
    const auto abort = proto::requestPayload(proto::Op::UpgradeAbort);
    const Result r = session.transact(abort, Budget{abort.size(), 0, false}, result);
    endDownload();
    return r == Result::Ok;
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

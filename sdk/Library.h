// The library's one global state: the open session, the callbacks and the download flag.
#pragma once

#include "OpenText.h"
#include "Result.h"
#include "Session.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace veyra::sdk {

class Library {
  public:
    static Library& instance();
    ~Library();

    [[nodiscard]] Result open(const PortSettings& settings);
    void close();
    // The open session, or null. The caller's copy keeps it alive during a call.
    [[nodiscard]] std::shared_ptr<Session> session();

    Callbacks& callbacks() noexcept { return m_shared->callbacks; }

    // Marks a download as running; false when one already runs.
    [[nodiscard]] bool beginDownload() noexcept { return !m_downloading.exchange(true); }
    void endDownload() noexcept { m_downloading.store(false); }
    [[nodiscard]] bool downloading() const noexcept { return m_downloading.load(); }
    // A failed download could not take the module out of upgrade mode (the line was gone):
    // the next request that reaches the module is preceded by the abort.
    void setAbortOwed() noexcept { m_abortOwed.store(true); }
    void settleOwedAbort(Session& session);
    // The module answered that it is in upgrade mode while no download of this library
    // runs: a program that ended mid-download (killed, crashed, its line cut) left it so.
    // Aborts that upgrade, which keeps the programme the module ran before; true when the
    // module took the abort, so that the request may be sent again.
    [[nodiscard]] bool abortOrphanedUpgrade(Session& session);

  private:
    Library() = default;
    // The request counter starts at random: a module still answering a previous run of
    // the program cannot hit the first numbers of this one.
    static std::shared_ptr<Shared> makeShared();
    // Joins readers of closed sessions that have ended. Call with m_mutex held.
    void reapLocked();

    std::mutex m_mutex; // guards m_session and m_retired, never held during I/O
    std::shared_ptr<Session> m_session;
    std::vector<std::shared_ptr<Session>> m_retired;
    std::shared_ptr<Shared> m_shared = makeShared();
    std::atomic<bool> m_downloading{false};
    std::atomic<bool> m_abortOwed{false};
};

} // namespace veyra::sdk

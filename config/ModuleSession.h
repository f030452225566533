// One module behind one link, as the window and veyractl both follow it: the link's state,
// whether the weight is current, what has been learned of the module since the link opened
// (its serial numbers, whether it is unprotected), and every change sent to it.
//
// The session opens and closes the link and watches every call of the device library as it
// returns (VeyraLibrary::watchCalls): a lost line (from a library that declares
// its codes), a serial number read, the unprotected state entered, left or read, a change
// sent. It keeps no thread of its own. Its state belongs to the thread that owns it; the
// watchers run on whatever thread made the call, so what they find is handed to the owner's
// thread by the hand-over the owner gives (the window's UiHandOver; veyractl runs each call on
// its own thread and hands over directly).
#pragma once

#include "CallChanges.h"
#include "ReportFreshness.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

class ModuleSession {
  public:
    enum class Link {
        Closed, // not opened, closed, or the open failed
        Open,   // opened; the weight is current (or its first report is awaited)
        Quiet,  // opened, but no report has come within the freshness limit
        Lost,   // a call found the line gone: only closing and opening again help
    };
    // What changed, for the owner to show.
    enum class Event { LinkChanged, ModuleKnown, ProtectionChanged };
    using Listener = std::function<void(Event)>;
    // Runs a step on the session owner's thread: at once there, otherwise later in order.
    using HandOver = std::function<void(std::function<void(ModuleSession&)> step)>;
    // A change sent over an open link, and its result; on the owner's thread, before the call
    // that sent it returns to its caller where the owner's thread made the call.
    using ChangeWatcher = std::function<void(const ModuleChange& change, int result)>;

    // The session of the device library the program loaded: there is one link.
    [[nodiscard]] static ModuleSession& instance();

    // Starts watching the library's calls; `handOver` brings their findings to the owner.
    void attach(HandOver handOver, Listener listener);
    // Stops watching; nothing found after this reaches the owner.
    void detach();
    // Runs `step` on the owner's thread through the hand-over it gave (dropped when detached).
    void handOver(std::function<void(ModuleSession&)> step);
    void watchChanges(ChangeWatcher watcher) { m_changeWatcher = std::move(watcher); }

    // ---- The link ----
    // Tamo_Open with `openText` (port, colon, rate), and on 1 with ActiveUpload::Yes the active
    // upload (Tamo_SetAutoMode), which belongs to the link and is no change of the module.
    // Then the link is open and reports are expected; whatever the result, what was known of a
    // module is forgotten.
    enum class ActiveUpload { No, Yes };
    struct Opened {
        int result;       // Tamo_Open's
        int activeUpload; // Tamo_SetAutoMode's, 0 when not sent
    };
    [[nodiscard]] Opened open(const QString& openText, ActiveUpload activeUpload = ActiveUpload::No);
    // Tamo_Close, whatever the state; the link is closed.
    void close();
    [[nodiscard]] Link link() const { return m_link; }
    [[nodiscard]] bool isOpen() const { return m_link != Link::Closed; }
    // The open text of the last successful open ("COM2:115200").
    [[nodiscard]] QString port() const { return m_port; }

    // ---- Whether the weight is current ----
    // A live report came. False when no link stands behind it (closed or lost).
    bool reportCame();
    // Looks for a silence beyond the limit; true when the link just turned quiet.
    bool checkSilence();
    [[nodiscard]] bool weightCurrent() const { return m_link == Link::Open && m_reportSeen; }
    [[nodiscard]] const ReportFreshness& freshness() const { return m_freshness; }

    // ---- What is known of the module since the link opened ----
    [[nodiscard]] const std::optional<QString>& moduleSn() const { return m_moduleSn; }
    [[nodiscard]] const std::optional<QString>& adSn() const { return m_adSn; }
    [[nodiscard]] bool unprotected() const { return m_unprotected; }
    // A factory report's bit 5, or another sign read from the module.
    void noteUnprotected(bool unprotected);
    // A call found the line gone (from another place than the library's own answer).
    void lineLost();

    // What one call of the library told, taken out of its arguments where it returned.
    struct CallFinding {
        std::optional<ModuleChange> change; // a change it sent, with the call's result
        int result = 0;
        std::optional<SerialNumberRead> serial;
        std::optional<bool> unprotected;
        bool lineLost = false;
    };
    [[nodiscard]] static CallFinding findingOf(const LibraryCall& call);
    // On the owner's thread.
    void apply(const CallFinding& finding);

  private:
    ModuleSession() { m_clock.start(); }
    void setLink(Link link);
    void forgetModule();

    HandOver m_handOver;
    Listener m_listener;
    ChangeWatcher m_changeWatcher;
    Link m_link = Link::Closed;
    QString m_port;
    ReportFreshness m_freshness;
    QElapsedTimer m_clock;
    bool m_reportSeen = false;
    std::optional<QString> m_moduleSn, m_adSn;
    bool m_unprotected = false;
};

// One module behind one link, as the window and veyractl both follow it: the link's state,
// whether the weight is current, what has been learned of the module since the link opened
// (its serial numbers, whether it is unprotected), and every change sent to it.
//
// The session opens and closes the link and watches every call of the device library as it
// returns (VeyraLibrary::watchCalls): a lost line (from a library that declares
// its codes), a serial number read, the unprotected state entered, left or read, a change
// sent. It keeps no thread of its own. Its state belongs to the thread that owns it; the
// watchers run on whatever thread made the call, so what they find is handed to the owner's
// thread by the hand-over the owner gives (the window's UiHandOver; veyractl makes its calls
// on the thread that owns the session and hands over directly).
//
// Every change goes to the one change watcher the owner gives, which records it: those found
// as the calls return (the window's handlers call the library themselves), and those a sender
// composed and sent through send() with what only it knows (the value before, a download's
// version after).
#pragma once

#include "CallChanges.h"
#include "ReportFreshness.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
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
    // that sent it returns to its caller where the owner's thread made the call. Answers whether
    // its line was written (true where no record is kept).
    using ChangeWatcher = std::function<bool(const ModuleChange& change, int result)>;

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
        QString heldBy;   // a port in use: who holds it, where the system tells ("veyractl (process 12)")
    };
    [[nodiscard]] Opened open(const QString& openText, ActiveUpload activeUpload = ActiveUpload::No);
    // Tamo_SetAutoMode on an open link, asked again when the reports stopped or the link was
    // opened again: like the active upload of open(), part of the link, not a change recorded.
    [[nodiscard]] int askActiveUpload();
    // Tamo_Close, whatever the state; the link is closed.
    void close();
    // Closes the link where it is open or lost: a run that ends leaves no port open behind it and
    // closes none it never opened.
    void closeIfOpen();
    // Reads the status record until the module answers. A module may miss the very first
    // request after the port opens, so a time-out is asked again a few times.
    [[nodiscard]] int awaitModule();
    // Reads the status record once, waiting at most `wait` (less than the library's own
    // time-out): without an answer by then the link is closed, which ends the library's wait,
    // and the result is VEYRA_ERR_TIMEOUT.
    [[nodiscard]] int answerWithin(std::chrono::milliseconds wait);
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
    // Reads the serial numbers not known yet, each asked again when it times out; the session
    // learns them as it learns every read of them. 1, or the failed read's result and step.
    struct Identified {
        int result = 0;
        QString failedStep; // "read module-sn"
    };
    [[nodiscard]] Identified identify();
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

    // ---- Recording a change ----
    struct Sent {
        int result = 0;       // the library's result of the send
        bool recorded = true; // false: the change watcher could not write its line
    };
    // Finishes a change once its call has returned, before it is recorded: what only the
    // sender learns then (a download's version after it, how it ended).
    using Completion = std::function<void(ModuleChange& change, int result)>;
    // On the owner's thread: sends a change its sender composed (the step's name, the value
    // before where the sender knows it) and hands it with its result to the change watcher;
    // the calls it makes are not handed over a second time as found. For a watcher the value
    // before, not known yet, is read from the module first.
    [[nodiscard]] Sent send(const ModuleChange& change, const Completion& completed = {});

  private:
    ModuleSession() { m_clock.start(); }
    void setLink(Link link);
    void forgetModule();
    void closed();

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
    bool m_sending = false; // inside send() or askActiveUpload(): the calls are not recorded as found
};

#include "ModuleSession.h"

#include "LibraryText.h"
#include "ModuleReading.h"
#include "PortHolder.h"
#include "ReplyArea.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kAnswerTries = 5;

// Closes the port after a wait unless told first that the answer came; a closed port ends
// the library's wait for the answer at once (as a download is stopped).
class CloseAfter {
  public:
    explicit CloseAfter(std::chrono::milliseconds wait)
        : m_thread([this, wait] {
              std::unique_lock lock(m_mutex);
              if (m_answered.wait_for(lock, wait, [this] { return m_done; }))
                  return;
              (void)veyraSdk().Tamo_Close();
              m_closed = true;
          })
    {
    }
    ~CloseAfter() { answered(); }
    CloseAfter(const CloseAfter&) = delete;
    CloseAfter& operator=(const CloseAfter&) = delete;

    // The answer (or a failure) came; true when the port was closed before.
    bool answered()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_answered.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_closed;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_done = false;   // guarded by m_mutex
    bool m_closed = false; // written by the thread before it ends
    std::thread m_thread;  // last: started once the rest is set up
};

int readStatus()
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> status;
    return veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, status.data());
}

// On the thread of the call, while its arguments live: what the call told, handed to the owner.
void callReturnedSomewhere(const LibraryCall& call)
{
    ModuleSession::CallFinding finding = ModuleSession::findingOf(call);
    if (!finding.change && !finding.serial && !finding.unprotected && !finding.lineLost)
        return;
    ModuleSession& session = ModuleSession::instance();
    session.handOver([finding = std::move(finding)](ModuleSession& s) { s.apply(finding); });
}

} // namespace

ModuleSession& ModuleSession::instance()
{
    static ModuleSession session;
    return session;
}

void ModuleSession::attach(HandOver handOver, Listener listener)
{
    // A new owner starts from a closed link, whatever an earlier one left behind.
    m_link = Link::Closed;
    m_port.clear();
    m_freshness.stopExpecting();
    m_moduleSn.reset();
    m_adSn.reset();
    m_unprotected = false;
    m_handOver = std::move(handOver);
    m_listener = std::move(listener);
    VeyraLibrary::watchCalls(&callReturnedSomewhere);
}

void ModuleSession::detach()
{
    VeyraLibrary::watchCalls(nullptr);
    m_handOver = nullptr;
    m_listener = nullptr;
    m_changeWatcher = nullptr;
}

void ModuleSession::handOver(std::function<void(ModuleSession&)> step)
{
    if (m_handOver)
        m_handOver(std::move(step));
}

ModuleSession::CallFinding ModuleSession::findingOf(const LibraryCall& call)
{
    CallFinding finding;
    finding.result = call.result;
    finding.change = changeOfCall(call);
    finding.serial = serialNumberOfCall(call);
    finding.unprotected = unprotectedAfterCall(call);
    finding.lineLost = VeyraLibrary::declaredResult(call.result) == VEYRA_ERR_LINK_LOST;
    return finding;
}

void ModuleSession::apply(const CallFinding& finding)
{
    // Closed: no module took it (a late answer of a call made before closing, say).
    if (m_link == Link::Closed)
        return;
    if (finding.change && m_changeWatcher && !m_sending)
        (void)m_changeWatcher(*finding.change, finding.result);
    if (finding.serial) {
        (finding.serial->serial == SerialNumberRead::Serial::Module ? m_moduleSn : m_adSn) =
            finding.serial->text;
        if (m_listener)
            m_listener(Event::ModuleKnown);
    }
    if (finding.unprotected)
        noteUnprotected(*finding.unprotected);
    if (finding.lineLost)
        setLink(Link::Lost);
}

ModuleSession::Opened ModuleSession::open(const QString& openText, ActiveUpload activeUpload)
{
    forgetModule(); // another module may be behind the port
    const QByteArray text = toLibraryText(openText);
    Opened opened{veyraSdk().Tamo_Open(text.constData()), 0, QString()};
    if (opened.result != VEYRA_OK) {
        if (VeyraLibrary::declaredResult(opened.result) == VEYRA_ERR_PORT_IN_USE)
            opened.heldBy = holdersText(portHolders(openText));
        setLink(Link::Closed);
        return opened;
    }
    // Part of the link, not a change of the module: it comes before the link counts as open.
    if (activeUpload == ActiveUpload::Yes)
        opened.activeUpload = veyraSdk().Tamo_SetAutoMode();
    m_port = openText;
    m_reportSeen = false;
    m_freshness.expectFrom(m_clock.elapsed());
    setLink(Link::Open);
    return opened;
}

int ModuleSession::askActiveUpload()
{
    const bool sending = std::exchange(m_sending, true); // nothing of it reaches the change watcher
    const int result = veyraSdk().Tamo_SetAutoMode();
    m_sending = sending;
    return result;
}

void ModuleSession::close()
{
    (void)veyraSdk().Tamo_Close();
    closed();
}

void ModuleSession::closeIfOpen()
{
    if (isOpen())
        close();
}

void ModuleSession::closed()
{
    setLink(Link::Closed);
    forgetModule(); // nothing is known of a module behind a closed link
}

int ModuleSession::awaitModule()
{
    return readPatiently(&readStatus, kAnswerTries);
}

int ModuleSession::answerWithin(std::chrono::milliseconds wait)
{
    CloseAfter closer(wait);
    const int result = readStatus();
    if (!closer.answered())
        return result;
    closed();
    return VEYRA_ERR_TIMEOUT;
}

bool ModuleSession::reportCame()
{
    if (m_link == Link::Closed || m_link == Link::Lost)
        return false; // shown, but not current: no link stands behind it
    m_freshness.reportArrived(m_clock.elapsed());
    m_reportSeen = true;
    setLink(Link::Open);
    return true;
}

bool ModuleSession::checkSilence()
{
    if (m_link != Link::Open || !m_freshness.overdue(m_clock.elapsed()))
        return false;
    setLink(Link::Quiet);
    return true;
}

ModuleSession::Identified ModuleSession::identify()
{
    for (const auto& [known, read] : {std::pair{&m_moduleSn, &moduleReadout<CMD_READ_MODULE_SN>()},
                                      std::pair{&m_adSn, &moduleReadout<CMD_READ_AD_SN>()}}) {
        if (known->has_value())
            continue;
        if (const int result = readModule(*read).result; result != VEYRA_OK)
            return {result, QStringLiteral("read ") + QString::fromLatin1(read->readName)};
    }
    return {VEYRA_OK, QString()};
}

ModuleSession::Sent ModuleSession::send(const ModuleChange& change, const Completion& completed)
{
    ModuleChange made = change;
    if (m_changeWatcher && made.from.isNull())
        made.from = valueBefore(change.code);
    const bool sending = std::exchange(m_sending, true);
    const int result = change.send();
    if (completed)
        completed(made, result);
    m_sending = sending;
    return {result, !m_changeWatcher || m_changeWatcher(made, result)};
}

void ModuleSession::noteUnprotected(bool unprotected)
{
    if (unprotected && m_link == Link::Closed)
        return; // no module behind a closed link
    if (unprotected == m_unprotected)
        return;
    m_unprotected = unprotected;
    if (m_listener)
        m_listener(Event::ProtectionChanged);
}

void ModuleSession::lineLost()
{
    if (m_link != Link::Closed)
        setLink(Link::Lost);
}

void ModuleSession::setLink(Link link)
{
    if (link == Link::Lost || link == Link::Closed)
        m_freshness.stopExpecting();
    if (link == m_link)
        return;
    m_link = link;
    if (m_listener)
        m_listener(Event::LinkChanged);
}

void ModuleSession::forgetModule()
{
    m_moduleSn.reset();
    m_adSn.reset();
    const bool wasUnprotected = std::exchange(m_unprotected, false);
    if (wasUnprotected && m_listener)
        m_listener(Event::ProtectionChanged);
}

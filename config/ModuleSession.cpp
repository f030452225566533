#include "ModuleSession.h"

#include "LibraryText.h"
#include "VeyraLibrary.h"

namespace {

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
    if (finding.change && m_changeWatcher)
        m_changeWatcher(*finding.change, finding.result);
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
    Opened opened{veyraSdk().Tamo_Open(text.constData()), 0};
    if (opened.result != VEYRA_OK) {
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

void ModuleSession::close()
{
    (void)veyraSdk().Tamo_Close();
    m_freshness.stopExpecting();
    setLink(Link::Closed);
    forgetModule(); // nothing is known of a module behind a closed link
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

// Whether the weight on screen is current, as the module session knows it. It is not before
// the first report after opening, after closing, after a failed open, when the line is lost,
// or when reports stop coming: then the values and the status line are shown disabled
// (greyed, and so unavailable to a screen reader too) and the status bar says why in place of
// "OK!". The next report brings them back. Nothing is sent to find out.
#include "ModuleSession.h"
#include "UiHandOver.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QLabel>
#include <QTimer>

namespace {

// How often a silence is looked for: well below the shortest limit.
constexpr int kFreshnessCheckMs = 250;

} // namespace

void TfrmMain::connectLivenessHandlers()
{
    m_freshnessTimer = new QTimer(this);
    m_freshnessTimer->setInterval(kFreshnessCheckMs);
    connect(m_freshnessTimer, &QTimer::timeout, this, [] { (void)ModuleSession::instance().checkSilence(); });
    showWeightLive(false); // nothing has been received yet
}

QList<QWidget*> TfrmMain::liveValueWidgets() const
{
    return {ui->lblNetWeight,
            ui->lblTareWeight,
            ui->lblGrossWeight,
            ui->lblOrvoInfo,
            ui->lblFactoryNetWeight,
            ui->lblFactoryTareWeight,
            ui->lblFactoryGrossWeight,
            ui->lblFactoryOriginalAD,
            ui->lblFactoryAdFilter,
            ui->lblFactoryZeroAd,
            ui->lblFactoryNetWei10X,
            ui->lblFactoryTempR_Ad,
            ui->lbl01,
            ui->lbl02,
            ui->lbl03,
            ui->lbl04,
            ui->lbl05,
            ui->lbl06,
            ui->lbl08,
            ui->lblState};
}

void TfrmMain::showWeightLive(bool live)
{
    if (live == m_weightShownLive)
        return;
    m_weightShownLive = live;
    for (QWidget* value : liveValueWidgets())
        value->setEnabled(live);
    ui->gbWeightInfo->announce(); // the words say whether the weight is current
}

// The session's link has changed: the weight and the status bar say what it is now.
void TfrmMain::showLinkState()
{
    using Link = ModuleSession::Link;
    const ModuleSession& session = ModuleSession::instance();
    const Link shownBefore = std::exchange(m_shownLink, session.link());
    const QString port = session.port();
    switch (session.link()) {
    case Link::Closed:
        m_freshnessTimer->stop();
        showWeightLive(false);
        break;
    case Link::Open:
        m_freshnessTimer->start();
        if (shownBefore == Link::Closed)
            m_linkLostLogged = false;
        if (shownBefore == Link::Quiet)
            setStatusPanel(port + QStringLiteral(" OK!"));
        break;
    case Link::Quiet:
        showWeightLive(false);
        setStatusPanel(port + QLatin1Char(' ') + linkStateWords());
        break;
    case Link::Lost:
        m_freshnessTimer->stop();
        showWeightLive(false);
        setStatusPanel(port + QLatin1Char(' ') + linkStateWords());
        // The call that found the line gone logs its own outcome first.
        if (!std::exchange(m_linkLostLogged, true))
            m_log.lineAfterOutcome(port + QStringLiteral(": ") + linkStateWords());
        break;
    }
}

void TfrmMain::weightReportArrived()
{
    if (ModuleSession::instance().reportCame())
        showWeightLive(true);
}

// Why the weight is not current, as the status bar and the spoken weight say it.
QString TfrmMain::linkStateWords() const
{
    switch (ModuleSession::instance().link()) {
    case ModuleSession::Link::Closed:
        return commText(uLangDefine::PortNotOpen, QStringLiteral("串口未打开"));
    case ModuleSession::Link::Lost:
        return commText(uLangDefine::LinkLost, QStringLiteral("连接已断开"));
    case ModuleSession::Link::Open: // before the first report
    case ModuleSession::Link::Quiet:
        break;
    }
    return commText(uLangDefine::NoReports, QStringLiteral("未收到重量数据"));
}

// Whether the weight on screen is current. It is not before the first report after
// opening, after closing, after a failed open, when the line is lost, or when reports
// stop coming: then the values and the status line are shown disabled (greyed, and so
// unavailable to a screen reader too) and the status bar says why in place of "OK!".
// The next report brings them back. Nothing is sent to find out.
#include "ReportFreshness.h"
#include "UiHandOver.h"
#include "VeyraLibrary.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QLabel>
#include <QTimer>

namespace {

// How often a silence is looked for: well below the shortest limit.
constexpr int kFreshnessCheckMs = 250;

// Called on whatever thread the call that found the line gone runs on.
void linkLostSomewhere()
{
    UiHandOver::post([](TfrmMain& w) { w.linkLost(); });
}

} // namespace

void TfrmMain::connectLivenessHandlers()
{
    m_liveClock.start();
    m_freshnessTimer = new QTimer(this);
    m_freshnessTimer->setInterval(kFreshnessCheckMs);
    connect(m_freshnessTimer, &QTimer::timeout, this, &TfrmMain::checkReportFreshness);
    VeyraLibrary::watchLinkLost(&linkLostSomewhere);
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

void TfrmMain::linkOpened(const QString& portText)
{
    m_linkState = LinkState::Open;
    m_openedPort = portText;
    m_linkLostLogged = false;
    m_freshness.expectFrom(m_liveClock.elapsed());
    m_freshnessTimer->start();
}

void TfrmMain::linkClosed()
{
    m_linkState = LinkState::Closed;
    m_freshness.stopExpecting();
    m_freshnessTimer->stop();
    showWeightLive(false);
}

void TfrmMain::linkLost()
{
    if (m_linkState == LinkState::Closed)
        return; // a late answer of a call made before closing
    m_linkState = LinkState::Lost;
    m_freshnessTimer->stop();
    showWeightLive(false);
    const QString lost = linkStateWords();
    setStatusPanel(m_openedPort + QLatin1Char(' ') + lost);
    // The call that found the line gone logs its own outcome first.
    if (!std::exchange(m_linkLostLogged, true))
        m_log.lineAfterOutcome(m_openedPort + QStringLiteral(": ") + lost);
}

void TfrmMain::weightReportArrived()
{
    if (m_linkState == LinkState::Closed || m_linkState == LinkState::Lost)
        return; // shown, but not current: no link stands behind it
    m_freshness.reportArrived(m_liveClock.elapsed());
    if (m_linkState == LinkState::Quiet)
        setStatusPanel(m_openedPort + QStringLiteral(" OK!"));
    m_linkState = LinkState::Open;
    showWeightLive(true);
}

void TfrmMain::checkReportFreshness()
{
    if (m_linkState != LinkState::Open || !m_freshness.overdue(m_liveClock.elapsed()))
        return;
    m_linkState = LinkState::Quiet;
    showWeightLive(false);
    setStatusPanel(m_openedPort + QLatin1Char(' ') + linkStateWords());
}

// Why the weight is not current, as the status bar and the spoken weight say it.
QString TfrmMain::linkStateWords() const
{
    switch (m_linkState) {
    case LinkState::Closed:
        return commText(uLangDefine::PortNotOpen, QStringLiteral("串口未打开"));
    case LinkState::Lost:
        return commText(uLangDefine::LinkLost, QStringLiteral("连接已断开"));
    case LinkState::Open: // before the first report
    case LinkState::Quiet:
        break;
    }
    return commText(uLangDefine::NoReports, QStringLiteral("未收到重量数据"));
}

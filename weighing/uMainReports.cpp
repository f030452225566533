// Live weight reports: the window's share of the report hub's stream, and the reports'
// views applied to the weight area and the status line on the UI thread.
#include "DesignLayout.h"
#include "ExtrasTexts.h"
#include "MyComLanguageManage.h"
#include "ReportDecoding.h"
#include "ReportFollower.h"
#include "ReportHub.h"
#include "UiHandOver.h"
#include "VeyraLibrary.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QTimer>

// The followers of every report that are classes of their own, one name each: the function of
// that name, in the follower's own file, makes it for the window.
#define VEYRA_REPORT_FOLLOWERS(FOLLOWER) FOLLOWER(unprotectedFromReports)

#define VEYRA_DECLARE_FOLLOWER(name)                                                                         \
    [[nodiscard]] std::unique_ptr<ReportFollower> name(const FollowerRoom& room);
VEYRA_REPORT_FOLLOWERS(VEYRA_DECLARE_FOLLOWER)
#undef VEYRA_DECLARE_FOLLOWER

namespace {
// The screen shows about 60 frames a second: the panels are not rewritten more often.
constexpr int kFrameMs = 16;
} // namespace

void TfrmMain::registerReportCallBacks()
{
    ReportHub::instance().registerCallBacks();
}

// Each value may grow towards the caption before it and the control after it.
void TfrmMain::setUpValueFit()
{
    m_kivBoxFit.add(ui->lblNetWeight, ui->Label3, ui->Label4);
    m_kivBoxFit.add(ui->lblTareWeight, ui->Label4, ui->Label5);
    m_kivBoxFit.add(ui->lblGrossWeight, ui->Label5, nullptr);
    m_orvoFit.add(ui->lblOrvoInfo, nullptr, ui->btnOrvoZero);
    m_factoryWeightFit.add(ui->lblFactoryNetWeight, ui->Label6, ui->Label12);
    m_factoryWeightFit.add(ui->lblFactoryTareWeight, ui->Label7, ui->Label13);
    m_factoryWeightFit.add(ui->lblFactoryGrossWeight, ui->Label8, ui->Label14);
    m_factoryAdFit.add(ui->lblFactoryOriginalAD, ui->Label12, ui->lblTempRAdCaption);
    m_factoryAdFit.add(ui->lblFactoryAdFilter, ui->Label13, ui->lblNetWei10XCaption);
    m_factoryAdFit.add(ui->lblFactoryZeroAd, ui->Label14, nullptr);
    m_factoryAdFit.add(ui->lblFactoryTempR_Ad, ui->lblTempRAdCaption, ui->lbl01);
    m_factoryAdFit.add(ui->lblFactoryNetWei10X, ui->lblNetWei10XCaption, ui->lbl02);
    for (ValueFitGroup* group : {&m_kivBoxFit, &m_orvoFit, &m_factoryWeightFit, &m_factoryAdFit}) {
        group->takeDesign();
        group->fit();
    }
}

// The panels share one place. The covered ones are hidden as well as lowered, so that
// their controls take no focus and are not read out; the picture is the same, since
// the front panel covers them whole.
void TfrmMain::bringToFront(QWidget* panel)
{
    panel->raise();
    if (panel == m_frontPanel)
        return;
    panel->show();
    for (QWidget* other : {ui->plKivBox, ui->plOrvo, ui->plFactory})
        if (other != panel)
            other->hide();
    m_frontPanel = panel;
}

// Every report of the hub comes to the UI thread, but the UI thread is woken at most about
// once per screen frame: at 4,000,000 baud a wake for each of 7,000 reports a second cost more
// than everything the window does with them. The followers still get every report, in order.
void TfrmMain::connectReportStream()
{
    m_reportInbox = std::make_shared<ReportInbox>();
    m_frameTimer = new QTimer(this);
    m_frameTimer->setObjectName(QStringLiteral("reportFrameTimer"));
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, &TfrmMain::takeReports);
    m_frameClock.start();
    connect(this, &TfrmMain::reportArrived, this, &TfrmMain::weightReportArrived);
    const FollowerRoom room{*this, [this](const QString& key, const QString& builtIn) {
                                return Tamo_MyLanguage
                                           ? Tamo_MyLanguage->GetValue(ExtrasTexts::kSection, key, builtIn)
                                           : builtIn;
                            }};
#define VEYRA_FOLLOWER_MAKER(name) &name,
    for (const ReportFollowerMaker make : {VEYRA_REPORT_FOLLOWERS(VEYRA_FOLLOWER_MAKER)})
        m_reportFollowers.push_back(make(room));
#undef VEYRA_FOLLOWER_MAKER
    m_reportSubscription =
        ReportHub::instance().subscribe([inbox = m_reportInbox](const StampedReport& report) {
            if (inbox->add(report))
                UiHandOver::post([](TfrmMain& w) { w.reportsWaiting(); });
        });
}

void TfrmMain::reportsWaiting()
{
    if (m_frameTimer->isActive())
        return; // taken with the next frame
    const qint64 sinceTaken = m_frameClock.elapsed() - m_reportsTakenAtMs;
    if (sinceTaken >= kFrameMs)
        takeReports();
    else
        m_frameTimer->start(int(kFrameMs - sinceTaken));
}

// Every report to the followers; the panels show the newest, once.
void TfrmMain::takeReports()
{
    m_reportsTakenAtMs = m_frameClock.elapsed();
    const std::vector<StampedReport> reports = m_reportInbox->take();
    if (reports.empty())
        return;
    for (const StampedReport& report : reports) {
        emit reportArrived(report);
        for (const auto& follower : m_reportFollowers)
            follower->follow(report);
    }
    const WeightSample& newest = reports.back().sample;
    showReportPanel(newest);
    emit reportShown(newest);
    for (const auto& follower : m_reportFollowers)
        follower->frameShown(newest);
}

void TfrmMain::showReportPanel(const WeightSample& report)
{
    switch (report.kind) {
    case ReportKind::Module:
        showModulePanel(report);
        break;
    case ReportKind::Orvo:
        showOrvoPanel(report);
        break;
    case ReportKind::Factory:
        showFactoryPanel(report);
        break;
    }
}

void TfrmMain::showFactoryPanel(const WeightSample& report)
{
    const std::optional<FactoryReport> values = report.factoryReport();
    if (!values)
        return;
    const FactoryReportView view = decodeFactoryReport(*values, commLookup());
    bringToFront(ui->plFactory);
    ui->lblFactoryNetWeight->setText(view.net);
    ui->lblFactoryTareWeight->setText(view.tare);
    ui->lblFactoryGrossWeight->setText(view.gross);

    ui->lblFactoryOriginalAD->setText(view.rawAd);
    ui->lblFactoryAdFilter->setText(view.adFilter);
    ui->lblFactoryZeroAd->setText(view.zeroAd);
    ui->lblFactoryNetWei10X->setText(view.netWei10X);
    ui->lblFactoryTempR_Ad->setText(view.tempRAd);

    if (view.state)
        ui->lblState->setText(*view.state);

    // Not the disabled colour: a weight that is not current stays grey.
    QPalette palette = ui->lblFactoryNetWeight->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, view.stable ? Qt::black : Qt::red);
    ui->lblFactoryNetWeight->setPalette(palette);
    const std::array<QLabel*, 7> flagLabels = {ui->lbl01, ui->lbl02, ui->lbl04, ui->lbl05,
                                               ui->lbl06, ui->lbl03, ui->lbl08};
    for (std::size_t i = 0; i < flagLabels.size(); ++i) {
        flagLabels[i]->setText(view.flagTexts[i]);
        DesignLayout::fitAutoSize(flagLabels[i]);
    }
    m_factoryWeightFit.fit();
    m_factoryAdFit.fit();
    weightShownFor(view.flagTexts[0], view.stable, view.net, view.tare, view.gross);
}

void TfrmMain::showModulePanel(const WeightSample& report)
{
    const ModuleReportView view = moduleReportView(report, commLookup());
    bringToFront(ui->plKivBox);
    ui->lblNetWeight->setText(view.net);
    ui->lblTareWeight->setText(view.tare);
    ui->lblGrossWeight->setText(view.gross);
    ui->lblState->setText(view.state);
    m_kivBoxFit.fit();
    weightShownFor(view.weightState, view.stable, view.net, view.tare, view.gross);
}

void TfrmMain::showOrvoPanel(const WeightSample& report)
{
    const OrvoReportView view = orvoReportView(report);
    ui->lblState->setText(QStringLiteral("Orvo协议"));
    bringToFront(ui->plOrvo);
    ui->lblOrvoInfo->setText(view.info);
    ui->lblState->setText(view.state);
    m_orvoFit.fit();
    weightShownFor(view.state, view.stable, view.info, QString(), QString());
}

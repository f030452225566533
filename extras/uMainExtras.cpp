// The technician's extras of the main window: the ports found on the machine
// in the port list, the weight trend and the recording of the live reports.
// They follow the live reports through the window's "report shown" signals,
// on the UI thread, and change nothing of what the window shows otherwise.
#include "ExtrasTexts.h"
#include "FoundPorts.h"
#include "MyComLanguageManage.h"
#include "TrendWindow.h"
#include "WeightArea.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>

namespace {

// Items of the port list that were found rather than designed carry their device path.
constexpr int kPortPathRole = Qt::UserRole;

void removeFoundPorts(QComboBox* list)
{
    for (int i = list->count() - 1; i >= 0; --i)
        if (!list->itemData(i, kPortPathRole).toString().isEmpty())
            list->removeItem(i);
}

// The drop-down may be wider than the box, so that a long description is readable.
void fitPopupWidth(QComboBox* list)
{
    int widest = list->width();
    const QFontMetrics metrics(list->view()->font());
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)) + 40);
    list->view()->setMinimumWidth(widest);
}

} // namespace

void TfrmMain::connectExtrasHandlers()
{
    connect(ui->cbbComName, &TDropDownComboBox::DropDown, this, &TfrmMain::cbbComNameDropDown);

    pmWeight = new QMenu(this);
    pmWeight->setObjectName(QStringLiteral("pmWeight"));
    miWeightTrend = pmWeight->addAction(QString(), this, &TfrmMain::miWeightTrendClick);
    miWeightTrend->setObjectName(QStringLiteral("miWeightTrend"));
    pmWeight->addSeparator();
    miStartRecord = pmWeight->addAction(QString(), this, &TfrmMain::miStartRecordClick);
    miStartRecord->setObjectName(QStringLiteral("miStartRecord"));
    miStopRecord = pmWeight->addAction(QString(), this, &TfrmMain::miStopRecordClick);
    miStopRecord->setObjectName(QStringLiteral("miStopRecord"));
    ui->gbWeightInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->gbWeightInfo, &QWidget::customContextMenuRequested, this,
            &TfrmMain::gbWeightInfoContextPopup);
    connect(ui->gbWeightInfo, &TWeightArea::menuRequested, this, &TfrmMain::weightMenuByKey);

    // The status bar's first panel belongs to the link; the recording has its own.
    m_recordPanel = new QLabel(ui->StatusBar);
    m_recordPanel->setObjectName(QStringLiteral("StatusBarRecord"));
    ui->StatusBar->addPermanentWidget(m_recordPanel);
    m_recordPanel->hide();

    connect(this, &TfrmMain::reportArrived, this, &TfrmMain::extrasReportShown);
}

QString TfrmMain::extrasText(const ExtrasText& which) const
{
    return Tamo_MyLanguage ? Tamo_MyLanguage->GetValue(ExtrasTexts::kSection, which.key(), which.fallback())
                           : which.fallback();
}

void TfrmMain::cbbComNameDropDown()
{
    TDropDownComboBox* list = ui->cbbComName;
    const QString chosenPath = list->currentData(kPortPathRole).toString();
    removeFoundPorts(list);
    const QList<FoundPort> ports = foundPorts();
    for (const FoundPort& port : ports)
        list->addItem(port.label, port.path);
    if (!chosenPath.isEmpty()) {
        const int again = list->findData(chosenPath, kPortPathRole);
        list->setCurrentIndex(again >= 0 ? again : list->findText(QStringLiteral("COM2")));
    }
    fitPopupWidth(list);
}

void TfrmMain::gbWeightInfoContextPopup(const QPoint& pos)
{
    miWeightTrend->setText(extrasText(ExtrasTexts::TrendMenu));
    miStartRecord->setText(extrasText(ExtrasTexts::StartRecord));
    miStopRecord->setText(extrasText(ExtrasTexts::StopRecord));
    miStartRecord->setEnabled(!m_recorder.active());
    miStopRecord->setEnabled(m_recorder.active());
    pmWeight->popup(ui->gbWeightInfo->mapToGlobal(pos));
}

// From the keyboard the menu opens at the area's corner with its first item chosen,
// so that a screen reader names it at once.
void TfrmMain::weightMenuByKey()
{
    if (pmWeight->isVisible())
        return; // the menu key may also arrive as a context-menu request
    gbWeightInfoContextPopup(QPoint(ui->gbWeightInfo->width() / 4, 0));
    pmWeight->setActiveAction(miWeightTrend);
}

void TfrmMain::miWeightTrendClick()
{
    if (!m_trendWindow) {
        m_trendWindow = new TTrendWindow(
            m_trend, [this](const ExtrasText& which) { return extrasText(which); }, this);
        connect(m_trendWindow, &TTrendWindow::startRecordRequested, this, &TfrmMain::miStartRecordClick);
        connect(m_trendWindow, &TTrendWindow::stopRecordRequested, this, &TfrmMain::miStopRecordClick);
        m_trendWindow->setRecording(m_recorder.active());
    }
    m_trendWindow->show();
    m_trendWindow->raise();
    m_trendWindow->activateWindow();
}

void TfrmMain::miStartRecordClick()
{
    const QString dir = m_recordDir.isEmpty() ? QDir::homePath() : m_recordDir;
    const QString suggested =
        dir + QStringLiteral("/weight-%1.csv")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QWidget* owner =
        m_trendWindow && m_trendWindow->isActiveWindow() ? static_cast<QWidget*>(m_trendWindow) : this;
    // Recording appends, so choosing a file that exists asks nothing.
    const QString path = QFileDialog::getSaveFileName(owner, extrasText(ExtrasTexts::RecordDialog), suggested,
                                                      extrasText(ExtrasTexts::RecordFilter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    m_recordDir = QFileInfo(path).absolutePath();
    (void)startRecording(path);
}

bool TfrmMain::startRecording(const QString& path)
{
    miStopRecordClick(); // a recording under way ends with its own log line
    const bool started = m_recorder.start(path);
    const QString shownPath = QDir::toNativeSeparators(path);
    if (started)
        m_log.line(extrasText(ExtrasTexts::RecordStarted).arg(shownPath));
    else
        m_log.line(extrasText(ExtrasTexts::RecordFailed).arg(shownPath, m_recorder.error()));
    m_recordNote = extrasText(ExtrasTexts::Recording);
    recordingChanged();
    return started;
}

void TfrmMain::miStopRecordClick()
{
    if (!m_recorder.active())
        return;
    takeReports(); // the reports that came before the click are in the file
    m_recorder.stop();
    m_log.line(extrasText(ExtrasTexts::RecordStopped)
                   .arg(QDir::toNativeSeparators(m_recorder.path()))
                   .arg(m_recorder.lines()));
    recordingChanged();
}

void TfrmMain::extrasReportShown(const StampedReport& report)
{
    m_trend.add(report.sample, report.timeMs);
    if (!m_recorder.active())
        return;
    if (m_recorder.append(report.timeMs, report.sample)) {
        m_recordPanel->setText(m_recordNote.arg(m_recorder.lines()));
        return;
    }
    m_log.line(extrasText(ExtrasTexts::RecordFailed)
                   .arg(QDir::toNativeSeparators(m_recorder.path()), m_recorder.error()));
    recordingChanged();
}

// The note in the status bar and the buttons offer what fits the recording's state.
void TfrmMain::recordingChanged()
{
    const bool recording = m_recorder.active();
    m_recordPanel->setText(m_recordNote.arg(m_recorder.lines()));
    m_recordPanel->setVisible(recording);
    if (m_trendWindow)
        m_trendWindow->setRecording(recording);
}

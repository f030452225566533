// Programme download, page "下载": the two buttons, the progress callback that the
// library calls while a download runs, and closing the window during a download.
#include "DownloadEndWatch.h"
#include "DownloadEvent.h"
#include "DownloadWorkers.h"
#include "LibraryPath.h"
#include "TOpenDialog.h"
#include "UiHandOver.h"
#include "VeyraLibrary.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace {

// How long the program's end waits for the downloads' library calls once the link is closed.
constexpr std::chrono::seconds kExitWait{10};

bool askCloseDuringDownload(QWidget* parent, const QString& question)
{
    const auto answer = QMessageBox::question(parent, parent->windowTitle(), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// On the worker: the blocking library call, then its end handed to the UI thread.
void runDownload(DownloadKind kind, const QByteArray& path)
{
    const auto download = kind == DownloadKind::Firmware ? veyraSdk().Tamo_DownloadProgramme
                                                         : veyraSdk().Tamo_DownloadLCDProgramme;
    DownloadEndWatch watch;
    const int result = download(path.constData(), &DownloadProgrammeInfo);
    const bool endEventSent = watch.outcomeSeen();
    (void)UiHandOver::runAndWait(
        [kind, result, endEventSent](TfrmMain& w) { w.downloadEnded(kind, result, endEventSent); });
}

} // namespace

// Waiting here until the window has shown the event keeps the events in order and the
// library no faster than the window.
void VEYRA_CALL DownloadProgrammeInfo(int nErrorCode, int Index, int Total)
{
    DownloadEndWatch::noteEvent(nErrorCode);
    (void)UiHandOver::runAndWait(
        [nErrorCode, Index, Total](TfrmMain& w) { w.showDownloadEvent(nErrorCode, Index, Total); });
}

void TfrmMain::connectDownloadHandlers()
{
    connect(ui->btnDownLoadprg, &QPushButton::clicked, this, &TfrmMain::btnDownLoadprgClick);
    connect(ui->btnLCDProgramme, &QPushButton::clicked, this, &TfrmMain::btnLCDProgrammeClick);
}

void TfrmMain::btnDownLoadprgClick()
{
    startDownload(DownloadKind::Firmware);
}

void TfrmMain::btnLCDProgrammeClick()
{
    startDownload(DownloadKind::DisplayProgramme);
}

void TfrmMain::startDownload(DownloadKind kind)
{
    if (!dlgOpen1->Execute(this))
        return; // cancelled: nothing changes
    const QString path = dlgOpen1->fileName();
    const std::optional<QByteArray> libraryPath = exactEightBitText(path);
    if (!libraryPath) {
        m_log.line(commText(uLangDefine::PathNotInCodePage,
                            QStringLiteral("文件路径含有系统代码页无法表示的字符，未下载: ")) +
                   path);
        return;
    }
    m_downloadButtons.started(kind);
    showDownloadButtons();
    m_downloadWorkers->start([kind, bytes = *libraryPath] { runDownload(kind, bytes); });
}

void TfrmMain::showDownloadEvent(int nErrorCode, int Index, int Total)
{
    const DownloadEventView view = describeDownloadEvent(nErrorCode, Index, Total, commLookup());
    if (view.line)
        m_log.line(*view.line);
    if (view.bar) {
        ui->pbDown->setRange(view.bar->minimum, view.bar->maximum);
        ui->pbDown->setValue(view.bar->value);
    }
}

void TfrmMain::downloadEnded(DownloadKind kind, int result, bool endEventSent)
{
    m_downloadButtons.ended(kind);
    showDownloadButtons();
    if (result != VEYRA_OK && !endEventSent) // the library said nothing of it: never fail silently
        m_log.outcome(downloadCaption(kind), result);
}

void TfrmMain::showDownloadButtons()
{
    ui->btnDownLoadprg->setEnabled(m_downloadButtons.firmwareButtonEnabled());
    ui->btnLCDProgramme->setEnabled(m_downloadButtons.displayButtonEnabled());
}

QString TfrmMain::downloadCaption(DownloadKind kind) const
{
    return kind == DownloadKind::Firmware ? ui->btnDownLoadprg->text() : ui->btnLCDProgramme->text();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!mayCloseWithModuleAsItIs()) {
        event->ignore();
        return;
    }
    if (downloadsRunning() > 0) {
        const QString question =
            commText(uLangDefine::CloseDuringDownload, QStringLiteral("程序下载尚未结束，确定要关闭吗？"));
        const bool closeAnyway =
            m_closeQuestion ? m_closeQuestion(this) : askCloseDuringDownload(this, question);
        if (!closeAnyway) {
            event->ignore();
            return;
        }
        endDownloadsForExit();
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::endDownloadsForExit()
{
    UiHandOver::detach(this); // no event is shown any more; a worker waiting on one goes on
    if (m_downloadWorkers->running() == 0)
        return;
    // Closing the port ends the library's transfer (the stand-in then aborts the upgrade);
    // otherwise the program would outlive its window by the whole transfer.
    (void)veyraSdk().Tamo_Close();
    m_downloadWorkers->finish(kExitWait);
    m_downloadButtons = {}; // the window follows no download any more
}

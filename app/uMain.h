// The main window: five pages, the weight area, the log and the status bar.
//
// Where things live. Every event handler is a member of TfrmMain, kept in the
// folder of its subsystem, and each subsystem file connects its own controls
// in its connect...Handlers(), called from the constructor:
//   app/        start-up, the window itself, the factory-control reveal, the
//               wheel on the settings page, the log (uMain.cpp)
//   device/     opening and closing the link, the module's baud rate (uMainSerial.cpp)
//   weighing/   live reports (uMainReports.cpp), weighing operations (uMainWeighing.cpp)
//   config/     gravity, metrology settings, read-outs and serial numbers
//   update/     programme download
//   extras/     ports found on the machine, the weight trend, recording (uMainExtras.cpp)
// Adding a handler touches its subsystem's file and one declaration below.
// Another thread reaches the window only through UiHandOver (app/UiHandOver.h).
#pragma once

#include "DownloadButtons.h"
#include "ExtrasTexts.h"
#include "GuidedCalibration.h"
#include "ModuleRestore.h"
#include "ModuleSession.h"
#include "ReportDecoding.h"
#include "ReportFollower.h"
#include "ReportHub.h"
#include "ReportInbox.h"
#include "ReportRecorder.h"
#include "ResultLog.h"
#include "ValueFit.h"
#include "VeyraLib.h"
#include "WeightTrend.h"
#include "WeightWords.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmMain;
}
class QAction;
class QComboBox;
class QGroupBox;
class ServiceRecord;
struct RecordSubject;
struct SerialNumberRead;
struct ModuleReadout;
class QLabel;
class QMenu;
class QTimer;
class QKeyEvent;
class QPushButton;
class TAnnouncer;
class TFocusRing;
class TOpenDialog;
class TMyLanguageManage;
class TTrendWindow;
class DownloadWorkers;

class TfrmMain : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // "Error Code:" and the result in hexadecimal.
    [[nodiscard]] QString FormatErrorCode(int result) const { return formatErrorCode(result); }

    // Ctrl+Alt+Shift and this letter reveal the factory controls.
    static constexpr Qt::Key kChordKey = Qt::Key_F;

    [[nodiscard]] bool factoryControlsShown() const { return fShow; }
    [[nodiscard]] TMyLanguageManage* languageManager() const { return Tamo_MyLanguage.get(); }

    // The handlers are public so that they can be run from code as a click would.

    // ---- Start-up, the window and the log (app/uMain.cpp) ----
    void FormCreate();
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void ScrollBox1MouseWheel(int wheelDelta, QPoint mousePos);
    void btnClearClick();

    // ---- Serial link (device/uMainSerial.cpp) ----
    void btnComOpenClick();
    void btnComCloseClick();
    void btnChangeBateClick();

    // ---- Live reports (weighing/uMainReports.cpp), on the UI thread ----
    // Reports of the hub wait in the inbox: they are taken at once, or with the next screen
    // frame when the last were taken less than a frame ago.
    void reportsWaiting();

    // ---- Whether the weight shown is current (weighing/uMainLiveness.cpp) ----
    [[nodiscard]] bool weightShownLive() const { return m_weightShownLive; }

    // ---- The weight area as a keyboard stop (weighing/uMainWeightStop.cpp) ----
    // The weight as a screen reader says it on the area.
    [[nodiscard]] QString spokenWeight() const;
    // The weight's key: the focus to the weight area, or the weight said again when it is there.
    void weightAreaKey();
    // F8: used by no control of the window or of the platform, nor by Orca's default keys. It
    // is no shortcut, so it also reaches FormKeyDown and the control that has the focus.
    static constexpr Qt::Key kWeightAreaKey = Qt::Key_F8;

    // ---- Weighing operations (weighing/uMainWeighing.cpp) ----
    void btnGetResultClick();
    void btnOrvoResultClick();
    void btnPowOnZeroClick();
    void btnSetAutoModeClick();
    void btnSendFreClick();
    void btnSetUnitClick();
    void btnPreTareClick();
    void btnZeroClick();
    void Button5Click();
    void btnEixtTareClick();
    void btnOrvoZeroClick();
    void btnbtnOrvoTareClick();

    // ---- Gravity compensation (config/uMainGravity.cpp) ----
    // A province or city chosen by the user proposes a g value for its row's edit.
    void cbAdJustJZChange();
    void cbAdJustSYChange();
    void cbAdJustJZ1Change();
    void cbAdJustSY1Change();
    void btnSetAdjustClick();
    void btnClearGravityClick();
    void btnReadGravityClick();

    // ---- Metrology and calibration settings (config/uMainSettings.cpp) ----
    void btnWorkModeClick();
    void btnSetWindLevelClick();
    void btnSetCountryClick();
    void btnSltFullTypeClick();
    void btnSetSolutionClick();
    void btnStudy0Click();
    void btnStudy1Click();
    void btnStudy2Click();
    void btnStudyTemp0Click();
    void btnStudyTemp1Click();
    void btnStudyTemp2Click();
    void btnEnTempRClick();
    void btnDisTempRClick();
    void btnEnterTempStudyClick();
    void btnExitTempStudyClick();
    void btnTempClearClick();
    void btnEnterUnprotectClick();
    void btnExitUnprotectClick();
    void btnFallRehabClick();
    void btnClearAllParaClick();
    // The learning points keep their order once an edit is finished.
    void seStudy1Change();
    void seStudy2Change();
    void seStudyTemp1Change();
    void seStudyTemp2Change();

    // ---- The module's settings read into the page (config/uMainModuleRead.cpp) ----
    void btnReadModuleClick();
    void chkReadOnOpenClick();
    // After "打开": the module's settings are read in when the link opened and "打开时读取" is checked.
    void btnComOpenReadModule();

    // ---- Backup, restore and the service record (config/uMainBackup.cpp) ----
    void btnBackupClick();
    void btnRestoreClick();
    // The same without the file dialog (a file at `path` is replaced, as the dialog has asked);
    // false, with the reason in the log, when nothing was written or nothing restored.
    bool backupTo(const QString& path);
    bool restoreFrom(const QString& path);
    void mmoLogContextPopup(const QPoint& pos);
    void miServiceRecordFolderClick();
    // The service record of what the window sends (config/uMainServiceRecord.cpp): each change
    // as its call returns, under the serial numbers last read from the module; a restore's in
    // its own record. False when a restore's line could not be written.
    [[nodiscard]] bool recordChangeSent(const ModuleChange& change, int result);
    // ---- The module's unprotected state (config/uMainProtection.cpp) ----
    // Shown in the status bar while the module is known to be unprotected; closing asks first.
    enum class UnprotectedAnswer { Leave, CloseAnyway, Cancel };
    // Asked before closing the link or the window with the module unprotected. A message box
    // unless replaced (tests answer it themselves).
    using UnprotectedQuestion = std::function<UnprotectedAnswer(QWidget* parent)>;
    void setUnprotectedQuestion(UnprotectedQuestion question) { m_unprotectedQuestion = std::move(question); }
    // Shows a folder to the user; the system's file manager unless replaced (tests note it themselves).
    using FolderOpener = std::function<void(const QString& folder)>;
    void setFolderOpener(FolderOpener opener) { m_folderOpener = std::move(opener); }

    // ---- The guided calibration (config/uMainCalibration.cpp) ----
    // "校准…" beside the learning buttons: the dialog of `veyractl calibrate`'s steps.
    void btnCalibrateClick();
    // Sends a learning point as the window sends its changes: inside the unprotected state
    // unless the module is known to be in it already, each step logged and recorded. The
    // point's result, or why it was not sent.
    [[nodiscard]] int sendCalibrationPoint(const LearnPoint& point);

    // ---- Device information and serial numbers (config/uMainReadouts.cpp) ----
    void btnGetProtectFClick();
    void btnSigningMsgClick();
    void btnKivVERClick();
    void btnReadCountryClick();
    void btnWindLevelClick();
    void btnSoftONClick();
    void btnSingClick();
    void btnReadFactoryModeClick();
    void btnReadFallRehabClick();
    void btnReadSendModeClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void btnSetAdSNClick();
    void btnSetSNClick();

    // ---- Extras: found ports, weight trend, recording (extras/uMainExtras.cpp) ----
    void cbbComNameDropDown();
    void gbWeightInfoContextPopup(const QPoint& pos);
    // The menu key or Shift+F10 on the weight area.
    void weightMenuByKey();
    void miWeightTrendClick();
    void miStartRecordClick();
    void miStopRecordClick();
    // Starts recording into `path` without asking; false (and a log line) when it cannot be written.
    bool startRecording(const QString& path);
    // Every live report: a point of the trend, a line of the recording.
    void extrasReportShown(const StampedReport& report);

    [[nodiscard]] const WeightTrend& weightTrend() const { return m_trend; }
    [[nodiscard]] const ReportRecorder& reportRecorder() const { return m_recorder; }

    // ---- Programme download (update/uMainDownload.cpp) ----
    void btnDownLoadprgClick();
    void btnLCDProgrammeClick();
    // On the UI thread: what one progress event shows (DownloadProgrammeInfo hands it over).
    void showDownloadEvent(int nErrorCode, int Index, int Total);
    // On the UI thread: a download's library call returned `result`.
    void downloadEnded(DownloadKind kind, int result, bool endEventSent);
    // Downloads started and not yet ended.
    [[nodiscard]] int downloadsRunning() const { return m_downloadButtons.running(); }
    // Asked when the window is closed while a download runs; true closes anyway. A message
    // box unless replaced (tests answer it themselves).
    using CloseQuestion = std::function<bool(QWidget* parent)>;
    void setCloseDuringDownloadQuestion(CloseQuestion question) { m_closeQuestion = std::move(question); }

  signals:
    // Every live report, on the UI thread, in order: whether the weight is current, the trend,
    // the recording and whatever else follows the weight subscribe here.
    void reportArrived(const StampedReport& report);
    // The panels now show `report`, the newest at that moment: at most once per screen frame.
    void reportShown(const WeightSample& report);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override; // update/uMainDownload.cpp

  private:
    // Each subsystem connects its own controls.
    void connectShellHandlers();
    void connectSerialHandlers();
    void connectWeighingHandlers();
    void connectGravityHandlers();
    void connectSettingsHandlers();
    void connectReadoutHandlers();
    void connectTableReads();
    void connectModuleServiceHandlers();
    void connectModuleSession();
    void connectProtectionMark();
    void showProtection();
    [[nodiscard]] bool mayCloseWithModuleAsItIs();
    void connectLivenessHandlers();
    void connectWeightStopHandlers();

    void applySharedTables();
    // Gravity: the start-up fill of both rows, the sending step of the setting
    // (answers the text that is no number, if one stopped it), and the box that names it.
    void fillGravityRows();
    [[nodiscard]] std::optional<QString> sendGravity();
    void showConversionError(const QString& text);
    void connectExtrasHandlers();
    void connectDownloadHandlers();

    void startDownload(DownloadKind kind);
    void showDownloadButtons();
    [[nodiscard]] QString downloadCaption(DownloadKind kind) const;
    // The program is ending: events are no longer shown and running downloads are ended.
    void endDownloadsForExit();

    // Live reports: the panel in front, the value labels fitted to their texts, and the
    // weight marked current.
    void bringToFront(QWidget* panel);
    void setUpValueFit();
    void fitWeightValues();
    void weightReportArrived();
    void showLinkState();
    [[nodiscard]] QString linkStateWords() const;
    void connectReportStream();
    void takeReports();
    void showReportPanel(const WeightSample& report);
    void showFactoryPanel(const WeightSample& report);
    void showModulePanel(const WeightSample& report);
    void showOrvoPanel(const WeightSample& report);
    void checkReportFreshness();
    void showWeightLive(bool live);
    [[nodiscard]] QList<QWidget*> liveValueWidgets() const;
    // A report shown: its weight state for the words, and the weight said once at rest.
    void weightShownFor(const QString& state, bool stable, const QString& net, const QString& tare,
                        const QString& gross);
    [[nodiscard]] QString notCurrentWords() const;

    // Keyboard and screen reader (app/uMainAccessibility.cpp).
    void setUpAccessibility();
    void orderTabStops();
    void sayChoicesOfDropDowns();
    // The drop-downs' values in their descriptions again, after a change made without signals.
    void describeChoicesAgain();
    void followButtonResults(bool beforeHandlers);
    void resultHeard(QPushButton* button);
    void sayLinkState(const QString& statusText);
    bool logKeyPress(const QKeyEvent* key);
    // The keys the window adds to its controls' own, after FormKeyDown has seen them: the
    // weight's key, Enter on a button, Ctrl+Tab on a page. True when the key is used up.
    bool windowKeyPress(QWidget* receiver, const QKeyEvent* key);

    void logLibraryProblem();
    void registerReportCallBacks();
    void setUpLanguage();
    // A status message of the language file's section TComm, or its default.
    [[nodiscard]] QString commText(const QString& ident, const QString& defaultText) const;
    [[nodiscard]] CommLookup commLookup() const;
    [[nodiscard]] QString comOpenText() const;
    void setStatusPanel(const QString& text);
    // A text of the language file's section [Extras], or its default.
    [[nodiscard]] QString extrasText(const ExtrasText& which) const;
    void recordingChanged();
    // A text of the language file's section [Service], or its default.
    [[nodiscard]] QString serviceText(const ExtrasText& which) const;
    // A text of the language file's section [Calibration], or its default.
    [[nodiscard]] QString calibrationText(const ExtrasText& which) const;

    // Reading the module's settings in: each value shown in its controls and logged, or left.
    void readSelectorIn(const ModuleReadout& read, QComboBox* selector, const QGroupBox* group);
    void readGravityIn();
    [[nodiscard]] QString showGravity(std::size_t row, std::int64_t millionths);
    void showChangeInPage(const ModuleChange& change);
    void readStatusIn();
    [[nodiscard]] QString showFullScale(std::int64_t count, std::int64_t type);
    [[nodiscard]] QString shownPosition(QComboBox* selector, std::int64_t position) const;

    // Why a backup file was not written, for its log line.
    [[nodiscard]] QString writerProblem(const BackupWriter& writer, BackupWriter::Problem problem) const;
    // Restoring: the steps of restoreFrom.
    [[nodiscard]] bool acceptOtherModule(const QString& caption,
                                         const std::vector<IdentityDifference>& differences);
    [[nodiscard]] QString differenceInWords(const IdentityDifference& difference) const;
    [[nodiscard]] QString calPointsNote(const std::optional<CalPoints>& module,
                                        const std::optional<CalPoints>& backup) const;
    [[nodiscard]] bool confirmRestore(const RestorePlan& plan, const QString& calPoints);
    [[nodiscard]] bool sendRestore(const QString& caption, const RestorePlan& plan);
    // The record beside the settings, its lines about `subject`: true with none when it is
    // switched off; false, with its line in the log, when it is on and cannot be written.
    // A failure is logged at once, or after the line of the handler whose call is recorded.
    enum class LogWhen { Now, AfterOutcome };
    [[nodiscard]] bool openServiceRecord(const RecordSubject& subject, std::unique_ptr<ServiceRecord>& record,
                                         LogWhen when = LogWhen::Now);
    void logRecordCannotWrite(const QString& path, const QString& error, LogWhen when = LogWhen::Now);
    [[nodiscard]] bool sendRestoreStep(const ModuleChange& step, ServiceRecord* record);
    // The caption under which a change of `code` is shown: its group's, or the unprotect button's.
    [[nodiscard]] QString changeCaption(std::uint32_t code) const;
    void revealFactoryControls(int settingsHeight, bool unprotectButtonsShown);
    [[nodiscard]] bool isFirstKeyDelivery(QObject* receiver, QEvent* event);

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<TMyLanguageManage> Tamo_MyLanguage;
    ResultLog m_log;
    QLabel* m_statusPanel = nullptr;
    TOpenDialog* dlgOpen1 = nullptr;
    bool fShow = false;
    bool m_shownOnce = false;
    QEvent* m_keyInFlight = nullptr;
    QObject* m_keyReceiver = nullptr;
    TAnnouncer* m_announcer = nullptr;
    TFocusRing* m_focusRing = nullptr;     // owned by the window, drawn beside the focused control
    QPushButton* m_resultButton = nullptr; // the button whose click is running
    QStringList m_resultLines;             // the lines its handler wrote

    // Live reports (weighing/uMainReports.cpp, weighing/uMainLiveness.cpp).
    ReportHub::Subscription m_reportSubscription;
    std::shared_ptr<ReportInbox> m_reportInbox;                     // shared with the library's thread
    QTimer* m_frameTimer = nullptr;                                 // the next take, one frame after the last
    std::vector<std::unique_ptr<ReportFollower>> m_reportFollowers; // classes of their own
    QElapsedTimer m_frameClock;
    qint64 m_reportsTakenAtMs = -1'000'000;
    QWidget* m_frontPanel = nullptr;
    ValueFitGroup m_kivBoxFit, m_orvoFit, m_factoryWeightFit, m_factoryAdFit;
    ModuleSession::Link m_shownLink = ModuleSession::Link::Closed; // the link state last shown
    bool m_linkLostLogged = false;
    bool m_weightShownLive = true;
    QTimer* m_freshnessTimer = nullptr;
    QString m_weightState; // the last report's weight state, for the words
    SettledWeight m_settledWeight;

    // Extras (extras/uMainExtras.cpp).
    QMenu* pmWeight = nullptr;
    QAction* miWeightTrend = nullptr;
    QAction* miStartRecord = nullptr;
    QAction* miStopRecord = nullptr;
    QLabel* m_recordPanel = nullptr; // the status bar's second panel: the recording's note
    TTrendWindow* m_trendWindow = nullptr;
    WeightTrend m_trend;
    ReportRecorder m_recorder;
    QString m_recordNote; // the note's text, looked up once per recording
    QString m_recordDir;  // where the last recording went
    DownloadButtonStates m_downloadButtons;
    std::unique_ptr<DownloadWorkers> m_downloadWorkers;
    CloseQuestion m_closeQuestion;

    // Backup and restore (config/uMainBackup.cpp).
    QAction* miServiceRecordFolder = nullptr;
    QString m_backupDir;                      // where the last backup went or came from
    ServiceRecord* m_restoreRecord = nullptr; // a restore's own, while it sends (null: none kept)
    FolderOpener m_folderOpener;

    // The module's unprotected state (config/uMainProtection.cpp).
    QLabel* m_protectionPanel = nullptr;
    UnprotectedQuestion m_unprotectedQuestion;
};

// The progress callback handed to the library with each download: shows the event on
// the UI thread and returns once it is shown (at once when the window is gone).
void VEYRA_CALL DownloadProgrammeInfo(int nErrorCode, int Index, int Total);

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
// Adding a handler touches its subsystem's file and one declaration below.
// Another thread reaches the window only through UiHandOver (app/UiHandOver.h).
#pragma once

#include "ReportDecoding.h"
#include "ResultLog.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class TfrmMain;
}
class QLabel;
class TOpenDialog;
class TMyLanguageManage;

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
    void showFactoryReport(const FactoryReport& report);
    void showModuleReport(const QString& report);
    void showOrvoReport(const QString& report);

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

  signals:
    // A live report has just been shown: for views and measurements that follow the weight.
    void moduleReportShown(const QString& report);
    void orvoReportShown(const QString& report);
    void factoryReportShown(const FactoryReport& report);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Each subsystem connects its own controls.
    void connectShellHandlers();
    void connectSerialHandlers();
    void connectWeighingHandlers();

    void logLibraryProblem();
    void registerReportCallBacks();
    void setUpLanguage();
    // A status message of the language file's section TComm, or its default.
    [[nodiscard]] QString commText(const QString& ident, const QString& defaultText) const;
    [[nodiscard]] CommLookup commLookup() const;
    [[nodiscard]] QString comOpenText() const;
    void setStatusPanel(const QString& text);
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
};

// The main window: five pages, the weight area, the log and the status bar.
#pragma once

#include "ResultLog.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class TfrmMain;
}
class QLabel;
class TOpenDialog;
class TMyLanguageManage;
struct FactoryReport;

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

    // Live reports, decoded into the weight area on the UI thread.
    void showFactoryReport(const FactoryReport& report);
    void showModuleReport(const QString& report);
    void showOrvoReport(const QString& report);

    // Handlers, public so that they can be run from code as a click would.
    void FormCreate();
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void ScrollBox1MouseWheel(int wheelDelta, QPoint mousePos);
    void btnClearClick();
    void btnComOpenClick();
    void btnComCloseClick();
    void btnChangeBateClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void connectHandlers();
    void logLibraryProblem();
    void registerReportCallBacks();
    void setUpLanguage();
    [[nodiscard]] QString commText(const QString& ident, const QString& defaultText) const;
    void setFactoryFlagTexts(int flags);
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

// "校准向导": the guided calibration of `veyractl calibrate` in a dialog. The plan first (the
// learning points, the check load's mass, the limit, the wait, forced or not), then each step:
// what to put on the scale, the live reading and whether it is stable, "下一步" once the load is
// there; a step that ended before its point was sent, or a failed check, may be done again
// ("重做此步"); "取消" (or Esc) stops before the next point is sent. At the end the check, the
// points before and after and, after a failure, what the module keeps. Every state change is
// said to a screen reader; Enter presses the focused button.
#pragma once

#include "CalibrationRun.h"
#include "ExtrasTexts.h"
#include "WeightSample.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TAnnouncer;

class TCalibrationDialog : public QDialog {
    Q_OBJECT

  public:
    // What the dialog needs of the window; all called on the UI thread.
    struct Host {
        std::function<QString(const ExtrasText&)> text;
        // Sends a learning point as the window sends its changes (logged, recorded); the result.
        std::function<int(const LearnPoint&)> learn;
        // A line in the window's log.
        std::function<void(const QString&)> log;
        // Whether the window's weight is current.
        std::function<bool()> weightCurrent;
    };
    // The plan starts from the page's learning points; `caption` heads the dialog's log lines.
    TCalibrationDialog(Host host, int firstPoint, int secondPoint, const QString& caption, const QFont& font,
                       QWidget* parent);
    ~TCalibrationDialog() override;

    enum class Phase { Plan, Asking, Waiting, RedoOffered, Stopping, Finished };
    [[nodiscard]] Phase phase() const { return m_phase; }
    // The outcome of the last run, once finished.
    [[nodiscard]] const std::optional<CalibrationOutcome>& outcome() const { return m_outcome; }

    // The newest live report of the window.
    void showReading(const WeightSample& report);

  public slots:
    // Esc and the window's close: a run is stopped first; the dialog closes once it has ended.
    void reject() override;

  private:
    void buildPlan(int firstPoint, int secondPoint);
    void buildSteps();
    void buildButtons();
    [[nodiscard]] QString text(const ExtrasText& which) const { return m_host.text(which); }
    [[nodiscard]] std::optional<CalibrationPlan> planFromForm();
    void startClicked();
    void nextClicked();
    void redoClicked();
    void cancelClicked();
    void againClicked();
    void setPhase(Phase phase);
    void say(const QString& message);
    void setStatus(const QString& status);

    // What the run shows.
    void prompted(const CalibrationPrompt& prompt);
    void redoOffered(const CalibrationOutcome& failed);
    [[nodiscard]] int learn(const LearnPoint& point);
    void finished(const CalibrationOutcome& outcome);

    void fillSteps(const CalibrationPlan& plan);
    void markStep(int row, const ExtrasText& state);
    [[nodiscard]] QString pointName(const LearnPoint& point) const;
    [[nodiscard]] QString endText(const CalibrationOutcome& outcome) const;
    [[nodiscard]] QString refusalText(const CalibrationOutcome& outcome) const;
    [[nodiscard]] QString moduleFailureText(const CalibrationOutcome& outcome) const;
    [[nodiscard]] QString checkText(const CalibrationCheck& check) const;
    [[nodiscard]] QString pointsText(const CalibrationOutcome& outcome) const;
    [[nodiscard]] QString keptText(const CalibrationOutcome& outcome) const;
    void showStaleReading();

    Host m_host;
    QString m_caption;
    std::unique_ptr<CalibrationRun> m_run;
    Phase m_phase = Phase::Plan;
    std::optional<CalibrationPlan> m_plan;
    std::optional<CalibrationOutcome> m_outcome;
    int m_row = -1;         // the step going on: 0 the zero, then the points, last the check
    bool m_redoing = false; // the next prompt is the same step's again
    bool m_closeWhenEnded = false;
    QString m_stability; // the stability last shown

    QWidget* m_planForm = nullptr;
    QSpinBox* m_firstPoint = nullptr;
    QSpinBox* m_secondPoint = nullptr;
    QLineEdit* m_checkLoad = nullptr;
    QLineEdit* m_maxError = nullptr;
    QSpinBox* m_timeout = nullptr;
    QCheckBox* m_forced = nullptr;
    QTreeWidget* m_steps = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_readingCaption = nullptr;
    QLabel* m_reading = nullptr;
    QLabel* m_stable = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_points = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_redo = nullptr;
    QPushButton* m_again = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    TAnnouncer* m_announcer = nullptr;
};

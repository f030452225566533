// The window "重量趋势": net and gross weight of the live reports against
// time. It draws from the trend that the main window fills and redraws at
// most kRedrawsPerSecond times a second, only when something new came in, so
// a flood of reports costs the main display nothing beyond storing points.
// Beside the chart, the statistics of the stretch selected in it ("区段统计"): lowest, highest,
// mean, standard deviation and drift a minute of net and gross weight, the settling after the
// last change of load, and how long the module said stable and unstable.
#pragma once

#include "ExtrasTexts.h"
#include "TrendChartView.h"
#include "WeightTrend.h"

#include <array>

#include <QTimer>
#include <QWidget>

#include <functional>

class QChart;
class QComboBox;
class QDateTimeAxis;
class QGroupBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;
class TAnnouncer;

class TTrendWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRedrawsPerSecond = 20;
    using TextLookup = std::function<QString(const ExtrasText&)>;

    TTrendWindow(WeightTrend& trend, TextLookup texts, QWidget* parent = nullptr);

    // The recording buttons offer what can be done now.
    void setRecording(bool recording);
    [[nodiscard]] bool paused() const;
    // True while the view follows the newest reports (no zoom of the user's).
    [[nodiscard]] bool following() const { return m_following; }
    // Draws the newest points now, unless paused; the redraw timer calls it.
    void refresh();
    // The stretch whose statistics are shown; none clears it.
    void selectStretch(const std::optional<TTrendChartView::Stretch>& stretch);

  signals:
    void startRecordRequested();
    void stopRecordRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Esc closes it, as a dialog would.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildChart();
    void buildControls();
    void applyTexts();
    void pauseToggled(bool paused);
    void resetView();
    void rangeChosen(int index);
    void followNewest(const QList<QPointF>& net, const QList<QPointF>& gross);
    void buildStatistics();
    void applyStatisticsTexts();
    void showStatistics();
    void stretchChanged(bool byKey);
    [[nodiscard]] QString text(const ExtrasText& which) const { return m_texts(which); }

    WeightTrend& m_trend;
    TextLookup m_texts;
    QTimer m_redraw;
    quint64 m_drawnRevision = 0;
    bool m_drawnOnce = false;
    bool m_following = true;

    QChart* m_chart = nullptr;
    QLineSeries* m_net = nullptr;
    QLineSeries* m_gross = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QValueAxis* m_weightAxis = nullptr;
    TTrendChartView* m_view = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_rangeCaption = nullptr;
    QComboBox* m_range = nullptr;
    QPushButton* m_startRecord = nullptr;
    QPushButton* m_stopRecord = nullptr;
    QLabel* m_hint = nullptr;

    // The statistics: a row for each figure, a column each for net and gross.
    static constexpr std::size_t kFigures = 5;
    QGroupBox* m_stats = nullptr;
    QLabel* m_stretch = nullptr;
    std::array<QLabel*, kFigures> m_figureCaptions{};
    std::array<QLabel*, 2> m_seriesCaptions{};
    std::array<std::array<QLabel*, 2>, kFigures> m_figures{};
    QLabel* m_settlingCaption = nullptr;
    QLabel* m_settling = nullptr;
    QLabel* m_stabilityParts = nullptr;
    QLabel* m_legend = nullptr;
    QLabel* m_statsHint = nullptr;
    TAnnouncer* m_announcer = nullptr;
};

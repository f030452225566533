// The trend's chart view: dragging a rectangle zooms into it, a right click zooms out again;
// either tells the trend window that the user now sets the view. A stretch of time is selected
// by dragging with Shift held, or by keys: the arrows move a cursor (Page Up and Down further,
// Home and End to the edges of what is shown), Shift with them selects from where the cursor was,
// Ctrl+A selects all that is shown of the trend, Delete clears the selection. The module's stable and
// unstable runs are marked in a band under the plot, the unstable ones shaded over it too.
#pragma once

#include "TrendStatistics.h"

#include <QChartView>

#include <optional>
#include <vector>

class TTrendChartView : public QChartView {
    Q_OBJECT

  public:
    struct Stretch {
        qint64 from = 0;
        qint64 to = 0;
        bool operator==(const Stretch&) const = default;
    };

    explicit TTrendChartView(QChart* chart, QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<Stretch>& selection() const { return m_selection; }
    void setSelection(const std::optional<Stretch>& selection);
    // The runs to mark, as the module reported them.
    void setRuns(std::vector<StabilityRun> runs);
    // Where the keyboard's cursor stands; none before a key moved it.
    [[nodiscard]] std::optional<qint64> cursor() const { return m_cursor; }

  signals:
    void zoomedByUser();
    // The user selected another stretch, or none; `byKey` when from the keyboard.
    void selectionChanged(bool byKey);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct Shown {
        qint64 from = 0;
        qint64 to = 0;
    };
    [[nodiscard]] std::optional<Shown> shownTimes() const;
    [[nodiscard]] std::optional<Shown> dataTimes() const;
    [[nodiscard]] qint64 timeAt(const QPoint& viewPos) const;
    [[nodiscard]] double sceneX(qint64 time) const;
    [[nodiscard]] bool moveCursor(const QKeyEvent* key);
    void select(qint64 a, qint64 b, bool byKey);

    std::optional<Stretch> m_selection;
    std::optional<qint64> m_dragFrom;  // a Shift drag going on: where it began
    std::optional<qint64> m_cursor;    // the keyboard's cursor
    std::optional<qint64> m_keyAnchor; // where a Shift selection by keys began
    std::vector<StabilityRun> m_runs;
};

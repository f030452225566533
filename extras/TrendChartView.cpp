/*
 * Turns mouse and key input on a chart into a selected stretch of time and paints that stretch,
 * the stability runs and a keyboard cursor over the drawn chart. Drags, Shift with the cursor keys
 * and Ctrl+A all end in select, which signals real changes only, while setSelection repaints
 * without a signal. timeAt and sceneX convert between positions and milliseconds through the
 * chart's first series, so shownTimes is checked before a drag or a drawing begins.
 */
#include "TrendChartView.h"

#include <QAbstractAxis>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QXYSeries>

#include <algorithm>

namespace {

constexpr int kStepsAcross = 100;    // an arrow key moves the cursor by this share of what is shown
constexpr int kPageStepsAcross = 10; // Page Up and Down
constexpr qreal kBandHeight = 6;
const QColor kStableColour(0, 150, 60);
const QColor kUnstableColour(230, 130, 0);

} // namespace

TTrendChartView::TTrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
}

void TTrendChartView::setSelection(const std::optional<Stretch>& selection)
{
    m_selection = selection;
    scene()->update();
}

void TTrendChartView::setRuns(std::vector<StabilityRun> runs)
{
    m_runs = std::move(runs);
    scene()->update();
}

// None unless the first horizontal axis is a time axis and the chart has a series, since timeAt
// and sceneX take the first series without asking.
std::optional<TTrendChartView::Shown> TTrendChartView::shownTimes() const
{
    const QList<QAbstractAxis*> axes = chart()->axes(Qt::Horizontal);
    const auto* time = axes.isEmpty() ? nullptr : qobject_cast<QDateTimeAxis*>(axes.first());
    if (!time || chart()->series().isEmpty())
        return std::nullopt;
    return Shown{time->min().toMSecsSinceEpoch(), time->max().toMSecsSinceEpoch()};
}

// From the first to the newest point of the series drawn; none without points.
std::optional<TTrendChartView::Shown> TTrendChartView::dataTimes() const
{
    std::optional<Shown> times;
    for (QAbstractSeries* series : chart()->series()) {
        const auto* xy = qobject_cast<QXYSeries*>(series);
        if (!xy || xy->count() == 0)
            continue;
        const qint64 first = qint64(xy->at(0).x());
        const qint64 last = qint64(xy->at(xy->count() - 1).x());
        times = times ? Shown{std::min(times->from, first), std::max(times->to, last)} : Shown{first, last};
    }
    return times;
}

qint64 TTrendChartView::timeAt(const QPoint& viewPos) const
{
    const QPointF inChart = chart()->mapFromScene(mapToScene(viewPos));
    const qint64 time = qint64(chart()->mapToValue(inChart, chart()->series().first()).x());
    const std::optional<Shown> shown = shownTimes();
    return shown ? std::clamp(time, shown->from, shown->to) : time;
}

double TTrendChartView::sceneX(qint64 time) const
{
    const QPointF inChart = chart()->mapToPosition(QPointF(double(time), 0.0), chart()->series().first());
    return chart()->mapToScene(inChart).x();
}

void TTrendChartView::select(qint64 a, qint64 b, bool byKey)
{
    // The ends may come in either order: 5000 and 2000 give 2000 to 5000. Equal ends are no
    // stretch, so a Shift click without a drag clears the selection.
    const std::optional<Stretch> next =
        a == b ? std::nullopt : std::optional(Stretch{std::min(a, b), std::max(a, b)});
    // Mouse moves that change nothing, and Shift with an arrow held at the edge, must not signal
    // again.
    if (next == m_selection)
        return;
    setSelection(next);
    emit selectionChanged(byKey);
}

// ---- The mouse: Shift and a drag select, a plain drag zooms

void TTrendChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && shownTimes()) {
        // The base class is not told of this press, so its zoom rectangle does not start.
        m_dragFrom = timeAt(event->position().toPoint());
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TTrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    // The drag's start decides here and not the Shift key, so letting go of Shift halfway does not
    // end the selection.
    if (m_dragFrom) {
        select(*m_dragFrom, timeAt(event->position().toPoint()), false);
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TTrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragFrom) {
        select(*m_dragFrom, timeAt(event->position().toPoint()), false);
        m_dragFrom.reset();
        event->accept();
        return;
    }
    // A zoom is found by comparing the values at the plot's corners before and after the base
    // class has handled the release; a click that zooms nothing leaves them equal.
    const QRectF area = chart()->plotArea();
    const QPointF topLeft = chart()->mapToValue(area.topLeft());
    const QPointF bottomRight = chart()->mapToValue(area.bottomRight());
    QChartView::mouseReleaseEvent(event);
    if (chart()->mapToValue(area.topLeft()) != topLeft ||
        chart()->mapToValue(area.bottomRight()) != bottomRight)
        emit zoomedByUser();
}

// ---- The keys

bool TTrendChartView::moveCursor(const QKeyEvent* key)
{
    const std::optional<Shown> shown = shownTimes();
    if (!shown)
        return false;
    const qint64 width = std::max<qint64>(shown->to - shown->from, 1);
    // Before any key the cursor starts from the right edge, and one that the view has left behind
    // comes back to the nearest edge first. With 0 to 60000 shown, the first Left gives 59400.
    const qint64 at = std::clamp(m_cursor.value_or(shown->to), shown->from, shown->to);
    qint64 next = at;
    switch (key->key()) {
    case Qt::Key_Left:
        next = at - width / kStepsAcross;
        break;
    case Qt::Key_Right:
        next = at + width / kStepsAcross;
        break;
    case Qt::Key_PageUp:
        next = at - width / kPageStepsAcross;
        break;
    case Qt::Key_PageDown:
        next = at + width / kPageStepsAcross;
        break;
    case Qt::Key_Home:
        next = shown->from;
        break;
    case Qt::Key_End:
        next = shown->to;
        break;
    default:
        return false;
    }
    next = std::clamp(next, shown->from, shown->to);
    if (key->modifiers() & Qt::ShiftModifier) {
        // The anchor is where the cursor stood before the first Shift move: from 30000, two steps
        // of 600 to the right select 30000 to 30600, then 30000 to 31200.
        if (!m_keyAnchor)
            m_keyAnchor = at;
        // Set before select, so that a listener to its signal reads the new place from cursor().
        m_cursor = next;
        select(*m_keyAnchor, next, true);
    } else {
        // A plain move keeps the selection but ends its extension; the next Shift move starts a
        // new one.
        m_keyAnchor.reset();
        m_cursor = next;
    }
    scene()->update();
    return true;
}

void TTrendChartView::keyPressEvent(QKeyEvent* event)
{
    if (moveCursor(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        if (const std::optional<Shown> shown = shownTimes()) {
            m_keyAnchor.reset();
            const std::optional<Shown> data = dataTimes();
            // What is shown may reach past the data: with 0 to 60000 shown and points from 20000
            // to 50000, the selection is 20000 to 50000.
            select(data ? std::max(shown->from, data->from) : shown->from,
                   data ? std::min(shown->to, data->to) : shown->to, true);
        }
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_selection) {
        m_keyAnchor.reset();
        setSelection(std::nullopt);
        emit selectionChanged(true);
        event->accept();
        return;
    }
    QChartView::keyPressEvent(event);
}

void TTrendChartView::focusInEvent(QFocusEvent* event)
{
    QChartView::focusInEvent(event);
    scene()->update();
}

void TTrendChartView::focusOutEvent(QFocusEvent* event)
{
    m_keyAnchor.reset();
    QChartView::focusOutEvent(event);
    scene()->update();
}

// ---- The marks, over the chart

void TTrendChartView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    const std::optional<Shown> shown = shownTimes();
    if (!shown)
        return;
    const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
    // Times are cut to those shown and then the positions to the plot, so a run that began before
    // the left edge is painted from that edge.
    const auto span = [&](qint64 from, qint64 to) {
        const double left = std::max(plot.left(), sceneX(std::max(from, shown->from)));
        const double right = std::min(plot.right(), sceneX(std::min(to, shown->to)));
        return std::pair{left, right};
    };
    painter->save();
    painter->setPen(Qt::NoPen);
    for (const StabilityRun& run : m_runs) {
        if (run.to < shown->from || run.from > shown->to)
            continue;
        const auto [left, right] = span(run.from, run.to);
        const bool stable = run.stability == Stability::Stable;
        const QColor colour = stable ? kStableColour : kUnstableColour;
        // At least one unit wide, so that a run of a single report, whose ends are equal, can
        // still be seen.
        painter->fillRect(QRectF(left, plot.bottom() - kBandHeight, std::max(1.0, right - left), kBandHeight),
                          colour);
        if (!stable) {
            QColor shade = colour;
            shade.setAlpha(40);
            painter->fillRect(
                QRectF(left, plot.top(), std::max(1.0, right - left), plot.height() - kBandHeight), shade);
        }
    }
    if (m_selection) {
        const auto [left, right] = span(m_selection->from, m_selection->to);
        painter->fillRect(QRectF(left, plot.top(), right - left, plot.height()), QColor(40, 90, 220, 50));
        painter->setPen(QPen(QColor(40, 90, 220), 1.5));
        painter->drawLine(QPointF(left, plot.top()), QPointF(left, plot.bottom()));
        painter->drawLine(QPointF(right, plot.top()), QPointF(right, plot.bottom()));
    }
    // The cursor keeps its time while the view moves on, so it may lie outside what is shown; it
    // is then not drawn.
    if (m_cursor && hasFocus() && *m_cursor >= shown->from && *m_cursor <= shown->to) {
        const double x = sceneX(*m_cursor);
        painter->setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DashLine));
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter->restore();
}

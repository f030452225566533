#include "TrendChartView.h"

#include <QMouseEvent>

TTrendChartView::TTrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
}

void TTrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    const QRectF area = chart()->plotArea();
    const QPointF topLeft = chart()->mapToValue(area.topLeft());
    const QPointF bottomRight = chart()->mapToValue(area.bottomRight());
    QChartView::mouseReleaseEvent(event);
    if (chart()->mapToValue(area.topLeft()) != topLeft ||
        chart()->mapToValue(area.bottomRight()) != bottomRight)
        emit zoomedByUser();
}

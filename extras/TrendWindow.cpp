#include "TrendWindow.h"

#include "FocusRing.h"
#include "TrendChartView.h"

#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<int, 4> kRangeMinutes = {1, 10, 30, 60};
constexpr qint64 kShortestShownMs = 10 * 1000; // a young trend still gets a readable time scale
constexpr int kTimeTicks = 7;

struct ValueRange {
    double low = 0.0;
    double high = 1.0;
};

// Lowest and highest value of both series, with a little room above and below.
ValueRange valueRange(const QList<QPointF>& a, const QList<QPointF>& b)
{
    double low = INFINITY;
    double high = -INFINITY;
    for (const QList<QPointF>* points : {&a, &b}) {
        for (const QPointF& p : *points) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    }
    if (low > high)
        return {};
    const double room =
        std::max({(high - low) * 0.05, std::max(std::abs(low), std::abs(high)) * 0.01, 0.001});
    return {low - room, high + room};
}

} // namespace

TTrendWindow::TTrendWindow(WeightTrend& trend, TextLookup texts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_trend(trend), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("frmTrend"));
    buildControls();
    applyTexts();
    new TFocusRing(this); // the chart has no focus mark of its own
    m_redraw.setInterval(1000 / kRedrawsPerSecond);
    connect(&m_redraw, &QTimer::timeout, this, &TTrendWindow::refresh);
    resize(900, 520);
}

void TTrendWindow::buildChart()
{
    m_chart = new QChart;
    m_net = new QLineSeries(m_chart);
    m_gross = new QLineSeries(m_chart);
    m_chart->addSeries(m_net);
    m_chart->addSeries(m_gross);
    m_timeAxis = new QDateTimeAxis(m_chart);
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_timeAxis->setTickCount(kTimeTicks);
    m_weightAxis = new QValueAxis(m_chart);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_weightAxis, Qt::AlignLeft);
    // A vertical axis turns its title on its side, where Chinese cannot be read: the weight and
    // its unit are said above the chart instead.
    m_weightAxis->setTitleVisible(false);
    for (QLineSeries* series : {m_net, m_gross}) {
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_weightAxis);
    }
    m_chart->legend()->setAlignment(Qt::AlignTop);
    // Without a tare both lines lie on one another: the gross one is dashed so the net one shows.
    QPen netPen = m_net->pen();
    netPen.setWidth(2);
    m_net->setPen(netPen);
    QPen grossPen = m_gross->pen();
    grossPen.setWidth(2);
    grossPen.setStyle(Qt::DashLine);
    m_gross->setPen(grossPen);

    m_view = new TTrendChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chvTrend"));
    connect(m_view, &TTrendChartView::zoomedByUser, this, [this] { m_following = false; });
}

void TTrendWindow::buildControls()
{
    buildChart();
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("btnTrendPause"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &TTrendWindow::pauseToggled);
    m_reset = new QPushButton(this);
    m_reset->setObjectName(QStringLiteral("btnTrendReset"));
    connect(m_reset, &QPushButton::clicked, this, &TTrendWindow::resetView);
    m_rangeCaption = new QLabel(this);
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("cbbTrendRange"));
    m_rangeCaption->setBuddy(m_range);
    m_startRecord = new QPushButton(this);
    m_startRecord->setObjectName(QStringLiteral("btnTrendStartRecord"));
    connect(m_startRecord, &QPushButton::clicked, this, &TTrendWindow::startRecordRequested);
    m_stopRecord = new QPushButton(this);
    m_stopRecord->setObjectName(QStringLiteral("btnTrendStopRecord"));
    m_stopRecord->setEnabled(false);
    connect(m_stopRecord, &QPushButton::clicked, this, &TTrendWindow::stopRecordRequested);
    m_hint = new QLabel(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_pause);
    bar->addWidget(m_reset);
    bar->addSpacing(12);
    bar->addWidget(m_rangeCaption);
    bar->addWidget(m_range);
    bar->addStretch(1);
    bar->addWidget(m_startRecord);
    bar->addWidget(m_stopRecord);
    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(m_view, 1);
    column->addWidget(m_hint);
}

void TTrendWindow::applyTexts()
{
    setWindowTitle(text(ExtrasTexts::TrendTitle));
    m_view->setAccessibleName(windowTitle());
    m_pause->setText(text(m_pause->isChecked() ? ExtrasTexts::Resume : ExtrasTexts::Pause));
    m_reset->setText(text(ExtrasTexts::ResetView));
    m_rangeCaption->setText(text(ExtrasTexts::TimeRange));
    m_startRecord->setText(text(ExtrasTexts::StartRecord));
    m_stopRecord->setText(text(ExtrasTexts::StopRecord));
    m_hint->setText(text(ExtrasTexts::ZoomHint));
    m_net->setName(text(ExtrasTexts::NetSeries));
    m_gross->setName(text(ExtrasTexts::GrossSeries));
    m_timeAxis->setTitleText(text(ExtrasTexts::TimeAxis));

    const QSignalBlocker quiet(m_range);
    m_range->clear();
    for (int minutes : kRangeMinutes)
        m_range->addItem(text(ExtrasTexts::Minutes).arg(minutes), minutes);
    m_range->setCurrentIndex(m_range->findData(int(m_trend.span() / 60000)));
    connect(m_range, &QComboBox::currentIndexChanged, this, &TTrendWindow::rangeChosen, Qt::UniqueConnection);
}

void TTrendWindow::setRecording(bool recording)
{
    m_startRecord->setEnabled(!recording);
    m_stopRecord->setEnabled(recording);
}

bool TTrendWindow::paused() const
{
    return m_pause->isChecked();
}

void TTrendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_redraw.start();
}

void TTrendWindow::hideEvent(QHideEvent* event)
{
    m_redraw.stop();
    QWidget::hideEvent(event);
}

void TTrendWindow::pauseToggled(bool paused)
{
    m_pause->setText(text(paused ? ExtrasTexts::Resume : ExtrasTexts::Pause));
    if (!paused)
        refresh();
}

void TTrendWindow::resetView()
{
    m_chart->zoomReset();
    m_following = true;
    m_drawnOnce = false; // redraw even when nothing new came in
    refresh();
}

void TTrendWindow::rangeChosen(int index)
{
    m_trend.setSpan(qint64(m_range->itemData(index).toInt()) * 60000);
    m_drawnOnce = false;
    refresh();
}

void TTrendWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTrendWindow::refresh()
{
    if (paused() || (m_drawnOnce && m_trend.revision() == m_drawnRevision))
        return;
    m_drawnOnce = true;
    m_drawnRevision = m_trend.revision();
    const QList<QPointF> net = m_trend.net().points();
    const QList<QPointF> gross = m_trend.gross().points();
    m_net->replace(net);
    m_gross->replace(gross);
    const QString unit = m_trend.unit();
    m_weightAxis->setTitleText(unit.isEmpty() ? text(ExtrasTexts::WeightAxis)
                                              : text(ExtrasTexts::WeightAxisUnit).arg(unit));
    m_chart->setTitle(m_weightAxis->titleText());
    if (m_following)
        followNewest(net, gross);
}

// The span up to the newest point; a trend younger than its span starts at its first point.
void TTrendWindow::followNewest(const QList<QPointF>& net, const QList<QPointF>& gross)
{
    const qint64 newest = std::max(m_trend.net().newestTime(), m_trend.gross().newestTime());
    if (net.isEmpty() && gross.isEmpty()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(now - kShortestShownMs),
                             QDateTime::fromMSecsSinceEpoch(now));
    } else {
        const double first = std::min(net.isEmpty() ? INFINITY : net.first().x(),
                                      gross.isEmpty() ? INFINITY : gross.first().x());
        const qint64 left = std::max(qint64(first), newest - m_trend.span());
        const qint64 right = std::max(newest, left + kShortestShownMs);
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(left), QDateTime::fromMSecsSinceEpoch(right));
    }
    const ValueRange values = valueRange(net, gross);
    m_weightAxis->setRange(values.low, values.high);
    m_weightAxis->applyNiceNumbers();
}

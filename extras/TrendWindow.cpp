/*
 * Shows net and gross weight as a live chart beside the figures of a selected stretch. While the
 * window is visible a timer calls refresh, which skips an unchanged or paused trend, replaces both
 * lines, moves the axes while m_following holds and hands the runs to the view. A zoom by the user
 * ends the following and resetView takes it up again. A selection made in the view reaches
 * showStatistics through stretchChanged, and the figures come from the trend's own moments, not
 * from the points drawn. The widgets must be built before applyTexts fills them.
 */
#include "TrendWindow.h"

#include "Announcer.h"
#include "FocusRing.h"
#include "TrendStatistics.h"

#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QGroupBox>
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

// applyTexts looks up the trend's span among these, so a span of another length leaves the box
// with no entry chosen.
constexpr std::array<int, 4> kRangeMinutes = {1, 10, 30, 60};
constexpr qint64 kShortestShownMs = 10 * 1000; // a young trend still gets a readable time scale
constexpr int kTimeTicks = 7;
constexpr int kStatisticsWidth = 310;

// A figure in the trend's unit: the reading's digits, and `more` beyond them for what is worked
// out from many readings.
QString figure(const std::optional<double>& value, int decimals, int more = 0)
{
    // With 2 decimals and 1 more, 12.3456 becomes 12.346. showStatistics knows the dash again and
    // leaves the unit off.
    return value ? QString::number(*value, 'f', decimals + more) : QStringLiteral("—");
}

QString signedFigure(const std::optional<double>& value, int decimals, int more)
{
    const QString text = figure(value, decimals, more);
    return value && *value > 0 ? QStringLiteral("+") + text : text;
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

QString clockTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

struct ValueRange {
    double low = 0.0;
    double high = 1.0;
};

// Lowest and highest value of both series, with a little room above and below.
ValueRange valueRange(const QList<QPointF>& a, const QList<QPointF>& b)
{
    // Without any point low stays above high, which the check below turns into the default range
    // of 0 to 1.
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
    // The largest of three margins counts: values from 10 to 20 get 0.5, for 9.5 to 20.5, and a
    // flat line at 100 gets 1. The 0.001 keeps a flat line at zero from giving a range of no
    // height.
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
    // Only the interval is set here; the timer runs from showEvent to hideEvent.
    m_redraw.setInterval(1000 / kRedrawsPerSecond);
    connect(&m_redraw, &QTimer::timeout, this, &TTrendWindow::refresh);
    resize(1080, 560);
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
    // An axis can be attached only to a series of the same chart, so both were added first.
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
    // Without this the next reading would move the axes back over the stretch the user zoomed
    // into.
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
    m_hint->setWordWrap(true);
    // Needs m_view, whose signal it connects, and makes m_stats, which the layout below takes.
    buildStatistics();

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_pause);
    bar->addWidget(m_reset);
    bar->addSpacing(12);
    bar->addWidget(m_rangeCaption);
    bar->addWidget(m_range);
    bar->addStretch(1);
    bar->addWidget(m_startRecord);
    bar->addWidget(m_stopRecord);
    auto* chartAndFigures = new QHBoxLayout;
    chartAndFigures->addWidget(m_view, 1);
    chartAndFigures->addWidget(m_stats);
    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addLayout(chartAndFigures, 1);
    column->addWidget(m_hint);
}

void TTrendWindow::buildStatistics()
{
    m_stats = new QGroupBox(this);
    m_stats->setObjectName(QStringLiteral("gbTrendStats"));
    m_stats->setFixedWidth(kStatisticsWidth);
    auto* column = new QVBoxLayout(m_stats);
    const auto label = [this](const QString& name = QString()) {
        auto* made = new QLabel(m_stats);
        made->setObjectName(name);
        made->setWordWrap(true);
        made->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return made;
    };
    m_stretch = label(QStringLiteral("lblTrendStretch"));
    column->addWidget(m_stretch);
    auto* table = new QGridLayout;
    // Parts of the object names, not shown to the user: row 2 of the net column is
    // lblTrendNetMean. Their order is also that of the captions in applyStatisticsTexts and of the
    // figures in showStatistics, which are matched by row alone.
    const std::array<const char*, kFigures> names = {"Lowest", "Highest", "Mean", "Deviation", "Drift"};
    for (std::size_t col = 0; col < 2; ++col) {
        m_seriesCaptions[col] = label();
        m_seriesCaptions[col]->setAlignment(Qt::AlignRight);
        table->addWidget(m_seriesCaptions[col], 0, int(col) + 1);
    }
    for (std::size_t row = 0; row < kFigures; ++row) {
        m_figureCaptions[row] = label();
        table->addWidget(m_figureCaptions[row], int(row) + 1, 0);
        for (std::size_t col = 0; col < 2; ++col) {
            QLabel* value = label(QStringLiteral("lblTrend%1%2").arg(col == 0 ? "Net" : "Gross", names[row]));
            value->setAlignment(Qt::AlignRight);
            value->setWordWrap(false);
            m_figures[row][col] = value;
            table->addWidget(value, int(row) + 1, int(col) + 1);
        }
    }
    column->addLayout(table);
    m_settlingCaption = label();
    m_settling = label(QStringLiteral("lblTrendSettling"));
    m_stabilityParts = label(QStringLiteral("lblTrendStability"));
    m_legend = label();
    m_statsHint = label(QStringLiteral("lblTrendStatsHint"));
    for (QLabel* part : {m_settlingCaption, m_settling, m_stabilityParts, m_legend, m_statsHint})
        column->addWidget(part);
    column->addStretch(1);
    m_announcer = new TAnnouncer(this);
    m_announcer->setObjectName(QStringLiteral("trendAnnouncer"));
    connect(m_view, &TTrendChartView::selectionChanged, this, &TTrendWindow::stretchChanged);
}

// Can run more than once: each text is set anew from the lookup, and the pause button's text
// follows its state.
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
    applyStatisticsTexts();
    m_timeAxis->setTitleText(text(ExtrasTexts::TimeAxis));

    // Clearing and refilling the box changes its current index, which on a later call would reach
    // rangeChosen and change the trend's span.
    const QSignalBlocker quiet(m_range);
    m_range->clear();
    for (int minutes : kRangeMinutes)
        m_range->addItem(text(ExtrasTexts::Minutes).arg(minutes), minutes);
    m_range->setCurrentIndex(m_range->findData(int(m_trend.span() / 60000)));
    // Unique, so that a repeated call does not have rangeChosen run twice for one choice.
    connect(m_range, &QComboBox::currentIndexChanged, this, &TTrendWindow::rangeChosen, Qt::UniqueConnection);
}

void TTrendWindow::applyStatisticsTexts()
{
    m_stats->setTitle(text(ExtrasTexts::StatsTitle));
    const std::array<ExtrasText, kFigures> figures = {ExtrasTexts::Lowest, ExtrasTexts::Highest,
                                                      ExtrasTexts::Mean, ExtrasTexts::Deviation,
                                                      ExtrasTexts::Drift};
    const std::array<ExtrasText, 2> series = {ExtrasTexts::NetSeries, ExtrasTexts::GrossSeries};
    for (std::size_t col = 0; col < 2; ++col)
        m_seriesCaptions[col]->setText(text(series[col]));
    for (std::size_t row = 0; row < kFigures; ++row) {
        m_figureCaptions[row]->setText(text(figures[row]));
        // A screen reader names each figure by its row and column.
        for (std::size_t col = 0; col < 2; ++col)
            m_figures[row][col]->setAccessibleName(text(series[col]) + QLatin1Char(' ') + text(figures[row]));
    }
    m_settlingCaption->setText(text(ExtrasTexts::Settling));
    m_legend->setText(text(ExtrasTexts::StabilityLegend));
    m_statsHint->setText(text(ExtrasTexts::StatsHint));
    // The stretch and settling lines hold translated words too, so they are written again.
    showStatistics();
}

void TTrendWindow::selectStretch(const std::optional<TTrendChartView::Stretch>& stretch)
{
    m_view->setSelection(stretch);
    // setSelection sends no signal, so the figures are brought up to date here.
    showStatistics();
}

void TTrendWindow::stretchChanged(bool byKey)
{
    showStatistics();
    // Where the keys select, the stretch is said as it changes; a drag is seen.
    if (byKey)
        m_announcer->say(m_stretch->text());
}

void TTrendWindow::showStatistics()
{
    const std::optional<TTrendChartView::Stretch> stretch = m_view->selection();
    const int decimals = m_trend.decimals();
    const QString unit = m_trend.unit();
    const std::array<const TrendSeries*, 2> series = {&m_trend.net(), &m_trend.gross()};
    qint64 readings = 0;
    for (std::size_t col = 0; col < 2; ++col) {
        const TrendMoments moments =
            stretch ? series[col]->momentsBetween(stretch->from, stretch->to) : TrendMoments{};
        // The stretch's line names one number of readings, the larger of the two series.
        readings = std::max(readings, moments.count);
        // Empty moments hold 0 as lowest, highest and mean, which would read as a real weight;
        // they become dashes instead. Deviation and drift report a lack of points themselves.
        const bool any = moments.count > 0;
        const std::array<QString, kFigures> shown = {
            figure(any ? std::optional(moments.lowest) : std::nullopt, decimals),
            figure(any ? std::optional(moments.highest) : std::nullopt, decimals),
            figure(any ? std::optional(moments.meanValue) : std::nullopt, decimals, 1),
            figure(moments.standardDeviation(), decimals, 1),
            signedFigure(moments.driftPerMinute(), decimals, 1)};
        for (std::size_t row = 0; row < kFigures; ++row)
            m_figures[row][col]->setText(shown[row].isEmpty() || shown[row] == u"—"
                                             ? shown[row]
                                             : shown[row] + QLatin1Char(' ') + unit);
    }
    if (!stretch) {
        m_stretch->setText(text(ExtrasTexts::NoStretch));
        m_settling->setText(QStringLiteral("—"));
        m_stabilityParts->clear();
        m_view->setAccessibleDescription(m_stretch->text());
        return;
    }
    // The first call fills the three lowest-numbered places at once, the second the next one with
    // the readings.
    m_stretch->setText(
        text(ExtrasTexts::Stretch)
            .arg(clockTime(stretch->from), clockTime(stretch->to), seconds(stretch->to - stretch->from))
            .arg(readings));
    // For example, stable from 0 to 4000, unstable to 6000 and stable to 10000 gives 8.0 s stable
    // in 2 runs, 2.0 s unstable in 1, and settled in 2.0 s.
    const StretchStability stability =
        stretchStability(m_trend.stability().runs(), stretch->from, stretch->to);
    switch (stability.settling.how) {
    case Settling::How::Settled:
        m_settling->setText(text(ExtrasTexts::SettledIn).arg(seconds(stability.settling.timeMs)));
        break;
    case Settling::How::NotSettled:
        m_settling->setText(text(ExtrasTexts::NotSettled));
        break;
    case Settling::How::NoChange:
        m_settling->setText(text(ExtrasTexts::NoChange));
        break;
    }
    m_stabilityParts->setText(text(ExtrasTexts::StableParts)
                                  .arg(seconds(stability.stableMs))
                                  .arg(stability.stableRuns)
                                  .arg(seconds(stability.unstableMs))
                                  .arg(stability.unstableRuns));
    m_view->setAccessibleDescription(m_stretch->text());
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
    // Drawn at once, since the timer's first tick comes only after an interval and the trend may
    // have grown while hidden.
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
    // The button is already up when this runs, so refresh no longer sees a pause and catches up at
    // once.
    if (!paused)
        refresh();
}

void TTrendWindow::resetView()
{
    // zoomReset undoes the zooms; the ranges are then set by followNewest, since m_following is on
    // again before refresh runs.
    m_chart->zoomReset();
    m_following = true;
    m_drawnOnce = false; // redraw even when nothing new came in
    // While paused this returns early, and the cleared m_drawnOnce makes it draw on resuming.
    refresh();
}

void TTrendWindow::rangeChosen(int index)
{
    m_trend.setSpan(qint64(m_range->itemData(index).toInt()) * 60000);
    // A redraw is due even if the new span leaves the revision as it was.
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
    // The revision tells whether the trend changed since the last drawing; a tick without news
    // costs only this comparison.
    if (paused() || (m_drawnOnce && m_trend.revision() == m_drawnRevision))
        return;
    m_drawnOnce = true;
    m_drawnRevision = m_trend.revision();
    const QList<QPointF> net = m_trend.net().points();
    const QList<QPointF> gross = m_trend.gross().points();
    // replace swaps all points in one step, which is far cheaper than appending them one by one.
    m_net->replace(net);
    m_gross->replace(gross);
    const QString unit = m_trend.unit();
    m_weightAxis->setTitleText(unit.isEmpty() ? text(ExtrasTexts::WeightAxis)
                                              : text(ExtrasTexts::WeightAxisUnit).arg(unit));
    m_chart->setTitle(m_weightAxis->titleText());
    // After a zoom by the user the lines still grow, but the axes stay.
    if (m_following)
        followNewest(net, gross);
    const std::deque<StabilityRun>& runs = m_trend.stability().runs();
    // The view gets its own copy, so later changes of the track do not touch what it paints.
    m_view->setRuns({runs.begin(), runs.end()});
    // New readings may fall into the selected stretch, and older ones may by now count by whole
    // buckets, so the figures are worked out again.
    if (m_view->selection())
        showStatistics();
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
        // An empty series gives infinity and so loses against the other; both empty was dealt with
        // above.
        const double first = std::min(net.isEmpty() ? INFINITY : net.first().x(),
                                      gross.isEmpty() ? INFINITY : gross.first().x());
        // A young trend with points from 1000 to 5000 and a span of 60000 starts at 1000 and, as 4
        // seconds are too short, ends at 11000. Once the points fill the span, the left edge moves
        // along at newest less span.
        const qint64 left = std::max(qint64(first), newest - m_trend.span());
        const qint64 right = std::max(newest, left + kShortestShownMs);
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(left), QDateTime::fromMSecsSinceEpoch(right));
    }
    const ValueRange values = valueRange(net, gross);
    m_weightAxis->setRange(values.low, values.high);
    // Comes after setRange, because it widens the range just set to round tick values.
    m_weightAxis->applyNiceNumbers();
}

// The technician's extras against the test double: the ports found after COM9,
// the weight trend fed by the live reports, and the recording of the reports.
#include "DoubleFixture.h"
#include "FireReports.h"
#include "FocusRing.h"
#include "FoundPorts.h"
#include "ScriptedModule.h"
#include "TrendWindow.h"

#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Fires a factory report with fixed converter values that all differ, so a swapped column would
// show in the recorded line. Callers vary the unit and the two weights only.
void factory(int unit, const char* net, const char* gross)
{
    fireFactoryReport({.workMode = 102,
                       .flags = 0x81,
                       .unit = unit,
                       .net = net,
                       .gross = gross,
                       .tempAd = 21500,
                       .net10 = 10,
                       .zeroAd = 100000,
                       .adFilter = 100010,
                       .rawAd = 100020});
}

QStringList itemTexts(QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives no lines, which fails the callers' comparisons of the
    // line count.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // Text ending in a line break leaves an empty last piece: "a", "b" and "" for two lines. It is
    // dropped, while a last line without its break is kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString statusNote(TfrmMain* w)
{
    auto* note = w->statusBar()->findChild<QLabel*>("StatusBarRecord");
    // A hidden note counts as no note, so tests compare with QString() when no recording runs.
    return note->isVisible() ? note->text() : QString();
}

// A right click on a control of the weight area, as the user makes it.
QMenu* rightClick(TfrmMain* w, const char* where)
{
    auto* target = control<QWidget>(w, where);
    // The event carries the same point twice, in the control's own coordinates and in those of the
    // screen, as a real right click does.
    const QPoint pos = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    // sendEvent() returns only when the handler is done, so the menu has to be open without
    // blocking by then. Null means that no menu came up.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void clickMenu(QMenu* menu, const char* action)
{
    // Actions are looked up by object name from the menu's parent, so they need not be children of
    // the menu itself.
    QAction* chosen = menu->parent()->findChild<QAction*>(QLatin1String(action));
    // The click goes to the place where the action is drawn, so the menu has to be open; a
    // disabled action would not be triggered.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
}

// Answers the next file dialog with `path` as a user types it and presses Enter.
void answerFileDialog(const QString& path)
{
    // Call this before the click that opens the dialog. The dialog is modal and runs an event loop
    // of its own, so the opening click does not return until it is answered; the timer fires
    // inside that loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before typing, so that no further tick can find the dialog while Return is being
        // handled.
        poll->stop();
        // The lambda runs from this timer's own signal, so the timer is deleted later and not at
        // once.
        poll->deleteLater();
        // The object name of the name field in Qt's own file dialog; a dialog of the platform
        // would not have it.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start();
}

// Opens the trend by way of the menu and gives back the window's child, or null if the menu or the
// trend did not come up. A trend that is not exposed in time gives only a warning, so callers
// check the pointer.
TTrendWindow* openTrend(TfrmMain* w)
{
    QMenu* menu = rightClick(w, "lblNetWeight");
    if (!menu)
        return nullptr;
    clickMenu(menu, "miWeightTrend");
    auto* trend = w->findChild<TTrendWindow*>();
    if (trend && !QTest::qWaitForWindowExposed(trend))
        qWarning("trend window not exposed");
    return trend;
}

QLineSeries* series(TTrendWindow* trend, int which)
{
    // Series 0 is the net weight and 1 the gross, as the names checked in
    // trendTakesEveryKindOfReport() show.
    return qobject_cast<QLineSeries*>(trend->findChild<QChartView*>()->chart()->series().at(which));
}

QValueAxis* weightAxis(TTrendWindow* trend)
{
    return qobject_cast<QValueAxis*>(trend->findChild<QChartView*>()->chart()->axes(Qt::Vertical).first());
}

QDateTimeAxis* timeAxis(TTrendWindow* trend)
{
    return qobject_cast<QDateTimeAxis*>(
        trend->findChild<QChartView*>()->chart()->axes(Qt::Horizontal).first());
}

// The recording runs as an ordinary user while it lives, so that a read-only file stays read-only.
struct OrdinaryUser {
    // Taken once at construction, so the destructor undoes just what the constructor did. Root may
    // write to a file whatever its permission bits say, which would make the read-only case pass
    // as writable.
    bool asRoot = ::geteuid() == 0;
    OrdinaryUser()
    {
        // Only the effective user changes. The real one stays root, which is what lets the
        // destructor switch back. Failing here ends the program, since the test would mean nothing
        // as root.
        if (asRoot && ::seteuid(65534) != 0)
            qFatal("cannot become an ordinary user");
    }
    ~OrdinaryUser()
    {
        if (asRoot && ::seteuid(0) != 0)
            qFatal("cannot become root again");
    }
};

} // namespace

// The class keeps one directory for found ports and one for recordings through all its tests.
// Links are removed after each test, recordings stay, so every test uses a file name of its own.
// The reports are fired through the double and taken by a window built in each test.
class TestExtras : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime; // XDG_RUNTIME_DIR: the port directory is its veyra/
    QTemporaryDir m_files;

    QString portDir() const { return m_runtime.filePath("veyra"); }
    void link(const QString& name, const QString& target) const
    {
        // QFile::link() takes what the link points to first and the link's own name second.
        QVERIFY(QFile::link(target, portDir() + '/' + name));
    }
    void unlinkAll() const
    {
        // The links point at devices, which QDir lists only with the System filter; Files alone
        // would leave them. Removing takes the link away, not the device.
        for (const QString& name : QDir(portDir()).entryList(QDir::System | QDir::Files))
            QFile::remove(portDir() + '/' + name);
    }

  private slots:
    void initTestCase()
    {
        doubleRecorder();
        QVERIFY(m_runtime.isValid() && m_files.isValid());
        QVERIFY(QDir().mkdir(portDir()));
        QVERIFY(QFile::setPermissions(portDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Set before the first window exists, so the port search finds the test's directory and
        // not the links of the user's session.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    // Qt Test runs this after every test function and every data row, also after a failure, so no
    // link reaches the next one.
    void cleanup() { unlinkAll(); }

    // ---- Port list ----

    void foundPortsFollowCom9()
    {
        link("COM3", "/dev/null");
        link("COM11", "/dev/zero");
        // The links exist before the window does, and the list still shows only its nine designed
        // names: the search belongs to opening the list.
        auto w = newShownWindow();
        auto* list = control<QComboBox>(w.get(), "cbbComName");
        const QStringList designed{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
        QCOMPARE(itemTexts(list), designed); // nothing found before the list is opened

        list->showPopup();
        QVERIFY(list->view()->isVisible());
        QStringList expected = designed;
        // The machine running the test may have ports of its own, so the expected list is built
        // from the same search. The line after the comparison then pins the two links made here.
        for (const FoundPort& port : foundPorts())
            expected << port.label;
        QCOMPARE(itemTexts(list), expected);
        // COM3 stands before COM11, which an order by plain text would turn round.
        QCOMPARE(expected.mid(expected.size() - 2), (QStringList{"COM3 → /dev/null", "COM11 → /dev/zero"}));
        QCOMPARE(list->currentText(), QStringLiteral("COM2"));
        // The label shows the link's target, while the item's data holds the full path by which
        // the port is opened.
        QCOMPARE(list->itemData(list->count() - 1).toString(), portDir() + "/COM11");
        list->hidePopup();
    }

    void listIsRefreshedEachOpening()
    {
        auto w = newShownWindow();
        auto* list = control<QComboBox>(w.get(), "cbbComName");
        link("COM4", "/dev/null");
        list->showPopup();
        list->hidePopup();
        const int com4 = list->findData(portDir() + "/COM4");
        // The nine designed names take rows 0 to 8, so the first found port can only be at 9 or
        // after.
        QVERIFY(com4 >= 9);
        list->setCurrentIndex(com4);

        link("COM6", "/dev/null");
        list->showPopup();
        list->hidePopup();
        QVERIFY(list->findData(portDir() + "/COM6") > com4);
        // The list is rebuilt at each opening, which may move rows; the choice is kept by its
        // path.
        QCOMPARE(list->currentData().toString(), portDir() + "/COM4"); // the choice stays
        QCOMPARE(list->count(), 9 + int(foundPorts().size()));

        // The chosen port has gone: the list falls back to the designed default.
        QVERIFY(QFile::remove(portDir() + "/COM4"));
        list->showPopup();
        list->hidePopup();
        QCOMPARE(list->findData(portDir() + "/COM4"), -1);
        QCOMPARE(list->currentText(), QStringLiteral("COM2"));
    }

    void foundPortOpensByItsPath_data()
    {
        QTest::addColumn<bool>("chooseLink");
        QTest::addColumn<QString>("openText");
        // The port directory is temporary, so the row holds {dir} and the test puts the real path
        // in.
        QTest::newRow("a found link") << true << "{dir}/COM3:115200";
        QTest::newRow("a designed name") << false << "COM5:115200";
    }

    void foundPortOpensByItsPath()
    {
        QFETCH(bool, chooseLink);
        QFETCH(QString, openText);
        openText.replace("{dir}", portDir());
        link("COM3", "/dev/null");
        auto w = newShownWindow();
        auto* list = control<QComboBox>(w.get(), "cbbComName");
        list->showPopup();
        // A found port is looked up by its path, a designed one by its text.
        const int row = chooseLink ? list->findData(portDir() + "/COM3") : list->findText("COM5");
        QVERIFY(row >= 0);
        QAbstractItemView* view = list->view();
        // Chosen with the mouse in the open list, at the middle of the row as drawn, and not with
        // setCurrentIndex().
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QVERIFY(QTest::qWaitFor([&] { return !view->isVisible(); }));
        QCOMPARE(list->currentIndex(), row);

        // Drops what was recorded up to here, so that the first call below is the opening of the
        // port. The reply is scripted after the reset and before the click that needs it.
        doubleRecorder().reset();
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply());
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);
        QCOMPARE(doubleRecorder().calls().front().text, openText.toStdString());
        QCOMPARE(w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text(), openText + " OK!");
        QCOMPARE(logLines(w.get()).first(), QStringLiteral("Open Com OK!"));
    }

    // ---- Trend ----

    void menuOnTheWeightArea()
    {
        auto w = newShownWindow();
        for (const char* where : {"lblNetWeight", "lblOrvoInfo", "lblState", "gbWeightInfo"}) {
            QMenu* menu = rightClick(w.get(), where);
            QVERIFY2(menu, where);
            QStringList texts;
            // A disabled action is marked in its text, so one comparison covers the names, the
            // order and the states.
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text() + (action->isEnabled() ? "" : " (off)");
            QCOMPARE(texts, (QStringList{"重量趋势…", "开始记录…", "停止记录 (off)"}));
            // Hidden before the next control is clicked, or the old menu could be taken for the
            // new one.
            menu->hide();
        }
    }

    void trendTakesEveryKindOfReport_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("axis");
        QTest::newRow("module") << 0 << QStringLiteral("重量（kg）");
        QTest::newRow("orvo") << 1 << QStringLiteral("重量（lb）");
        QTest::newRow("factory") << 2 << QStringLiteral("重量（千克）");
    }

    void trendTakesEveryKindOfReport()
    {
        QFETCH(int, kind);
        QFETCH(QString, axis);
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend && trend->isVisible());
        QCOMPARE(trend->windowTitle(), QStringLiteral("重量趋势"));
        // The third text cannot be read as a number. Its report gives no net point but still a
        // gross one, hence three points against four below.
        const char* nets[] = {"1.000", "2.500", "not a number", "-0.500"};
        for (const char* net : nets) {
            const std::string n = net;
            if (kind == 0)
                fireModuleReport("N,S,,kg," + n + ",0.000,3.000");
            else if (kind == 1)
                fireOrvoReport("S," + n + ",0.000,3.000,lb");
            else
                factory(0, net, "3.000");
        }
        // The chart is redrawn by a timer, so the points appear some time after the reports.
        QVERIFY(QTest::qWaitFor([&] { return series(trend, 0)->count() == 3; }));
        QList<double> values;
        for (const QPointF& p : series(trend, 0)->points())
            values << p.y();
        QCOMPARE(values, (QList<double>{1.0, 2.5, -0.5}));
        QCOMPARE(series(trend, 1)->count(), 4);
        QCOMPARE(series(trend, 0)->name(), QStringLiteral("净重"));
        QCOMPARE(series(trend, 1)->name(), QStringLiteral("毛重"));
        QCOMPARE(weightAxis(trend)->titleText(), axis);
        // Said above the chart, not turned on its side beside the axis.
        QVERIFY(!weightAxis(trend)->isTitleVisible());
        QCOMPARE(trend->findChild<QChartView*>()->chart()->title(), axis);
        // The range has to cover both series, from the lowest net of -0.5 to the gross of 3.0,
        // with some room beyond each.
        QVERIFY(weightAxis(trend)->min() < -0.5 && weightAxis(trend)->max() > 3.0);
        // The report panels show what they always did.
        QVERIFY(!control<QLabel>(w.get(), "lblState")->text().isEmpty());
    }

    // The trend follows the reports of before it was opened, too.
    void trendKeepsWhatCameBeforeItOpened()
    {
        auto w = newShownWindow();
        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        fireModuleReport("N,S,,kg,2.000,0.000,2.000");
        // The reports have to be with the window before the trend is opened; otherwise the two
        // points could come from the live feed.
        reportsTaken(w.get());
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        // Compared without a wait: the chart holds the earlier points as soon as it is open.
        QCOMPARE(series(trend, 0)->count(), 2);
    }

    // A burst of reports costs no redraw of its own: the chart is redrawn by its timer only.
    void burstOfReportsIsDrawnByTheTimer()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        int redraws = 0;
        // pointsReplaced is emitted once for each replacement of the whole series, so it counts
        // redraws and not points.
        connect(series(trend, 0), &QXYSeries::pointsReplaced, this, [&] { ++redraws; });
        for (int i = 0; i < 500; ++i)
            fireModuleReport("N,U,,kg," + std::to_string(i) + ".000,0.000,1.000");
        QCOMPARE(redraws, 0);
        QVERIFY(QTest::qWaitFor([&] { return series(trend, 0)->count() == 500; }));
        // All 500 points came with a single replacement.
        QCOMPARE(redraws, 1);
    }

    // By keyboard: the chart shows when it has the focus, and Esc closes the window.
    void trendByKeyboard()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        // Only a widget in the active window gets the keyboard focus, so the trend is activated
        // first.
        trend->activateWindow();
        auto* chart = trend->findChild<QChartView*>();
        chart->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), chart);
        auto* ring = trend->findChild<TFocusRing*>();
        QVERIFY(ring && ring->isVisible());
        QCOMPARE(ring->target(), chart);
        // The chart's rectangle is mapped into the trend window's coordinates, the ones the ring's
        // geometry uses.
        QVERIFY(ring->geometry().contains(QRect(chart->mapTo(trend, QPoint()), chart->size())));
        QTest::keyClick(chart, Qt::Key_Escape);
        QVERIFY(!trend->isVisible());
    }

    void pauseHoldsTheView()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        QVERIFY(QTest::qWaitFor([&] { return series(trend, 0)->count() == 1; }));
        auto* pause = control<QPushButton>(trend, "btnTrendPause");
        QCOMPARE(pause->text(), QStringLiteral("暂停"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(trend->paused());
        QCOMPARE(pause->text(), QStringLiteral("继续"));
        fireModuleReport("N,S,,kg,2.000,0.000,2.000");
        // Long enough for a running redraw to show the second point, so the count of 1 below means
        // the view was held.
        QTest::qWait(200);
        QCOMPARE(series(trend, 0)->count(), 1);
        QTest::mouseClick(pause, Qt::LeftButton);
        // Nothing was lost in the pause: the report that came meanwhile is drawn by the click
        // itself, without waiting for the timer.
        QCOMPARE(series(trend, 0)->count(), 2);
        QCOMPARE(pause->text(), QStringLiteral("暂停"));
    }

    // Dragging a rectangle zooms in and holds the view there; reset follows the reports again.
    void dragZoomsAndResetFollows()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        for (int i = 0; i < 20; ++i) {
            fireModuleReport("N,U,,kg," + std::to_string(i) + ".000,0.000,1.000");
            // The pauses spread the points over time, so that the time axis has a width to zoom
            // into.
            QTest::qWait(5);
        }
        QVERIFY(QTest::qWaitFor([&] { return series(trend, 0)->count() == 20; }));
        QVERIFY(trend->following());
        const double fullHeight = weightAxis(trend)->max() - weightAxis(trend)->min();

        auto* view = trend->findChild<QChartView*>();
        const QRectF area = view->chart()->plotArea();
        // A quarter of the width and height to each side of the centre marks the middle half of
        // the plot.
        const QPoint from = view->mapFromScene(area.center() - QPointF(area.width() / 4, area.height() / 4));
        const QPoint to = view->mapFromScene(area.center() + QPointF(area.width() / 4, area.height() / 4));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        // Built by hand to say that the left button is held during the move, as in a drag; the
        // move itself is caused by no button.
        QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(!trend->following());
        const double zoomedHeight = weightAxis(trend)->max() - weightAxis(trend)->min();
        // The middle half gives about 0.5 of the full height. The limit of 0.75 leaves room for
        // pixels and for the axis.
        QVERIFY2(zoomedHeight < fullHeight * 0.75,
                 qPrintable(QString("%1 %2").arg(zoomedHeight).arg(fullHeight)));

        const QDateTime zoomedEnd = timeAxis(trend)->max();
        fireModuleReport("N,U,,kg,100.000,0.000,1.000");
        QVERIFY(QTest::qWaitFor([&] { return series(trend, 0)->count() == 21; }));
        // The new report reached the series, but the zoomed view did not move along with it.
        QCOMPARE(timeAxis(trend)->max(), zoomedEnd);

        QTest::mouseClick(control<QPushButton>(trend, "btnTrendReset"), Qt::LeftButton);
        QVERIFY(trend->following());
        // The weight of 100 lies far above the 19 reached before, so the axis reaches it only if
        // the reset took in the newest report.
        QVERIFY(weightAxis(trend)->max() > 100.0);
    }

    void rangeChoiceSetsTheSpan()
    {
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        auto* range = control<QComboBox>(trend, "cbbTrendRange");
        QCOMPARE(itemTexts(range), (QStringList{"1 分钟", "10 分钟", "30 分钟", "60 分钟"}));
        QCOMPARE(range->currentText(), QStringLiteral("10 分钟"));
        // The span is in milliseconds: 10 minutes are 600000, and the first choice below gives
        // 60000.
        QCOMPARE(w->weightTrend().span(), qint64(10 * 60 * 1000));
        range->setCurrentIndex(0);
        QCOMPARE(w->weightTrend().span(), qint64(60 * 1000));
    }

    // ---- Recording ----

    void recordFromTheMenu()
    {
        const QString path = m_files.filePath("menu.csv");
        auto w = newShownWindow();
        // Set up before the menu is clicked, since that click waits in the dialog until it is
        // answered.
        answerFileDialog(path);
        clickMenu(rightClick(w.get(), "lblNetWeight"), "miStartRecord");
        QVERIFY(QTest::qWaitFor([&] { return w->reportRecorder().active(); }));
        QCOMPARE(logLines(w.get()).last(), QStringLiteral("开始记录：") + QDir::toNativeSeparators(path));
        QCOMPARE(statusNote(w.get()), QStringLiteral("正在记录：0 行"));

        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        fireOrvoReport("U,2.000,0.000,2.000,kg");
        factory(0, "3.000", "3.000");
        // The note counts the lines written, so the three reports have to be taken before it is
        // read.
        reportsTaken(w.get());
        QCOMPARE(statusNote(w.get()), QStringLiteral("正在记录：3 行"));
        // The link's panel is left alone.
        QCOMPARE(w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text(), QString());

        // Opened again while recording: the start is now off and the stop can be chosen, the
        // reverse of the idle menu.
        QMenu* menu = rightClick(w.get(), "lblNetWeight");
        QVERIFY(!w->findChild<QAction*>("miStartRecord")->isEnabled());
        clickMenu(menu, "miStopRecord");
        QVERIFY(!w->reportRecorder().active());
        QCOMPARE(logLines(w.get()).last(),
                 QStringLiteral("停止记录：%1，3 行").arg(QDir::toNativeSeparators(path)));
        QCOMPARE(statusNote(w.get()), QString());
        // Fired after the stop. It must not reach the file, which is left with its header and
        // three lines.
        fireModuleReport("N,S,,kg,4.000,0.000,4.000");

        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("time,kind,mode,state,zero,unit,net,tare,gross,"));
        QVERIFY(lines[1].contains(",module,N,S,,kg,1.000,0.000,1.000,"));
        QVERIFY(lines[2].contains(",orvo,,U,,kg,2.000,0.000,2.000,"));
        // The flags 0x81 appear twice, read as the state S and the zero mark Z and again as the
        // raw number. The unit 0 is written as its name, and the converter values follow in the
        // order set in factory().
        QVERIFY(lines[3].contains(
            ",factory,102,S,Z,千克,3.000,0.000,3.000,0x81,0,21500,10,100000,100010,100020"));
    }

    void cancelledDialogRecordsNothing()
    {
        auto w = newShownWindow();
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, [poll] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                poll->stop();
                dialog->reject();
            }
        });
        poll->start(10);
        // Called directly; it returns when the timer has rejected the dialog, so the checks need
        // no wait.
        w->miStartRecordClick();
        QVERIFY(!w->reportRecorder().active());
        QVERIFY(logLines(w.get()).isEmpty());
    }

    void trendWindowRecordsToo()
    {
        const QString path = m_files.filePath("trend.csv");
        auto w = newShownWindow();
        TTrendWindow* trend = openTrend(w.get());
        QVERIFY(trend);
        auto* start = control<QPushButton>(trend, "btnTrendStartRecord");
        auto* stop = control<QPushButton>(trend, "btnTrendStopRecord");
        QVERIFY(start->isEnabled() && !stop->isEnabled());
        answerFileDialog(path);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return w->reportRecorder().active(); }));
        QVERIFY(!start->isEnabled() && stop->isEnabled());
        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        // Stopped straight after the report was fired, and the file still has its line: a stop
        // takes in what came before it.
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!w->reportRecorder().active());
        QVERIFY(start->isEnabled() && !stop->isEnabled());
        QCOMPARE(fileLines(path).size(), 2);
    }

    // Exactly one line per report, in the order shown, with times that never run backwards.
    void oneLinePerReport()
    {
        const QString path = m_files.filePath("many.csv");
        auto w = newShownWindow();
        QVERIFY(w->startRecording(path));
        const int reports = 300;
        for (int i = 0; i < reports; ++i) {
            // The net weight is the report's number, so each line in the file tells which report
            // it came from.
            const std::string n = std::to_string(i);
            if (i % 3 == 0)
                fireModuleReport("N,S,,kg," + n + ",0," + n);
            else if (i % 3 == 1)
                fireOrvoReport("S," + n + ",0," + n + ",kg");
            else
                factory(0, n.c_str(), n.c_str());
            // Now and then the event loop turns, so reports are taken in the middle of the stream
            // and not only at its end.
            if (i % 50 == 0)
                QTest::qWait(3);
        }
        fireModuleReport(std::string()); // length 0: no report, no line
        w->miStopRecordClick();
        const QStringList lines = fileLines(path);
        // One header and 300 lines; the empty report at the end added none.
        QCOMPARE(lines.size(), reports + 1);
        QDateTime previous;
        for (int i = 0; i < reports; ++i) {
            const QStringList fields = lines[i + 1].split(',');
            QCOMPARE(fields.size(), 16);
            const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
            QVERIFY2(time.isValid(), qPrintable(fields[0]));
            // The milliseconds have to be written: with whole seconds the order of times within a
            // burst would prove little.
            QVERIFY(fields[0].contains('.'));
            // The first line has no time before it to compare with. Equal times are allowed, as
            // several reports may fall in one millisecond.
            QVERIFY(!previous.isValid() || time >= previous);
            previous = time;
            QCOMPARE(fields[1], QString(i % 3 == 0 ? "module" : (i % 3 == 1 ? "orvo" : "factory")));
            QCOMPARE(fields[6], QString::number(i));
        }
    }

    void unwritableTargetGivesOneLogLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("read-only file") << "readonly.csv";
        QTest::newRow("missing directory") << "missing/record.csv";
    }

    void unwritableTargetGivesOneLogLine()
    {
        QFETCH(QString, name);
        const QString path = m_files.filePath(name);
        if (name == "readonly.csv") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            // A temporary directory is open to its owner only. Others are let in to read, so that
            // the recording fails on the file's own permissions and not on reaching it.
            QVERIFY(QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadOther |
                                                              QFile::ExeOther));
        }
        auto w = newShownWindow();
        // Starts as true, so the check below passes only if startRecording() really returned
        // false.
        bool started = true;
        {
            // The block limits the changed user to the one call that opens the file; the window is
            // built and checked as before.
            const OrdinaryUser user;
            started = w->startRecording(path);
        }
        QVERIFY(!started);
        const QStringList log = logLines(w.get());
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(QStringLiteral("记录失败：%1：").arg(QDir::toNativeSeparators(path))),
                 qPrintable(log[0]));
        // Something has to follow the path and the colon: the reason for the failure.
        QVERIFY(log[0].size() > QStringLiteral("记录失败：%1：").arg(path).size());
        QCOMPARE(statusNote(w.get()), QString());
        // The weight display goes on without the recording, and the report adds no second log
        // line.
        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        QCOMPARE(control<QLabel>(w.get(), "lblNetWeight")->text(), QStringLiteral("1.000 kg"));
        QCOMPARE(logLines(w.get()).size(), 1);
    }

    // The file runs full in the middle: one log line, the recording ends, the display goes on.
    void writeFailingMidwayGivesOneLogLine()
    {
        const QString path = m_files.filePath("full.csv");
        auto w = newShownWindow();
        QVERIFY(w->startRecording(path));
        const int before = int(logLines(w.get()).size());
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the program when a file passes its size limit. Ignored, it
        // lets the write fail with an error that the recorder can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Room for 500 bytes more than the file has now: a few of the 50 lines fit, and the limit
        // is hit in the middle of the run.
        small.rlim_cur = rlim_t(QFileInfo(path).size() + 500);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int i = 0; i < 50; ++i)
            fireModuleReport("N,S,,kg," + std::to_string(i) + ".000,0.000,1.000");
        // All reports have to be taken while the limit still holds, or the later ones could be
        // written after it is lifted.
        reportsTaken(w.get());
        (void)::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit goes back first and the handler second, so the signal cannot end the program
        // in between.
        std::signal(SIGXFSZ, oldHandler);

        const QStringList log = logLines(w.get());
        QCOMPARE(log.size(), before + 1);
        QVERIFY(log.last().startsWith(QStringLiteral("记录失败：")));
        QVERIFY(!w->reportRecorder().active());
        QCOMPARE(statusNote(w.get()), QString());
        QTRY_COMPARE(control<QLabel>(w.get(), "lblNetWeight")->text(), QStringLiteral("49.000 kg"));
        const QStringList lines = fileLines(path);
        // The header plus the lines the recorder counted: the failed line is neither counted nor
        // left in part in the file.
        QCOMPARE(lines.size(), 1 + int(w->reportRecorder().lines()));
        QVERIFY(lines.last().contains(",kg,"));
    }

    // A tool recording at full speed is killed: every line written before is whole.
    // Last in this program because it starts a QProcess (see the README on TSan).
    void killedToolKeepsEveryLine()
    {
        const QString path = m_files.filePath("killed.csv");
        QProcess child;
        // The child's error messages go to the test's own output, while its standard output stays
        // readable here for the numbers.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(EXTRAS_RECORD_CHILD), {path});
        QVERIFY(child.waitForStarted());
        int announced = 0;
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                out += child.readAllStandardOutput();
                // The whole output is split again each time, because a read may end inside a
                // number. A cut 300 reads as 30 or 3, never as more than was printed, so the
                // largest value cannot be too high.
                const QList<QByteArray> lines = out.split('\n');
                for (const QByteArray& line : lines)
                    announced = std::max(announced, line.trimmed().toInt());
                return announced >= 300;
            },
            30000));
        child.kill(); // SIGKILL: no chance to close the file
        QVERIFY(child.waitForFinished());
        // Confirms that the child was killed while running and had not ended by itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The last line has its line break, so the kill left no half-written line.
        QVERIFY(bytes.endsWith("\r\n"));
        const QStringList lines = fileLines(path);
        // The file may hold more lines than were announced, since the child went on until it was
        // killed, but not fewer. The header is taken off.
        QVERIFY2(lines.size() - 1 >= announced,
                 qPrintable(QString("%1 < %2").arg(lines.size() - 1).arg(announced)));
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            QCOMPARE(fields.size(), 16);
            // Line i holds the weight i.000, so no line is missing, doubled or out of order.
            QCOMPARE(fields[6], QStringLiteral("%1.000").arg(i));
        }
    }
};

QTEST_MAIN(TestExtras)
#include "tst_extras.moc"

// The weight panel as a technician reads it: every value whole, nothing over the
// captions, and never a weight shown as current when it is not.
#include "DoubleFixture.h"
#include "FireReports.h"
#include "MyComLanguageManage.h"
#include "ReportFreshness.h"
#include "ValueFit.h"

#include <QLabel>
#include <QStatusBar>

namespace {

// Feeds reports in three formats to the window and checks the geometry, fonts, enabled state and
// status text that result. Layout selects the report format in fire(), the panel in panelOf() and
// the value labels in valueLabelsOf(), so a new layout has to be added to all three. One group of
// tests measures whether texts fit and stay clear of their neighbours; the other follows the live
// state through opening, reports, silence, a lost link and closing. ReportFreshness is also tested
// alone with made-up times, which needs no waiting.
enum class Layout { Module, Orvo, Factory };

// Where a control's ink lies in its panel: a label's text as its alignment places it.
QRect inkOf(const QWidget* control)
{
    // Geometry is relative to the parent, so two results can be compared only for widgets with the
    // same parent.
    const QRect rect = control->geometry();
    const auto* label = qobject_cast<const QLabel*>(control);
    if (!label)
        return rect;
    // Vertically centred: the rows of a panel may share a pixel of their labels, not of their text.
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    // The height of one text line is centred in the label. With a label 42 high at top 11 and a
    // font 36 high, the ink starts at 11 + 3 = 14.
    const int height = std::min(label->fontMetrics().height(), rect.height());
    const int top = rect.top() + (rect.height() - height) / 2;
    // right() is the last pixel inside, hence the + 1: right edge 275 and a text of 100 give 176
    // to 275. The width is not cut to the label here, so a text that is too long reaches out to
    // the left and can be caught as an overlap.
    if (label->alignment() & Qt::AlignRight)
        return QRect(rect.right() + 1 - text, top, text, height);
    // Any other alignment counts as starting at the left edge, and the ink ends with the label at
    // the latest.
    return QRect(rect.left(), top, std::min(text, rect.width()), height);
}

QString panelOf(Layout layout)
{
    switch (layout) {
    case Layout::Module:
        return QStringLiteral("plKivBox");
    case Layout::Orvo:
        return QStringLiteral("plOrvo");
    case Layout::Factory:
        break;
    }
    return QStringLiteral("plFactory");
}

// These labels are measured as one set, and the first of them is the one watched when reports
// stop.
QStringList valueLabelsOf(Layout layout)
{
    switch (layout) {
    case Layout::Module:
        return {"lblNetWeight", "lblTareWeight", "lblGrossWeight"};
    case Layout::Orvo:
        return {"lblOrvoInfo"};
    case Layout::Factory:
        break;
    }
    return {"lblFactoryNetWeight", "lblFactoryTareWeight", "lblFactoryGrossWeight", "lblFactoryOriginalAD",
            "lblFactoryAdFilter",  "lblFactoryZeroAd",     "lblFactoryTempR_Ad",    "lblFactoryNetWei10X"};
}

QString statusPanel(TfrmMain* w)
{
    // Finds the panel by object name; findChild() returns null if the name changes, and the test
    // would then crash here.
    return w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text();
}

} // namespace

// Lets a Layout be stored in a test data column. The macro specialises a Qt template and so must
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Layout)

class TestWeightPanel : public QObject {
    Q_OBJECT

    static void useEnglish(TfrmMain* w)
    {
        // Directory and language name are set before BindLanguage(), which applies them to the
        // window. The check on Label3 shows that the texts really changed; otherwise the English
        // rows could pass on Chinese captions. A failed QCOMPARE in a helper leaves only the
        // helper: the test is marked as failed but runs on.
        w->languageManager()->setLanguageFilesDir(QStringLiteral(VEYRA_LANG_DIR "/"));
        w->languageManager()->setLanguageName(QStringLiteral("english"));
        w->languageManager()->BindLanguage(w, QStringLiteral("frmMain"));
        QCOMPARE(control<QLabel>(w, "Label3")->text(), QStringLiteral("Net:"));
    }

    // The unit matters for the factory layout alone; the other two formats carry it in their text.
    // A factory report is a list of eight fields made up for these tests:
    // "1.000,0.000,1.000,1,2,3,4,5" gives tempAd 1, net10 2, zeroAd 3, adFilter 4 and rawAd 5.
    // With fewer fields the indexing below runs past the list.
    static void fire(Layout layout, const QString& report, int unit)
    {
        if (layout == Layout::Module) {
            fireModuleReport(report.toStdString());
        } else if (layout == Layout::Orvo) {
            fireOrvoReport(report.toStdString());
        } else {
            // net, tare, gross, then the five AD values.
            const QStringList f = report.split(QLatin1Char(','));
            // The report holds plain pointers into these arrays, so they must be named variables
            // that live until fireFactoryReport() returns.
            const QByteArray net = f[0].toUtf8(), tare = f[1].toUtf8(), gross = f[2].toUtf8();
            fireFactoryReport({.workMode = 1,
                               .flags = 0x01,
                               .unit = unit,
                               .net = net.constData(),
                               .tare = tare.constData(),
                               .gross = gross.constData(),
                               .tempAd = f[3].toInt(),
                               .net10 = f[4].toInt(),
                               .zeroAd = f[5].toInt(),
                               .adFilter = f[6].toInt(),
                               .rawAd = f[7].toInt()});
        }
    }

    // Looks at labels of all three layouts whichever format was fired: they are enabled or greyed
    // together and must agree with weightShownLive().
    static void shownLive(TfrmMain* w, bool live)
    {
        reportsTaken(w);
        for (const char* name : {"lblNetWeight", "lblTareWeight", "lblGrossWeight", "lblState",
                                 "lblFactoryNetWeight", "lblFactoryGrossWeight", "lblOrvoInfo"})
            QVERIFY2(control<QLabel>(w, name)->isEnabled() == live, name);
        QCOMPARE(w->weightShownLive(), live);
    }

    // The port is open but no report has come, so the weight is not live yet.
    static std::unique_ptr<TfrmMain> openWindow()
    {
        auto w = newShownWindow();
        w->btnComOpenClick();
        return w;
    }

  private slots:
    void initTestCase() { doubleRecorder(); }

    void everyValueShownWhole_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("unit"); // factory only
        // Adds each case twice, with the original captions and with the English ones, since longer
        // or shorter captions leave different room for the values.
        const auto rows = [](const char* name, Layout layout, const QString& report, int unit = 0) {
            for (const bool english : {false, true})
                QTest::addRow("%s%s", name, english ? ", English" : "")
                    << layout << english << report << unit;
        };
        rows("module, short", Layout::Module, "N,S,,kg,0.000,0.000,0.000");
        rows("module, 12.345 kg", Layout::Module, "N,S,,kg,12.345,0.000,12.345");
        rows("module, negative net after a tare", Layout::Module, "T,S,,kg,-5.000,5.000,0.000");
        rows("module, -12.345 kg", Layout::Module, "N,S,,kg,-12.345,0.000,-12.345");
        rows("module, pounds", Layout::Module, "N,S,,lb,11.025,0.000,11.025");
        rows("module, longest in pounds", Layout::Module, "P,S,,lb,-99999.999,99999.999,-99999.999");
        rows("module, longest in ounces", Layout::Module, "P,S,,oz,-99999.999,-99999.999,-99999.999");
        rows("module, Chinese unit", Layout::Module, "N,S,,台斤,-99999.999,99999.999,-99999.999");
        rows("orvo, short", Layout::Orvo, "S,0.000,0.000,0.000,kg");
        rows("orvo, longest", Layout::Orvo, "S,-99999.999,99999.999,-99999.999,lb");
        rows("factory, short", Layout::Factory, "0.000,0.000,0.000,0,0,0,0,0");
        // Repeats the longest report for unit numbers 0 to 6. -2147483648 is the smallest int and,
        // with its sign, the longest one to print.
        for (int unit = 0; unit < 7; ++unit)
            rows(
                qPrintable(QStringLiteral("factory, longest, unit %1").arg(unit)), Layout::Factory,
                "-99999.999,99999.999,-99999.999,-2147483648,-2147483648,-2147483648,-2147483648,-2147483648",
                unit);
    }

    // Each value's text lies whole inside its label and inside the panel, and no value
    // overlaps a caption, a button or another value.
    void everyValueShownWhole()
    {
        QFETCH(Layout, layout);
        QFETCH(bool, english);
        QFETCH(QString, report);
        QFETCH(int, unit);
        auto w = openWindow();
        // The captions are translated before the report arrives, so the values are measured beside
        // the texts an English user sees.
        if (english)
            useEnglish(w.get());
        fire(layout, report, unit);

        auto* panel = control<QWidget>(w.get(), panelOf(layout).toLatin1().constData());
        const QStringList values = valueLabelsOf(layout);
        for (const QString& name : values) {
            auto* label = control<QLabel>(w.get(), name.toLatin1().constData());
            const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
            // contentsRect() leaves out frame and margins, so the text is held against the room it
            // can really use.
            QVERIFY2(textWidth <= label->contentsRect().width(), qPrintable(name + ": " + label->text()));
            // Across the panel: some design places start above its top edge.
            const QRect rect = label->geometry();
            // right() is the last pixel inside, so it must stay below the panel's width.
            QVERIFY2(rect.left() >= 0 && rect.right() < panel->width(), qPrintable(name));
            // Shrinking the font is allowed only down to this size. A font set in points has pixel
            // size -1 and fails as well.
            QVERIFY2(label->font().pixelSize() >= ValueFitGroup::kSmallestPx, qPrintable(name));
        }
        // Only direct children share the coordinates of the value labels; deeper ones would be
        // compared at wrong places.
        const auto children = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QString& name : values) {
            const QRect ink = inkOf(control<QWidget>(w.get(), name.toLatin1().constData()));
            for (const QWidget* other : children) {
                // isVisibleTo() asks whether the child would show if the panel did, so the check
                // also works while the panel itself is out of sight. Hidden children cannot be
                // covered and are skipped.
                if (other->objectName() == name || !other->isVisibleTo(panel))
                    continue;
                QVERIFY2(!ink.intersects(inkOf(other)),
                         qPrintable(name + " overlaps " + other->objectName()));
            }
        }
    }

    // Where the text fits, the design's place and font stay; a longer text moves only the
    // left edge of a right-aligned value, and a short one brings the design back.
    void designKeptWhereTheTextFits()
    {
        auto w = openWindow();
        auto* net = control<QLabel>(w.get(), "lblNetWeight");
        // The right edge is fixed at 275. A width of 152 then puts the left edge at 275 + 1 - 152
        // = 124, and a wider font may only push it further left.
        const auto designPlace = [&] {
            const QRect rect = net->geometry();
            QCOMPARE(rect.right(), 275);
            QCOMPARE(rect.top(), 11);
            QCOMPARE(rect.height(), 42);
            QVERIFY(rect.width() >= 152); // no narrower than the design, wider where the font needs it
            QCOMPARE(net->font().pixelSize(), 35);
            QVERIFY(net->font().bold());
        };
        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        designPlace();
        const int shortLeft = net->geometry().left();

        fireModuleReport("N,S,,kg,-12.345,0.000,-12.345");
        // Waits for the new text first, because geometry read too early would still belong to the
        // previous report.
        QTRY_COMPARE(net->text(), QStringLiteral("-12.345 kg"));
        QCOMPARE(net->geometry().right(), 275);
        QVERIFY(net->geometry().left() < shortLeft);

        fireModuleReport("N,S,,lb,-99999.999,0.000,-99999.999");
        QTRY_COMPARE(net->text(), QStringLiteral("-99999.999 lb"));
        QVERIFY(net->font().pixelSize() < 35);
        // The net value shrinks in step with the gross value, so the weights keep one common size.
        QCOMPARE(net->font().pixelSize(), control<QLabel>(w.get(), "lblGrossWeight")->font().pixelSize());
        QCOMPARE(net->geometry().right(), 275);

        fireModuleReport("N,S,,kg,1.000,0.000,1.000");
        QTRY_COMPARE(net->text(), QStringLiteral("1.000 kg"));
        designPlace();
        // The left edge must return to the very pixel it had before, so nothing of the long texts
        // may linger.
        QCOMPARE(net->geometry().left(), shortLeft);
    }

    // When a silence becomes too long, given the reports' arrival times (ms) since opening at 0.
    void freshnessLimit_data()
    {
        QTest::addColumn<QList<int>>("arrivals");
        QTest::addColumn<int>("silentUntil"); // overdue after this time, not at it
        QTest::newRow("nothing since opening: one second") << QList<int>{} << 1000;
        QTest::newRow("ten a second: one second") << QList<int>{100, 200, 300, 400} << 1400;
        QTest::newRow("one a second: three") << QList<int>{1000, 2000, 3000} << 6000;
        // The jump from 400 to 2400 is an interval of 2000, so the limit is 2400 + 6000 = 8400
        // straight away, without averaging.
        QTest::newRow("lowered rate: the first long interval counts at once")
            << QList<int>{100, 200, 300, 400, 2400} << 8400;
        // The 500 from 100 to 600 is the oldest of eight intervals and still counts: 1300 + 1500 =
        // 2800. In the next row one more report pushes it out, and the limit falls back to 1400 +
        // 1000 = 2400.
        QTest::newRow("the longest of the last eight counts")
            << QList<int>{100, 600, 700, 800, 900, 1000, 1100, 1200, 1300} << 2800;
        QTest::newRow("and leaves after eight more")
            << QList<int>{100, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400} << 2400;
    }

    void freshnessLimit()
    {
        QFETCH(QList<int>, arrivals);
        QFETCH(int, silentUntil);
        ReportFreshness freshness;
        QVERIFY(!freshness.overdue(1000000)); // nothing expected before opening
        freshness.expectFrom(0);
        for (int at : arrivals)
            freshness.reportArrived(at);
        // The limit itself is still in time; one millisecond later is overdue.
        QVERIFY(!freshness.overdue(silentUntil));
        QVERIFY(freshness.overdue(silentUntil + 1));
        freshness.stopExpecting();
        // After stopExpecting() no silence is too long, however late the question comes.
        QVERIFY(!freshness.overdue(silentUntil + 100000));
    }

    // Being live needs both an open port and a report since opening; each is missing in turn here.
    // Closing empties the status text but leaves the last weight readable, only greyed.
    void notLiveBeforeTheFirstReportAndAfterClosing()
    {
        auto w = newShownWindow();
        shownLive(w.get(), false); // nothing received yet
        w->btnComOpenClick();
        shownLive(w.get(), false);
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        shownLive(w.get(), true);
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));

        w->btnComCloseClick();
        shownLive(w.get(), false);
        QCOMPARE(statusPanel(w.get()), QString());
        QCOMPARE(control<QLabel>(w.get(), "lblNetWeight")->text(), QStringLiteral("3.000 kg")); // text kept
        fireModuleReport("N,S,,kg,4.000,0.000,4.000"); // a late report: shown, not current
        shownLive(w.get(), false);
    }

    void notLiveAfterAFailedOpen()
    {
        auto w = openWindow();
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        w->btnComCloseClick();
        // Scripted after openWindow(), so that the second opening meets the failure and not the
        // first. The weight had been live before, and that must not carry over.
        doubleRecorder().scriptResult("Tamo_Open", VEYRA_ERR_OPEN_FAILED);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()).last(), QStringLiteral("Open Com Fail!"));
        shownLive(w.get(), false);
        fireModuleReport("N,S,,kg,4.000,0.000,4.000");
        shownLive(w.get(), false);
    }

    // Reports that stop mark the weight within a few seconds; the next brings it back.
    void reportsThatStopMarkTheWeight_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::newRow("module") << Layout::Module;
        QTest::newRow("factory") << Layout::Factory;
        QTest::newRow("orvo") << Layout::Orvo;
    }

    void reportsThatStopMarkTheWeight()
    {
        QFETCH(Layout, layout);
        const QString report = layout == Layout::Factory ? QStringLiteral("1.000,0.000,1.000,1,2,3,4,5")
                               : layout == Layout::Orvo  ? QStringLiteral("S,1.000,0.000,1.000,kg")
                                                         : QStringLiteral("N,S,,kg,1.000,0.000,1.000");
        auto w = openWindow();
        // Reports about 20 ms apart keep the limit near its minimum of one second, so the 5000 ms
        // allowed below leave ample room on a slow machine.
        for (int i = 0; i < 5; ++i) {
            fire(layout, report, 0);
            QTest::qWait(20);
        }
        shownLive(w.get(), true);
        const QStringList values = valueLabelsOf(layout);
        auto* first = control<QLabel>(w.get(), values.first().toLatin1().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!first->isEnabled(), 5000);
        shownLive(w.get(), false);
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 未收到重量数据"));
        // The three calls come from opening the port. A fourth would mean that the window asks the
        // device by itself when reports stop.
        QVERIFY(
            doubleRecorder().callNames() ==
            std::vector<std::string>({"Tamo_Open", "Tamo_SetAutoMode", "Tamo_ModuleSend"})); // nothing polled

        fire(layout, report, 0);
        shownLive(w.get(), true);
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
    }

    void aLostLineIsSaidOnce()
    {
        auto w = openWindow();
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_LINK_LOST);
        doubleRecorder().scriptResult("Tamo_Tare", VEYRA_ERR_LINK_LOST);
        // Lines already logged by opening are left out of the comparison through this count.
        const qsizetype before = logLines(w.get()).size();
        w->btnZeroClick();
        w->Button5Click();
        // A scripted result serves one call, so the second zeroing succeeds. Four lines are
        // expected: the first failure and the notice of the lost link, the tare failure without a
        // second notice, then the success.
        w->btnZeroClick();
        // The button's own line first, then what its call found.
        QCOMPARE(logLines(w.get()).mid(before),
                 (QStringList{"归零: Fail! Error Code:010A", "COM2:115200: 连接已断开",
                              "去皮: Fail!Error Code:010A", "归零: OK!"}));
        // The successful zeroing does not take the notice back; the status stays at the lost link
        // until the port is opened again.
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 连接已断开"));
        shownLive(w.get(), false);

        // Closing and opening again starts afresh.
        w->btnComCloseClick();
        w->btnComOpenClick();
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        shownLive(w.get(), true);
    }

    void linkTextsFollowTheLanguageFile()
    {
        auto w = openWindow();
        // The language changes with the port already open, so the text for the lost link must be
        // looked up when the loss is reported.
        useEnglish(w.get());
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_LINK_LOST);
        w->btnZeroClick();
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 link lost"));
    }
};

QTEST_MAIN(TestWeightPanel)
#include "tst_weightpanel.moc"

// The window for a technician who works by keyboard and screen reader: what Tab reaches,
// what the accessibility tree shows, and what is said where.
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "FireReports.h"

#include "Announcer.h"
#include "FocusRing.h"
#include "MyComLanguageManage.h"
#include "ScriptedModule.h"
#include "WeightArea.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>

namespace {

enum class Layout { Module, Orvo, Factory };

const char* panelOf(Layout layout)
{
    switch (layout) {
    case Layout::Module:
        return "plKivBox";
    case Layout::Orvo:
        return "plOrvo";
    case Layout::Factory:
        break;
    }
    return "plFactory";
}

void fire(Layout layout)
{
    if (layout == Layout::Module)
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
    else if (layout == Layout::Orvo)
        fireOrvoReport("S,3.000,0.000,3.000,kg");
    else
        fireFactoryReport({.workMode = 102,
                           .flags = 0x01,
                           .net = "3.000",
                           .gross = "3.000",
                           .tempAd = 1,
                           .net10 = 30,
                           .zeroAd = 3,
                           .adFilter = 4,
                           .rawAd = 5});
}

// The panel of the weight area that holds `widget`, if any.
QWidget* weightPanelOf(QWidget* window, const QObject* widget)
{
    for (const char* name : {"plKivBox", "plOrvo", "plFactory"}) {
        auto* panel = control<QWidget>(window, name);
        for (const QObject* o = widget; o; o = o->parent())
            if (o == panel)
                return panel;
    }
    return nullptr;
}

// Covered by another panel: the stacking order is what the user sees.
bool coveredPanel(QWidget* window, QWidget* panel)
{
    const QObjectList stack = control<QWidget>(window, "gbWeightInfo")->children();
    int front = -1;
    for (const char* name : {"plKivBox", "plOrvo", "plFactory"})
        front = std::max(front, int(stack.indexOf(control<QWidget>(window, name))));
    return stack.indexOf(panel) != front;
}

QString nameOf(const QWidget* widget)
{
    for (const QObject* o = widget; o; o = o->parent())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
            return o->objectName();
    return QStringLiteral("?");
}

// Presses Tab from the page's tab bar until the focus comes back to it.
QList<QWidget*> tabChain(TfrmMain* w, int page)
{
    auto* tabs = control<QTabWidget>(w, "pcMain");
    tabs->setCurrentIndex(page);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> stops;
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == tabs->tabBar() || stops.contains(now))
            break;
        stops << now;
    }
    return stops;
}

std::unique_ptr<TfrmMain> activeWindow()
{
    auto w = newShownWindow();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    return w;
}

// Every object of the accessibility tree under `iface` that is shown to the user.
void collectShown(QAccessibleInterface* iface, QList<QObject*>& shown)
{
    if (!iface || iface->state().invisible)
        return;
    if (iface->object())
        shown << iface->object();
    for (int i = 0; i < iface->childCount(); ++i)
        collectShown(iface->child(i), shown);
}

// What the window said to a screen reader through its notification.
QStringList& saidTexts()
{
    static QStringList said;
    return said;
}

void recordAnnouncements(TfrmMain* w)
{
    auto* announcer = control<TAnnouncer>(w, "announcer");
    QObject::connect(announcer, &TAnnouncer::said, announcer,
                     [](const QString& text) { saidTexts() << text; });
}

QString nameOfArea(TfrmMain* w)
{
    return QAccessible::queryAccessibleInterface(control<QWidget>(w, "gbWeightInfo"))
        ->text(QAccessible::Name);
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestAccessibility : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }
    void init() { saidTexts().clear(); }

    void coveredPanelsTakeNoFocusAndAreNotRead_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("page");
        for (int page = 0; page < 5; ++page) {
            QTest::addRow("module, page %d", page) << Layout::Module << page;
            QTest::addRow("orvo, page %d", page) << Layout::Orvo << page;
            QTest::addRow("factory, page %d", page) << Layout::Factory << page;
        }
    }

    // The panels of the weight area share one place: only the one in front can take
    // the focus or be read, and the Orvo buttons are Tab stops while theirs is in front.
    void coveredPanelsTakeNoFocusAndAreNotRead()
    {
        QFETCH(Layout, layout);
        QFETCH(int, page);
        auto w = activeWindow();
        w->btnComOpenClick();
        fire(Layout::Factory);
        fire(layout);
        QTRY_VERIFY(!coveredPanel(w.get(), control<QWidget>(w.get(), panelOf(layout))));

        const QList<QWidget*> chain = tabChain(w.get(), page);
        QVERIFY(chain.size() > 2);
        QStringList names;
        for (QWidget* stop : chain) {
            names << nameOf(stop);
            QWidget* panel = weightPanelOf(w.get(), stop);
            QVERIFY2(!panel || !coveredPanel(w.get(), panel), qPrintable(nameOf(stop)));
        }
        if (qEnvironmentVariableIsSet("VEYRA_PRINT_TAB_CHAIN")) // for the documentation
            qInfo("%s", qPrintable(names.join(QStringLiteral(" → "))));
        const bool orvoInFront = layout == Layout::Orvo;
        QCOMPARE(names.contains(QStringLiteral("btnOrvoZero")), orvoInFront);
        QCOMPARE(names.contains(QStringLiteral("btnbtnOrvoTare")), orvoInFront);

        QList<QObject*> shown;
        collectShown(QAccessible::queryAccessibleInterface(w.get()), shown);
        QVERIFY(shown.contains(control<QWidget>(w.get(), "lblState")));
        for (QObject* object : shown) {
            QWidget* panel = weightPanelOf(w.get(), object);
            QVERIFY2(!panel || !coveredPanel(w.get(), panel), qPrintable(object->objectName()));
        }
        QVERIFY(doubleRecorder().callNames() ==
                std::vector<std::string>({"Tamo_Open", "Tamo_SetAutoMode", "Tamo_ModuleSend"}));
    }

    void weightAreaSaysTheWeight_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("name");
        QTest::newRow("module") << Layout::Module << false
                                << "净重 3.000 kg, 皮重 0.000 kg, 毛重 3.000 kg, 重量稳定";
        QTest::newRow("module, English")
            << Layout::Module << true << "Net 3.000 kg, Tare 0.000 kg, Gross 3.000 kg, Weight stable";
        QTest::newRow("orvo") << Layout::Orvo << false << "S,3.000,0.000,3.000,kg, 重量稳定";
        QTest::newRow("factory") << Layout::Factory << false
                                 << "净重 3.000千克, 皮重 0.000千克, 毛重 3.000千克, 重量稳定";
    }

    // The weight area's name is what a person reads there, after each report.
    void weightAreaSaysTheWeight()
    {
        QFETCH(Layout, layout);
        QFETCH(bool, english);
        QFETCH(QString, name);
        auto w = activeWindow();
        if (english) {
            w->languageManager()->setLanguageFilesDir(QStringLiteral(VEYRA_LANG_DIR "/"));
            w->languageManager()->setLanguageName(QStringLiteral("english"));
            w->languageManager()->BindLanguage(w.get(), QStringLiteral("frmMain"));
        }
        w->btnComOpenClick();
        fire(layout);
        QCOMPARE(nameOfArea(w.get()), name);
    }

    // A weight that is not current says why first, and leaves out the state.
    void weightAreaSaysWhenTheWeightIsNotCurrent()
    {
        auto w = activeWindow();
        QCOMPARE(nameOfArea(w.get()),
                 QStringLiteral("串口未打开, 净重 0.000 kg, 皮重 0.000 kg, 毛重 0.000 kg"));
        w->btnComOpenClick();
        QCOMPARE(nameOfArea(w.get()),
                 QStringLiteral("未收到重量数据, 净重 0.000 kg, 皮重 0.000 kg, 毛重 0.000 kg"));
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_LINK_LOST);
        w->btnZeroClick();
        QCOMPARE(nameOfArea(w.get()),
                 QStringLiteral("连接已断开, 净重 3.000 kg, 皮重 0.000 kg, 毛重 3.000 kg"));
        w->btnComCloseClick();
        QCOMPARE(nameOfArea(w.get()),
                 QStringLiteral("串口未打开, 净重 3.000 kg, 皮重 0.000 kg, 毛重 3.000 kg"));
    }

    // One Tab stop and the weight's key; the weight is said once when it has changed and come
    // to rest, and the key on the area says it again.
    void weightAreaIsOneStopSaidWhenAtRest()
    {
        auto w = activeWindow();
        recordAnnouncements(w.get());
        auto* area = control<QWidget>(w.get(), "gbWeightInfo");
        QVERIFY(area->toolTip().contains(QKeySequence(TfrmMain::kWeightAreaKey).toString()));
        for (int page = 0; page < 5; ++page)
            QCOMPARE(tabChain(w.get(), page).count(area), 1);
        w->btnComOpenClick();
        control<QWidget>(w.get(), "btnComClose")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), TfrmMain::kWeightAreaKey);
        QCOMPARE(QApplication::focusWidget(), area);

        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        saidTexts().clear();
        for (const char* report :
             {"N,U,,kg,4.100,0.000,4.100", "N,U,,kg,4.900,0.000,4.900", "N,S,,kg,5.000,0.000,5.000",
              "N,S,,kg,5.000,0.000,5.000", "N,S,,kg,5.000,0.000,5.000"})
            fireModuleReport(report);
        QTRY_COMPARE(saidTexts(), QStringList{"净重 5.000 kg, 皮重 0.000 kg, 毛重 5.000 kg, 重量稳定"});

        saidTexts().clear();
        QTest::keyClick(area, TfrmMain::kWeightAreaKey);
        QCOMPARE(saidTexts(), QStringList{"净重 5.000 kg, 皮重 0.000 kg, 毛重 5.000 kg, 重量稳定"});

        // Elsewhere the weight at rest is not said: it would talk over the work there.
        control<QWidget>(w.get(), "mmoLog")->setFocus();
        saidTexts().clear();
        fireModuleReport("N,S,,kg,6.000,0.000,6.000");
        QVERIFY(saidTexts().isEmpty());
    }

    // The focus is seen at a glance: a ring around the control that has it, moving with Tab,
    // cut off with the control where the settings page scrolls it away.
    void theFocusIsDrawnAroundItsControl()
    {
        auto w = activeWindow();
        auto* ring = w->findChild<TFocusRing*>();
        QVERIFY(ring);
        const auto ringAround = [&](QWidget* control) {
            const QRect shown(control->mapTo(w.get(), QPoint()), control->size());
            return ring->isVisible() && ring->target() == control && ring->geometry().contains(shown) &&
                   ring->geometry().width() >= shown.width() + 2 * TFocusRing::kWidth;
        };
        auto* open = control<QWidget>(w.get(), "btnComOpen");
        open->setFocus(Qt::TabFocusReason);
        QVERIFY(ringAround(open));
        QTest::keyClick(open, Qt::Key_Tab);
        QVERIFY(ringAround(QApplication::focusWidget()));

        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(2);
        auto* windLevel = control<QWidget>(w.get(), "cbbWindLevel");
        windLevel->setFocus(Qt::TabFocusReason);
        QVERIFY(ringAround(windLevel));
        auto* page = control<QScrollArea>(w.get(), "ScrollBox1");
        pressFactoryChord(w.get());
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        const QRect pageShown(page->viewport()->mapTo(w.get(), QPoint()), page->viewport()->size());
        QVERIFY(!ring->isVisible() || pageShown.contains(ring->geometry()));
    }

    void weightMenuOpensByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void weightMenuOpensByKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto w = activeWindow();
        auto* area = control<QWidget>(w.get(), "gbWeightInfo");
        area->setFocus();
        QTest::keyClick(area, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto* menu = w->findChild<QMenu*>(QStringLiteral("pmWeight"));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("重量趋势…"));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QTest::keyClick(area, Qt::Key_F10); // F10 alone is no menu key
        QVERIFY(!menu->isVisible());
    }

    // The pressed button carries what its click wrote to the log; buttons that share a
    // caption carry their group's title.
    void resultsGoWhereTheFocusIs()
    {
        auto w = activeWindow();
        recordAnnouncements(w.get());
        auto* fre = control<QPushButton>(w.get(), "btnSendFre");
        QCOMPARE(fre->accessibleDescription(), QStringLiteral("设定发送频率"));
        QCOMPARE(control<QPushButton>(w.get(), "btnWorkMode")->accessibleDescription(),
                 QStringLiteral("设定工作模式"));
        QCOMPARE(control<QPushButton>(w.get(), "btnStudyTemp0")->accessibleDescription(),
                 QStringLiteral("学 习"));
        QCOMPARE(control<QPushButton>(w.get(), "btnTare")->accessibleDescription(), QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(fre)->text(QAccessible::Name), QStringLiteral("确定"));

        auto* open = control<QPushButton>(w.get(), "btnComOpen");
        open->setFocus();
        QTest::keyClick(open, Qt::Key_Space);
        QCOMPARE(open->accessibleDescription(), QStringLiteral("Open Com OK!; 铅封: 0"));
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(1);
        auto* tare = control<QPushButton>(w.get(), "btnTare");
        tare->setFocus();
        QTest::keyClick(tare, Qt::Key_Space);
        QCOMPARE(tare->accessibleDescription(), QStringLiteral("去皮: OK!"));
        QCOMPARE(saidTexts().last(), QStringLiteral("去皮: OK!"));
        doubleRecorder().scriptResult("Tamo_SendFre", 2);
        fre->setFocus();
        QTest::keyClick(fre, Qt::Key_Space);
        QCOMPARE(fre->accessibleDescription(), QStringLiteral("设定发送频率: Fail! Error Code:0002"));
        QCOMPARE(QAccessible::queryAccessibleInterface(tare)->text(QAccessible::Name),
                 QStringLiteral("去皮"));
    }

    // Opening, closing and the link's states are said once each, wherever the focus is.
    void linkStatesSaidOnce()
    {
        auto w = activeWindow();
        auto* announcer = w->findChild<QWidget*>(QStringLiteral("announcer"));
        QSignalSpy said(announcer, SIGNAL(said(QString)));
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply()); // protected
        w->btnComOpenClick();
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        QTRY_VERIFY_WITH_TIMEOUT(!w->weightShownLive(), 5000);
        QTest::qWait(600); // the silence is checked again and again
        fireModuleReport("N,S,,kg,3.000,0.000,3.000");
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_LINK_LOST);
        w->btnZeroClick();
        w->btnZeroClick();
        w->btnComCloseClick();
        QStringList texts;
        for (const QList<QVariant>& args : said)
            texts << args.first().toString();
        QCOMPARE(texts, (QStringList{"COM2:115200 OK!", "COM2:115200 未收到重量数据", "COM2:115200 OK!",
                                     "COM2:115200 连接已断开", "COM2:115200 已关闭"}));
        QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->role(), QAccessible::Notification);
        QCOMPARE(QAccessible::queryAccessibleInterface(announcer)->text(QAccessible::Name),
                 QStringLiteral("COM2:115200 已关闭"));
    }

    // The log is read line by line with a caret, stays read-only, and Ctrl+Tab turns the page.
    void logReadLineByLine()
    {
        auto w = activeWindow();
        w->btnComOpenClick();
        auto* log = control<QPlainTextEdit>(w.get(), "mmoLog");
        QCOMPARE(tabChain(w.get(), 0).count(log), 1);
        log->setFocus();
        log->moveCursor(QTextCursor::Start);
        QTest::keyClick(log, Qt::Key_Down);
        QCOMPARE(log->textCursor().block().text(), QStringLiteral("    铅封:    0"));
        QTest::keyClicks(log, QStringLiteral("x"));
        QCOMPARE(logLines(w.get()), (QStringList{"Open Com OK!", "    铅封:    0"}));
        QTest::keyClick(log, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(control<QTabWidget>(w.get(), "pcMain")->currentIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), control<QTabWidget>(w.get(), "pcMain")->tabBar());
    }

    // Captions tied to their fields; the gravity rows are walked row by row, and the
    // settings page's scroll area is no stop of its own.
    void labelsAndOrder()
    {
        auto w = activeWindow();
        const std::pair<const char*, const char*> buddies[] = {{"Label1", "cbbComName"},
                                                               {"Label2", "cbbComRate"},
                                                               {"lblAdjust", "cbAdJustJZ"},
                                                               {"lblAdApply", "cbAdJustSY"}};
        for (const auto& [label, field] : buddies) {
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(control<QWidget>(w.get(), field));
            // A group's title labels its fields too.
            const auto labels = iface->relations(QAccessible::Label);
            QVERIFY2(std::any_of(labels.begin(), labels.end(),
                                 [&](const auto& rel) {
                                     return rel.first->object() == control<QLabel>(w.get(), label);
                                 }),
                     field);
        }
        QCOMPARE(control<QWidget>(w.get(), "edAdJustSY")->accessibleDescription(), QStringLiteral("使用地"));
        // A drop-down with a caption keeps its value heard, and a value chosen by key is said.
        auto* port = control<QComboBox>(w.get(), "cbbComName");
        QCOMPARE(port->accessibleDescription(), QStringLiteral("COM2"));
        recordAnnouncements(w.get());
        port->setFocus();
        QTest::keyClick(port, Qt::Key_Down);
        QCOMPARE(port->accessibleDescription(), QStringLiteral("COM3"));
        QCOMPARE(saidTexts(), QStringList{"COM3"});

        QStringList names;
        for (QWidget* stop : tabChain(w.get(), 2))
            names << nameOf(stop);
        QVERIFY(!names.contains(QStringLiteral("ScrollBox1")));
        const int first = int(names.indexOf(QStringLiteral("cbAdJustJZ")));
        QCOMPARE(names.mid(first, 7), (QStringList{"cbAdJustJZ", "cbAdJustJZ1", "edAdJustJZ", "cbAdJustSY",
                                                   "cbAdJustSY1", "edAdJustSY", "btnSetAdjust"}));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

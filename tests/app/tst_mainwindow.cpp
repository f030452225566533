// The main window: start-up state, the factory-control chord, the settings
// page's wheel rule, the log wording and resizing.
#include "DoubleFixture.h"
#include "FactoryChord.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QWheelEvent>

// Drives the main window against the recording test double and checks what a user would see:
// places, captions, pages, scroll position and log lines. Most slots take a fresh window from
// newShownWindow(), act on it by key, mouse or a direct call of a click handler, and then compare
// control state, logLines() or the calls in doubleRecorder(). The recorder is shared by the slots,
// so those that compare its calls reset it just before the action. Slots with a _data partner run
// once for each row of it.
class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void startUpState()
    {
        auto w = newShownWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("秤台上位机 v1.009"));
        QCOMPARE(w->size(), QSize(882, 608));
        QCOMPARE(control<QTabWidget>(w.get(), "pcMain")->currentWidget()->objectName(),
                 QStringLiteral("tsComm"));
        auto* units = control<QComboBox>(w.get(), "cbbSetUnit");
        QStringList items;
        for (int i = 0; i < units->count(); ++i)
            items << units->itemText(i);
        QCOMPARE(items, (QStringList{"千克", "港斤", "港两", "台斤", "台两", "磅", "盎司"}));
        QCOMPARE(units->currentIndex(), 0);
        QCOMPARE(control<QComboBox>(w.get(), "cbbWorkMode")->currentText(), QStringLiteral("正常"));
        QCOMPARE(control<QComboBox>(w.get(), "cbbComName")->currentText(), QStringLiteral("COM2"));
        // The rate is text in an editable box and not a chosen entry, hence index -1 beside a
        // filled-in text. Code that reads the index instead of the text would find nothing chosen.
        auto* rate = control<QComboBox>(w.get(), "cbbComRate");
        QCOMPARE(rate->currentText(), QStringLiteral("115200"));
        QCOMPARE(rate->currentIndex(), -1);
        QVERIFY(!w->factoryControlsShown());
        QCOMPARE(w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text(), QString());
        QVERIFY(logLines(w.get()).isEmpty());
        // Stacking order is child order: the last panel lies in front.
        const QObjectList stack = control<QWidget>(w.get(), "gbWeightInfo")->children();
        const auto depth = [&](const char* name) { return stack.indexOf(control<QWidget>(w.get(), name)); };
        QVERIFY(depth("plKivBox") > depth("plOrvo") && depth("plKivBox") > depth("plFactory"));
    }

    void startUpRegistersTheReportCallBacksInOrder()
    {
        // The window is built directly after the reset, so the three calls found are those its
        // construction makes.
        doubleRecorder().reset();
        TfrmMain w;
        const std::vector<veyradouble::Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(calls[0].name, std::string("Tamo_SetModuleCallBack"));
        QCOMPARE(calls[1].name, std::string("Tamo_SetOrvoCallBack"));
        QCOMPARE(calls[2].name, std::string("Tamo_SetCallBack"));
        QCOMPARE(calls[2].text, std::string("FACTORY"));
        QVERIFY(doubleRecorder().moduleCallBack() && doubleRecorder().orvoCallBack() &&
                doubleRecorder().factoryCallBack());
    }

    void settingsPageIsCutToItsUpperPart()
    {
        auto w = newShownWindow();
        auto* box = control<QGroupBox>(w.get(), "GroupBox3");
        QCOMPARE(box->height(), 520);
        auto* fullScale = control<QWidget>(w.get(), "grbSltFullType");
        // Even when made visible, the group stays out of sight, since it lies below the box's 520
        // pixels and Qt clips a child to its parent. The cut therefore works by height and not
        // just by hiding.
        fullScale->setVisible(true);
        QVERIFY(!box->rect().intersects(fullScale->geometry()));
        QVERIFY(box->rect().contains(control<QWidget>(w.get(), "btnExitUnprotect")->geometry()));
    }

    void keyChord_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("reveals");
        // The chord needs Ctrl, Alt and Shift together with its key: rows that lack one modifier
        // or use another letter must reveal nothing. The extra keypad modifier must not spoil the
        // match, so the modifiers cannot simply be compared for equality.
        const int all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
        QTest::newRow("chord") << int(TfrmMain::kChordKey) << all << true;
        QTest::newRow("chord with keypad modifier")
            << int(TfrmMain::kChordKey) << int(all | Qt::KeypadModifier) << true;
        QTest::newRow("ctrl+shift only")
            << int(TfrmMain::kChordKey) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("ctrl+alt only")
            << int(TfrmMain::kChordKey) << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("other letter") << int(Qt::Key_G) << all << false;
        QTest::newRow("plain key") << int(Qt::Key_A) << 0 << false;
        QTest::newRow("the weight's key") << int(TfrmMain::kWeightAreaKey) << 0 << false;
        QTest::newRow("F4") << int(Qt::Key_F4) << 0 << false;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << false;
    }

    void keyChord()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, reveals);
        auto w = newShownWindow();
        auto* box = control<QGroupBox>(w.get(), "GroupBox3");
        auto* country = control<QWidget>(w.get(), "grbSetCountry");
        country->setVisible(true); // as after a reveal by the link

        // Sent to a control inside the window: the window sees it first.
        QTest::keyClick(control<QWidget>(w.get(), "cbbComName"), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));

        // Holds for each row, not just for the chord: a key that reveals nothing still hides the
        // country group again.
        QVERIFY(country->isHidden());
        QCOMPARE(w->factoryControlsShown(), reveals);
        // The lower controls need the larger height. For example etMK2SN starts at 1272 and is 27
        // high, so it ends at 1299, inside 1320 but far outside 520.
        QCOMPARE(box->height(), reveals ? 1320 : 520);
        // isVisibleTo(box) asks whether the control would show if the box did. Plain isVisible()
        // would be false throughout, because the window starts on another page.
        for (const char* name : {"btnEnterUnprotect", "btnExitUnprotect", "Label9", "grbSltFullType",
                                 "grbSetSolution", "grbWeightStudy", "GroupBox2", "btnClearAllPara",
                                 "btnSetAdSN", "etADSN", "btnSetSN", "etMK2SN"})
            QVERIFY2(control<QWidget>(w.get(), name)->isVisibleTo(box) == reveals, name);
        // The chord does not bring this button back; it stays hidden in the revealing rows too.
        QVERIFY(control<QWidget>(w.get(), "btnClearGravity")->isHidden());
    }

    void keyChordReachesTheFocusedControlToo()
    {
        auto w = newShownWindow();
        auto* sn = control<QLineEdit>(w.get(), "etADSN");
        sn->setVisible(true);
        sn->clear();
        // The window sees these keys first and must pass them on; if it took them, the edit would
        // stay empty.
        QTest::keyClicks(sn, "ab");
        QCOMPARE(sn->text(), QStringLiteral("ab"));
    }

    // Keys the window uses itself still reach the control with the focus, as the drop-down's
    // own F4 does; those it adds (Enter on a button, Ctrl+Tab from a drop-down) work there too.
    void keysReachTheFocusedControl()
    {
        auto w = newShownWindow();
        auto* ports = control<QComboBox>(w.get(), "cbbComName");
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_F4);
        QTRY_VERIFY(ports->view()->isVisible());
        ports->hidePopup();

        auto* zero = control<QPushButton>(w.get(), "btnZero");
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(1);
        zero->setFocus();
        doubleRecorder().reset();
        QTest::keyClick(zero, Qt::Key_Return);
        // Enter on the keypad has its own key code and carries a modifier, so it is a case apart
        // from Return. Each of the two keys must press the button exactly once, which gives two
        // calls and two log lines.
        QTest::keyClick(zero, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(doubleRecorder().callNames(), (std::vector<std::string>{"Tamo_Zero", "Tamo_Zero"}));
        QCOMPARE(logLines(w.get()), (QStringList{"归零: OK!", "归零: OK!"}));
    }

    void ctrlTabTurnsThePageFromAnyControl_data()
    {
        // Each row names a control and the index of the page it lies on, since a control takes the
        // focus only on the page that is shown. The last row goes from page 2 to 3, so the window
        // needs at least four pages.
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("page");
        QTest::newRow("drop-down") << "cbbSetUnit" << 1;
        QTest::newRow("editable drop-down") << "cbbComRate" << 0;
        QTest::newRow("number field") << "seSendFre" << 1;
        QTest::newRow("button") << "btnZero" << 1;
        QTest::newRow("drop-down on the settings page") << "cbbWindLevel" << 2;
    }

    void ctrlTabTurnsThePageFromAnyControl()
    {
        QFETCH(QString, focused);
        QFETCH(int, page);
        auto w = newShownWindow();
        auto* pages = control<QTabWidget>(w.get(), "pcMain");
        pages->setCurrentIndex(page);
        auto* field = control<QWidget>(w.get(), qPrintable(focused));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), page + 1);
        // The way back starts from whatever holds the focus now, as the first control's page is no
        // longer shown. Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with Shift.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pages->currentIndex(), page);
    }

    void mouseWheel_data()
    {
        // The wheel scrolls by a fixed 16 pixels, and only from 500 pixels right of the window
        // frame's left edge: 499 moves nothing, 500 does. A negative delta adds 16 to the scroll
        // value; a positive one, or zero, takes 16 away.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("moved");
        QTest::newRow("499 px, down") << 499 << -120 << 0;
        QTest::newRow("500 px, down") << 500 << -120 << 16;
        QTest::newRow("700 px, up") << 700 << 120 << -16;
        QTest::newRow("500 px, zero delta counts as up") << 500 << 0 << -16;
    }

    void mouseWheel()
    {
        QFETCH(int, offset);
        QFETCH(int, delta);
        QFETCH(int, moved);
        auto w = newShownWindow();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(2);
        // The chord makes the page 1320 pixels high, which gives the scroll bar the range it
        // needs. On the short page setValue(100) could be cut to a smaller maximum, and the
        // expected 84 or 116 would be missed.
        pressFactoryChord(w.get());
        auto* scroll = control<QScrollArea>(w.get(), "ScrollBox1");
        scroll->verticalScrollBar()->setValue(100);

        // The offset counts from the window's frame, not from the scroll area. At 700 the point
        // lies right of pcMain, which ends at 9 + 625 = 634, so the event is sent to the viewport
        // directly instead of by position.
        const QPoint global(w->frameGeometry().left() + offset, w->frameGeometry().top() + 200);
        const QPoint local = scroll->viewport()->mapFromGlobal(global);
        QWheelEvent wheel(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);

        QCOMPARE(scroll->verticalScrollBar()->value(), 100 + moved);
    }

    void formatErrorCode_data()
    {
        // The code is written in upper-case hexadecimal with at least four digits: 2 becomes 0002,
        // while 0x1ABCD keeps its five digits. A negative result appears as its 32-bit pattern, so
        // -1 gives FFFFFFFF.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Error Code:0000";
        QTest::newRow("2") << 2 << "Error Code:0002";
        QTest::newRow("-1") << -1 << "Error Code:FFFFFFFF";
        QTest::newRow("five digits") << 0x1ABCD << "Error Code:1ABCD";
        QTest::newRow("library code") << int(VEYRA_ERR_TIMEOUT) << "Error Code:0104";
    }

    void formatErrorCode()
    {
        QFETCH(int, result);
        QFETCH(QString, text);
        auto w = newShownWindow();
        QCOMPARE(w->FormatErrorCode(result), text);
    }

    void captionChangedAtRunTimeShowsInTheNextLogLine()
    {
        auto w = newShownWindow();
        auto* group = control<QGroupBox>(w.get(), "gbChangeBate");
        // One scripted result answers one call, so the failure is queued again before the second
        // click. The two log lines then differ by the group's title alone, which must be read at
        // the time of the click.
        doubleRecorder().scriptResult("Tamo_ModuleSend", 7);
        w->btnChangeBateClick();
        group->setTitle(QStringLiteral("Change rate"));
        doubleRecorder().scriptResult("Tamo_ModuleSend", 7);
        w->btnChangeBateClick();
        QCOMPARE(logLines(w.get()), (QStringList{"更改波特率: Fail!", "Change rate: Fail!"}));
    }

    void clearEmptiesTheLog()
    {
        auto w = newShownWindow();
        // For opening, a result of 0 counts as a failure and gives the line "Open Com Fail!".
        doubleRecorder().scriptResult("Tamo_Open", 0);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()).size(), 1);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnClear"), Qt::LeftButton);
        QVERIFY(logLines(w.get()).isEmpty());
        doubleRecorder().scriptResult("Tamo_Open", 0);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()), QStringList{"Open Com Fail!"});
    }

    void controlsFollowTheirEdgesOnResize()
    {
        auto w = newShownWindow();
        auto geometryOf = [&](const char* name) { return control<QWidget>(w.get(), name)->geometry(); };
        const QRect pages = geometryOf("pcMain"), log = geometryOf("GroupBox1"),
                    clear = geometryOf("btnClear"), weight = geometryOf("gbWeightInfo"),
                    state = geometryOf("lblState");
        w->resize(w->width() + 100, w->height() + 50);
        // Waits for the first control to reach its new size; the others are then read without
        // waiting. The expected changes show the rules: pcMain grows downwards, btnClear moves
        // right, and gbWeightInfo moves down by 50 and widens by 100 but keeps its height.
        QTRY_COMPARE(geometryOf("GroupBox1").size(), log.size() + QSize(100, 50));
        QCOMPARE(geometryOf("pcMain"), pages.adjusted(0, 0, 0, 50));
        QCOMPARE(geometryOf("btnClear"), clear.translated(100, 0));
        QCOMPARE(geometryOf("gbWeightInfo"), weight.adjusted(0, 50, 100, 50));
        QCOMPARE(geometryOf("lblState"), state.adjusted(0, 0, 100, 0));
    }

    // Smaller than its design, the window would cut the weight panels' values off.
    void theDesignSizeIsTheLeastSize()
    {
        auto w = newShownWindow();
        w->resize(700, 480);
        QCOMPARE(w->size(), QSize(882, 608));
        auto* gross = control<QWidget>(w.get(), "lblGrossWeight");
        // The label's rectangle is in its own coordinates, and mapTo() carries it through the
        // parents into the window's, where it can be compared with the window's rectangle.
        const QRect shown = gross->rect().translated(gross->mapTo(w.get(), QPoint()));
        QVERIFY(w->rect().contains(shown));
    }

    void designPlaces_data()
    {
        // Places are x, y, width and height relative to the control's parent, so a small x or y
        // need not mean the window's corner. For example btnClear at 179 with width 58 ends at
        // 237, exactly the width of GroupBox1.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::newRow("pcMain") << "pcMain" << QRect(9, 0, 625, 473);
        QTest::newRow("gbWeightInfo") << "gbWeightInfo" << QRect(8, 479, 866, 104);
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect(640, 8, 237, 465);
        QTest::newRow("btnClear") << "btnClear" << QRect(179, -1, 58, 16);
        QTest::newRow("btnComOpen") << "btnComOpen" << QRect(135, 189, 151, 33);
        QTest::newRow("cbbChangeBate") << "cbbChangeBate" << QRect(49, 41, 201, 27);
        QTest::newRow("btnEixtTare") << "btnEixtTare" << QRect(442, 329, 127, 48);
        QTest::newRow("etMK2SN") << "etMK2SN" << QRect(54, 1272, 223, 27);
        QTest::newRow("seStudyTemp2") << "seStudyTemp2" << QRect(325, 30, 118, 29);
        QTest::newRow("btnReadSendMode") << "btnReadSendMode" << QRect(52, 347, 225, 35);
        QTest::newRow("pbDown") << "pbDown" << QRect(40, 248, 537, 49);
        // A value label whose text fits keeps its place (wider texts: tst_weightpanel).
        QTest::newRow("lblFactoryTareWeight") << "lblFactoryTareWeight" << QRect(112, 22, 72, 23);
    }

    void designPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        auto w = newShownWindow();
        QCOMPARE(control<QWidget>(w.get(), name.toLatin1().constData())->geometry(), place);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

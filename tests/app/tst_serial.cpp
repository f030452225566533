// Opening, closing and the baud-rate change, against the test double.
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "ScriptedModule.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>

using veyradouble::Call;

// Scripts answers for named library calls, then drives the main window through clicks or its
// handler methods and compares what the double recorded with what the user sees. A test makes its
// window first, scripts results or replies next and acts last, because an open reads the status at
// once and uses up what was scripted. Log lines are compared as whole lists in many tests, so an
// additional line fails them as surely as a missing one. The reveal of the factory controls is
// followed as well, since the seal value read at opening can trigger it.
class TestSerial : public QObject {
    Q_OBJECT

    static QString statusPanel(TfrmMain* w)
    {
        return w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text();
    }

  private slots:
    void initTestCase() { doubleRecorder(); }

    // One click must give exactly three calls in this order: open the port, set the automatic
    // mode, read the status. The status read passes no data but does ask for a reply, and the
    // first number of that reply is what the log shows as the seal.
    void openWithDefaults()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply());
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);

        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(calls[0].name, std::string("Tamo_Open"));
        QCOMPARE(calls[0].text, std::string("COM2:115200"));
        QCOMPARE(calls[1].name, std::string("Tamo_SetAutoMode"));
        QCOMPARE(calls[2].name, std::string("Tamo_ModuleSend"));
        QCOMPARE(calls[2].code, std::uint32_t(CMD_READ_STATUS));
        QCOMPARE(calls[2].ints, (std::vector<int>{0, 0}));
        QVERIFY(calls[2].data.empty());
        QVERIFY(calls[2].hasReply);
        // The reply buffer holds six 32-bit integers, 6 * 4 = 24 bytes, the same six that
        // negativeSealIsLoggedSigned spells out one by one.
        QCOMPARE(calls[2].replySize, 24);

        QCOMPARE(logLines(w.get()), (QStringList{"Open Com OK!", "    铅封:    0"}));
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
        QVERIFY(!control<QPushButton>(w.get(), "btnComOpen")->isEnabled());
        QVERIFY(control<QWidget>(w.get(), "gbChangeBate")->isVisible());
        QVERIFY(!w->factoryControlsShown());
        QCOMPARE(control<QGroupBox>(w.get(), "GroupBox3")->height(), 520);
    }

    // veyractl scan tries the module's rates; the window's lists offer the same, in the
    // order of the baud-rate command's values.
    void rateListsAreTheModulesRates()
    {
        auto w = newShownWindow();
        QStringList rates;
        for (const int rate : kModuleBaudRates)
            rates << QString::number(rate);
        for (const char* name : {"cbbComRate", "cbbChangeBate"}) {
            auto* list = control<QComboBox>(w.get(), name);
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            QCOMPARE(items, rates);
        }
        // The change list starts on the fastest, the module's own rate.
        QCOMPARE(control<QComboBox>(w.get(), "cbbChangeBate")->currentText(), QStringLiteral("115200"));
    }

    // 4800 is typed into the editable list instead of being picked, and it reaches the library as
    // it stands. The port comes from the other list, where index 6 is COM7 because the names count
    // from COM1.
    void typedRateIsPassedUnchecked()
    {
        auto w = newShownWindow();
        control<QComboBox>(w.get(), "cbbComRate")->setEditText(QStringLiteral("4800"));
        control<QComboBox>(w.get(), "cbbComName")->setCurrentIndex(6);
        w->btnComOpenClick();
        QCOMPARE(doubleRecorder().calls().front().text, std::string("COM7:4800"));
    }

    // Each row pairs an open result with the whole status text expected for it. The last row has
    // no wording of its own, so the panel falls back to the port followed by the code as four
    // hexadecimal digits, 01FF.
    void openFails_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("panel");
        QTest::newRow("no such port") << int(VEYRA_ERR_PORT_NOT_FOUND) << "COM2:115200 端口不存在";
        QTest::newRow("in use by another program")
            << int(VEYRA_ERR_PORT_IN_USE) << "COM2:115200 端口已被其它程序占用";
        QTest::newRow("not accessible") << int(VEYRA_ERR_PORT_DENIED) << "COM2:115200 无权访问该端口";
        QTest::newRow("not a serial device") << int(VEYRA_ERR_NOT_SERIAL) << "COM2:115200 不是串口设备";
        QTest::newRow("cannot be set up") << int(VEYRA_ERR_OPEN_FAILED) << "COM2:115200 端口无法打开或设置";
        QTest::newRow("no library") << int(VEYRA_ERR_NO_LIBRARY) << "COM2:115200 Error Code:01FF";
    }

    // The log keeps its one line; the status bar says why.
    void openFails()
    {
        QFETCH(int, result);
        QFETCH(QString, panel);
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_Open", result);
        w->btnComOpenClick();
        QCOMPARE(doubleRecorder().callNames(), std::vector<std::string>{"Tamo_Open"});
        QCOMPARE(logLines(w.get()), QStringList{"Open Com Fail!"});
        QVERIFY(control<QPushButton>(w.get(), "btnComOpen")->isEnabled());
        QCOMPARE(statusPanel(w.get()), panel);
        QVERIFY(control<QWidget>(w.get(), "gbChangeBate")->isHidden());

        w->btnComOpenClick(); // a later open that works replaces the reason
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
    }

    // A seal of 1 in the status reply reveals the factory controls without the key chord. This way
    // in differs from the chord's: the box grows to 1500, and the two unprotect buttons stay
    // hidden.
    void openWithSealOneRevealsByLink()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply({.seal = 1, .softProtect = 0}));
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()), (QStringList{"Open Com OK!", "    铅封:    1"}));
        QVERIFY(w->factoryControlsShown());
        auto* box = control<QGroupBox>(w.get(), "GroupBox3");
        QCOMPARE(box->height(), 1500);
        QVERIFY(control<QWidget>(w.get(), "btnEnterUnprotect")->isHidden());
        QVERIFY(control<QWidget>(w.get(), "btnExitUnprotect")->isHidden());
        // isVisibleTo(box) asks whether the control would show if the box did. Plain isVisible
        // would also depend on the ancestors of the box, such as a tab page that is not in front.
        QVERIFY(control<QWidget>(w.get(), "Label9")->isVisibleTo(box));
        QVERIFY(control<QWidget>(w.get(), "grbSetCountry")->isVisibleTo(box));
        QVERIFY(control<QWidget>(w.get(), "etMK2SN")->isVisibleTo(box));

        // Any key hides it again, the weight's own key too (it is no shortcut that would keep it).
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(),
                        TfrmMain::kWeightAreaKey);
        QVERIFY(control<QWidget>(w.get(), "grbSetCountry")->isHidden());
    }

    // The two reveals do not add up. After the link's reveal the chord switches to its own layout,
    // so the height falls from 1500 to 1320 and the unprotect buttons appear.
    void chordAfterLinkRevealShowsTheUnprotectButtons()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply({.seal = 1, .softProtect = 0}));
        w->btnComOpenClick();
        pressFactoryChord(w.get());
        auto* box = control<QGroupBox>(w.get(), "GroupBox3");
        QCOMPARE(box->height(), 1320);
        QVERIFY(control<QWidget>(w.get(), "btnEnterUnprotect")->isVisibleTo(box));
    }

    // A status read that times out does not undo the open: the panel still says OK. With no seal
    // value to show, the seal line is left out of the log instead of being printed as 0, and
    // nothing is revealed.
    void statusReadFailureLogsOnlyTheOpenLine()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_TIMEOUT);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()), QStringList{"Open Com OK!"});
        QVERIFY(!w->factoryControlsShown());
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
    }

    // Either of the two calls after the open can report upgrade mode. The first row lets both do
    // so and the second only the later one, and both rows expect the same log.
    void moduleInUpgradeModeIsNamedOnceAtOpen_data()
    {
        QTest::addColumn<int>("autoMode");
        QTest::addColumn<int>("statusRead");
        QTest::newRow("both answer upgrade mode")
            << int(VEYRA_ERR_UPGRADE_MODE) << int(VEYRA_ERR_UPGRADE_MODE);
        QTest::newRow("only the status read") << int(VEYRA_OK) << int(VEYRA_ERR_UPGRADE_MODE);
    }

    // The hint must appear once even when two calls give the same answer, which is why the whole
    // log is compared and not just its last line. The port did open, so the panel keeps its OK.
    void moduleInUpgradeModeIsNamedOnceAtOpen()
    {
        QFETCH(int, autoMode);
        QFETCH(int, statusRead);
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_SetAutoMode", autoMode);
        doubleRecorder().scriptResult("Tamo_ModuleSend", statusRead);
        w->btnComOpenClick();
        QCOMPARE(
            logLines(w.get()),
            (QStringList{"Open Com OK!", "模块处于升级模式，其它操作都会失败：请重新下载程序或重启模块"}));
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
    }

    // The counterpart of the upgrade-mode test: a busy answer from the same two calls stays out of
    // the log, so the hint depends on that one code and not on failure in general.
    void otherFailuresAtOpenAddNoHint()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_SetAutoMode", VEYRA_ERR_BUSY);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_BUSY);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()), QStringList{"Open Com OK!"});
    }

    // The seal is read as a signed 32-bit number. The bytes of -1 are all FF, which an unsigned
    // reading would log as 4294967295. It also shows that a value other than zero is not enough
    // for the reveal.
    void negativeSealIsLoggedSigned()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({-1, 0, 0, 0, 0, 0}));
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()).last(), QStringLiteral("    铅封:    -1"));
        QVERIFY(!w->factoryControlsShown());
    }

    // The close handler does not check whether a port is open: it passes the call on, logs nothing
    // and leaves the open button usable.
    void closeWhileClosedStillCallsTheLibrary()
    {
        auto w = newShownWindow();
        w->btnComCloseClick();
        QCOMPARE(doubleRecorder().callNames(), std::vector<std::string>{"Tamo_Close"});
        QVERIFY(control<QPushButton>(w.get(), "btnComOpen")->isEnabled());
        QVERIFY(logLines(w.get()).isEmpty());
    }

    // Closing clears the panel and hides the baud-rate group but leaves the factory controls
    // alone, still at the link's height of 1500. Code that resets the window on closing must not
    // reset the reveal too.
    void closeAfterOpenKeepsTheReveal()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptReply(CMD_READ_STATUS, int32Bytes({1, 0, 0, 0, 0, 0}));
        w->btnComOpenClick();
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComClose"), Qt::LeftButton);
        QVERIFY(control<QPushButton>(w.get(), "btnComOpen")->isEnabled());
        QCOMPARE(statusPanel(w.get()), QString());
        QVERIFY(control<QWidget>(w.get(), "gbChangeBate")->isHidden());
        QVERIFY(w->factoryControlsShown());
        QCOMPARE(control<QGroupBox>(w.get(), "GroupBox3")->height(), 1500);
    }

    void changeBaudRate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("rate");
        QTest::newRow("9600") << 0 << 1 << "9600";
        QTest::newRow("56700") << 3 << 4 << "56700";
        QTest::newRow("115200") << 4 << 5 << "115200";
    }

    // The change is followed by a close, because the port is still open at the old rate. The new
    // rate is copied into the list used for opening, so with index 0 the command carries 1 and the
    // next open asks for COM2:9600.
    void changeBaudRate()
    {
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(QString, rate);
        auto w = newShownWindow();
        w->btnComOpenClick();
        // Drops the calls made by the open, so that calls[0] below is the baud-rate command.
        doubleRecorder().reset();
        control<QComboBox>(w.get(), "cbbChangeBate")->setCurrentIndex(index);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnChangeBate"), Qt::LeftButton);

        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].code, std::uint32_t(CMD_SET_BAUD_RATE));
        QCOMPARE(calls[0].ints, (std::vector<int>{value, 0}));
        QVERIFY(!calls[0].hasReply);
        QCOMPARE(calls[1].name, std::string("Tamo_Close"));
        QCOMPARE(logLines(w.get()).last(), QStringLiteral("更改波特率: OK!"));
        QCOMPARE(statusPanel(w.get()), QString());
        QVERIFY(control<QWidget>(w.get(), "gbChangeBate")->isHidden());
        QCOMPARE(control<QComboBox>(w.get(), "cbbComRate")->currentText(), rate);

        doubleRecorder().reset();
        w->btnComOpenClick();
        QCOMPARE(doubleRecorder().calls().front().text, ("COM2:" + rate).toStdString());
    }

    // A refused change must leave everything usable at the old rate: panel, group and list are as
    // before. The last recorded call is still the command itself, which proves that no close
    // followed it.
    void changeBaudRateFailureKeepsTheLink()
    {
        auto w = newShownWindow();
        w->btnComOpenClick();
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_REFUSED);
        control<QComboBox>(w.get(), "cbbChangeBate")->setCurrentIndex(0);
        w->btnChangeBateClick();
        QCOMPARE(logLines(w.get()).last(), QStringLiteral("更改波特率: Fail!"));
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 OK!"));
        QVERIFY(control<QWidget>(w.get(), "gbChangeBate")->isVisible());
        QCOMPARE(control<QComboBox>(w.get(), "cbbComRate")->currentText(), QStringLiteral("115200"));
        QCOMPARE(doubleRecorder().callNames().back(), std::string("Tamo_ModuleSend"));
    }
};

QTEST_MAIN(TestSerial)
#include "tst_serial.moc"

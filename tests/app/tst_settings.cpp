// Metrology and calibration settings clicked as a user would, against the test
// double: the value each button sends, its log line, the full scale's two steps,
// the bracketed drop-damage repair, the learning-point coupling and the wheel
// over the page's drop-downs.
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "TSpinEdit.h"
#include "TypeAsUser.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using veyradouble::Call;

namespace {

// Module commands sent, each with its value.
using Commands = QList<QPair<uint, int>>;

// Keeps the module commands in the order sent and leaves out the other library calls, such as
// opening or closing. Only the first of the two integers is kept; oneCommand checks separately
// that the second is 0.
Commands commandsSent()
{
    Commands commands;
    for (const Call& call : doubleRecorder().calls()) {
        if (call.name == "Tamo_ModuleSend")
            commands << qMakePair(uint(call.code), call.ints.at(0));
    }
    return commands;
}

// Records which widgets a wheel event reaches; it runs before the window's own filter.
class WheelSpy : public QObject {
  public:
    // Qt runs the event filter installed last first. The spy must therefore be created after the
    // window, or the window's filter could swallow a wheel event before it is noted here.
    WheelSpy() { qApp->installEventFilter(this); }
    ~WheelSpy() override { qApp->removeEventFilter(this); }
    QList<QObject*> reached;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            reached << watched;
        // Returning false lets the event go on, so the spy watches without changing the outcome.
        // The pointers it keeps are only compared, never followed.
        return false;
    }
};

} // namespace

// Works the settings page through real clicks, keys and wheel events and compares three things:
// the commands that reach the library, the log lines and the text left on the controls. Most tests
// are table driven, with a data method supplying rows to the method of the same name. Many start
// with the factory chord, because part of the controls is hidden until then. Scripted results are
// used up in order, one for each command, and commands without a script succeed. That lets a row
// fail the second step of a sequence by giving 1 for the first.
class TestSettings : public QObject {
    Q_OBJECT

    static void revealByChord(TfrmMain* w)
    {
        pressFactoryChord(w);
        QVERIFY(w->factoryControlsShown());
    }

    static QString caption(TfrmMain* w, const char* button)
    {
        return control<QPushButton>(w, button)->text();
    }
    // Reads the text in the field and not its value, since the two can differ during typing: the
    // text may be 150 while the field's upper bound is 99.
    static QString shown(TfrmMain* w, const char* field) { return control<TSpinEdit>(w, field)->text(); }

  private slots:
    void initTestCase() { doubleRecorder(); }

    // Each row is a button that sends a single command. Where a drop-down supplies the value, the
    // row names the item by its text, so the expected number also pins the item's place in the
    // list. The "as started" rows leave the selector empty to check the value sent when the user
    // has chosen nothing, for example 5 for the precision.
    void oneCommand_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("selector"); // empty: none
        QTest::addColumn<QString>("item");
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("caption");
        QTest::newRow("work mode 工厂") << "btnWorkMode"
                                        << "cbbWorkMode"
                                        << "工厂" << uint(CMD_SET_WORK_MODE) << 1 << "设定工作模式";
        QTest::newRow("work mode 检定") << "btnWorkMode"
                                        << "cbbWorkMode"
                                        << "检定" << uint(CMD_SET_WORK_MODE) << 2 << "设定工作模式";
        QTest::newRow("work mode as started")
            << "btnWorkMode"
            << "" << QString() << uint(CMD_SET_WORK_MODE) << 0 << "设定工作模式";
        QTest::newRow("wind level 3") << "btnSetWindLevel"
                                      << "cbbWindLevel"
                                      << "3" << uint(CMD_SET_WIND_LEVEL) << 3 << "设定抗风等级";
        QTest::newRow("region 泰国") << "btnSetCountry"
                                     << "cbbCountry"
                                     << "泰国" << uint(CMD_SET_COUNTRY) << 5 << "设定地区信息";
        QTest::newRow("precision 1量程低精度") << "btnSetSolution"
                                               << "cbbSetSolution"
                                               << "1量程低精度" << uint(CMD_SET_PRECISION) << 9 << "精度设置";
        QTest::newRow("precision as started (2量程中精度)")
            << "btnSetSolution"
            << "" << QString() << uint(CMD_SET_PRECISION) << 5 << "精度设置";
        QTest::newRow("learn 0") << "btnStudy0"
                                 << "" << QString() << uint(CMD_WEIGHT_STUDY_0) << 0 << "称重学习(0)";
        QTest::newRow("learn 5") << "btnStudy1"
                                 << "" << QString() << uint(CMD_WEIGHT_STUDY_1) << 5 << "称重学习(5)";
        QTest::newRow("learn 15") << "btnStudy2"
                                  << "" << QString() << uint(CMD_WEIGHT_STUDY_2) << 15 << "称重学习(15)";
        QTest::newRow("learn with temperature 0")
            << "btnStudyTemp0"
            << "" << QString() << uint(CMD_TEMP_STUDY_0) << 0 << "称重学习(0)";
        QTest::newRow("learn with temperature 5")
            << "btnStudyTemp1"
            << "" << QString() << uint(CMD_TEMP_STUDY_1) << 5 << "称重学习(5)";
        QTest::newRow("learn with temperature 15")
            << "btnStudyTemp2"
            << "" << QString() << uint(CMD_TEMP_STUDY_2) << 15 << "称重学习(15)";
        QTest::newRow("compensation on")
            << "btnEnTempR"
            << "" << QString() << uint(CMD_ENABLE_TEMP_COMP) << 0 << "开启温度补偿";
        QTest::newRow("compensation off")
            << "btnDisTempR"
            << "" << QString() << uint(CMD_DISABLE_TEMP_COMP) << 0 << "关闭温度补偿";
        QTest::newRow("enter temperature learning")
            << "btnEnterTempStudy"
            << "" << QString() << uint(CMD_ENTER_TEMP_STUDY) << 0 << "进入温度学习";
        QTest::newRow("leave temperature learning")
            << "btnExitTempStudy"
            << "" << QString() << uint(CMD_EXIT_TEMP_STUDY) << 0 << "退出温度学习";
        QTest::newRow("clear compensation")
            << "btnTempClear"
            << "" << QString() << uint(CMD_CLEAR_TEMP_COMP) << 0 << "清除温度补偿值";
        QTest::newRow("enter unprotected")
            << "btnEnterUnprotect"
            << "" << QString() << uint(CMD_ENTER_UNPROTECT) << 0 << "进入无保护状态";
        QTest::newRow("leave unprotected")
            << "btnExitUnprotect"
            << "" << QString() << uint(CMD_EXIT_UNPROTECT) << 0 << "离开无保护状态";
        QTest::newRow("clear all") << "btnClearAllPara"
                                   << "" << QString() << uint(CMD_CLEAR_ALL_PARAMS) << 0 << "清除所有参数";
    }

    // Clicks the same button twice, first with the default success and then with a scripted
    // refusal, so each row covers both log forms. The two calls must be identical: a failure
    // changes the log line but not the command, and nothing is sent again by itself.
    void oneCommand()
    {
        QFETCH(QString, button);
        QFETCH(QString, selector);
        QFETCH(QString, item);
        QFETCH(uint, code);
        QFETCH(int, value);
        QFETCH(QString, caption);
        auto w = newShownWindow();
        revealByChord(w.get());
        control<QWidget>(w.get(), "grbSetCountry")->setVisible(true); // as after a reveal by the link
        if (!selector.isEmpty()) {
            auto* list = control<QComboBox>(w.get(), selector.toLatin1().constData());
            list->setCurrentIndex(list->findText(item));
        }
        auto* clicked = control<QPushButton>(w.get(), button.toLatin1().constData());
        QTest::mouseClick(clicked, Qt::LeftButton);
        // Scripted between the clicks on purpose. Set before the first one, it would be used up
        // there and the two log lines would change places.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_REFUSED);
        QTest::mouseClick(clicked, Qt::LeftButton);

        const std::vector<Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), size_t(2));
        for (const Call& call : calls) {
            QCOMPARE(call.code, std::uint32_t(code));
            QCOMPARE(call.ints, (std::vector<int>{value, 0}));
            QVERIFY(call.data.empty());
            // No reply is requested, so success rests on the result code alone, unlike the status
            // read at opening.
            QVERIFY(!call.hasReply);
        }
        QCOMPARE(logLines(w.get()), (QStringList{caption + ": OK!", caption + ": Fail! Error Code:0106"}));
    }

    // The log text is taken from the title of the group around the selector at the time of the
    // click. A title changed while the program runs, as here, must show up in the next log line.
    void selectorSettingsLogTheirGroupsCaption()
    {
        auto w = newShownWindow();
        control<QGroupBox>(w.get(), "grbWorkMode")->setTitle(QStringLiteral("Work mode"));
        QTest::mouseClick(control<QPushButton>(w.get(), "btnWorkMode"), Qt::LeftButton);
        QCOMPARE(logLines(w.get()), QStringList{"Work mode: OK!"});
    }

    // The full scale takes two commands, first the count and then the magnitude, but gives one log
    // line. A null typed text leaves the field at its starting 15. The magnitude is sent as a
    // number counted from 1: g is 1, 1kg is 4, 1t is 7 and 10t is 8.
    void fullScale_data()
    {
        QTest::addColumn<QString>("typed"); // null: as started
        QTest::addColumn<QString>("magnitude");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<Commands>("sent");
        QTest::addColumn<QString>("line");
        const uint scale = CMD_SET_FULL_SCALE, type = CMD_SET_FULL_SCALE_TYPE;
        QTest::newRow("as started: 15, 1kg") << QString() << "1kg(默认)" << QList<int>{}
                                             << Commands{{scale, 15}, {type, 4}} << "满量程设置: OK!";
        QTest::newRow("99, 10t") << "99"
                                 << "10t" << QList<int>{} << Commands{{scale, 99}, {type, 8}}
                                 << "满量程设置: OK!";
        QTest::newRow("g is sent as 1")
            << "10"
            << "g" << QList<int>{} << Commands{{scale, 10}, {type, 1}} << "满量程设置: OK!";
        // The field's upper bound is applied before sending, so 150 goes out as 99 and not as its
        // first two digits, 15.
        QTest::newRow("typed 150 is sent as 99")
            << "150"
            << "1t" << QList<int>{} << Commands{{scale, 99}, {type, 7}} << "满量程设置: OK!";
        // Without the count the magnitude is not sent at all. When the second step fails, as in
        // the next row, the count has already gone out, no command takes it back, and the line
        // carries the second step's code.
        QTest::newRow("first fails: the second is not sent")
            << QString() << "1kg(默认)" << QList<int>{VEYRA_ERR_REFUSED} << Commands{{scale, 15}}
            << "满量程设置: Fail! Error Code:0106";
        QTest::newRow("second fails: its code")
            << QString() << "1kg(默认)" << QList<int>{1, VEYRA_ERR_BAD_ARGUMENT}
            << Commands{{scale, 15}, {type, 4}} << "满量程设置: Fail! Error Code:0109";
    }

    // The results are scripted after the reveal and the typing, just before the click, so they
    // fall to the two commands in the order listed. An empty list leaves both to succeed.
    void fullScale()
    {
        QFETCH(QString, typed);
        QFETCH(QString, magnitude);
        QFETCH(QList<int>, results);
        QFETCH(Commands, sent);
        QFETCH(QString, line);
        auto w = newShownWindow();
        revealByChord(w.get());
        if (!typed.isNull())
            typeInto(w.get(), "seFullValue", typed);
        auto* types = control<QComboBox>(w.get(), "cbbFullType");
        types->setCurrentIndex(types->findText(magnitude));
        for (int result : results)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnSltFullType"), Qt::LeftButton);
        QCOMPARE(commandsSent(), sent);
        QCOMPARE(logLines(w.get()), QStringList{line});
    }

    // With the factory controls hidden, the repair is wrapped in entering and leaving the
    // unprotected state, and each of the three steps logs its own line. With the controls
    // revealed, only the repair is sent.
    void dropDamageRepair_data()
    {
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<Commands>("sent");
        QTest::addColumn<QStringList>("log");
        const uint enter = CMD_ENTER_UNPROTECT, repair = CMD_FALL_REPAIR, leave = CMD_EXIT_UNPROTECT;
        QTest::newRow("bracketed") << false << QList<int>{} << Commands{{enter, 0}, {repair, 0}, {leave, 0}}
                                   << QStringList{"进入无保护状态: OK!", "抗摔修复: OK!",
                                                  "离开无保护状态: OK!"};
        // The results 1, 2, 1 fail the middle step alone. Leaving must still be sent, otherwise
        // the module would stay in the unprotected state after a failed repair.
        QTest::newRow("repair fails: still left")
            << false << QList<int>{1, 2, 1} << Commands{{enter, 0}, {repair, 0}, {leave, 0}}
            << QStringList{"进入无保护状态: OK!", "抗摔修复: Fail! Error Code:0002", "离开无保护状态: OK!"};
        // A failed entry does not end the sequence. The timeout shows only in the first line,
        // while the repair and the leaving run and report for themselves.
        QTest::newRow("entering fails: repaired and left all the same")
            << false << QList<int>{VEYRA_ERR_TIMEOUT, 1, 1} << Commands{{enter, 0}, {repair, 0}, {leave, 0}}
            << QStringList{"进入无保护状态: Fail! Error Code:0104", "抗摔修复: OK!", "离开无保护状态: OK!"};
        QTest::newRow("revealed: no bracketing")
            << true << QList<int>{VEYRA_ERR_REFUSED} << Commands{{repair, 0}}
            << QStringList{"抗摔修复: Fail! Error Code:0106"};
    }

    void dropDamageRepair()
    {
        QFETCH(bool, revealed);
        QFETCH(QList<int>, results);
        QFETCH(Commands, sent);
        QFETCH(QStringList, log);
        auto w = newShownWindow();
        if (revealed)
            revealByChord(w.get());
        for (int result : results)
            doubleRecorder().scriptResult("Tamo_ModuleSend", result);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnFallRehab"), Qt::LeftButton);
        QCOMPARE(commandsSent(), sent);
        QCOMPARE(logLines(w.get()), log);
    }

    // The handlers do not look at whether their buttons can be seen. The repair sends the same two
    // commands while they are hidden, so a visibility check added to the handlers must not get in
    // the way of calls from code.
    void unprotectRunsFromCodeWhileHidden()
    {
        auto w = newShownWindow();
        QVERIFY(control<QWidget>(w.get(), "btnEnterUnprotect")->isHidden());
        w->btnEnterUnprotectClick();
        w->btnExitUnprotectClick();
        QCOMPARE(commandsSent(), (Commands{{uint(CMD_ENTER_UNPROTECT), 0}, {uint(CMD_EXIT_UNPROTECT), 0}}));
        QCOMPARE(logLines(w.get()), (QStringList{"进入无保护状态: OK!", "离开无保护状态: OK!"}));
    }

    // The rule behind the rows: the first point stays below the second. A finished entry is first
    // pulled into the field's own bounds and then, if it meets or crosses the other point, set one
    // step beside it. With the second point at 15, an entry of 150 becomes 99 and then 14. The
    // field being edited gives way, not the other one.
    void learningPoints_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("before"); // "field=value" entered whole, each ended by Enter
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("finish"); // Enter, Tab, Up, Down or a button clicked
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QString>("captionAfter");
        QTest::newRow("40 below 15 yields 14") << "seStudy1" << QStringList{} << "40"
                                               << "Enter"
                                               << "14"
                                               << "称重学习(14)";
        QTest::newRow("3 above 14 yields 15") << "seStudy2" << QStringList{"seStudy1=14"} << "3"
                                              << "Tab"
                                              << "15"
                                              << "称重学习(15)";
        QTest::newRow("7 below 15 stays") << "seStudy1" << QStringList{} << "7"
                                          << "Tab"
                                          << "7"
                                          << "称重学习(7)";
        // Shows why the coupling waits for the end of the edit. After the first digit the field
        // holds 1, which is below the first point's 5; a correction at that moment would put 6
        // there and spoil the rest of the entry.
        QTest::newRow("15 typed digit by digit above 5 stays 15") << "seStudy2" << QStringList{} << "15"
                                                                  << "Enter"
                                                                  << "15"
                                                                  << "称重学习(15)";
        QTest::newRow("150 is first pulled into the bounds") << "seStudy1" << QStringList{} << "150"
                                                             << "Enter"
                                                             << "14"
                                                             << "称重学习(14)";
        QTest::newRow("0 is pulled up to 1") << "seStudy1" << QStringList{} << "0"
                                             << "Enter"
                                             << "1"
                                             << "称重学习(1)";
        QTest::newRow("second point 99 stays") << "seStudy2" << QStringList{} << "99"
                                               << "Enter"
                                               << "99"
                                               << "称重学习(99)";
        QTest::newRow("first point 99 under 99 yields 98") << "seStudy1" << QStringList{"seStudy2=99"} << "99"
                                                           << "Enter"
                                                           << "98"
                                                           << "称重学习(98)";
        // An arrow key counts as a finished edit. From 14 it steps to 15, which equals the second
        // point, and the coupling sets it back to 14, so the arrow seems to do nothing.
        QTest::newRow("up arrow onto the other point steps back")
            << "seStudy1" << QStringList{"seStudy1=14"} << QString() << "Up"
            << "14"
            << "称重学习(14)";
        QTest::newRow("down arrow onto the other point steps back")
            << "seStudy2" << QStringList{"seStudy2=6"} << QString() << "Down"
            << "6"
            << "称重学习(6)";
        QTest::newRow("down arrow away from the other point")
            << "seStudy2" << QStringList{} << QString() << "Down"
            << "14"
            << "称重学习(14)";
        QTest::newRow("clicking the button finishes the edit") << "seStudy1" << QStringList{} << "20"
                                                               << "btnStudy1"
                                                               << "14"
                                                               << "称重学习(14)";
        QTest::newRow("temperature: 40 below 15 yields 14") << "seStudyTemp1" << QStringList{} << "40"
                                                            << "Enter"
                                                            << "14"
                                                            << "称重学习(14)";
        QTest::newRow("temperature: 3 above 14 yields 15")
            << "seStudyTemp2" << QStringList{"seStudyTemp1=14"} << "3"
            << "Enter"
            << "15"
            << "称重学习(15)";
    }

    // Runs one edit on one field and checks both points of its pair. The names of the partner
    // field and the two buttons are built from the field's own name, so a row needs to name only
    // the field it edits.
    void learningPoints()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, before);
        QFETCH(QString, typed);
        QFETCH(QString, finish);
        QFETCH(QString, shownAfter);
        QFETCH(QString, captionAfter);
        auto w = newShownWindow();
        revealByChord(w.get());
        // Index 2 is the page with the learning fields. A widget on a page that is not in front
        // cannot take the focus, and Tab and the arrow keys below depend on it.
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(2);
        // Brings the pair to its starting point. Enter after each step finishes that edit, so its
        // coupling has been applied before the next value is typed.
        for (const QString& step : before) {
            const QByteArray name = step.section(QLatin1Char('='), 0, 0).toLatin1();
            typeInto(w.get(), name.constData(), step.section(QLatin1Char('='), 1));
            QTest::keyClick(control<TSpinEdit>(w.get(), name.constData()), Qt::Key_Return);
        }
        const bool temperature = field.startsWith(QStringLiteral("seStudyTemp"));
        // A name ending in 1 is the lower point of its pair, so its partner ends in 2, and the
        // other way round. For seStudyTemp2 this gives seStudyTemp1, btnStudyTemp2 and
        // btnStudyTemp1.
        const bool lower = field.endsWith(QLatin1Char('1'));
        const QString prefix = temperature ? QStringLiteral("seStudyTemp") : QStringLiteral("seStudy");
        const QByteArray own = field.toLatin1();
        const QByteArray other = (prefix + (lower ? "2" : "1")).toLatin1();
        const QString buttonPrefix =
            temperature ? QStringLiteral("btnStudyTemp") : QStringLiteral("btnStudy");
        const QByteArray ownButton = (buttonPrefix + (lower ? "1" : "2")).toLatin1();
        const QByteArray otherButton = (buttonPrefix + (lower ? "2" : "1")).toLatin1();
        // The partner's text and caption are noted after the preparation and not assumed, because
        // the rows with earlier steps have already moved them.
        const QString otherShown = shown(w.get(), other.constData());
        const QString otherCaption = caption(w.get(), otherButton.constData());
        doubleRecorder().reset();

        auto* edit = control<TSpinEdit>(w.get(), own.constData());
        edit->setFocus();
        if (!typed.isNull()) {
            typeInto(w.get(), own.constData(), typed);
            QCOMPARE(shown(w.get(), own.constData()), typed); // nothing moves while typing
        }
        if (finish == "Enter")
            QTest::keyClick(edit, Qt::Key_Return);
        else if (finish == "Tab")
            QTest::keyClick(edit, Qt::Key_Tab);
        else if (finish == "Up")
            QTest::keyClick(edit, Qt::Key_Up);
        else if (finish == "Down")
            QTest::keyClick(edit, Qt::Key_Down);
        else
            QTest::mouseClick(control<QPushButton>(w.get(), finish.toLatin1().constData()), Qt::LeftButton);

        QCOMPARE(shown(w.get(), own.constData()), shownAfter);
        QCOMPARE(caption(w.get(), ownButton.constData()), captionAfter);
        QCOMPARE(shown(w.get(), other.constData()), otherShown);
        QCOMPARE(caption(w.get(), otherButton.constData()), otherCaption);
        // The click must finish the edit before the command goes out: 20 is typed, but 14 is sent
        // and named in the log. The expected code is fixed to the first weight point, so a row
        // that clicks a different button needs its own code here.
        if (finish.startsWith(QStringLiteral("btn"))) {
            // The click sends the coupled value and logs the new caption.
            QCOMPARE(commandsSent(), (Commands{{uint(CMD_WEIGHT_STUDY_1), shownAfter.toInt()}}));
            QCOMPARE(logLines(w.get()), QStringList{captionAfter + ": OK!"});
        }
    }

    // The value follows the field while the command code stays with the button: 7 is sent under
    // the same code that carries 5 at the start. The log takes the caption as rewritten, and the
    // second point's caption keeps its 15.
    void learnedPointIsSentUnderItsNewCaption()
    {
        auto w = newShownWindow();
        revealByChord(w.get());
        typeInto(w.get(), "seStudy1", QStringLiteral("7"));
        QTest::keyClick(control<TSpinEdit>(w.get(), "seStudy1"), Qt::Key_Return);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnStudy1"), Qt::LeftButton);
        QCOMPARE(commandsSent(), (Commands{{uint(CMD_WEIGHT_STUDY_1), 7}}));
        QCOMPARE(logLines(w.get()), QStringList{"称重学习(7): OK!"});
        QCOMPARE(caption(w.get(), "btnStudy2"), QStringLiteral("称重学习(15)"));
    }

    // Three groups get different titles to show which one the caption is built from: the weight
    // learning group, even for a temperature field. Only the edited point's button is rewritten,
    // so btnStudy1 keeps its old caption although its group's title has changed.
    void temperatureCaptionsTakeTheWeightLearningPrefix()
    {
        auto w = newShownWindow();
        revealByChord(w.get());
        control<QGroupBox>(w.get(), "GroupBox2")->setTitle(QStringLiteral("With temperature"));
        control<QGroupBox>(w.get(), "GroupBox4")->setTitle(QStringLiteral("Learn"));
        control<QGroupBox>(w.get(), "grbWeightStudy")->setTitle(QStringLiteral("Learn weight"));
        typeInto(w.get(), "seStudyTemp1", QStringLiteral("9"));
        QTest::keyClick(control<TSpinEdit>(w.get(), "seStudyTemp1"), Qt::Key_Return);
        QCOMPARE(caption(w.get(), "btnStudyTemp1"), QStringLiteral("Learn weight(9)"));
        QCOMPARE(caption(w.get(), "btnStudy1"), QStringLiteral("称重学习(5)"));
    }

    // Losing the focus is not enough to rebuild a caption; the value has to change. A caption set
    // from elsewhere would otherwise be lost as soon as the user tabs through the field.
    void leavingAFieldUntouchedRewritesNothing()
    {
        auto w = newShownWindow();
        revealByChord(w.get());
        control<QPushButton>(w.get(), "btnStudy1")->setText(QStringLiteral("Learn 5"));
        auto* edit = control<TSpinEdit>(w.get(), "seStudy1");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(caption(w.get(), "btnStudy1"), QStringLiteral("Learn 5"));
    }

    // One notch downwards is turned over each control. A focused control uses it: the work mode
    // goes from index 0 to 1 and the count from 15 down to 14. Without focus both keep their
    // values, so scrolling past a setting cannot change it unnoticed.
    void wheelOverTheSettingsPage_data()
    {
        QTest::addColumn<QString>("under"); // the control under the mouse
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("indexAfter"); // of the drop-down, or the number field's value; -1: none
        QTest::addColumn<int>("moved");      // scroll position change of the page
        // Every field lies left of the rule's 500 pixels: the page stays where it is.
        QTest::newRow("unfocused work mode") << "cbbWorkMode" << false << 0 << 0;
        QTest::newRow("unfocused province") << "cbAdJustJZ" << false << 0 << 0;
        QTest::newRow("unfocused precision") << "cbbSetSolution" << false << 5 << 0;
        QTest::newRow("focused work mode turns") << "cbbWorkMode" << true << 1 << 0;
        QTest::newRow("unfocused full-scale count") << "seFullValue" << false << 15 << 0;
        QTest::newRow("unfocused learning point") << "seStudy1" << false << 5 << 0;
        QTest::newRow("unfocused temperature learning point") << "seStudyTemp2" << false << 15 << 0;
        QTest::newRow("focused full-scale count turns") << "seFullValue" << true << 14 << 0;
        // A button far enough right passes the wheel on to the rule, which scrolls two lines.
        QTest::newRow("button at the right") << "btnExitUnprotect" << false << -1 << 16;
    }

    // Delivers one wheel event by hand and follows where it ends up: in the control under the
    // mouse or in the page around it. The order matters: page, reveal, scroll position and focus
    // are set before the event, and the spy comes last.
    void wheelOverTheSettingsPage()
    {
        QFETCH(QString, under);
        QFETCH(bool, focused);
        QFETCH(int, indexAfter);
        QFETCH(int, moved);
        auto w = newShownWindow();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(2);
        revealByChord(w.get());
        auto* scroll = control<QScrollArea>(w.get(), "ScrollBox1");
        // Starts away from the top, so a movement in either direction would show. At 0 an upward
        // scroll could not be told from none.
        scroll->verticalScrollBar()->setValue(100);
        auto* target = control<QWidget>(w.get(), under.toLatin1().constData());
        // Puts the focus on a known other control first, so that the unfocused rows do not depend
        // on where it was after the reveal.
        control<QWidget>(w.get(), "btnSetAdjust")->setFocus();
        if (focused)
            target->setFocus();

        // The window system gives the wheel to the innermost widget under the mouse (over a
        // number field's arrows, the field itself).
        const QPoint local(target->width() - 5, target->height() / 2);
        // Near the right edge lies a number field's arrow area, where childAt finds no child and
        // returns null, so the field itself receives the event. The position is then converted to
        // the receiver's own coordinates.
        QWidget* receiver = target->childAt(local) ? target->childAt(local) : target;
        const QPoint receiverLocal = receiver->mapFrom(target, local);
        // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
        QWheelEvent wheel(receiverLocal, receiver->mapToGlobal(receiverLocal), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel); // as from the window system: it may travel to parents
        WheelSpy spy;
        qApp->notify(receiver, &wheel);

        // The casts choose the check by the control's type. For the button row both give null, so
        // its -1 is not compared with anything.
        if (auto* list = qobject_cast<QComboBox*>(target))
            QCOMPARE(list->currentIndex(), indexAfter);
        if (auto* number = qobject_cast<TSpinEdit*>(target))
            QCOMPARE(number->value(), indexAfter);
        // Drop-downs and number fields can take the focus from the wheel by Qt's default policy.
        // That must not happen here, or a second notch would change the value that the first one
        // left alone.
        QCOMPARE(target->hasFocus(), focused);
        // A focused control keeps the event to itself, so the page's viewport does not see it. In
        // the unfocused rows the event has to arrive there, even where the page then stays at 100.
        QCOMPARE(spy.reached.contains(scroll->viewport()), !focused);
        QCOMPARE(scroll->verticalScrollBar()->value(), 100 + moved);
        // Turning a selector only changes the choice on the screen; the library hears of it when
        // the button beside it is clicked.
        QVERIFY(doubleRecorder().calls().empty());
    }

    // The province list starts at index 0, and one notch moves it to index 1, Beijing. The change
    // must spread as a choice by mouse would: the second list shows the same province and the
    // gravity field gets its value, 9.8015.
    void wheelOverAFocusedProvinceChoosesIt()
    {
        auto w = newShownWindow();
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(2);
        auto* provinces = control<QComboBox>(w.get(), "cbAdJustJZ");
        provinces->setFocus();
        QWheelEvent wheel(QPoint(5, 5), provinces->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(provinces, &wheel);
        QCOMPARE(provinces->currentText(), QStringLiteral("北京"));
        QCOMPARE(control<QComboBox>(w.get(), "cbAdJustJZ1")->currentText(), QStringLiteral("北京"));
        QCOMPARE(control<QLineEdit>(w.get(), "edAdJustJZ")->text(), QStringLiteral("9.8015"));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"

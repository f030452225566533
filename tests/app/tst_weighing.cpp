// The weighing operations of the page "操作" and the Orvo panel, clicked as a user
// would, against the test double: what reaches the library and what the log says.
#include "DoubleFixture.h"
#include "TSpinEdit.h"
#include "TypeAsUser.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWheelEvent>

using veyradouble::Call;

// Finds the controls of a fresh TfrmMain by object name, acts on them and checks how each action
// turns into library arguments, a result and log text. A slot ending in _data fills the table for
// the test of the same name, which runs once per row. The recorder outlives the windows, so a test
// that counts calls depends on nothing else having been recorded since newShownWindow() or the
// last reset(). A scripted result has to be in place before the click that is to meet it.
class TestWeighing : public QObject {
    Q_OBJECT

    static void click(TfrmMain* w, const char* button) { control<QPushButton>(w, button)->click(); }

    // Returns the recorded call by value, so it stays usable after a reset(). No call, or a second
    // one, ends the whole test program: QCOMPARE leaves its function with a bare return and so
    // cannot stand in a function that has a result.
    static Call onlyCall()
    {
        const std::vector<Call> calls = doubleRecorder().calls();
        if (calls.size() != 1)
            qFatal("expected one library call, got %zu", calls.size());
        return calls.front();
    }

  private slots:
    void initTestCase() { doubleRecorder(); }

    // Each row names a button, the function its click must reach, and the complete log lines for
    // success and for failure. The lines are compared whole, so a changed blank or colon fails the
    // row.
    void operations_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("okLine");
        QTest::addColumn<QString>("failLine"); // for result 2
        QTest::newRow("power-on zero") << "btnPowOnZero"
                                       << "Tamo_PowOnZero"
                                       << "重新开机归原点: OK!"
                                       << "重新开机归原点: Fail! Error Code:0002";
        // QAbstractButton::click() needs an enabled button, not a visible one, so a hidden button
        // can be tested like the others.
        QTest::newRow("active upload (hidden)") << "btnSetAutoMode"
                                                << "Tamo_SetAutoMode"
                                                << "设置主动上传: OK!"
                                                << "设置主动上传: Fail! Error Code:0002";
        QTest::newRow("rate") << "btnSendFre"
                              << "Tamo_SendFre"
                              << "设定发送频率: OK!"
                              << "设定发送频率: Fail! Error Code:0002";
        QTest::newRow("unit") << "btnSetUnit"
                              << "Tamo_SetUnit"
                              << "设定发送单位: OK!"
                              << "设定发送单位: Fail! Error Code:0002";
        QTest::newRow("preset tare") << "btnPreTare"
                                     << "Tamo_PreTare"
                                     << "预制去皮: OK!"
                                     << "预制去皮: Fail! Error Code:0002";
        QTest::newRow("zero") << "btnZero"
                              << "Tamo_Zero"
                              << "归零: OK!"
                              << "归零: Fail! Error Code:0002";
        QTest::newRow("tare: no blank before the code") << "btnTare"
                                                        << "Tamo_Tare"
                                                        << "去皮: OK!"
                                                        << "去皮: Fail!Error Code:0002";
        QTest::newRow("leave tare") << "btnEixtTare"
                                    << "Tamo_ExitTare"
                                    << "退出去皮: OK!"
                                    << "退出去皮: Fail! Error Code:0002";
        // Both Orvo rows are given result 2 as well, but their failure line ends at "Fail!"
        // without the number.
        QTest::newRow("Orvo zero: no code") << "btnOrvoZero"
                                            << "Tamo_OrvoZero"
                                            << "归零（Orvo）: OK!"
                                            << "归零（Orvo）: Fail!";
        QTest::newRow("Orvo tare: no code") << "btnbtnOrvoTare"
                                            << "Tamo_OrvoTare"
                                            << "去皮（Orvo）: OK!"
                                            << "去皮（Orvo）: Fail!";
    }

    void operations()
    {
        QFETCH(QString, button);
        QFETCH(QString, function);
        QFETCH(QString, okLine);
        QFETCH(QString, failLine);
        auto w = newShownWindow();
        const QByteArray name = button.toLatin1();

        click(w.get(), name.constData());
        QCOMPARE(QString::fromStdString(onlyCall().name), function);
        QCOMPARE(logLines(w.get()), QStringList{okLine});

        // Without the reset the second click would be call number two and onlyCall() would abort.
        // The log belongs to the window and is not cleared, so the last comparison expects the
        // success line followed by the failure line.
        doubleRecorder().reset();
        doubleRecorder().scriptResult(function.toStdString(), 2);
        click(w.get(), name.constData());
        QCOMPARE(QString::fromStdString(onlyCall().name), function);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(logLines(w.get()), (QStringList{okLine, failLine}));
    }

    // Pairs what is typed with the integer that is sent and the text the field shows afterwards.
    // The rows hold the rate to 0 to 10: 15 goes out as 10 and -3 as 0, and the field then shows
    // the corrected number. The preset tare goes out as typed, negative or as large as an int
    // allows.
    void valuesSent_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // null: leave the field as it starts
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("default rate") << "seSendFre" << QString() << "btnSendFre" << 10 << "10";
        QTest::newRow("typed 15 sends 10") << "seSendFre"
                                           << "15"
                                           << "btnSendFre" << 10 << "10";
        QTest::newRow("typed -3 sends 0") << "seSendFre"
                                          << "-3"
                                          << "btnSendFre" << 0 << "0";
        // An emptied field still sends a number, 0, but that 0 is not written back into the field.
        QTest::newRow("emptied rate sends 0, stays empty") << "seSendFre"
                                                           << ""
                                                           << "btnSendFre" << 0 << "";
        QTest::newRow("preset tare passed unchanged") << "sePreTare"
                                                      << "-250"
                                                      << "btnPreTare" << -250 << "-250";
        QTest::newRow("large preset tare") << "sePreTare"
                                           << "2147483647"
                                           << "btnPreTare" << 2147483647 << "2147483647";
    }

    void valuesSent()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(int, sent);
        QFETCH(QString, shownAfter);
        auto w = newShownWindow();
        const QByteArray fieldName = field.toLatin1();
        // Tests for null, not for empty: the row with "" must still reach typeInto() to empty the
        // field, while QString() skips the typing and keeps the starting value.
        if (!typed.isNull())
            typeInto(w.get(), fieldName.constData(), typed);
        // A real mouse click can move the focus to the button, so the field may finish its editing
        // before the value is read. The next test covers the path where the focus stays.
        QTest::mouseClick(control<QPushButton>(w.get(), button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(onlyCall().ints, std::vector<int>{sent});
        QCOMPARE(control<TSpinEdit>(w.get(), fieldName.constData())->text(), shownAfter);
    }

    // Enter or an accelerator sends without taking the focus from the field first.
    void aValueSentWithoutLeavingTheFieldIsClampedToo()
    {
        auto w = newShownWindow();
        typeInto(w.get(), "seSendFre", QStringLiteral("15"));
        // click() moves no focus, so turning 15 into 10 must not depend on the field losing it.
        click(w.get(), "btnSendFre");
        QCOMPARE(onlyCall().ints, std::vector<int>{10});
    }

    // Maps the unit's caption in the list to the number the library receives, for example 盎司 to 6.
    void unitSent_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("sent");
        QTest::newRow("default") << "千克" << 0;
        QTest::newRow("磅") << "磅" << 5;
        QTest::newRow("盎司") << "盎司" << 6;
    }

    void unitSent()
    {
        QFETCH(QString, unit);
        QFETCH(int, sent);
        auto w = newShownWindow();
        auto* units = control<QComboBox>(w.get(), "cbbSetUnit");
        // findText() returns -1 for a caption that is not in the list, and index -1 clears the
        // selection, so the captions in the rows must match the list exactly.
        units->setCurrentIndex(units->findText(unit));
        click(w.get(), "btnSetUnit");
        QCOMPARE(onlyCall().ints, std::vector<int>{sent});
        QCOMPARE(logLines(w.get()), QStringList{"设定发送单位: OK!"});
    }

    // Covers how the reply bytes become log text. The explicit lengths keep the closing zero in
    // the array: the first reply has 25 characters plus the zero, hence 26. A length that is one
    // short would drop the zero.
    void resultReads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("written"); // bytes the library writes into the 200-byte area
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        const QString read = QStringLiteral("读取测量结果");
        const QString orvo = QStringLiteral("读取测量结果(Orvo协议)");
        QTest::newRow("read") << "btnGetResult" << QByteArray("N,S,,kg,1.500,0.000,1.500\0", 26) << 1
                              << read + ": N,S,,kg,1.500,0.000,1.500";
        // The reply's own leading blank follows the one after the colon, so two blanks stand
        // before 1.5, and the trailing one is kept too.
        QTest::newRow("read, blanks kept")
            << "btnGetResult" << QByteArray(" 1.5 \0", 6) << 1 << read + ":  1.5 ";
        // With no zero in the area the text must stop at its end: exactly 200 letters, none read
        // from beyond.
        QTest::newRow("read, 200 bytes without a zero")
            << "btnGetResult" << QByteArray(200, 'w') << 1 << read + ": " + QString(200, QLatin1Char('w'));
        // The bytes are filled in although the call fails, which proves that "junk" stays out of
        // the log. The code is written as four hexadecimal digits, 0x104 as 0104.
        QTest::newRow("read fails with the code")
            << "btnGetResult" << QByteArray("junk\0", 5) << 0x104 << read + ": Fail! Error Code:0104";
        QTest::newRow("Orvo read") << "btnOrvoResult" << QByteArray("S,1.000,0.000,1.000,kg\0", 23) << 1
                                   << orvo + ": S,1.000,0.000,1.000,kg";
        QTest::newRow("Orvo read fails without the code")
            << "btnOrvoResult" << QByteArray("junk\0", 5) << 0x104 << orvo + ": Fail!";
    }

    void resultReads()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, written);
        QFETCH(int, result);
        QFETCH(QString, line);
        auto w = newShownWindow();
        const QByteArray name = button.toLatin1();
        const std::string function = name == "btnGetResult" ? "Tamo_GetResult" : "Tamo_OrvoGetResult";
        doubleRecorder().scriptResult(function, result);
        // The bytes are scripted apart from the result, so a failing row can still deliver text.
        doubleRecorder().scriptResultText(std::vector<std::uint8_t>(written.begin(), written.end()));
        click(w.get(), name.constData());
        const Call call = onlyCall();
        QCOMPARE(call.name, function);
        QVERIFY(call.hasReply);
        QCOMPARE(logLines(w.get()), QStringList{line});
    }

    // The net weight must stay as it was even after btnGetResult, whose reply goes to the log.
    // Four clicks must give four lines, so no button may write a second one.
    void operationsChangeNothingButTheLog()
    {
        auto w = newShownWindow();
        const QString net = control<QLabel>(w.get(), "lblNetWeight")->text();
        for (const char* button : {"btnZero", "btnTare", "btnEixtTare", "btnGetResult"})
            click(w.get(), button);
        QCOMPARE(control<QLabel>(w.get(), "lblNetWeight")->text(), net);
        QCOMPARE(logLines(w.get()).size(), 4);
    }

    void captionsAreReadWhenTheLineIsWritten()
    {
        auto w = newShownWindow();
        // The title changes after the window is built, so a caption stored at start-up would show
        // here as the old text in the log.
        control<QGroupBox>(w.get(), "grbPreTare")->setTitle(QStringLiteral("Preset tare"));
        click(w.get(), "btnPreTare");
        QCOMPARE(logLines(w.get()), QStringList{"Preset tare: OK!"});
    }

    // A wheel turned over a field without the focus leaves its value; with the focus it steps.
    void wheelChangesOnlyTheFocusedField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("report rate") << "seSendFre" << false << "10";
        QTest::newRow("preset tare") << "sePreTare" << false << "0";
        QTest::newRow("unit") << "cbbSetUnit" << false << "千克";
        // The rate starts at 10 and one notch towards the user takes it to 9. This row proves that
        // the event does reach the field, without which the unfocused rows would prove nothing.
        QTest::newRow("focused report rate steps") << "seSendFre" << true << "9";
    }

    void wheelChangesOnlyTheFocusedField()
    {
        QFETCH(QString, field);
        QFETCH(bool, focused);
        QFETCH(QString, textAfter);
        auto w = newShownWindow();
        // A widget on a page that is not showing cannot hold the focus, so the page comes up
        // before setFocus().
        control<QTabWidget>(w.get(), "pcMain")->setCurrentIndex(1);
        auto* target = control<QWidget>(w.get(), field.toLatin1().constData());
        // The focus is parked on a button first, because one of the fields might otherwise have it
        // from the start.
        control<QWidget>(w.get(), "btnZero")->setFocus();
        if (focused)
            target->setFocus();
        const QPoint local(target->width() - 5, target->height() / 2);
        // An angle delta of -120 is one notch of an ordinary wheel, downwards.
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel); // as from the window system: it may travel to parents
        qApp->notify(target, &wheel);
        // Each row's field must be a QComboBox or a TSpinEdit, since whatever is not a combo box
        // is cast unchecked.
        const auto* list = qobject_cast<QComboBox*>(target);
        QCOMPARE(list ? list->currentText() : static_cast<TSpinEdit*>(target)->text(), textAfter);
        // The wheel must not move the focus either: a field that gained it would change on the
        // next notch.
        QCOMPARE(target->hasFocus(), focused);
        QVERIFY(doubleRecorder().calls().empty());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWeighing)
#include "tst_weighing.moc"

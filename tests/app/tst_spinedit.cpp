// The integer field: what it reads from its text, clamping, and its change notification.
#include "TSpinEdit.h"
#include "TypeAsUser.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Drives the integer field through text set directly, through calls such as setValue and stepBy,
// and through key and focus events. Two of the tests take their cases from tables, so a new case
// there is a new row. The tests keep two signals apart: Change is counted as the value moves,
// while EditFinished is expected only once the user has finished with a changed value. Typed text
// may stand outside the bounds until focus leaves, whereas values set or stepped from code are
// held to them at once.
class TestSpinEdit : public QObject {
    Q_OBJECT

    static void focusOut(TSpinEdit& edit)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
    }

  private slots:
    void valueOfTypedText_data()
    {
        // The value column is what the field reads before focus leaves; afterFocusOut is the text
        // once leaving has had its effect.
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("afterFocusOut");
        QTest::newRow("in range") << 0 << 10 << "7" << 7 << "7";
        // Typing is not clamped: 15 reads as 15 against a maximum of 10, and only the loss of
        // focus rewrites the text to 10.
        QTest::newRow("above") << 0 << 10 << "15" << 15 << "10";
        QTest::newRow("below") << 0 << 10 << "-3" << -3 << "0";
        // Text whose number is within bounds is left as typed, so the plus sign survives.
        QTest::newRow("plus sign") << 0 << 10 << "+4" << 4 << "+4";
        QTest::newRow("empty") << 0 << 10 << "" << 0 << "";
        // Unreadable text reads as the low bound, here 1 rather than 0, and leaving the field does
        // not replace it.
        QTest::newRow("not a number") << 1 << 99 << "abc" << 1 << "abc";
        QTest::newRow("decimal") << 1 << 99 << "2.5" << 1 << "2.5";
        // Equal bounds of 0 and 0 mean no limits, not a field that holds only 0.
        QTest::newRow("unbounded negative") << 0 << 0 << "-123456" << -123456 << "-123456";
        QTest::newRow("unbounded large") << 0 << 0 << "2147483647" << 2147483647 << "2147483647";
        // A number too large for int counts as unreadable, so it reads as 0 and the text stays.
        QTest::newRow("overflowing int") << 0 << 0 << "99999999999" << 0 << "99999999999";
    }

    void valueOfTypedText()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, afterFocusOut);
        TSpinEdit edit;
        edit.setMinValue(low);
        edit.setMaxValue(high);
        edit.setText(typed);
        QCOMPARE(edit.value(), value);
        focusOut(edit);
        QCOMPARE(edit.text(), afterFocusOut);
    }

    void typingGoesThroughTheKeyboard()
    {
        TSpinEdit edit;
        edit.setMinValue(0);
        edit.setMaxValue(10);
        edit.setText(QString());
        // The letter is accepted into the text, not filtered out, and then makes the whole text
        // unreadable, so the value falls back to the minimum.
        QTest::keyClicks(&edit, "x9");
        QCOMPARE(edit.text(), QStringLiteral("x9"));
        QCOMPARE(edit.value(), 0);
    }

    void setValueClampsAndNotifiesOnlyOnChange()
    {
        TSpinEdit edit;
        edit.setMinValue(1);
        edit.setMaxValue(99);
        edit.setValue(5);
        // Attached after the value 5 is set, so that the setup is not counted.
        QSignalSpy changes(&edit, &TSpinEdit::Change);
        edit.setValue(500);
        QCOMPARE(edit.value(), 99);
        QCOMPARE(changes.count(), 1);
        edit.setValue(99);
        // 120 clamps to 99, which the field already holds; the comparison is with the clamped
        // value, so there is no second notification.
        edit.setValue(120);
        QCOMPARE(changes.count(), 1);
        edit.setValue(0);
        QCOMPARE(edit.value(), 1);
        QCOMPARE(changes.count(), 2);
    }

    void arrowsStepWithinTheBounds()
    {
        TSpinEdit edit;
        edit.setMinValue(0);
        edit.setMaxValue(10);
        edit.setValue(9);
        edit.stepBy(1);
        edit.stepBy(1);
        QCOMPARE(edit.value(), 10);
        // From 10 a step of -20 would give -10, which is held at the minimum.
        edit.stepBy(-20);
        QCOMPARE(edit.value(), 0);
    }

    // A change handler that sets the value again is re-entered until it is satisfied.
    void changeHandlerSettingTheValueIsReentered()
    {
        TSpinEdit first, second;
        for (TSpinEdit* e : {&first, &second}) {
            e->setMinValue(1);
            e->setMaxValue(99);
        }
        second.setValue(15);
        int calls = 0;
        connect(&first, &TSpinEdit::Change, &first, [&] {
            ++calls;
            // Each setValue runs this handler again before returning. At 15 it still lowers the
            // value; at 14 the condition fails and the nested calls unwind, which makes 40 - 14 +
            // 1 = 27 calls.
            if (first.value() >= second.value())
                first.setValue(first.value() - 1);
        });
        first.setText(QStringLiteral("40"));
        QCOMPARE(first.value(), 14);
        QCOMPARE(calls, 27); // 40, 39, ..., 14
        QCOMPARE(second.value(), 15);
    }

    // The user is done with a changed value: Enter or leaving after typing, or a step.
    void editFinished_data()
    {
        QTest::addColumn<QString>("typed"); // null: nothing typed
        QTest::addColumn<QString>("then");  // Enter, Tab (focus leaves), Up, Down, Enter twice, setValue
        QTest::addColumn<int>("finished");
        QTest::addColumn<int>("changesBeforeFinishing");
        QTest::newRow("typed, Enter") << "40"
                                      << "Enter" << 1 << 3;
        QTest::newRow("typed, focus leaves") << "40"
                                             << "Tab" << 1 << 3;
        // The second Enter finds nothing changed since the first, so the count stays at one.
        QTest::newRow("typed, Enter twice") << "40"
                                            << "Enter twice" << 1 << 3;
        QTest::newRow("typed, nothing yet") << "40"
                                            << "" << 0 << 3;
        QTest::newRow("up arrow") << QString() << "Up" << 1 << 0;
        QTest::newRow("down arrow") << QString() << "Down" << 1 << 0;
        QTest::newRow("passing through") << QString() << "Tab" << 0 << 0;
        // The value does change from 5 to 7, but not by the user's hand, so no finish is reported.
        QTest::newRow("value set from code") << QString() << "setValue" << 0 << 0;
    }

    void editFinished()
    {
        QFETCH(QString, typed);
        QFETCH(QString, then);
        QFETCH(int, finished);
        QFETCH(int, changesBeforeFinishing);
        QWidget window;
        auto* edit = new TSpinEdit(&window);
        edit->setMinValue(1);
        edit->setMaxValue(99);
        edit->setValue(5);
        // Gives focus somewhere to go in the rows where it leaves the field.
        auto* next = new QLineEdit(&window);
        next->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        edit->setFocus();
        QSignalSpy finishes(edit, &TSpinEdit::EditFinished);
        QSignalSpy changes(edit, &TSpinEdit::Change);
        // Tests for null, not empty: rows without typing keep the value 5.
        if (!typed.isNull()) {
            typeAsUser(edit, typed);
        }
        QCOMPARE(changes.count(), changesBeforeFinishing);
        QCOMPARE(finishes.count(), 0);
        // Matches both Enter rows; the exact comparison below adds the second press.
        if (then.startsWith(QStringLiteral("Enter")))
            QTest::keyClick(edit, Qt::Key_Return);
        if (then == "Enter twice")
            QTest::keyClick(edit, Qt::Key_Return);
        if (then == "Tab")
            next->setFocus(Qt::TabFocusReason);
        if (then == "Up")
            QTest::keyClick(edit, Qt::Key_Up);
        if (then == "Down")
            QTest::keyClick(edit, Qt::Key_Down);
        if (then == "setValue")
            edit->setValue(7);
        QCOMPARE(finishes.count(), finished);
    }
};

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"

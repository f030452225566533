// The integer field: what it reads from its text, clamping, and its change notification.
#include "TSpinEdit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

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
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("afterFocusOut");
        QTest::newRow("in range") << 0 << 10 << "7" << 7 << "7";
        QTest::newRow("above") << 0 << 10 << "15" << 15 << "10";
        QTest::newRow("below") << 0 << 10 << "-3" << -3 << "0";
        QTest::newRow("plus sign") << 0 << 10 << "+4" << 4 << "+4";
        QTest::newRow("empty") << 0 << 10 << "" << 0 << "";
        QTest::newRow("not a number") << 1 << 99 << "abc" << 1 << "abc";
        QTest::newRow("decimal") << 1 << 99 << "2.5" << 1 << "2.5";
        QTest::newRow("unbounded negative") << 0 << 0 << "-123456" << -123456 << "-123456";
        QTest::newRow("unbounded large") << 0 << 0 << "2147483647" << 2147483647 << "2147483647";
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
        QSignalSpy changes(&edit, &TSpinEdit::Change);
        edit.setValue(500);
        QCOMPARE(edit.value(), 99);
        QCOMPARE(changes.count(), 1);
        edit.setValue(99);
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
        edit.stepBy(-20);
        QCOMPARE(edit.value(), 0);
    }

    // A change handler that sets the value again is re-entered until it is
    // satisfied, as the learning-point coupling relies on.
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
            if (first.value() >= second.value())
                first.setValue(first.value() - 1);
        });
        first.setText(QStringLiteral("40"));
        QCOMPARE(first.value(), 14);
        QCOMPARE(calls, 27); // 40, 39, ..., 14
        QCOMPARE(second.value(), 15);
    }
};

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"

// The constant expressions of binding values.
#include "BindingExpression.h"

#include <QtTest>

using namespace i18n;

// QTest::addColumn accepts only types known to the metatype system, so the optional has to be
// declared before a table can carry it.
Q_DECLARE_METATYPE(std::optional<BindingValue>)

class TestBindingExpression : public QObject {
    Q_OBJECT
  private slots:
    void constants_data();
    void constants();
};

void TestBindingExpression::constants_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<std::optional<BindingValue>>("expected");
    using V = std::optional<BindingValue>;
    // An empty optional means the expression is refused. The "empty text" row differs: it expects
    // an optional that holds an empty string.
    const V none;
    QTest::newRow("double-quoted text") << "\"Open\"" << V(QString("Open"));
    QTest::newRow("single-quoted text") << "'Open'" << V(QString("Open"));
    QTest::newRow("blanks around") << " \t'a b' \r\n" << V(QString("a b"));
    QTest::newRow("doubled quote inside") << "'it''s'" << V(QString("it's"));
    QTest::newRow("other quote inside") << "\"it's\"" << V(QString("it's"));
    QTest::newRow("empty text") << "''" << V(QString());
    QTest::newRow("line break inside") << "'a\r\nb'" << V(QString("a\r\nb"));
    QTest::newRow("integer") << "42" << V(qint64(42));
    QTest::newRow("signed integer") << "-7" << V(qint64(-7));
    QTest::newRow("plus sign") << "+7" << V(qint64(7));
    QTest::newRow("decimal") << "1.25" << V(1.25);
    QTest::newRow("decimal with exponent") << "-2.5e2" << V(-250.0);
    QTest::newRow("leading point") << ".5" << V(0.5);
    QTest::newRow("True any case") << "tRUE" << V(true);
    QTest::newRow("False") << "False" << V(false);
    QTest::newRow("bare word") << "Open" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blanks only") << "   " << none;
    QTest::newRow("unbalanced quote") << "'Open" << none;
    QTest::newRow("lone quote") << "'" << none;
    // Both ends are quotes here, so looking at the first and last character alone would wrongly
    // accept it.
    QTest::newRow("text after closing quote") << "'a' 'b'" << none;
    QTest::newRow("sum") << "1+2" << none;
    QTest::newRow("call") << "UpperCase('a')" << none;
    QTest::newRow("sign only") << "-" << none;
    QTest::newRow("point only") << "." << none;
    QTest::newRow("exponent without digits") << "1e" << none;
    QTest::newRow("comma decimal") << "1,5" << none;
    QTest::newRow("hexadecimal") << "0x10" << none;
    // Twenty nines exceed the qint64 maximum of 9223372036854775807, so the result is expected as
    // a double; the nearest double to 99999999999999999999 is exactly 1e20.
    QTest::newRow("integer overflow") << "99999999999999999999" << V(1e20);
    // The largest double is about 1.8e308; a larger number must give no value, not infinity.
    QTest::newRow("decimal overflow") << "1e999" << none;
}

void TestBindingExpression::constants()
{
    QFETCH(QString, expression);
    QFETCH(std::optional<BindingValue>, expected);
    // Comparing whole optionals checks refusal and value in one step.
    QCOMPARE(evaluateConstant(expression), expected);
}

// No application object is created, so code under this test must not need one.
QTEST_APPLESS_MAIN(TestBindingExpression)
#include "tst_bindingexpression.moc"

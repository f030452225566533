// Texts from the library: bounded reads of reply areas, and reports cut into fields.
#include "LibraryText.h"

#include <QTest>

#include <vector>

// Checks how text is taken from a library's reply area, where a zero may be missing, and how a
// comma-separated report is split and its fields picked by index. The areas are copied into a
// larger buffer, so that reading too far changes the result.
class TestLibraryText : public QObject {
    Q_OBJECT

  private slots:
    void textOfAnArea_data()
    {
        QTest::addColumn<QByteArray>("area"); // exactly the area's bytes
        QTest::addColumn<QString>("text");
        QTest::newRow("ends at the first zero") << QByteArray("abc\0def", 7) << "abc";
        QTest::newRow("no zero: the whole area") << QByteArray(200, 'x') << QString(200, QLatin1Char('x'));
        QTest::newRow("zero at once") << QByteArray("\0abc", 4) << "";
        QTest::newRow("empty area") << QByteArray() << "";
        // The bytes depend on the system's 8-bit encoding, so they are made at run time.
        QTest::newRow("8-bit text") << QStringLiteral("1.5 千克").toLocal8Bit() + '\0' << "1.5 千克";
    }

    void textOfAnArea()
    {
        QFETCH(QByteArray, area);
        QFETCH(QString, text);
        // Where the encoding loses characters, the row is skipped rather than failed.
        if (QString::fromLocal8Bit(text.toLocal8Bit()) != text)
            QSKIP("the system's 8-bit code page cannot hold this text");
        // Guard bytes after the area: a read beyond it would show them.
        std::vector<char> bytes(area.begin(), area.end());
        // The guards are not zeros, so they cannot end the text by chance: the 200 x without a
        // zero would come out longer.
        bytes.insert(bytes.end(), {'#', '#', '#', '#'});
        QCOMPARE(libraryText(bytes.data(), std::size_t(area.size())), text);
    }

    void nullTexts()
    {
        QCOMPARE(libraryText(nullptr, 10), QString());
        QCOMPARE(libraryText(nullptr), QString());
    }

    void fields_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("fields");
        // QString::split would give one empty piece here.
        QTest::newRow("empty text has no fields") << "" << QStringList();
        QTest::newRow("one field") << "S" << QStringList{"S"};
        // Three commas make four fields, the last one empty.
        QTest::newRow("empty pieces count") << "a,,b," << QStringList{"a", "", "b", ""};
        QTest::newRow("only commas") << ",," << QStringList{"", "", ""};
    }

    void fields()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, fields);
        QCOMPARE(textFields(report), fields);
    }

    void fieldsNotReceivedAreEmpty()
    {
        const QStringList fields = textFields(QStringLiteral("N,S"));
        QCOMPARE(textField(fields, 1), QStringLiteral("S"));
        QCOMPARE(textField(fields, 2), QString());
        // An index outside the list, on either side, gives an empty text.
        QCOMPARE(textField(fields, -1), QString());
        QCOMPARE(textField(QStringList(), 0), QString());
    }
};

QTEST_GUILESS_MAIN(TestLibraryText)
#include "tst_librarytext.moc"

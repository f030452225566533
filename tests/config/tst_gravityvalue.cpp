// A g text as the module's value, the 8-byte block and the read-out reply.
#include "GravityValue.h"

#include <QTest>

#include <cstring>

using Status = GravityReading::Status;
// Checks how a g value moves between text, whole millionths and bytes: text is read in a region's
// number format, stored values are written as text, two values are packed into a block and a reply
// is unpacked into two. A g is held as a count of millionths, so 9.7887 is 9788700. The block test
// takes its inputs through readGravityText(), and the round trip joins that reader to
// gravityTextOf(). The declaration below lets the status enum pass through QTest data columns.
Q_DECLARE_METATYPE(GravityReading::Status)

class TestGravityValue : public QObject {
    Q_OBJECT

    static QByteArray bytes(std::span<const std::uint8_t> block)
    {
        return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
    }

  private slots:
    void gravityText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Status>("status");
        QTest::addColumn<uint>("millionths");
        const QString point = QStringLiteral("en_US"), comma = QStringLiteral("de_DE");
        QTest::newRow("proposed value") << point << "9.7887" << Status::Accepted << 9788700u;
        QTest::newRow("lowest") << point << "9.7" << Status::Accepted << 9700000u;
        QTest::newRow("highest") << point << "9.9" << Status::Accepted << 9900000u;
        QTest::newRow("just below") << point << "9.6999999" << Status::OutOfRange << 0u;
        QTest::newRow("truncated toward zero") << point << "9.80000099" << Status::Accepted << 9800000u;
        // The cut to whole millionths comes before the range check: 9.9000009 becomes 9900000 and
        // passes, while 9.900001 stays 9900001 and fails.
        QTest::newRow("truncated into the range") << point << "9.9000009" << Status::Accepted << 9900000u;
        QTest::newRow("one millionth above") << point << "9.900001" << Status::OutOfRange << 0u;
        QTest::newRow("negative") << point << "-9.8" << Status::OutOfRange << 0u;
        QTest::newRow("far above") << point << "9800000" << Status::OutOfRange << 0u;
        // 1e300 fits a double but no built-in integer type, so it must be refused before any
        // conversion to an integer. 1e400 below does not even fit a double and counts as no
        // number.
        QTest::newRow("far above, exponent") << point << "1e300" << Status::OutOfRange << 0u;
        QTest::newRow("blanks around") << point << " 9.8 " << Status::Accepted << 9800000u;
        QTest::newRow("whole number") << point << "10" << Status::OutOfRange << 0u;
        QTest::newRow("letters") << point << "abc" << Status::NotANumber << 0u;
        QTest::newRow("empty") << point << "" << Status::NotANumber << 0u;
        QTest::newRow("two points") << point << "9.80.1" << Status::NotANumber << 0u;
        QTest::newRow("infinity is no g") << point << "inf" << Status::NotANumber << 0u;
        QTest::newRow("nan is no g") << point << "nan" << Status::NotANumber << 0u;
        QTest::newRow("beyond a double") << point << "1e400" << Status::NotANumber << 0u;
        QTest::newRow("comma where the point is the separator")
            << point << "9,8015" << Status::NotANumber << 0u;
        // With grouping allowed, en_US would read this as 9801 and the status would be OutOfRange.
        QTest::newRow("a comma is no thousands separator here")
            << point << "9,801" << Status::NotANumber << 0u;
        QTest::newRow("comma region: comma") << comma << "9,8015" << Status::Accepted << 9801500u;
        // The point has to work in a comma region too, because gravityTextOf() and the table write
        // one.
        QTest::newRow("comma region: the tool's own point")
            << comma << "9.7887" << Status::Accepted << 9788700u;
        QTest::newRow("comma region: truncated") << comma << "9,80000099" << Status::Accepted << 9800000u;
        QTest::newRow("comma region: out of range") << comma << "9,6999999" << Status::OutOfRange << 0u;
        // With grouping, de_DE would read 9801.5 and report OutOfRange; here the mix of both marks
        // is no number.
        QTest::newRow("comma region: a point is no thousands separator")
            << comma << "9.801,5" << Status::NotANumber << 0u;
        QTest::newRow("comma region: letters") << comma << "9,8x" << Status::NotANumber << 0u;
    }

    void gravityText()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(Status, status);
        QFETCH(uint, millionths);
        const GravityReading reading = readGravityText(text, QLocale(locale));
        QCOMPARE(reading.status, status);
        QCOMPARE(reading.millionths, millionths);
    }

    void storedValueAsText_data()
    {
        QTest::addColumn<qint64>("millionths");
        QTest::addColumn<QString>("text");
        QTest::newRow("as the table writes it") << qint64(9788700) << "9.7887";
        // Four decimals are the fewest and six the most. Zeros are dropped only from the fifth
        // decimal on, so 9788750 gives 9.78875 while 9800000 keeps 9.8000.
        QTest::newRow("four decimals kept") << qint64(9800000) << "9.8000";
        QTest::newRow("every decimal needed") << qint64(9801234) << "9.801234";
        QTest::newRow("five decimals") << qint64(9788750) << "9.78875";
        QTest::newRow("cleared") << qint64(0) << "0.0000";
        QTest::newRow("below one") << qint64(5) << "0.000005";
        QTest::newRow("negative") << qint64(-9788700) << "-9.7887";
        // This value has no positive counterpart in a signed 32-bit integer, so taking off its
        // sign needs a wider or an unsigned type.
        QTest::newRow("lowest 32-bit") << qint64(INT32_MIN) << "-2147.483648";
    }

    void storedValueAsText()
    {
        QFETCH(qint64, millionths);
        QFETCH(QString, text);
        QCOMPARE(gravityTextOf(millionths), text);
    }

    // A value read from the module and shown in an edit is sent back unchanged.
    void everyValueInRangeReadsBackAsItself()
    {
        // Runs through 200001 values, 9700000 to 9900000. Truncation makes this necessary: a
        // decimal that a double holds slightly too low would lose a millionth if it were merely
        // multiplied and cut.
        for (std::uint32_t value = kGravityLowest; value <= kGravityHighest; ++value) {
            const GravityReading reading = readGravityText(gravityTextOf(value), QLocale::c());
            if (reading.status != Status::Accepted || reading.millionths != value)
                QFAIL(qPrintable(QStringLiteral("%1 reads back as %2").arg(value).arg(reading.millionths)));
        }
    }

    void block_data()
    {
        QTest::addColumn<QString>("calibration");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QByteArray>("block");
        // Each value takes four bytes, highest first, with the calibration place before the place
        // of use: 9788700 is 0x00955D1C and 9801500 is 0x00958F1C.
        QTest::newRow("厦门 and 北京") << "9.7887"
                                       << "9.8015" << QByteArray::fromHex("00955D1C00958F1C");
        QTest::newRow("both ends of the range") << "9.7"
                                                << "9.9" << QByteArray::fromHex("009402A000970FE0");
        QTest::newRow("calibration place first") << "9.9"
                                                 << "9.7" << QByteArray::fromHex("00970FE0009402A0");
        QTest::newRow("truncated") << "9.80000099"
                                   << "9.8121" << QByteArray::fromHex("009589400095B884");
    }

    void block()
    {
        QFETCH(QString, calibration);
        QFETCH(QString, use);
        QFETCH(QByteArray, block);
        const GravityReading first = readGravityText(calibration, QLocale::c());
        const GravityReading second = readGravityText(use, QLocale::c());
        // Without the two status checks a refused text would go into the block as 0 millionths.
        QCOMPARE(first.status, Status::Accepted);
        QCOMPARE(second.status, Status::Accepted);
        QCOMPARE(bytes(gravityBlock(first.millionths, second.millionths)).toHex(), block.toHex());
    }

    void reply_data()
    {
        QTest::addColumn<int>("calibration");
        QTest::addColumn<int>("use");
        QTest::newRow("stored values") << 9788700 << 9801500;
        QTest::newRow("cleared") << 0 << 0;
        // Both fields are signed 32-bit values: -1 must not come back as 4294967295.
        QTest::newRow("signed") << -1 << std::numeric_limits<int>::min();
    }

    void reply()
    {
        QFETCH(int, calibration);
        QFETCH(int, use);
        std::array<std::uint8_t, CMD_REPLY_SIZE_GRAVITY> reply{};
        // The reply carries integers in the host's own byte order, unlike the block, whose highest
        // byte comes first on any machine.
        const std::int32_t values[] = {calibration, use}; // as the library delivers integers
        // The copy length is the reply's size, so CMD_REPLY_SIZE_GRAVITY must not exceed the 8
        // bytes that the two values hold.
        std::memcpy(reply.data(), values, reply.size());
        const StoredGravity stored = decodeGravityReply(reply);
        QCOMPARE(stored.calibration, calibration);
        QCOMPARE(stored.use, use);
    }
};

QTEST_GUILESS_MAIN(TestGravityValue)
#include "tst_gravityvalue.moc"

// Read-out decoding without the window: the reply area, list positions,
// calibration values and the serial-number block; the selectors' lists against the
// positions the module takes.
#include "ModuleRanges.h"
#include "ModuleStatus.h"
#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "SerialNumberBlock.h"
#include "SettingItems.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <new>

class TestReadoutDecoding : public QObject {
    Q_OBJECT

  private slots:
    // Built on memory that held something else, the area starts all zeros,
    // slack included: a short text reply ends at once.
    void replyAreaIsClearedFirst()
    {
        using Area = ReplyArea<CMD_REPLY_SIZE_VERSION>;
        alignas(Area) unsigned char storage[sizeof(Area)];
        std::memset(storage, 0xAB, sizeof storage);
        Area* area = new (storage) Area;
        QVERIFY(sizeof(Area) >= Area::kReplySize + Area::kSlack);
        const auto* bytes = static_cast<const unsigned char*>(area->data());
        for (std::size_t i = 0; i < Area::kReplySize + Area::kSlack; ++i)
            QCOMPARE(int(bytes[i]), 0);
        area->~Area();
    }

    // A library that writes into the slack: only the reply size is read.
    void replyAreaReadsOnlyTheReplySize()
    {
        ReplyArea<CMD_REPLY_SIZE_SEND_MODE> area;
        std::memset(area.data(), 'x', area.kReplySize + area.kSlack);
        QCOMPARE(area.reply().size(), std::size_t(CMD_REPLY_SIZE_SEND_MODE));
        QCOMPARE(Readout::replyText(area.reply()), QStringLiteral("xxxxxx"));
    }

    // The area of a command looked up at run time reads its reply size, however much was written.
    void sizedAreaReadsOnlyTheReplySize()
    {
        SizedReplyArea area(CMD_REPLY_SIZE_SEND_MODE);
        std::memset(area.data(), 'x', kLargestReplySize);
        QCOMPARE(area.bytes().size(), std::size_t(CMD_REPLY_SIZE_SEND_MODE));
        QCOMPARE(std::count(area.bytes().begin(), area.bytes().end(), std::uint8_t('x')),
                 std::ptrdiff_t(CMD_REPLY_SIZE_SEND_MODE));
    }

    void records_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("zero");
        QTest::addColumn<uint>("half");
        QTest::addColumn<uint>("full");
        QTest::newRow("delivery") << QByteArray("\x00\x01\x86\xA0\x00\x03\xD0\x90\x00\x06\x1A\x80", 12)
                                  << 100000u << 250000u << 400000u;
        QTest::newRow("each byte in its place")
            << QByteArray("\x01\x02\x03\x04\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12) << 0x01020304u << 0u
            << 0xFFFFFFFFu;
    }

    void records()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(uint, zero);
        QFETCH(uint, half);
        QFETCH(uint, full);
        ReplyArea<CMD_REPLY_SIZE_CAL_POINTS> area;
        std::memcpy(area.data(), bytes.constData(), std::size_t(bytes.size()));
        const TCalPoints points = area.as<TCalPoints>();
        QCOMPARE(calPointValue(points.Zero), zero);
        QCOMPARE(calPointValue(points.Half), half);
        QCOMPARE(calPointValue(points.Full), full);
    }

    void itemAt_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << qint64(0) << "a";
        QTest::newRow("last") << qint64(2) << "c";
        QTest::newRow("one past") << qint64(3) << "";
        QTest::newRow("-1") << qint64(-1) << "";
        QTest::newRow("INT32_MIN - 1") << qint64(INT_MIN) - 1 << "";
        QTest::newRow("beyond 32 bits, same low bits as 1") << (qint64(1) << 32) + 1 << "";
    }

    void itemAt()
    {
        QFETCH(qint64, position);
        QFETCH(QString, text);
        QCOMPARE(Readout::itemAt({"a", "b", "c"}, position), text);
    }

    // The window lists, and veyractl names, exactly the positions the module takes (kivsim
    // refuses the others), so that a position read back always names an item.
    void selectorListsHoldTheModulesPositions_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("work mode") << SettingItems::WorkMode << 0 << kWorkModeHighest;
        QTest::newRow("work mode in ASCII") << SettingItems::WorkModeAscii << 0 << kWorkModeHighest;
        QTest::newRow("wind level") << SettingItems::WindLevel << 0 << kWindLevelHighest;
        QTest::newRow("region") << SettingItems::Country << 0 << kRegionHighest;
        QTest::newRow("region in ASCII") << SettingItems::CountryAscii << 0 << kRegionHighest;
        QTest::newRow("magnitude, counted from 1")
            << SettingItems::FullType << kFullTypeLowest << kFullTypeHighest;
        QTest::newRow("precision") << SettingItems::Solution << 0 << kPrecisionHighest;
    }

    void selectorListsHoldTheModulesPositions()
    {
        QFETCH(QStringList, items);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QCOMPARE(items.size(), highest - lowest + 1);
    }

    void serialNumberBlock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("block"); // null: refused
        QTest::newRow("empty") << "" << QByteArray(14, '\0');
        QTest::newRow("13 characters") << "ABCDEFGHIJKLM" << QByteArray("ABCDEFGHIJKLM\0", 14);
        QTest::newRow("14 characters") << "ABCDEFGHIJKLMN" << QByteArray("ABCDEFGHIJKLMN");
        QTest::newRow("15 characters") << "ABCDEFGHIJKLMNO" << QByteArray();
        const QByteArray eightBit = QStringLiteral("号1").toLocal8Bit();
        QTest::newRow("non-ASCII within 14 bytes")
            << "号1" << eightBit + QByteArray(14 - eightBit.size(), '\0');
        // More than 14 bytes where the code page needs several per character (UTF-8, GBK);
        // a one-byte page carries the eight characters in the block.
        const QByteArray eightCharacters = QStringLiteral("号号号号号号号号").toLocal8Bit();
        QTest::newRow("non-ASCII, 8 characters")
            << "号号号号号号号号"
            << (eightCharacters.size() > 14
                    ? QByteArray()
                    : eightCharacters + QByteArray(14 - eightCharacters.size(), '\0'));
    }

    void serialNumberBlock()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, block);
        const std::optional<SerialNumberBlock> made = ::serialNumberBlock(text);
        QCOMPARE(made.has_value(), !block.isNull());
        if (made)
            QCOMPARE(QByteArray(made->data(), qsizetype(made->size())), block);
    }
};

QTEST_GUILESS_MAIN(TestReadoutDecoding)
#include "tst_readoutdecoding.moc"

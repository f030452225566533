// The gravity table and the rules by which a chosen province or city proposes a g value.
#include "GravityTable.h"

#include <QSet>
#include <QTest>

// Pins the order of the gravity table and the lookups built on it, from a province or city to a
// proposed g and from a stored value back to a place. The first two tests fix the row order, and
// the later ones rest on it, because shared values and partial names are settled by which row
// comes first or last. QTest feeds the rows of each `_data` function to the test of the same name.
class TestGravityTable : public QObject {
    Q_OBJECT

  private slots:
    void tableHoldsEveryPlaceOnce()
    {
        QSet<QStringView> cities;
        for (const GravityPlace& place : GravityTable) {
            QVERIFY2(!cities.contains(place.city), qPrintable(place.city.toString()));
            cities.insert(place.city);
            // Four decimals mean steps of 100 millionths, which is why a stored 9788701 can match
            // no row.
            QCOMPARE(place.g.size(), 6); // "9.dddd"
        }
        const auto cityAt = [](std::size_t row) { return GravityTable[row - 1].city.toString(); };
        QCOMPARE(cityAt(1), QStringLiteral("厦门"));
        QCOMPARE(cityAt(58), QStringLiteral("福州"));
        QCOMPARE(cityAt(70), QStringLiteral("漠河"));
        QCOMPARE(cityAt(78), QStringLiteral("台北"));
        QCOMPARE(GravityTable.back().g.toString(), QStringLiteral("9.7900"));
    }

    void provincesInOrderOfFirstAppearance()
    {
        // The comparison covers order and count, so a province listed twice fails. 福建 has cities
        // in rows 1 and 58, yet it stands once, at its first row.
        const QStringList expected{"福建", "北京", "天津", "上海", "重庆", "黑龙江", "吉林", "辽宁",
                                   "河北", "山西", "内蒙", "陕西", "甘肃", "青海",   "宁夏", "新疆",
                                   "西藏", "四川", "云南", "贵州", "广西", "河南",   "湖北", "湖南",
                                   "广东", "海南", "江西", "浙江", "江苏", "安徽",   "山东", "台湾"};
        QCOMPARE(gravityProvinces(), expected);
    }

    void citiesOfAProvince_data()
    {
        QTest::addColumn<QString>("province");
        QTest::addColumn<QStringList>("cities");
        QTest::newRow("福建: a city from far down the table") << "福建" << QStringList{"厦门", "福州"};
        QTest::newRow("吉林: a city with its province's name") << "吉林" << QStringList{"长春", "吉林"};
        QTest::newRow("台湾: the last row") << "台湾" << QStringList{"台北"};
        // The whole name has to match here, though 龙江 is the end of 黑龙江; proposeForProvince() does
        // take such endings.
        QTest::newRow("a part of a name is no province") << "龙江" << QStringList{};
    }

    void citiesOfAProvince()
    {
        QFETCH(QString, province);
        QFETCH(QStringList, cities);
        QCOMPARE(gravityCitiesOf(province), cities);
    }

    void provinceChosen_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("cities");
        QTest::addColumn<QString>("g"); // null: no proposal
        // 9.8066 is the g of 哈尔滨, the first city in the list, while 漠河 at its end has 9.8121. The
        // first match decides for a province, whereas proposeForCity() takes the last.
        QTest::newRow("黑龙江, with 漠河 from row 70")
            << "黑龙江" << QStringList{"哈尔滨", "佳木斯", "牡丹江", "齐齐哈尔", "漠河"} << "9.8066";
        QTest::newRow("内蒙, with 呼和浩特 from row 71")
            << "内蒙" << QStringList{"乌兰里哈", "包头", "乌兰浩特", "海蓝尔", "呼和浩特"} << "9.7994";
        QTest::newRow("北京") << "北京" << QStringList{"北京"} << "9.8015";
        // The cities of both provinces are mixed by table row, not grouped: 杭州 of 浙江 stands before
        // 漠河 of 黑龙江.
        QTest::newRow("ends with: 江 takes 黑龙江 and 浙江, in table order")
            << "江" << QStringList{"哈尔滨", "佳木斯", "牡丹江", "齐齐哈尔", "杭州", "漠河", "温州"}
            << "9.8066";
        // QString() is null, but "" would be empty and not null, and the test would then expect a
        // proposal.
        QTest::newRow("no such province") << "Fujian" << QStringList{} << QString();
    }

    void provinceChosen()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, cities);
        QFETCH(QString, g);
        const ProvinceProposal proposal = proposeForProvince(chosen);
        QCOMPARE(proposal.cities, cities);
        // QCOMPARE leaves the function on a mismatch, so the value check below is skipped only for
        // rows that expect no proposal.
        QCOMPARE(proposal.g.has_value(), !g.isNull());
        if (proposal.g)
            QCOMPARE(*proposal.g, g);
    }

    void cityChosen_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("g"); // null: no proposal
        QTest::newRow("漠河") << "漠河"
                              << "9.8121";
        QTest::newRow("福州") << "福州"
                              << "9.7891";
        QTest::newRow("吉林 the city") << "吉林"
                                       << "9.8048";
        // 福州 with 9.7891 ends in 州 too but stands earlier, so 温州 with 9.7919 wins.
        QTest::newRow("ends with: the last city in 州 decides (温州)") << "州"
                                                                       << "9.7919";
        // The chosen text has to be the end of a city's name; a longer text that contains one
        // finds nothing.
        QTest::newRow("no such city") << "厦门市" << QString();
    }

    void cityChosen()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, g);
        const std::optional<QString> proposal = proposeForCity(chosen);
        QCOMPARE(proposal.has_value(), !g.isNull());
        if (proposal)
            QCOMPARE(*proposal, g);
    }

    void placeOfAStoredValue_data()
    {
        QTest::addColumn<qint64>("millionths");
        QTest::addColumn<QString>("preferredCity");
        QTest::addColumn<QString>("city"); // null: no place
        QTest::newRow("one place") << qint64(9801500) << "厦门"
                                   << "北京";
        // 厦门 and 深圳 share 9.7887. 福州 has 9.7891, so preferring it counts for nothing and the
        // earlier row is taken.
        QTest::newRow("two places: the first") << qint64(9788700) << "福州"
                                               << "厦门";
        QTest::newRow("two places: the preferred") << qint64(9788700) << "深圳"
                                                   << "深圳";
        QTest::newRow("three places: the first") << qint64(9806600) << ""
                                                 << "哈尔滨";
        QTest::newRow("three places: the last preferred") << qint64(9806600) << "呼和浩特"
                                                          << "呼和浩特";
        QTest::newRow("one millionth off") << qint64(9788701) << "厦门" << QString();
        QTest::newRow("cleared") << qint64(0) << "厦门" << QString();
        QTest::newRow("ten times too large") << qint64(97887000) << "厦门" << QString();
    }

    // Only an exact g names a place; among places of the same g the one shown stays.
    void placeOfAStoredValue()
    {
        QFETCH(qint64, millionths);
        QFETCH(QString, preferredCity);
        QFETCH(QString, city);
        const std::optional<GravityPlace> place = gravityPlaceOf(millionths, preferredCity);
        QCOMPARE(place.has_value(), !city.isNull());
        if (place)
            QCOMPARE(place->city.toString(), city);
    }
};

QTEST_GUILESS_MAIN(TestGravityTable)
#include "tst_gravitytable.moc"

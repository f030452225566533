// Live reports of the three kinds as the trend and the recording take them.
#include "WeightSample.h"

#include <QtTest>

// Checks how report texts become a WeightSample, the common form for the three kinds of report.
// weightNumber() is tested by itself first, as netValue() and grossValue() give the weights as
// optional numbers. Then each sampleFrom... function gets a report and its fields are compared as
// text, since the sample keeps the weights as they were sent. Module and Orvo reports are
// comma-separated texts with different field orders, while a factory report arrives as numbers
// whose flags and unit index must be turned into the same letters and names.
class TestWeightSample : public QObject {
    Q_OBJECT

  private slots:
    void weightNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "1.234" << true << 1.234;
        QTest::newRow("negative") << "-0.005" << true << -0.005;
        QTest::newRow("plus sign") << "+2.5" << true << 2.5;
        QTest::newRow("blanks around") << "  12.50 " << true << 12.5;
        QTest::newRow("integer") << "7" << true << 7.0;
        // A comma is read as the decimal sign, not as a separator of thousands.
        QTest::newRow("decimal comma") << "3,75" << true << 3.75;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blanks only") << "   " << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("point only") << "." << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("unit attached") << "1.000kg" << false << 0.0;
        QTest::newRow("overflow dashes") << "------" << false << 0.0;
        QTest::newRow("blank inside") << "1 000" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        // Four hundred nines are well formed but beyond the largest double, about 1.8e308; the
        // result is no value rather than infinity.
        QTest::newRow("too large for a double") << QString(400, u'9') << false << 0.0;
    }

    void weightNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const std::optional<double> parsed = weightNumber(text);
        QCOMPARE(parsed.has_value(), isNumber);
        // An empty optional must not be dereferenced, so the value column means nothing in the
        // rows marked false.
        if (isNumber)
            QCOMPARE(*parsed, value);
    }

    void moduleReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("expected"); // mode, state, zero, unit, net, tare, gross
        QTest::newRow("full") << "T,S,Z,kg,1.000,0.500,1.500"
                              << QStringList{"T", "S", "Z", "kg", "1.000", "0.500", "1.500"};
        // What follows the seventh field is ignored, and the empty third field keeps its place, so
        // the unit is still read from the fourth.
        QTest::newRow("extra fields")
            << "N,U,,lb,1,2,3,4,5" << QStringList{"N", "U", "", "lb", "1", "2", "3"};
        // Fields that are missing become empty texts; a short report still gives a sample.
        QTest::newRow("too few fields") << "N,S" << QStringList{"N", "S", "", "", "", "", ""};
        QTest::newRow("empty") << "" << QStringList{"", "", "", "", "", "", ""};
    }

    void moduleReport()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, expected);
        const WeightSample s = sampleFromModuleReport(report);
        QCOMPARE(s.kind, ReportKind::Module);
        QCOMPARE((QStringList{s.mode, s.state, s.zero, s.unit, s.net, s.tare, s.gross}), expected);
        // The factory part is present in factory samples alone, so its absence is checked as well.
        QVERIFY(!s.factory);
    }

    // Orvo: state, net, tare, gross, unit.
    void orvoReport()
    {
        const WeightSample s = sampleFromOrvoReport(QStringLiteral("U,1.250,0.250,1.500,kg"));
        QCOMPARE(s.kind, ReportKind::Orvo);
        // Mode and zero are not in this report and stay empty. The unit comes last here but fourth
        // in a module report, so a mix-up of the two orders would show.
        QCOMPARE((QStringList{s.mode, s.state, s.zero, s.unit, s.net, s.tare, s.gross}),
                 (QStringList{"", "U", "", "kg", "1.250", "0.250", "1.500"}));
        QCOMPARE(s.netValue(), std::optional<double>(1.25));
        QCOMPARE(s.grossValue(), std::optional<double>(1.5));
    }

    void factoryReport_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("unitIndex");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("zero");
        QTest::addColumn<QString>("unit");
        // 0x81 has bits 0 and 7 set: bit 0 gives S and bit 7 gives the zero mark Z.
        QTest::newRow("stable at zero") << 0x81 << 0 << "S"
                                        << "Z" << QStringLiteral("千克");
        QTest::newRow("unstable") << 0x00 << 5 << "U"
                                  << "" << QStringLiteral("磅");
        // 0x03 has the stable bit set too, yet the state is F: bit 1 goes before bit 0. Unit index
        // 6 still has a name.
        QTest::newRow("overflow") << 0x03 << 6 << "F"
                                  << "" << QStringLiteral("盎司");
        // 0x41 sets bits 0 and 6; like bit 1, bit 6 turns the state to F although the stable bit
        // is on.
        QTest::newRow("no power-on zero") << 0x41 << 0 << "F"
                                          << "" << QStringLiteral("千克");
        // Index 7 is one past the last named unit. Like the negative index below it gives an empty
        // unit, while state and weights are still taken.
        QTest::newRow("unit outside the table") << 0x01 << 7 << "S"
                                                << ""
                                                << "";
        QTest::newRow("negative unit") << 0x01 << -1 << "S"
                                       << ""
                                       << "";
    }

    void factoryReport()
    {
        QFETCH(int, flags);
        QFETCH(int, unitIndex);
        QFETCH(QString, state);
        QFETCH(QString, zero);
        QFETCH(QString, unit);
        // The raw numbers all differ, so two fields exchanged on the way into the sample would be
        // noticed.
        const FactoryReport report{102,   flags, unitIndex, "1.000", "0.500", "1.500",
                                   21500, 10000, -7,        120000,  120003};
        const WeightSample s = sampleFromFactoryReport(report);
        QCOMPARE(s.kind, ReportKind::Factory);
        // The mode is a number in the report and becomes its decimal text in the sample.
        QCOMPARE(s.mode, QStringLiteral("102"));
        QCOMPARE(s.state, state);
        QCOMPARE(s.zero, zero);
        QCOMPARE(s.unit, unit);
        QCOMPARE((QStringList{s.net, s.tare, s.gross}), (QStringList{"1.000", "0.500", "1.500"}));
        QVERIFY(s.factory);
        // The flags stay available as sent, beside the letters made from them.
        QCOMPARE(s.factory->flags, flags);
        QCOMPARE(s.factory->zeroAd, -7);
        QCOMPARE(s.factory->rawAd, 120003);
        QCOMPARE(s.factory->tempRAd, 21500);
    }
};

QTEST_GUILESS_MAIN(TestWeightSample)
#include "tst_weightsample.moc"

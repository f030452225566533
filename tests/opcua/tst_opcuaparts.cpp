// The parts of serve --opcua that need no OPC UA library: a report as OPC 40200's weight, the
// server's URL, the units, a module result as a method's status, and the weighing ranges of
// the module's settings (against kivsim's own weighing, which must agree).
#include "ModulePrecision.h"
#include "OpcUaUrl.h"
#include "ScaleMethods.h"
#include "ScaleReading.h"
#include "ScaleUnits.h"
#include "VeyraLibrary.h"

#ifdef VEYRA_WITH_KIVSIM_MODEL
#include "Metrology.h"
#endif

#include <QTest>

// QTest carries table cells through Qt's meta-type system, so both structs are declared to it
// here, at global scope as the macro demands.
Q_DECLARE_METATYPE(WeightSample)
Q_DECLARE_METATYPE(ScaleReading)

namespace {

// Work mode and unit index are fixed, so a row varies only the flags, the texts and the tenfold
// net. The texts go in as net, tare, gross, while ScaleWeight's braces below take gross, net,
// tare.
FactoryReport factoryReport(int flags, const QString& net, const QString& tare, const QString& gross,
                            int netWei10X)
{
    FactoryReport report;
    report.WorkMode = 102;
    report.Flags = flags;
    report.UnitIndex = 5;
    report.NetWeight = net;
    report.TareWeight = tare;
    report.GrossWeight = gross;
    report.NetWei10X = netWei10X;
    return report;
}

} // namespace

// QTest runs the private slots in the order they are declared and calls a slot once for each row
// of the _data slot that bears its name. All share one process, so what methodStatuses loads must
// not be loaded by a slot before it.
class TestOpcUaParts : public QObject {
    Q_OBJECT

  private slots:
    void reportsAsTheScaleShowsThem_data()
    {
        QTest::addColumn<WeightSample>("sample");
        QTest::addColumn<ScaleReading>("expected");
        ScaleReading tared;
        // The report lists net 1.000, tare 0.500 and gross 1.500; the same three appear here as
        // gross, net, tare.
        tared.weight = ScaleWeight{1.5, 1.0, 0.5};
        tared.unit = 0;
        tared.stable = true;
        tared.overload = false;
        tared.centerOfZero = false;
        tared.tareMode = ScaleTareMode::Measured;
        QTest::newRow("module report, tared, stable")
            << sampleFromModuleReport("T,S,,kg,1.000,0.500,1.500") << tared;

        // F is overload or no power-on zero: neither stability nor overload is told.
        ScaleReading overflow;
        // The weight stays unset: the tare 0.2 can be read, but dashes for net and gross leave no
        // complete weight. The unit and the flags of the report must still come through.
        overflow.unit = 5;
        overflow.centerOfZero = true;
        overflow.tareMode = ScaleTareMode::Preset;
        QTest::newRow("module report, F, no numbers")
            << sampleFromModuleReport("P,F,Z,lb,-----,0.2,-----") << overflow;

        // The Orvo report tells neither zero nor the tare's kind.
        ScaleReading orvo;
        orvo.weight = ScaleWeight{2.0, 2.0, 0.0};
        orvo.unit = 6;
        orvo.stable = false;
        orvo.overload = false;
        QTest::newRow("Orvo report, unstable") << sampleFromOrvoReport("U,2.00,0.00,2.00,oz") << orvo;

        // The factory report's flags tell all four; its tenfold net the high resolution.
        ScaleReading factory;
        factory.weight = ScaleWeight{1.234, 1.034, 0.2};
        // The tenfold net 10347 beside the text "1.034" means 1.0347. The gross follows by adding
        // the tare: 1.0347 + 0.2 = 1.2347, finer than the shown 1.234.
        factory.highResolution = ScaleWeight{1.2347, 1.0347, 0.2};
        factory.unit = 5;
        factory.stable = true;
        factory.overload = false;
        factory.underload = true;
        factory.centerOfZero = false;
        QTest::newRow("factory report")
            << sampleFromFactoryReport(factoryReport(0b101, "1.034", "0.200", "1.234", 10347)) << factory;
    }
    // A failed QCOMPARE leaves the slot, so comparing has_value() first keeps an empty optional
    // from being dereferenced. Fields that a row leaves at their defaults are compared too, so a
    // value reported where none is expected fails the row.
    void reportsAsTheScaleShowsThem()
    {
        QFETCH(WeightSample, sample);
        QFETCH(ScaleReading, expected);
        const ScaleReading reading = scaleReadingOf(sample);
        QCOMPARE(reading.weight.has_value(), expected.weight.has_value());
        if (expected.weight)
            QCOMPARE(*reading.weight, *expected.weight);
        QCOMPARE(reading.highResolution.has_value(), expected.highResolution.has_value());
        if (expected.highResolution) {
            // Compared as plain doubles, for which QCOMPARE allows a small relative error: a sum
            // such as 1.0347 + 0.2 need not equal 1.2347 to the last bit.
            QCOMPARE(reading.highResolution->net, expected.highResolution->net);
            QCOMPARE(reading.highResolution->gross, expected.highResolution->gross);
        }
        QCOMPARE(reading.unit, expected.unit);
        QCOMPARE(reading.stable, expected.stable);
        QCOMPARE(reading.overload, expected.overload);
        QCOMPARE(reading.underload, expected.underload);
        QCOMPARE(reading.centerOfZero, expected.centerOfZero);
        QCOMPARE(reading.tareMode, expected.tareMode);
    }

    // The integer counts tenths of the last shown digit, so the text's decimals set the divisor.
    // Three decimals give 12347 / 10000 = 1.2347, none give 155 / 10 = 15.5, and a comma counts
    // like a point: 1005 / 100 = 10.05.
    void tenfoldNetFollowsTheShownDigits_data()
    {
        QTest::addColumn<int>("netWei10X");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("three decimals") << 12347 << "1.234" << 1.2347;
        QTest::newRow("negative") << -25 << "-0.002" << -0.0025;
        QTest::newRow("whole numbers") << 155 << "15" << 15.5;
        QTest::newRow("decimal comma") << 1005 << "10,0" << 10.05;
    }
    void tenfoldNetFollowsTheShownDigits()
    {
        QFETCH(int, netWei10X);
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(*tenfoldNet(netWei10X, text), expected);
        // Without digits in the text the scale of the integer is unknown, so there must be no
        // value, whatever the integer is.
        QVERIFY(!tenfoldNet(netWei10X, QStringLiteral("----")));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // "!" for a refused URL
        QTest::addColumn<int>("port");
        QTest::newRow("every interface") << "opc.tcp://:4840"
                                         << "" << 4840;
        QTest::newRow("0.0.0.0 is every interface") << "opc.tcp://0.0.0.0:4841"
                                                    << "" << 4841;
        QTest::newRow("default port") << "opc.tcp://station-7"
                                      << "station-7" << 4840;
        QTest::newRow("address and slash") << "opc.tcp://127.0.0.1:48400/"
                                           << "127.0.0.1" << 48400;
        // The brackets stay part of the host, which keeps the address's colons apart from the one
        // before the port.
        QTest::newRow("IPv6") << "opc.tcp://[::1]:4840"
                              << "[::1]" << 4840;
        QTest::newRow("another scheme") << "http://host:4840"
                                        << "!" << 0;
        QTest::newRow("a path") << "opc.tcp://host:4840/scale"
                                << "!" << 0;
        // Ports run from 1 to 65535; this row and the next sit just outside the two ends.
        QTest::newRow("port 0") << "opc.tcp://host:0"
                                << "!" << 0;
        QTest::newRow("port too large") << "opc.tcp://host:65536"
                                        << "!" << 0;
        QTest::newRow("a user") << "opc.tcp://me@host:4840"
                                << "!" << 0;
        QTest::newRow("no host name") << "opc.tcp://ho st:4840"
                                      << "!" << 0;
    }
    void urls()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString problem;
        const std::optional<OpcUaUrl> url = parseOpcUaUrl(text, problem);
        // A refused URL must also say why. The slot returns here because there is no host or port
        // to compare.
        if (host == u"!") {
            QVERIFY(!url);
            QVERIFY(!problem.isEmpty());
            return;
        }
        QVERIFY2(url, qPrintable(problem));
        QCOMPARE(url->host, host);
        QCOMPARE(int(url->port), port);
        QCOMPARE(parseOpcUaUrl(url->text(), problem)->text(), url->text());
    }

    // UN/CEFACT's codes for the units it has, the module's texts for all.
    void unitsOfEngineeringUnits()
    {
        // The id is the code's three letters as bytes, first letter highest: K, G, M are 0x4B,
        // 0x47, 0x4D, and 0x4B474D is 4933453.
        QCOMPARE(kScaleUnits[0].unitId, 4933453); // "KGM"
        QCOMPARE(scaleUnitOf(4933453, {}), std::optional<int>(0));
        QCOMPARE(scaleUnitOf(uneceUnitId("LBR"), {}), std::optional<int>(5));
        // An id that matches nothing falls back to the display text.
        QCOMPARE(scaleUnitOf(-1, "tjin"), std::optional<int>(3));
        // The text does not turn grams into some nearby unit: the result is empty, and a caller
        // has to handle that.
        QCOMPARE(scaleUnitOf(uneceUnitId("GRM"), "g"), std::nullopt);
        // Report texts may be Chinese or in capitals and still lead to the index that the codes
        // LBR and KGM give.
        QCOMPARE(unitOfReportText(QStringLiteral("磅")), std::optional<int>(5));
        QCOMPARE(unitOfReportText(QStringLiteral("KG")), std::optional<int>(0));
    }

    // A library that declares its codes: each refusal has its status; one that declares
    // nothing: every failure is a device failure.
    void methodStatuses()
    {
        QCOMPARE(methodStatusOf(VEYRA_OK), OpcUaStatus::Good);
        // This must run before the load below. The same code is asked again after it, and the
        // different answer shows that the mapping comes from the loaded library.
        QCOMPARE(methodStatusOf(VEYRA_ERR_NOT_STABLE), OpcUaStatus::BadDeviceFailure); // nothing loaded
        QVERIFY(VeyraLibrary::loadFrom({QStringLiteral(VEYRA_DOUBLE_PATH)}).isEmpty());
        QCOMPARE(methodStatusOf(VEYRA_ERR_NOT_STABLE), OpcUaStatus::BadInvalidState);
        QCOMPARE(methodStatusOf(VEYRA_ERR_ZERO_RANGE), OpcUaStatus::BadOutOfRange);
        QCOMPARE(methodStatusOf(VEYRA_ERR_LINK_LOST), OpcUaStatus::BadNoCommunication);
        QCOMPARE(methodStatusOf(VEYRA_ERR_TIMEOUT), OpcUaStatus::BadTimeout);
        QCOMPARE(methodStatusOf(VEYRA_ERR_BUSY), OpcUaStatus::BadResourceUnavailable);
        // A code without a status of its own still ends as a device failure, even with the library
        // loaded.
        QCOMPARE(methodStatusOf(0x0199), OpcUaStatus::BadDeviceFailure);
        QCOMPARE(opcuaStatusName(OpcUaStatus::BadInvalidState), QStringLiteral("BadInvalidState"));
        // A status without a known name is written as eight hex digits, so it can still be looked
        // up.
        QCOMPARE(opcuaStatusName(0x80AB0000), QStringLiteral("0x80AB0000"));
    }

    // Each range spans 3000 of its own divisions: 6 / 0.002 = 3000 and 15 / 0.005 = 3000. The
    // ranges come in rising order, finest division first.
    void rangesOfTheSettings()
    {
        // 15 kg, precision 5 (two ranges, 6000 divisions): 2 g to 6 kg, 5 g to 15 kg.
        const std::vector<WeighingRange> ranges = weighingRanges(15, 4, 5);
        QCOMPARE(ranges.size(), std::size_t(2));
        QCOMPARE(ranges[0].divisionKg, 0.002);
        QCOMPARE(ranges[0].maxKg, 6.0);
        QCOMPARE(ranges[1].divisionKg, 0.005);
        QCOMPARE(ranges[1].maxKg, 15.0);
        // Each of these three calls changes one argument to a value that is refused. The answer is
        // an empty list, so callers must test for that before they use a range.
        QVERIFY(weighingRanges(9, 4, 5).empty());
        QVERIFY(weighingRanges(15, 9, 5).empty());
        QVERIFY(weighingRanges(15, 4, 10).empty());
    }

#ifdef VEYRA_WITH_KIVSIM_MODEL
    // The server's ranges are those kivsim weighs by, for every precision and a few scales.
    void rangesAgreeWithTheSimulatedModule()
    {
        for (const auto& [fullValue, fullType] : {std::pair{15, 4}, {30, 5}, {60, 1}, {99, 8}, {10, 3}}) {
            for (int precision = 0; precision <= kPrecisionHighest; ++precision) {
                kivsim::Metrology metrology;
                // The model must accept all three settings first; otherwise the comparison would
                // run against a differently set scale.
                QVERIFY(metrology.setFullValue(fullValue) && metrology.setFullType(fullType) &&
                        metrology.setSolution(precision));
                const std::vector<WeighingRange> ranges = weighingRanges(fullValue, fullType, precision);
                QCOMPARE(int(ranges.size()), metrology.precisionClass().ranges);
                QCOMPARE(ranges.back().maxKg, metrology.maxKg());
                // The probe lies just under each range's upper limit, so it falls within that
                // range and not on the border to the next: for a limit of 6 kg it is 5.994 kg.
                for (const WeighingRange& range : ranges)
                    QVERIFY2(qFuzzyCompare(metrology.divisionKg(range.maxKg * 0.999), range.divisionKg),
                             qPrintable(QStringLiteral("%1 x %2, precision %3")
                                            .arg(fullValue)
                                            .arg(fullType)
                                            .arg(precision)));
            }
        }
    }
#endif
};

// The guiless main needs no display. The moc file is included because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestOpcUaParts)
#include "tst_opcuaparts.moc"

// veyractl's parts without the library: the port option, argument checks,
// reports as JSON and the record's two output forms.
#include "CliArguments.h"
#include "CliRecord.h"
#include "PortOption.h"
#include "ReportColumns.h"

#include <QJsonDocument>
#include <QTest>

// The slots share no state, so each can be run alone. A slot whose name has a "_data" partner is
// called once for each row that the partner adds.
class TestCliParts : public QObject {
    Q_OBJECT

  private slots:
    void openText_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("openText"); // empty: refused
        // A port given without a rate gets 115200.
        QTest::newRow("COM name alone") << "COM2"
                                        << "COM2:115200";
        QTest::newRow("COM name with rate") << "COM3:9600"
                                            << "COM3:9600";
        QTest::newRow("any letter case") << "com5"
                                         << "com5:115200";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0:115200";
        // The rate is kept as written, although 56700 is not one of the usual rates.
        QTest::newRow("device path with rate") << "/dev/ttyUSB0:56700"
                                               << "/dev/ttyUSB0:56700";
        // What follows the last colon here is "1.0-port0", which is no rate, so the whole text is
        // taken as the path and the default rate is added. After a COM name such a word is refused
        // instead, as in "COM2:fast" below.
        QTest::newRow("device path with colons of its own")
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0"
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0:115200";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("rate alone") << ":9600"
                                    << "";
        QTest::newRow("empty rate") << "COM2:"
                                    << "";
        QTest::newRow("rate 0") << "COM2:0"
                                << "";
        QTest::newRow("rate is a word") << "COM2:fast"
                                        << "";
        QTest::newRow("negative rate") << "COM2:-9600"
                                       << "";
        // QString's own number conversion would take the plus sign, so converting the text is not
        // enough to refuse this one.
        QTest::newRow("signed rate") << "COM2:+9600"
                                     << "";
        QTest::newRow("rate beyond 32 bits") << "COM2:99999999999"
                                             << "";
        // COM numbers run from 1 to 255, both included; the rows for COM0 and COM256 below stand
        // just outside.
        QTest::newRow("first COM number") << "COM1"
                                          << "COM1:115200";
        QTest::newRow("last COM number") << "com255:9600"
                                         << "com255:9600";
        QTest::newRow("COM0") << "COM0"
                              << "";
        QTest::newRow("COM256 with rate") << "COM256:9600"
                                          << "";
        // A number too large to convert must be refused too, not passed on as if it were a device
        // path.
        QTest::newRow("COM number beyond 32 bits") << "COM99999999999"
                                                   << "";
    }

    void openText()
    {
        QFETCH(QString, port);
        QFETCH(QString, openText);
        // A refusal has no value and becomes an empty string here, which is how the rows write it.
        QCOMPARE(openTextOf(port).value_or(QString()), openText);
    }

    void integerArguments_data()
    {
        // The value column counts only where taken is true; the refused rows just hold 0 there.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("value");
        QTest::newRow("inside") << "7" << 0 << 10 << true << 7;
        QTest::newRow("both bounds are in") << "10" << 0 << 10 << true << 10;
        QTest::newRow("above") << "11" << 0 << 10 << false << 0;
        QTest::newRow("below") << "-1" << 0 << 10 << false << 0;
        QTest::newRow("negative allowed") << "-200" << -1000 << 1000 << true << -200;
        QTest::newRow("not a number") << "abc" << 0 << 10 << false << 0;
        QTest::newRow("decimal") << "1.5" << 0 << 10 << false << 0;
        // Another text that QString's own conversion would accept, since it skips blanks around a
        // number.
        QTest::newRow("blank around") << " 5" << 0 << 10 << false << 0;
        QTest::newRow("empty") << "" << 0 << 10 << false << 0;
        // 4294967297 is 2 to the power 32 plus 1. Cut to 32 bits it would be 1 and pass these
        // widest bounds, so it must be refused before any narrowing.
        QTest::newRow("beyond 32 bits") << "4294967297" << INT_MIN << INT_MAX << false << 0;
    }

    void integerArguments()
    {
        QFETCH(QString, text);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, taken);
        QFETCH(int, value);
        const std::optional<int> got = integerIn(text, low, high);
        // Whether there is a value is compared first; a mismatch leaves the slot, so the value is
        // read only when it exists.
        QCOMPARE(got.has_value(), taken);
        if (taken)
            QCOMPARE(*got, value);
    }

    void sampleAsJson()
    {
        // The numbers differ from field to field where it matters, so a mix-up shows: raw_ad must
        // be the last one, 130004, and not its neighbour 130000.
        const FactoryReport report{102, 0x81, 5, "1.5", "0.0", "1.5", 21500, 15, 100000, 130000, 130004};
        const QJsonObject json =
            sampleJson(QStringLiteral("2026-12-17T04:05:06.007+00:00"), sampleFromFactoryReport(report));
        QCOMPARE(json.value("time").toString(), QStringLiteral("2026-12-17T04:05:06.007+00:00"));
        QCOMPARE(json.value("kind").toString(), QStringLiteral("factory"));
        // The mode is expected as text even for a factory report, where it starts as the number
        // 102.
        QCOMPARE(json.value("mode").toString(), QStringLiteral("102"));
        QCOMPARE(json.value("state").toString(), QStringLiteral("S"));
        QCOMPARE(json.value("zero").toString(), QStringLiteral("Z"));
        QCOMPARE(json.value("unit").toString(), QStringLiteral("磅"));
        QCOMPARE(json.value("flags").toInt(), 0x81);
        QCOMPARE(json.value("unit_index").toInt(), 5);
        QCOMPARE(json.value("raw_ad").toInt(), 130004);

        // A module report has no factory values at all.
        const QJsonObject module =
            sampleJson(QString(), sampleFromModuleReport(QStringLiteral("T,S,,kg,1.000,0.500,1.500")));
        QCOMPARE(module.value("net").toDouble(), 1.0); // weights as numbers, as in every JSON
        QCOMPARE(module.value("tare").toDouble(), 0.5);
        // Dashes in place of a weight become null, not 0. The key itself stays, since isNull() is
        // false for a missing one.
        QVERIFY(sampleJson(QString(), sampleFromModuleReport(QStringLiteral("N,F,,kg,------,0.000,------")))
                    .value("gross")
                    .isNull());
        QVERIFY(!module.contains("raw_ad"));
        // The count is exact, so a key added to module samples has to be counted here as well.
        QCOMPARE(module.keys().size(), 9);
    }

    void recordInBothForms()
    {
        // The same record is checked twice: a group turns into a "status." prefix in the text
        // lines and into a nested object in the JSON.
        CliRecord status;
        status.add(QStringLiteral("seal"), -1);
        status.addItem(QStringLiteral("fullType"), 0, QString()); // outside the list: number only
        CliRecord record;
        record.addGroup(QStringLiteral("status"), status);
        record.addItem(QStringLiteral("region"), 2, QStringLiteral("巴西"));
        record.add(QStringLiteral("version"), QStringLiteral("KIV-M2 FW 2.3.7"));

        // The text lines keep the order in which entries were added. An item is written as number,
        // blank and text, or as the number alone when its text is empty, with no blank left
        // behind.
        QCOMPARE(record.textLines(), (QStringList{"status.seal: -1", "status.fullType: 0", "region: 2 巴西",
                                                  "version: KIV-M2 FW 2.3.7"}));
        const QJsonObject json = record.json();
        QCOMPARE(json.value("status").toObject().value("seal").toInt(), -1);
        // toString() gives an empty string for null and for a missing key too, so this holds for
        // each of these forms.
        QCOMPARE(json.value("status").toObject().value("fullType").toObject().value("text").toString(),
                 QString());
        QCOMPARE(json.value("region").toObject().value("value").toInt(), 2);
        QCOMPARE(json.value("region").toObject().value("text").toString(), QStringLiteral("巴西"));
        QCOMPARE(json.value("version").toString(), QStringLiteral("KIV-M2 FW 2.3.7"));
    }
};

QTEST_GUILESS_MAIN(TestCliParts)
#include "tst_cli_parts.moc"

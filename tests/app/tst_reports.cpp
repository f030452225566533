// Live reports through the registered callbacks: panels, labels and the status line.
#include "DoubleFixture.h"
#include "FireReports.h"
#include "MyComLanguageManage.h"

#include <QLabel>
#include <QTemporaryDir>

#include <thread>

// Each test opens a window, fires a report through the double and reads the labels. The first
// report fired on the UI thread can be compared at once. A later one that changes what is shown
// may wait for the next frame, and one from another thread waits for the event loop, so those are
// polled with QTRY.
class TestReports : public QObject {
    Q_OBJECT

    static QString text(QWidget* w, const char* name) { return control<QLabel>(w, name)->text(); }
    // Tells whether a panel lies above its two siblings. Qt keeps child widgets in stacking order
    // and raising one moves it to the end of the list, so the highest index is the panel in front.
    static bool inFront(QWidget* w, const char* panel)
    {
        const QObjectList stack = control<QWidget>(w, "gbWeightInfo")->children();
        const auto depth = [&](const char* name) { return stack.indexOf(control<QWidget>(w, name)); };
        return depth(panel) == std::max({depth("plKivBox"), depth("plOrvo"), depth("plFactory")});
    }
    // Sends a factory report with fixed weights and readings, leaving the work mode, flags, unit
    // and zero AD to the caller. Tests that check the tare rely on the "0.500" set here.
    static void factory(int workMode, int flags, int unit = 0, int zeroAd = 0)
    {
        fireFactoryReport({.workMode = workMode,
                           .flags = flags,
                           .unit = unit,
                           .net = "1.000",
                           .tare = "0.500",
                           .gross = "1.500",
                           .tempAd = 11,
                           .net10 = 10,
                           .zeroAd = zeroAd,
                           .adFilter = 33,
                           .rawAd = 44});
    }

  private slots:
    void initTestCase() { doubleRecorder(); }

    // The fields are mode, stability, zero mark, unit, net, tare and gross. The state line is put
    // together from the first three, and its blanks are part of the expected text.
    void moduleReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("state");
        QTest::newRow("tare, unstable, off zero") << "T,U,,kg,1.000,0.500,1.500"
                                                  << "1.000 kg"
                                                  << "去皮称量  重量不稳定     非零点 ";
        QTest::newRow("net, stable, zero") << "N,S,Z,lb,0.000,0.000,0.000"
                                           << "0.000 lb"
                                           << "净重称量  重量稳定     零点 ";
        QTest::newRow("preset, overflow") << "P,F,,kg,9,1,10"
                                          << "9 kg"
                                          << "预制去皮称量  重量溢出或没有开机归零     非零点 ";
        // Letters are matched by case: "n" is no known mode, so its part of the line is left out
        // while the others stay.
        QTest::newRow("lower-case mode") << "n,S,,kg,1,0,1"
                                         << "1 kg"
                                         << "重量稳定     非零点 ";
        // X and Y are unknown, so their texts are missing and only the blanks between the parts
        // remain before the zero mark.
        QTest::newRow("digit 0 counts as zero") << "X,Y,0,kg,1,0,1"
                                                << "1 kg"
                                                << "   零点 ";
        QTest::newRow("extra fields ignored") << "N,S,,kg,1,2,3,4,5"
                                              << "1 kg"
                                              << "净重称量  重量稳定     非零点 ";
        // Missing fields count as empty. The net label is value, blank, unit, so with both empty
        // only the blank is left.
        QTest::newRow("too few fields") << "N,S"
                                        << " "
                                        << "净重称量  重量稳定     非零点 ";
    }

    void moduleReport()
    {
        QFETCH(QString, report);
        QFETCH(QString, net);
        QFETCH(QString, state);
        auto w = newShownWindow();
        // With the factory panel in front, the check below can pass only if the module report
        // really raises its own panel.
        factory(102, 0); // another panel in front first
        fireModuleReport(report.toStdString());
        // The panels show the newest report with the next frame.
        QTRY_VERIFY(inFront(w.get(), "plKivBox"));
        // Once the panel is in front the labels hold the same report, so they need no polling.
        QCOMPARE(text(w.get(), "lblNetWeight"), net);
        QCOMPARE(text(w.get(), "lblState"), state);
    }

    void badModuleReports_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("state");
        const QString huge(10000, QLatin1Char('9'));
        // The long text stands in for stability, unit, net and gross. The net label becomes value,
        // blank, unit, which is 20,001 characters, and the unknown stability adds no text.
        QTest::newRow("fields of 10,000 characters")
            << "N," + huge + ",," + huge + "," + huge + ",0," + huge << huge + " " + huge << huge + " " + huge
            << "净重称量     非零点 ";
        QTest::newRow("only commas") << ",,,,,,,,,,"
                                     << " "
                                     << " "
                                     << "   非零点 ";
        // The 5,000 extra fields must not shift the first seven: the gross weight is still 3.
        QTest::newRow("many more fields") << "T,U,Z,kg,1,2,3" + QString(",x").repeated(5000) << "1 kg"
                                          << "3 kg"
                                          << "去皮称量  重量不稳定     零点 ";
        // A single blank has a length of 1, so it is shown as a report with empty fields. A report
        // of length 0 would be dropped.
        QTest::newRow("one blank") << " "
                                   << " "
                                   << " "
                                   << "   非零点 ";
    }

    void badModuleReports()
    {
        QFETCH(QString, report);
        QFETCH(QString, net);
        QFETCH(QString, gross);
        QFETCH(QString, state);
        auto w = newShownWindow();
        fireModuleReport(report.toStdString());
        QCOMPARE(text(w.get(), "lblNetWeight"), net);
        QCOMPARE(text(w.get(), "lblGrossWeight"), gross);
        QCOMPARE(text(w.get(), "lblState"), state);
        // Malformed reports must not write to the log either.
        QVERIFY(logLines(w.get()).isEmpty());
    }

    // A report's text is its length's bytes up to a zero byte: what follows in memory, even
    // up to a later terminator, is not part of it.
    void reportTextWithinItsLength_data()
    {
        QTest::addColumn<bool>("orvo");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("shown");
        // The first 13 bytes are "N,S,,kg,1,0,1". Reading past them would turn the gross weight
        // from 1 into 12345.
        const QByteArray longer("N,S,,kg,1,0,12345");
        // The length 15 is needed to keep the zero after the first 9 characters; it counts the
        // literal's own terminator too. The text ends at that inner zero, so net is 1 and the
        // later fields are missing.
        const QByteArray zeroInside("N,S,,kg,1\0,0,1", 15);
        QTest::newRow("module, bytes after the length")
            << false << longer << 13 << QByteArray("lblGrossWeight") << "1 kg";
        QTest::newRow("module, zero inside")
            << false << zeroInside << 15 << QByteArray("lblNetWeight") << "1 kg";
        // The Orvo label shows the report's text as it came, so the cut is visible directly.
        QTest::newRow("Orvo, bytes after the length")
            << true << longer << 13 << QByteArray("lblOrvoInfo") << "N,S,,kg,1,0,1";
        QTest::newRow("Orvo, zero inside")
            << true << zeroInside << 15 << QByteArray("lblOrvoInfo") << "N,S,,kg,1";
    }

    void reportTextWithinItsLength()
    {
        QFETCH(bool, orvo);
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QFETCH(QByteArray, label);
        QFETCH(QString, shown);
        auto w = newShownWindow();
        // toStdString() goes by size, so the zero inside the row's bytes reaches the double.
        const std::string report = bytes.toStdString();
        if (orvo)
            doubleRecorder().fireOrvoReport(report, length);
        else
            doubleRecorder().fireModuleReport(report, length);
        QCOMPARE(text(w.get(), label.constData()), shown);
    }

    // Null weight texts count as empty, so only the unit is left on the label: unit 5 gives "磅".
    // The work mode 102 still sets the state line.
    void factoryReportWithoutTexts()
    {
        auto w = newShownWindow();
        fireFactoryReport({.workMode = 102,
                           .unit = 5,
                           .net = nullptr,
                           .tare = nullptr,
                           .gross = nullptr,
                           .tempAd = 1,
                           .net10 = 2,
                           .zeroAd = 3,
                           .adFilter = 4,
                           .rawAd = 5});
        QCOMPARE(text(w.get(), "lblFactoryNetWeight"), QStringLiteral("磅"));
        QCOMPARE(text(w.get(), "lblState"), QStringLiteral("工厂模式"));
        QVERIFY(logLines(w.get()).isEmpty());
    }

    void moduleReportFillsAllThreeWeights()
    {
        auto w = newShownWindow();
        fireModuleReport("T,U,,kg,1.000,0.500,1.500");
        QCOMPARE(text(w.get(), "lblTareWeight"), QStringLiteral("0.500 kg"));
        QCOMPARE(text(w.get(), "lblGrossWeight"), QStringLiteral("1.500 kg"));
    }

    // Reports with a length of 0 or below are dropped before they reach a label. The factory panel
    // stays in front, and the net weight keeps the text a new window starts with.
    void emptyReportsChangeNothing()
    {
        auto w = newShownWindow();
        factory(102, 0);
        doubleRecorder().fireModuleReport("N,S,,kg,1,2,3", 0);
        doubleRecorder().fireOrvoReport("S,1", -1);
        QVERIFY(inFront(w.get(), "plFactory"));
        QCOMPARE(text(w.get(), "lblState"), QStringLiteral("工厂模式"));
        QCOMPARE(text(w.get(), "lblNetWeight"), QStringLiteral("0.000 kg"));
    }

    void factoryReportFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("texts"); // lbl01..lbl06, lbl08
        QTest::addColumn<QColor>("netColour");
        // With no bit set each label shows its "clear" text, and the net weight is red.
        QTest::newRow("all clear")
            << 0 << QStringList{"重量不稳定",           "重量没有溢出",        "开机归零",
                                "重量大于最小称量范围", "当前Kiv盒硬件没解锁", "当前Kiv盒没有软解锁",
                                "当前AD不是真实零点AD"}
            << QColor(Qt::red);
        const QStringList allSet{
            "重量稳定",          "重量溢出",          "没有开机归零",      "重量小于最小称量范围",
            "当前Kiv盒硬件解锁", "当前Kiv盒被软解锁", "当前AD是真实零点AD"};
        QTest::newRow("all set") << 0xFF << allSet << QColor(Qt::black);
        // 0xFFFFFFF7 has every bit set except bit 3, so the row must match 0xFF exactly. It also
        // makes the flags negative as an int, which must not matter.
        QTest::newRow("bit 3 and high bits ignored") << int(0xFFFFFFF7u) << allSet << QColor(Qt::black);
    }

    void factoryReportFlags()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, texts);
        QFETCH(QColor, netColour);
        auto w = newShownWindow();
        factory(0, flags);
        // lbl07 is left out because no flag writes to it: it keeps its starting text, "lbl01", as
        // checked below.
        const QStringList shown{text(w.get(), "lbl01"), text(w.get(), "lbl02"), text(w.get(), "lbl03"),
                                text(w.get(), "lbl04"), text(w.get(), "lbl05"), text(w.get(), "lbl06"),
                                text(w.get(), "lbl08")};
        QCOMPARE(shown, texts);
        QCOMPARE(text(w.get(), "lbl07"), QStringLiteral("lbl01"));
        // The colour shown while the weight is current; without an open link it is greyed.
        QCOMPARE(control<QLabel>(w.get(), "lblFactoryNetWeight")
                     ->palette()
                     .color(QPalette::Active, QPalette::WindowText),
                 netColour);
    }

    void factoryReportValues()
    {
        auto w = newShownWindow();
        // The five readings all differ, so a value that lands on the wrong label is caught. Two of
        // them are negative and must keep their sign.
        fireFactoryReport({.workMode = 136,
                           .flags = 1,
                           .unit = 5,
                           .net = "2.20",
                           .tare = "0.00",
                           .gross = "2.20",
                           .tempAd = -7,
                           .net10 = 22,
                           .zeroAd = -1500,
                           .adFilter = 123456,
                           .rawAd = 123460});
        QVERIFY(inFront(w.get(), "plFactory"));
        // The unit follows the number without a blank here, unlike the module report's "1.000 kg".
        QCOMPARE(text(w.get(), "lblFactoryNetWeight"), QStringLiteral("2.20磅"));
        QCOMPARE(text(w.get(), "lblFactoryGrossWeight"), QStringLiteral("2.20磅"));
        QCOMPARE(text(w.get(), "lblFactoryZeroAd"), QStringLiteral("-1500"));
        QCOMPARE(text(w.get(), "lblFactoryOriginalAD"), QStringLiteral("123460"));
        QCOMPARE(text(w.get(), "lblFactoryAdFilter"), QStringLiteral("123456"));
        QCOMPARE(text(w.get(), "lblFactoryTempR_Ad"), QStringLiteral("-7"));
        QCOMPARE(text(w.get(), "lblFactoryNetWei10X"), QStringLiteral("22"));
        QCOMPARE(text(w.get(), "lblState"), QStringLiteral("检定模式"));
    }

    // Units on both sides of the known range, 7 and -1, must leave the bare number and not read
    // outside the list of unit texts.
    void factoryReportUnknownUnitAppendsNothing()
    {
        auto w = newShownWindow();
        factory(0, 0, 7);
        QCOMPARE(text(w.get(), "lblFactoryTareWeight"), QStringLiteral("0.500"));
        factory(0, 0, -1);
        QCOMPARE(text(w.get(), "lblFactoryTareWeight"), QStringLiteral("0.500"));
    }

    // Work mode 0 has no state text of its own, unlike 102 and 136, so the line left by the module
    // report must survive.
    void otherWorkModeKeepsThePreviousStatus()
    {
        auto w = newShownWindow();
        fireModuleReport("N,S,,kg,1,0,1");
        factory(0, 0);
        QCOMPARE(text(w.get(), "lblState"), QStringLiteral("净重称量  重量稳定     非零点 "));
    }

    // The first letter alone decides the state text. An unknown letter or an empty text falls back
    // to the protocol's name.
    void orvoReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("state");
        QTest::newRow("stable") << "S,1.250,kg"
                                << "重量稳定";
        QTest::newRow("unstable") << "U,1.250,kg"
                                  << "重量不稳定";
        QTest::newRow("overflow") << "F"
                                  << "重量溢出或没有开机归零";
        QTest::newRow("other letter") << "Q,1.250"
                                      << "Orvo协议";
        QTest::newRow("empty text") << ""
                                    << "Orvo协议";
    }

    void orvoReport()
    {
        QFETCH(QString, report);
        QFETCH(QString, state);
        auto w = newShownWindow();
        const std::string bytes = report.toStdString();
        // An empty text is sent with length 1, so the report is its terminating zero byte. With
        // length 0 it would be dropped and the panel would not come to the front.
        doubleRecorder().fireOrvoReport(bytes, bytes.empty() ? 1 : int(bytes.size()));
        QVERIFY(inFront(w.get(), "plOrvo"));
        QCOMPARE(text(w.get(), "lblOrvoInfo"), report);
        QCOMPARE(text(w.get(), "lblState"), state);
    }

    void languageFileTextServesBothReports()
    {
        auto w = newShownWindow();
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("default.lng")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TComm]\nStable=Steady\n");
        // Closing writes the text out to disk, so the language manager finds it when it reads the
        // file.
        file.close();
        w->languageManager()->setLanguageFilesDir(dir.path() + QLatin1Char('/'));
        w->languageManager()->setLanguageName(QStringLiteral("default"));
        factory(0, 1);
        QCOMPARE(text(w.get(), "lbl01"), QStringLiteral("Steady"));
        // The file holds only the key Stable, so this text has to come from the built-in default.
        QCOMPARE(text(w.get(), "lbl02"), QStringLiteral("重量没有溢出"));
        fireModuleReport("N,S,,kg,1,0,1");
        // A key the file lacks yields its default without the trailing blanks.
        QTRY_COMPARE(text(w.get(), "lblState"), QStringLiteral("净重称量Steady   非零点"));
    }

    void reportsFromAnotherThreadAreHandedToTheUiThread()
    {
        auto w = newShownWindow();
        // Nothing runs the event loop until the thread has been joined, so the 50 reports are
        // still waiting at the first check. The weights run from "0" to "49": even the first would
        // change "0.000 kg" to "0 kg", and the last one must win.
        std::thread reader([] {
            for (int i = 0; i < 50; ++i)
                fireModuleReport("N,S,,kg," + std::to_string(i) + ",0,0");
        });
        reader.join();
        QCOMPARE(text(w.get(), "lblNetWeight"),
                 QStringLiteral("0.000 kg")); // nothing written off the UI thread
        QTRY_COMPARE(text(w.get(), "lblNetWeight"), QStringLiteral("49 kg"));
    }

    void queuedReportsDieWithTheirWindow()
    {
        auto w = newShownWindow();
        std::thread reader([] { fireModuleReport("N,S,,kg,1,0,1"); });
        reader.join();
        // The window goes while its report is still queued, since no events have been processed
        // since the thread ended.
        w.reset();
        fireModuleReport("N,S,,kg,2,0,2"); // no window: dropped, not delivered later
        auto fresh = newShownWindow();
        // Gives a leftover report its chance to arrive. The new window must still show its
        // starting text, not the 1 or the 2 sent earlier.
        QCoreApplication::processEvents();
        QCOMPARE(text(fresh.get(), "lblNetWeight"), QStringLiteral("0.000 kg"));
    }
};

QTEST_MAIN(TestReports)
#include "tst_reports.moc"

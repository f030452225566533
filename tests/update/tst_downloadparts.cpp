// The parts of the programme download that need no window: what an event shows, the
// bar's setting, the buttons' states, the path for the library, the end-event watch and
// the worker threads.
#include "DownloadButtons.h"
#include "DownloadEndWatch.h"
#include "DownloadEvent.h"
#include "DownloadWorkers.h"
#include "LibraryPath.h"
#include "VeyraLib.h"

#include <QTest>

#include <atomic>
#include <climits>
#include <future>
#include <thread>

// Checks the download helpers by tables of input and expected result, then with real threads. The
// bar, event, button and path tests call their helper with one row's values and compare what comes
// back. The watch test sends event codes from the test's own thread and from a second one, since
// the sending thread decides whether an event counts. The worker tests hold their jobs on a
// future, so the number still running is known at each check. Declaring the two metatypes lets
// them serve as table columns.
Q_DECLARE_METATYPE(ProgressBarSetting)
Q_DECLARE_METATYPE(QStringConverter::Encoding)

namespace {

// Acts as a lookup that finds no translation: the key is ignored and the built-in text comes back
// unchanged.
QString defaultText(const QString&, const QString& text)
{
    return text;
}

// A language file that has a text for every key.
QString translated(const QString& ident, const QString&)
{
    // The key itself comes back in angle brackets, so an expected "<End>" proves that the text was
    // looked up under "End", while a line without brackets shows that no lookup was made.
    return QStringLiteral("<") + ident + QStringLiteral(">");
}

} // namespace

// Qt Test calls each slot once for every row of the slot with the same name plus "_data". The
// objects under test are locals of the slot, so no row inherits state from the one before.
class TestDownloadParts : public QObject {
    Q_OBJECT

  private slots:
    void barSetting_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("total");
        QTest::addColumn<ProgressBarSetting>("bar");
        // The bar runs five ahead of the index and is then held between 0 and the maximum: 0 gives
        // 5, 50 gives 55, and 96 would give 101 but stays at 100.
        QTest::newRow("first event: five ahead") << 0 << 100 << ProgressBarSetting{0, 100, 5};
        QTest::newRow("half way") << 50 << 100 << ProgressBarSetting{0, 100, 55};
        QTest::newRow("95 of 100 reaches the end") << 95 << 100 << ProgressBarSetting{0, 100, 100};
        QTest::newRow("96 of 100 is beyond: full") << 96 << 100 << ProgressBarSetting{0, 100, 100};
        QTest::newRow("last block") << 131072 << 131072 << ProgressBarSetting{0, 131072, 131072};
        // Adding five to INT_MAX in plain int arithmetic would overflow, which is undefined
        // behaviour, so this row holds the sum to a full bar.
        QTest::newRow("index at INT_MAX does not wrap") << INT_MAX << 100 << ProgressBarSetting{0, 100, 100};
        QTest::newRow("index far below 0: empty") << -100 << 100 << ProgressBarSetting{0, 100, 0};
        QTest::newRow("INT_MIN index: empty") << INT_MIN << 100 << ProgressBarSetting{0, 100, 0};
        // No maximum below 0; an empty range would be drawn busy, so it becomes one step.
        QTest::newRow("negative total: full") << 0 << -7 << ProgressBarSetting{0, 1, 1};
        QTest::newRow("INT_MIN total: full") << 3 << INT_MIN << ProgressBarSetting{0, 1, 1};
        QTest::newRow("zero total: full") << 0 << 0 << ProgressBarSetting{0, 1, 1};
        // With the maximum raised to 1, the index still decides: -9 + 5 is -4, held at 0, whereas
        // index 0 gives 5, held at 1.
        QTest::newRow("zero total, index below -5: empty") << -9 << 0 << ProgressBarSetting{0, 1, 0};
    }

    void barSetting()
    {
        QFETCH(int, index);
        QFETCH(int, total);
        QFETCH(ProgressBarSetting, bar);
        const ProgressBarSetting got = progressBarSetting(index, total);
        // Comparing field by field makes a failure name the value that differs, and the struct
        // needs no equality operator for it.
        QCOMPARE(got.minimum, bar.minimum);
        QCOMPARE(got.maximum, bar.maximum);
        QCOMPARE(got.value, bar.value);
    }

    void eventTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("total");
        // Null and empty differ here: a null QString means no line is expected at all, and the
        // test turns that into a check on the optional.
        QTest::addColumn<QString>("line");           // null: the event shows nothing
        QTest::addColumn<QString>("translatedLine"); // with a language file that has every key
        QTest::addColumn<bool>("bar");
        // Only the end and file error rows change under a language file; the other known events
        // keep the same wording in both columns.
        QTest::newRow("end") << int(VEYRA_DL_END) << 0 << 0 << "结束"
                             << "<End>" << false;
        QTest::newRow("file error") << int(VEYRA_DL_FILE_ERROR) << 0 << 0 << "文件错误"
                                    << "<FileError>" << false;
        QTest::newRow("progress") << int(VEYRA_DL_PROGRESS) << 1024 << 65536 << "进度: 1024/65536"
                                  << "进度: 1024/65536" << true;
        // The text shows both numbers as they came, while the bar is still brought into range: a
        // total of -2 makes the maximum 1, and -1 + 5 = 4 is held at 1.
        QTest::newRow("progress, signed numbers") << int(VEYRA_DL_PROGRESS) << -1 << -2 << "进度: -1/-2"
                                                  << "进度: -1/-2" << true;
        QTest::newRow("success") << int(VEYRA_DL_SUCCESS) << 7 << 9 << "成功"
                                 << "成功" << false;
        QTest::newRow("failure") << int(VEYRA_DL_FAILURE) << 0 << 0 << "失败"
                                 << "失败" << false;
        QTest::newRow("upgrade mode") << int(VEYRA_DL_UPGRADE_MODE) << 0 << 0 << "进入升级模式"
                                      << "进入升级模式" << false;
        // The codes just outside the known range and the two int extremes must give neither a line
        // nor a bar.
        QTest::newRow("-3 unknown") << -3 << 1 << 2 << QString() << QString() << false;
        QTest::newRow("4 unknown") << 4 << 1 << 2 << QString() << QString() << false;
        QTest::newRow("INT_MIN unknown") << INT_MIN << 0 << 0 << QString() << QString() << false;
        QTest::newRow("INT_MAX unknown") << INT_MAX << 0 << 0 << QString() << QString() << false;
    }

    void eventTexts()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        QFETCH(int, total);
        QFETCH(QString, line);
        QFETCH(QString, translatedLine);
        QFETCH(bool, bar);
        const DownloadEventView shown = describeDownloadEvent(code, index, total, defaultText);
        // Presence is checked before the value, so an event that shows nothing is told apart from
        // one with an empty line, and the optional is read only when it holds something.
        QCOMPARE(shown.line.has_value(), !line.isNull());
        if (shown.line)
            QCOMPARE(*shown.line, line);
        QCOMPARE(shown.bar.has_value(), bar);
        if (shown.bar)
            QCOMPARE(shown.bar->value, progressBarSetting(index, total).value);
        const DownloadEventView inLanguage = describeDownloadEvent(code, index, total, translated);
        // A missing line becomes a null string here, which matches the null column of the unknown
        // codes.
        QCOMPARE(inLanguage.line.value_or(QString()), translatedLine);
    }

    void buttonStates_data()
    {
        // Steps: F/D a firmware/display download starts, f/d one ends.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("firmwareEnabled");
        QTest::addColumn<bool>("displayEnabled");
        QTest::addColumn<int>("running");
        QTest::newRow("idle") << "" << true << true << 0;
        // The rule is not symmetrical: a running firmware download blocks only its own button,
        // while a running display download blocks both.
        QTest::newRow("firmware running") << "F" << false << true << 1;
        QTest::newRow("display running") << "D" << false << false << 1;
        QTest::newRow("firmware ended") << "Ff" << true << true << 0;
        QTest::newRow("display ended") << "Dd" << true << true << 0;
        QTest::newRow("display ends during firmware") << "FDd" << false << true << 1;
        QTest::newRow("firmware ends during display") << "DFf" << false << false << 1;
        QTest::newRow("both ended") << "FDfd" << true << true << 0;
        // Downloads are counted, not flagged: after two starts and one end a firmware download is
        // still running, so its button must stay disabled.
        QTest::newRow("second firmware ends first") << "FFf" << false << true << 1;
        // Were the stray end counted as -1, the start after it would bring the count to 0 and
        // enable the button during a download.
        QTest::newRow("an end without a start counts nothing") << "fF" << false << true << 1;
    }

    void buttonStates()
    {
        QFETCH(QString, steps);
        QFETCH(bool, firmwareEnabled);
        QFETCH(bool, displayEnabled);
        QFETCH(int, running);
        DownloadButtonStates states;
        for (const QChar step : steps) {
            // The letter gives the kind whatever its case; the case then tells a start from an
            // end. "FDd" starts both kinds and ends the display one.
            const DownloadKind kind =
                step.toUpper() == QLatin1Char('F') ? DownloadKind::Firmware : DownloadKind::DisplayProgramme;
            if (step.isUpper())
                states.started(kind);
            else
                states.ended(kind);
        }
        QCOMPARE(states.firmwareButtonEnabled(), firmwareEnabled);
        QCOMPARE(states.displayButtonEnabled(), displayEnabled);
        QCOMPARE(states.running(), running);
    }

    void libraryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringConverter::Encoding>("codePage");
        QTest::addColumn<QByteArray>("bytes"); // null: nothing may be sent
        const QString chinese = QStringLiteral("/tmp/固件 目录/新 程序.hex");
        QTest::newRow("plain, Latin-1")
            << "C:/fw/kiv.hex" << QStringConverter::Latin1 << QByteArray("C:/fw/kiv.hex");
        // One character becomes the single byte E9 in Latin-1; in UTF-8 it would take two.
        QTest::newRow("accent, Latin-1")
            << "C:/fw/é.bin" << QStringConverter::Latin1 << QByteArray("C:/fw/\xE9.bin");
        QTest::newRow("Chinese and blanks, UTF-8") << chinese << QStringConverter::Utf8 << chinese.toUtf8();
        // Characters the code page lacks must give no result, because a path with substitutes
        // would name another file.
        QTest::newRow("Chinese, Latin-1: not representable")
            << chinese << QStringConverter::Latin1 << QByteArray();
        // Half of a surrogate pair is no character, so even UTF-8 has no valid bytes for it.
        QTest::newRow("lone surrogate, UTF-8")
            << QString(QChar(0xD800)) + QStringLiteral(".hex") << QStringConverter::Utf8 << QByteArray();
    }

    void libraryPath()
    {
        QFETCH(QString, path);
        QFETCH(QStringConverter::Encoding, codePage);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> got = exactEightBitText(path, codePage);
        QCOMPARE(got.has_value(), !bytes.isNull());
        if (got)
            QCOMPARE(*got, bytes);
    }

    void systemCodePageOnLinuxTakesEveryPath()
    {
#ifdef Q_OS_LINUX
        const QString path = QStringLiteral("/tmp/固件 目录/新 程序.hex");
        // Called without a code page, the function uses the system's. A refused path turns into an
        // empty array here and fails the comparison.
        QCOMPARE(exactEightBitText(path).value_or(QByteArray()), path.toUtf8());
#else
        QSKIP("the system code page is UTF-8 on Linux only");
#endif
    }

    void endWatch_data()
    {
        // Events: codes sent on the watched thread ("here") and on another thread
        // ("elsewhere") while the watch runs; "before": an end elsewhere just before it.
        QTest::addColumn<QList<int>>("here");
        QTest::addColumn<QList<int>>("elsewhere");
        QTest::addColumn<bool>("endBefore");
        QTest::addColumn<bool>("outcomeSeen");
        const int end = VEYRA_DL_END;
        // An end, a failure or a file error counts as an outcome; progress or success alone does
        // not.
        QTest::newRow("end here") << QList<int>{3, 0, 1, end} << QList<int>{} << false << true;
        QTest::newRow("failure here, no end") << QList<int>{3, 0, 2} << QList<int>{} << false << true;
        QTest::newRow("file error here") << QList<int>{-1} << QList<int>{} << false << true;
        QTest::newRow("progress only") << QList<int>{3, 0, 0} << QList<int>{} << false << false;
        QTest::newRow("success without the end") << QList<int>{3, 0, 1} << QList<int>{} << false << false;
        QTest::newRow("nothing at all") << QList<int>{} << QList<int>{} << false << false;
        QTest::newRow("library's own thread sent the end")
            << QList<int>{} << QList<int>{3, 2, end} << false << true;
        QTest::newRow("library's own thread, failure") << QList<int>{} << QList<int>{3, 2} << false << true;
        QTest::newRow("library's own thread, progress only")
            << QList<int>{} << QList<int>{3, 0} << false << false;
        QTest::newRow("an earlier end does not count") << QList<int>{} << QList<int>{} << true << false;
        // Once the watched thread has had an event of its own, events from other threads are
        // ignored. They count only when it has had none, as in the rows for the library's own
        // thread.
        QTest::newRow("events here: another download's end is not ours")
            << QList<int>{3, 0} << QList<int>{end} << false << false;
    }

    void endWatch()
    {
        QFETCH(QList<int>, here);
        QFETCH(QList<int>, elsewhere);
        QFETCH(bool, endBefore);
        QFETCH(bool, outcomeSeen);
        // The thread is joined before the lambda returns, so its events are all noted by the next
        // step and the captured reference to the codes stays valid.
        auto sendElsewhere = [](const QList<int>& codes) {
            std::thread([&] {
                for (int code : codes)
                    DownloadEndWatch::noteEvent(code);
            }).join();
        };
        if (endBefore)
            sendElsewhere({VEYRA_DL_END});
        // The watch must begin after the earlier end and before the events under test, as it
        // counts only what is noted during its lifetime.
        DownloadEndWatch watch;
        for (int code : here)
            DownloadEndWatch::noteEvent(code);
        sendElsewhere(elsewhere);
        QCOMPARE(watch.outcomeSeen(), outcomeSeen);
    }

    void workersRunJobsOffTheCallingThreadAndJoinThem()
    {
        DownloadWorkers workers;
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        std::atomic<int> offCaller{0};
        const auto caller = std::this_thread::get_id();
        for (int i = 0; i < 3; ++i)
            workers.start([&, released] {
                released.wait();
                offCaller += std::this_thread::get_id() != caller;
            });
        QCOMPARE(workers.running(), 3);
        go.set_value();
        QVERIFY(workers.finish(std::chrono::seconds(30)));
        QCOMPARE(workers.running(), 0);
        QCOMPARE(offCaller.load(), 3);
    }

    void finishLetsAJobThatDoesNotReturnGo()
    {
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        auto returned = std::make_shared<std::atomic<bool>>(false);
        {
            DownloadWorkers workers;
            workers.start([released, returned] {
                released.wait();
                *returned = true;
            });
            QVERIFY(!workers.finish(std::chrono::milliseconds(20)));
        } // destroyed while the job still runs: nothing waits for it
        QVERIFY(!*returned);
        go.set_value();
        QTRY_VERIFY(*returned);
    }
};

QTEST_GUILESS_MAIN(TestDownloadParts)
#include "tst_downloadparts.moc"

// Programme download clicked as a user would, against the test double: the file
// dialog, the events in the log and the bar, the buttons' states, a failure the library
// does not report, the path handed over and closing the window during a download.
#include "DoubleFixture.h"
#include "MyComLanguageManage.h"
#include "TOpenDialog.h"

#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <climits>
#include <thread>

using veyradouble::ProgressEvent;
using veyradouble::Recorder;
using Events = std::vector<ProgressEvent>;
// Test data columns hold their values by meta type, so the vector of events has to be declared
// before addColumn<Events>() and QFETCH(Events, ...) can carry it.
Q_DECLARE_METATYPE(Events)

namespace {

// The object names of the two download buttons. They also serve as row values in the data tables,
// where a test picks its button by the name it fetched.
const char* const kFirmware = "btnDownLoadprg";
const char* const kDisplay = "btnLCDProgramme";

// What the dialog was shown with.
struct DialogSeen {
    // Counts up over several openings, because the chooser in answerDialog() copies the old count
    // plus one. A test can so tell one dialog from two.
    int shown = 0;
    QWidget* parent = nullptr;
    QStringList nameFilters;
};

// The user's answer to the file dialog: a file, or cancel (nothing).
void answerDialog(TfrmMain* w, std::optional<QString> file, DialogSeen* seen = nullptr)
{
    // The chooser keeps the file by value but only the pointer to seen, so a DialogSeen passed in
    // has to outlive the clicks that open the dialog. A later call takes the place of the earlier
    // answer.
    control<TOpenDialog>(w, "dlgOpen1")
        ->setChooser([file, seen](QWidget* parent, const QStringList& nameFilters, const QString&) {
            // Tests that only need a file chosen pass no DialogSeen, and nothing is noted for
            // them.
            if (seen)
                *seen = {seen->shown + 1, parent, nameFilters};
            return file;
        });
}

QPushButton* button(TfrmMain* w, const char* name)
{
    return control<QPushButton>(w, name);
}

void click(TfrmMain* w, const char* name)
{
    // A press and release at the button's centre, sent as mouse events and not through the click()
    // slot. A disabled button does not react to it.
    QTest::mouseClick(button(w, name), Qt::LeftButton);
}

// The download page in front, a file chosen in advance.
std::unique_ptr<TfrmMain> downloadPage(const QString& file = QStringLiteral("/tmp/kiv/fw.hex"))
{
    auto w = newShownWindow();
    auto* pages = control<QTabWidget>(w.get(), "pcMain");
    // The buttons lie on this page, so it is brought to the front before a test clicks them.
    pages->setCurrentWidget(control<QWidget>(w.get(), "tsDownPrograms"));
    answerDialog(w.get(), file);
    return w;
}

// Both counts have to reach zero: the double's says that the library call has returned, the
// window's that the window has taken note of it. The wait turns the event loop, which the events
// shown on the UI thread need, and gives false after qWaitFor's time limit.
bool downloadsOver(TfrmMain* w)
{
    return QTest::qWaitFor(
        [&] { return w->downloadsRunning() == 0 && doubleRecorder().downloadsRunning() == 0; });
}

QProgressBar* bar(TfrmMain* w)
{
    return control<QProgressBar>(w, "pbDown");
}

} // namespace

// Each test builds a fresh window with downloadPage(), scripts the double, clicks and waits. The
// scripting of events, holds and results comes before the click, since the download starts with
// it. The checks read the recorded calls from the front and so rely on an empty record when the
// page is ready.
class TestDownload : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void cancellingTheDialogChangesNothing_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::newRow("firmware") << kFirmware;
        QTest::newRow("display programme") << kDisplay;
    }

    void cancellingTheDialogChangesNothing()
    {
        QFETCH(QString, clicked);
        auto w = downloadPage();
        DialogSeen seen;
        // Replaces the file that downloadPage() put in place; nullopt stands for the cancelled
        // dialog.
        answerDialog(w.get(), std::nullopt, &seen);
        click(w.get(), clicked.toLatin1().constData());
        // Checked straight after the click, with no wait: the dialog is asked within the click
        // itself.
        QCOMPARE(seen.shown, 1);
        QCOMPARE(seen.parent, w.get());
        QCOMPARE(seen.nameFilters, QStringList{"programme file(*.hex;*.bin) (*.hex *.bin)"});
        QVERIFY(doubleRecorder().calls().empty());
        QVERIFY(logLines(w.get()).isEmpty());
        QVERIFY(button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
        // A maximum of 10000 with the value 0 is the bar before any progress event. The rows of
        // oneEvent_data() whose event leaves the bar alone expect the same pair.
        QCOMPARE(bar(w.get())->maximum(), 10000);
        QCOMPARE(bar(w.get())->value(), 0);
        QCOMPARE(w->downloadsRunning(), 0);
    }

    void aFirmwareDownloadShowsItsEventsInOrder()
    {
        auto w = downloadPage(QStringLiteral("/tmp/kiv/fw.hex"));
        // Each event is a code with an index and a total. As the log lines below show, 3 enters
        // the upgrade mode, 0 is progress, 1 success and -2 the end; the numbers of the events
        // other than progress are not shown.
        doubleRecorder().scriptDownloadEvents(
            {{3, 0, 0}, {0, 0, 100}, {0, 50, 100}, {0, 96, 100}, {1, 0, 0}, {-2, 0, 0}});
        // The library call does not return while held, so the buttons can be looked at when the
        // log is already complete.
        doubleRecorder().holdDownloads(true);
        click(w.get(), kFirmware);
        const QStringList lines{"进入升级模式", "进度: 0/100", "进度: 50/100",
                                "进度: 96/100", "成功",        "结束"};
        QTRY_COMPARE(logLines(w.get()), lines);
        // The end event has been shown by now and the button is still disabled: it is the return
        // of the library call that enables it again, not the event.
        QVERIFY(!button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
        QCOMPARE(bar(w.get())->maximum(), 100);
        QCOMPARE(bar(w.get())->value(), 100); // 96 + 5 is beyond the end: full
        const std::vector<veyradouble::Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls.front().name, std::string(Recorder::kFirmwareDownload));
        QCOMPARE(calls.front().text, std::string("/tmp/kiv/fw.hex"));

        // Lets the held call return, after which the window enables the button.
        doubleRecorder().holdDownloads(false);
        QVERIFY(downloadsOver(w.get()));
        QVERIFY(button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
        QCOMPARE(logLines(w.get()), lines);   // no line of the tool's own on success
        QCOMPARE(bar(w.get())->value(), 100); // nothing resets the bar
    }

    void buttonsWhileADownloadRuns_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("firmwareEnabled");
        QTest::addColumn<bool>("displayEnabled");
        // The two downloads differ: a firmware download leaves the display button usable, a
        // display download blocks both.
        QTest::newRow("firmware: its own button only")
            << kFirmware << Recorder::kFirmwareDownload << false << true;
        QTest::newRow("display programme: both") << kDisplay << Recorder::kDisplayDownload << false << false;
    }

    void buttonsWhileADownloadRuns()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, function);
        QFETCH(bool, firmwareEnabled);
        QFETCH(bool, displayEnabled);
        auto w = downloadPage();
        doubleRecorder().holdDownloads(true);
        click(w.get(), clicked.toLatin1().constData());
        // Waits until the call is inside the library, so that the states below belong to a running
        // download and not to the moment before it.
        QTRY_COMPARE(doubleRecorder().downloadsRunning(), 1);
        QCOMPARE(QString::fromStdString(doubleRecorder().calls().front().name), function);
        QCOMPARE(button(w.get(), kFirmware)->isEnabled(), firmwareEnabled);
        QCOMPARE(button(w.get(), kDisplay)->isEnabled(), displayEnabled);
        QTest::qWait(50); // still so while the call has not returned
        QCOMPARE(button(w.get(), kFirmware)->isEnabled(), firmwareEnabled);
        QCOMPARE(button(w.get(), kDisplay)->isEnabled(), displayEnabled);
        doubleRecorder().holdDownloads(false);
        QVERIFY(downloadsOver(w.get()));
        QVERIFY(button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
    }

    void overlappingDownloads_data()
    {
        QTest::addColumn<QString>("endsFirst");
        QTest::addColumn<bool>("firmwareEnabled"); // while the other one still runs
        QTest::addColumn<bool>("displayEnabled");
        // The display download's end frees its own button, but the firmware download still running
        // keeps the firmware button disabled.
        QTest::newRow("display ends during firmware: firmware stays disabled")
            << Recorder::kDisplayDownload << false << true;
        // The display download disables both buttons while it runs, so the end of the firmware
        // download must not free the firmware button.
        QTest::newRow("firmware ends during display: both stay disabled")
            << Recorder::kFirmwareDownload << false << false;
    }

    void overlappingDownloads()
    {
        QFETCH(QString, endsFirst);
        QFETCH(bool, firmwareEnabled);
        QFETCH(bool, displayEnabled);
        auto w = downloadPage();
        doubleRecorder().holdDownloads(true);
        // The order matters: a display download started first would disable the firmware button,
        // and the second click would do nothing.
        click(w.get(), kFirmware);
        click(w.get(), kDisplay); // still enabled during a firmware download
        QTRY_COMPARE(doubleRecorder().downloadsRunning(), 2);
        QCOMPARE(w->downloadsRunning(), 2);

        // Releases only the download named by the row; the other one stays held in the library.
        doubleRecorder().holdDownloadsOf(endsFirst.toStdString(), false);
        // Waits for the window's own count and not the double's, because the buttons follow what
        // the window knows.
        QTRY_COMPARE(w->downloadsRunning(), 1);
        QCOMPARE(button(w.get(), kFirmware)->isEnabled(), firmwareEnabled);
        QCOMPARE(button(w.get(), kDisplay)->isEnabled(), displayEnabled);

        doubleRecorder().holdDownloads(false);
        QVERIFY(downloadsOver(w.get()));
        QVERIFY(button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
    }

    void oneEvent_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        // The bar runs five ahead of the index: 0 + 5 gives 5 of 100.
        QTest::newRow("0 of 100: five ahead")
            << Events{{0, 0, 100}} << QStringList{"进度: 0/100"} << 100 << 5;
        // 95 + 5 is exactly the maximum, the first index at which the bar is full.
        QTest::newRow("95 of 100: full") << Events{{0, 95, 100}} << QStringList{"进度: 95/100"} << 100 << 100;
        // The log shows the total as it came, while the bar takes 1 as its maximum. The value 3 +
        // 5 = 8 is then cut to 1.
        QTest::newRow("negative total: no maximum below 0")
            << Events{{0, 3, -7}} << QStringList{"进度: 3/-7"} << 1 << 1;
        // INT_MAX + 5 does not fit an int, so the limit has to be applied without that sum
        // overflowing. The bar is simply full at 10.
        QTest::newRow("huge index") << Events{{0, INT_MAX, 10}}
                                    << QStringList{QStringLiteral("进度: %1/10").arg(INT_MAX)} << 10 << 10;
        // A code outside the known ones leaves no log line and does not touch the bar, even though
        // its index and total would make a valid progress.
        QTest::newRow("code 4 is ignored") << Events{{4, 50, 100}} << QStringList{} << 10000 << 0;
        QTest::newRow("code -3 is ignored") << Events{{-3, 50, 100}} << QStringList{} << 10000 << 0;
        // An error event writes its line but leaves the bar at its initial maximum and value.
        QTest::newRow("file error") << Events{{-1, 0, 0}} << QStringList{"文件错误"} << 10000 << 0;
        QTest::newRow("failure") << Events{{2, 0, 0}} << QStringList{"失败"} << 10000 << 0;
    }

    void oneEvent()
    {
        QFETCH(Events, events);
        QFETCH(QStringList, lines);
        QFETCH(int, maximum);
        QFETCH(int, value);
        auto w = downloadPage();
        // No result is scripted, and the rows of ignored codes expect an empty log: a call that
        // returns the double's default result adds no failure line.
        doubleRecorder().scriptDownloadEvents(events);
        click(w.get(), kFirmware);
        QVERIFY(downloadsOver(w.get()));
        QCOMPARE(logLines(w.get()), lines);
        QCOMPARE(bar(w.get())->minimum(), 0);
        QCOMPARE(bar(w.get())->maximum(), maximum);
        QCOMPARE(bar(w.get())->value(), value);
    }

    void eventsFromALibraryThreadAreShownOnTheUiThread()
    {
        auto w = downloadPage();
        QList<QThread*> writers;
        // With a direct connection the lambda runs in the thread that changed the text, so
        // currentThread() names the writer. A connection that followed the receiver's thread would
        // note the UI thread whoever wrote.
        connect(
            control<QPlainTextEdit>(w.get(), "mmoLog"), &QPlainTextEdit::textChanged, this,
            [&] { writers << QThread::currentThread(); }, Qt::DirectConnection);
        // The double then sends the events from a thread of its own and not from the one that
        // called the download function.
        doubleRecorder().sendDownloadEventsFromOwnThread(true);
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 10, 20}, {0, 20, 20}, {1, 0, 0}, {-2, 0, 0}});
        click(w.get(), kDisplay);
        QVERIFY(downloadsOver(w.get()));
        QCOMPARE(logLines(w.get()),
                 (QStringList{"进入升级模式", "进度: 10/20", "进度: 20/20", "成功", "结束"}));
        // Without this the next check would pass on an empty list, 0 of 0.
        QVERIFY(!writers.isEmpty());
        QCOMPARE(writers.count(qApp->thread()), writers.size());
        // The last progress is 20 of 20; 20 + 5 is cut to the maximum.
        QCOMPARE(bar(w.get())->value(), 20);
    }

    void aFailureTheLibraryDoesNotReportIsLogged_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("ownThread");
        QTest::addColumn<QStringList>("lines");
        // The result is shown as four hexadecimal digits, so 0x104 reads 0104. The line starts
        // with the name of the download that failed.
        QTest::newRow("no events at all")
            << kFirmware << Events{} << 0x104 << false << QStringList{"固件下载: Fail! Error Code:0104"};
        QTest::newRow("display programme, no events")
            << kDisplay << Events{} << 0x10A << false
            << QStringList{"程序下载（LCD）: Fail! Error Code:010A"};
        // Progress alone does not tell the user that the download failed, so the tool adds its own
        // line after the library's.
        QTest::newRow("events without the end or a failure")
            << kFirmware << Events{{3, 0, 0}, {0, 1, 2}} << 0x10A << false
            << QStringList{"进入升级模式", "进度: 1/2", "固件下载: Fail! Error Code:010A"};
        // The library's failure event has already told the user; the bad result that follows adds
        // no second line.
        QTest::newRow("a failure without the end: logged once")
            << kFirmware << Events{{3, 0, 0}, {2, 0, 0}} << 0x10A << false
            << QStringList{"进入升级模式", "失败"};
        QTest::newRow("a file error without the end: logged once")
            << kFirmware << Events{{-1, 0, 0}} << 0x10A << false << QStringList{"文件错误"};
        // Once the end event has come, the result adds nothing.
        QTest::newRow("the end was sent: nothing added")
            << kFirmware << Events{{2, 0, 0}, {-2, 0, 0}} << 0x10A << false << QStringList{"失败", "结束"};
        // The events come from another thread than the result here. They still have to be counted
        // before the result is judged, or a line would be added after the end.
        QTest::newRow("library thread, the end was sent")
            << kFirmware << Events{{2, 0, 0}, {-2, 0, 0}} << 0x104 << true << QStringList{"失败", "结束"};
        QTest::newRow("library thread, no end")
            << kFirmware << Events{{3, 0, 0}} << 0x104 << true
            << QStringList{"进入升级模式", "固件下载: Fail! Error Code:0104"};
        // The result 1 is success, so nothing is logged even though no event came.
        QTest::newRow("success without events: silent")
            << kFirmware << Events{} << 1 << false << QStringList{};
    }

    void aFailureTheLibraryDoesNotReportIsLogged()
    {
        QFETCH(QString, clicked);
        QFETCH(Events, events);
        QFETCH(int, result);
        QFETCH(bool, ownThread);
        QFETCH(QStringList, lines);
        auto w = downloadPage();
        doubleRecorder().scriptDownloadEvents(events);
        doubleRecorder().sendDownloadEventsFromOwnThread(ownThread);
        // The result is scripted by the library function's name, while the row names the button;
        // this maps the one to the other.
        const std::string function =
            clicked == kFirmware ? Recorder::kFirmwareDownload : Recorder::kDisplayDownload;
        doubleRecorder().scriptResult(function, result);
        click(w.get(), clicked.toLatin1().constData());
        QVERIFY(downloadsOver(w.get()));
        QCOMPARE(logLines(w.get()), lines);
        QVERIFY(button(w.get(), kFirmware)->isEnabled());
        QVERIFY(button(w.get(), kDisplay)->isEnabled());
    }

    void aPathWithChineseAndABlankReachesTheLibraryAsItsBytes()
    {
        const QString path = QStringLiteral("/tmp/下载 目录/新 固件.hex");
        auto w = downloadPage(path);
        click(w.get(), kFirmware);
        QVERIFY(downloadsOver(w.get()));
        const std::vector<veyradouble::Call> calls = doubleRecorder().calls();
        QCOMPARE(calls.size(), std::size_t(1));
        // Compared as bytes, so that a conversion to another encoding on the way cannot be hidden
        // by converting back.
        QCOMPARE(QByteArray::fromStdString(calls.front().text), path.toUtf8());
        QCOMPARE(control<TOpenDialog>(w.get(), "dlgOpen1")->fileName(), path); // offered next time
    }

    void endAndFileErrorFollowTheLanguageFile()
    {
        auto w = downloadPage();
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("default.lng")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TComm]\nEnd=Done\nFileError=Bad file\n");
        // Closing writes the buffered text out before the language manager is pointed at the file.
        file.close();
        // The directory is handed over with its trailing slash, and the name set next is that of
        // the file without its .lng.
        w->languageManager()->setLanguageFilesDir(dir.path() + QLatin1Char('/'));
        w->languageManager()->setLanguageName(QStringLiteral("default"));
        // One event of each shown code. Only -1 and -2 have a text in the language file; the other
        // four keep their Chinese lines.
        doubleRecorder().scriptDownloadEvents(
            {{-1, 0, 0}, {3, 0, 0}, {0, 1, 2}, {1, 0, 0}, {2, 0, 0}, {-2, 0, 0}});
        click(w.get(), kFirmware);
        QVERIFY(downloadsOver(w.get()));
        QCOMPARE(logLines(w.get()),
                 (QStringList{"Bad file", "进入升级模式", "进度: 1/2", "成功", "失败", "Done"}));
    }

    void closingDuringADownloadAsks_data()
    {
        QTest::addColumn<bool>("closeAnyway");
        QTest::newRow("the user stays") << false;
        QTest::newRow("the user closes anyway") << true;
    }

    void closingDuringADownloadAsks()
    {
        QFETCH(bool, closeAnyway);
        auto w = downloadPage();
        int asked = 0;
        // Counts only a question asked with this window as the parent, so a wrong parent fails the
        // count below. The answer decides whether the close goes through.
        w->setCloseDuringDownloadQuestion([&](QWidget* parent) {
            asked += parent == w.get();
            return closeAnyway;
        });
        // One event before the hold gives the log a known line: waiting for it proves that the
        // download has started, and the end of the test compares with it.
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}});
        doubleRecorder().holdDownloads(true);
        click(w.get(), kFirmware);
        QTRY_COMPARE(logLines(w.get()), QStringList{"进入升级模式"});

        QCOMPARE(w->close(), closeAnyway);
        QCOMPARE(asked, 1);
        QCOMPARE(w->isVisible(), !closeAnyway);
        if (!closeAnyway) {
            // Nothing changed: the download goes on and ends as usual.
            QCOMPARE(doubleRecorder().downloadsRunning(), 1);
            QVERIFY(!button(w.get(), kFirmware)->isEnabled());
            doubleRecorder().holdDownloads(false);
            QVERIFY(downloadsOver(w.get()));
            QVERIFY(button(w.get(), kFirmware)->isEnabled());
            return;
        }
        // Closed: the port was closed, which ended the held transfer, and the window
        // shows no further event; nobody waits for it.
        QCOMPARE(doubleRecorder().downloadsRunning(), 0);
        // Closing the port is the last thing the window asks of the library.
        QCOMPARE(doubleRecorder().callNames().back(), std::string("Tamo_Close"));
        // Sends a late event from a thread that is not the UI thread. The UI thread sits in join()
        // meanwhile, so the callback has to return without waiting for a window to show the event,
        // or the test would hang.
        std::thread late([] { DownloadProgrammeInfo(1, 0, 0); });
        late.join();
        // Gives an event queued by mistake the chance to write its line before the log is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(logLines(w.get()), QStringList{"进入升级模式"});
    }

    void closingWithoutADownloadDoesNotAsk()
    {
        auto w = downloadPage();
        int asked = 0;
        w->setCloseDuringDownloadQuestion([&](QWidget*) {
            ++asked;
            return false;
        });
        // A download has run and ended before the close, so what counts is a download still
        // running, not one ever started.
        click(w.get(), kFirmware);
        QVERIFY(downloadsOver(w.get()));
        // The close succeeds although the question would have answered no: it was not asked.
        QVERIFY(w->close());
        QCOMPARE(asked, 0);
        QCOMPARE(doubleRecorder().callNames(), std::vector<std::string>{Recorder::kFirmwareDownload});
    }

    // The window goes while the worker waits for an event to be shown and while a
    // download is held in the library: neither waits forever.
    void theWindowGoesDuringADownload_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("an event waiting to be shown") << false;
        QTest::newRow("the library call still running") << true;
    }

    void theWindowGoesDuringADownload()
    {
        QFETCH(bool, held);
        auto w = downloadPage();
        doubleRecorder().scriptDownloadEvents({{3, 0, 0}, {0, 1, 2}, {1, 0, 0}, {-2, 0, 0}});
        // Held, the call stays in the library after its events. Not held, it stays because the
        // first event waits for the UI thread, which this test keeps busy.
        doubleRecorder().holdDownloads(held);
        click(w.get(), kDisplay);
        // Wait for the call without turning the event loop: the first event cannot be shown.
        for (int i = 0; i < 10000 && doubleRecorder().downloadsRunning() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE(doubleRecorder().downloadsRunning(), 1);
        // Destroying the window has to end the download in both cases: the check after it finds no
        // call running, without any further wait.
        w.reset();
        QCOMPARE(doubleRecorder().downloadsRunning(), 0);
        const std::vector<std::string> names = doubleRecorder().callNames();
        QVERIFY(!names.empty());
        QCOMPARE(names.front(), std::string(Recorder::kDisplayDownload));
        // The exact list is compared only for the held row; the other row asks just that the
        // download was the first call.
        if (held) // only closing the port ends a held transfer
            QCOMPARE(names, (std::vector<std::string>{Recorder::kDisplayDownload, "Tamo_Close"}));
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"

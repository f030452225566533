// The hand-over from other threads to the window on the UI thread.
#include "DoubleFixture.h"
#include "UiHandOver.h"

#include <QThread>

#include <atomic>
#include <future>
#include <thread>

// Checks on which thread, in which order and whether a step handed to the window runs. The slots
// run on the UI thread, so while one blocks in join() or wait_for(), no queued step can run; the
// QTRY_ macros and processEvents() turn the event loop and let it through. Two cases destroy the
// window, one before a step is handed over and one while a thread waits, and then turn the loop to
// show that no step arrives late.
class TestHandOver : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void queuedStepsRunInOrderOnTheUiThread()
    {
        auto w = newShownWindow();
        QList<int> seen;
        std::atomic<bool> offUiThread{false};
        std::thread worker([&] {
            // Each step gets its own copy of i, as it runs long after the loop has moved on. The
            // list needs no lock because the steps append to it on the same thread that checks it.
            for (int i = 0; i < 100; ++i)
                UiHandOver::post([&, i](TfrmMain&) {
                    offUiThread = offUiThread || QThread::currentThread() != qApp->thread();
                    seen << i;
                });
        });
        worker.join();
        QVERIFY(seen.isEmpty()); // nothing ran on the worker
        QTRY_COMPARE(seen.size(), 100);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(seen[i], i);
        QVERIFY(!offUiThread);
    }

    void runAndWaitReturnsAfterTheUiThreadRanTheStep()
    {
        auto w = newShownWindow();
        std::atomic<bool> ranOnUiThread{false};
        auto waited = std::async(std::launch::async, [&] {
            return UiHandOver::runAndWait(
                [&](TfrmMain&) { ranOnUiThread = QThread::currentThread() == qApp->thread(); });
        });
        // The worker must still be waiting: the UI thread has not run anything yet.
        QCOMPARE(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        // Polls with a zero wait and lets the event loop turn in between. Calling get() straight
        // away would block the thread that has to run the step, so neither side could go on.
        QTRY_VERIFY(waited.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready);
        QVERIFY(waited.get());
        QVERIFY(ranOnUiThread);
    }

    void runAndWaitOnTheUiThreadRunsAtOnce()
    {
        auto w = newShownWindow();
        bool ran = false;
        QVERIFY(UiHandOver::runAndWait([&](TfrmMain& window) { ran = &window == w.get(); }));
        QVERIFY(ran);
    }

    void withoutAWindowStepsAreDroppedAndNobodyWaits()
    {
        auto w = newShownWindow();
        w.reset();
        bool ran = false;
        auto waited = std::async(std::launch::async,
                                 [&] { return UiHandOver::runAndWait([&](TfrmMain&) { ran = true; }); });
        QCOMPARE(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QVERIFY(!waited.get());
        UiHandOver::post([&](TfrmMain&) { ran = true; });
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void aWaitingThreadIsReleasedWhenTheWindowGoes()
    {
        auto w = newShownWindow();
        std::atomic<bool> ran{false};
        auto waited = std::async(std::launch::async,
                                 [&] { return UiHandOver::runAndWait([&](TfrmMain&) { ran = true; }); });
        QCOMPARE(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        w.reset(); // the UI thread never turned its event loop for the step
        QCOMPARE(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        QVERIFY(!waited.get());
        // A step still queued for the destroyed window would run here and set ran.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"

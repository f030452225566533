// The module's unprotected state in the window, against the test double: shown in the
// status bar while the module is known to be unprotected, whoever put it there, and asked
// about before the link or the window is closed.
#include "DoubleFixture.h"
#include "FireReports.h"
#include "ScriptedModule.h"

#include <QLabel>
#include <QStatusBar>

namespace {

QLabel* mark(TfrmMain* w)
{
    return w->statusBar()->findChild<QLabel*>(QStringLiteral("StatusBarProtection"));
}

bool marked(TfrmMain* w)
{
    return !mark(w)->isHidden();
}

std::unique_ptr<TfrmMain> openedWindow(int softProtect = 1)
{
    auto w = newShownWindow();
    doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply({.softProtect = softProtect}));
    w->btnComOpenClick();
    doubleRecorder().reset();
    return w;
}

void factoryReport(int flags)
{
    fireFactoryReport({.flags = flags, .net = "1.000", .gross = "1.000", .tempAd = 100, .net10 = 10000});
}

int exitsSent()
{
    int exits = 0;
    for (const veyradouble::Call& call : doubleRecorder().calls())
        exits += call.name == "Tamo_ModuleSend" && call.code == CMD_EXIT_UNPROTECT;
    return exits;
}

} // namespace

class TestProtection : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { doubleRecorder(); }

    void theMarkFollowsWhatTheModuleSays()
    {
        auto w = openedWindow();
        QVERIFY(!marked(w.get()));
        QCOMPARE(mark(w.get())->text(), QString()); // nothing to see until it is shown

        w->btnEnterUnprotectClick();
        QVERIFY(marked(w.get()));
        QCOMPARE(mark(w.get())->text(), QStringLiteral("模块处于无保护状态"));
        w->btnExitUnprotectClick();
        QVERIFY(!marked(w.get()));

        // Refused: the module stays as it was.
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_PROTECTED);
        w->btnEnterUnprotectClick();
        QVERIFY(!marked(w.get()));

        // Read from the module: a status record and the factory report's bit 5.
        doubleRecorder().scriptReply(CMD_READ_STATUS, statusReply({.softProtect = 0}));
        w->btnGetProtectFClick();
        QVERIFY(marked(w.get()));
        factoryReport(0x01);
        reportsTaken(w.get());
        QVERIFY(!marked(w.get()));
        factoryReport(0x01 | 0x20);
        reportsTaken(w.get());
        QVERIFY(marked(w.get()));

        // Closing the link forgets it: another module may be there next.
        w->btnComCloseClick();
        QVERIFY(!marked(w.get()));
        factoryReport(0x20); // a late report of the closed link
        QVERIFY(!marked(w.get()));
    }

    // A module someone else left unprotected is named as soon as the link opens.
    void aModuleFoundUnprotectedAtOpenIsMarked()
    {
        auto w = openedWindow(0);
        QVERIFY(marked(w.get()));
        // The layout as designed: the mark sits in the status bar, nothing else moves.
        QCOMPARE(control<QWidget>(w.get(), "pcMain")->geometry(), QRect(9, 0, 625, 473));
    }

    void closingTheLinkAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("exitResult");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("exits");
        QTest::newRow("leave the state first")
            << int(TfrmMain::UnprotectedAnswer::Leave) << int(VEYRA_OK) << true << 1;
        QTest::newRow("leaving refused: stays open")
            << int(TfrmMain::UnprotectedAnswer::Leave) << int(VEYRA_ERR_TIMEOUT) << false << 1;
        QTest::newRow("close anyway")
            << int(TfrmMain::UnprotectedAnswer::CloseAnyway) << int(VEYRA_OK) << true << 0;
        QTest::newRow("cancel") << int(TfrmMain::UnprotectedAnswer::Cancel) << int(VEYRA_OK) << false << 0;
    }

    void closingTheLinkAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, exitResult);
        QFETCH(bool, closed);
        QFETCH(int, exits);
        auto w = openedWindow();
        w->btnEnterUnprotectClick();
        int asked = 0;
        w->setUnprotectedQuestion([&](QWidget*) {
            ++asked;
            return TfrmMain::UnprotectedAnswer(answer);
        });
        doubleRecorder().reset();
        doubleRecorder().scriptResult("Tamo_ModuleSend", exitResult);
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComClose"), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(exitsSent(), exits);
        QCOMPARE(control<QPushButton>(w.get(), "btnComOpen")->isEnabled(), closed);
        QCOMPARE(marked(w.get()), !closed);
    }

    void closingTheWindowAsksFirst()
    {
        auto w = openedWindow();
        factoryReport(0x20);
        auto answer = TfrmMain::UnprotectedAnswer::Cancel;
        w->setUnprotectedQuestion([&](QWidget*) { return answer; });
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        answer = TfrmMain::UnprotectedAnswer::CloseAnyway;
        QVERIFY(w->close());
    }

    void aProtectedModuleClosesWithoutAQuestion()
    {
        auto w = openedWindow();
        int asked = 0;
        w->setUnprotectedQuestion([&](QWidget*) {
            ++asked;
            return TfrmMain::UnprotectedAnswer::Cancel;
        });
        QTest::mouseClick(control<QPushButton>(w.get(), "btnComClose"), Qt::LeftButton);
        QVERIFY(w->close());
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestProtection)
#include "tst_protection.moc"

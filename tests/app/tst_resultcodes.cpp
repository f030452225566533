// What the window makes of results other than 1. This program is built twice: against the
// scripted library that declares the codes of VeyraLib.h, as our VeyraSDK does, and against
// the same library without that declaration, standing for a maker's library whose numbers
// mean something else. Only the first gives a code a meaning beyond "failed".
#include "DoubleFixture.h"
#include "FireReports.h"

#include "ErrorCode.h"
#include "VeyraLibrary.h"

#include <QLabel>
#include <QStatusBar>

namespace {

#if defined(VEYRA_DOUBLE_DECLARES_CODES)
constexpr bool kDeclared = true;
#else
constexpr bool kDeclared = false;
#endif

QString statusPanel(TfrmMain* w)
{
    return w->statusBar()->findChild<QLabel*>("StatusBarPanel0")->text();
}

std::unique_ptr<TfrmMain> openWindow()
{
    auto w = newShownWindow();
    w->btnComOpenClick();
    control<QPlainTextEdit>(w.get(), "mmoLog")->clear();
    doubleRecorder().reset();
    return w;
}

void moduleReport()
{
    fireModuleReport("N,S,,kg,3.000,0.000,3.000");
}

bool weightShownLive(TfrmMain* w)
{
    return control<QLabel>(w, "lblNetWeight")->isEnabled();
}

} // namespace

class TestResultCodes : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        doubleRecorder();
        QCOMPARE(VeyraLibrary::declaresResultCodes(), kDeclared);
    }

    void aFailedOpenNamesThePortsProblemOnlyWhenDeclared_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("declaredPanel");
        QTest::newRow("no such port") << int(VEYRA_ERR_PORT_NOT_FOUND) << "COM2:115200 端口不存在";
        QTest::newRow("in use") << int(VEYRA_ERR_PORT_IN_USE) << "COM2:115200 端口已被其它程序占用";
        QTest::newRow("denied") << int(VEYRA_ERR_PORT_DENIED) << "COM2:115200 无权访问该端口";
        QTest::newRow("not serial") << int(VEYRA_ERR_NOT_SERIAL) << "COM2:115200 不是串口设备";
        QTest::newRow("cannot be set up") << int(VEYRA_ERR_OPEN_FAILED) << "COM2:115200 端口无法打开或设置";
        QTest::newRow("another number") << 2 << "COM2:115200 Error Code:0002";
    }

    void aFailedOpenNamesThePortsProblemOnlyWhenDeclared()
    {
        QFETCH(int, result);
        QFETCH(QString, declaredPanel);
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_Open", result);
        w->btnComOpenClick();
        QCOMPARE(logLines(w.get()), QStringList{"Open Com Fail!"});
        QCOMPARE(statusPanel(w.get()), kDeclared ? declaredPanel : QString());
    }

    void upgradeModeIsNamedOnlyWhenDeclared()
    {
        auto w = newShownWindow();
        doubleRecorder().scriptResult("Tamo_SetAutoMode", VEYRA_ERR_UPGRADE_MODE);
        doubleRecorder().scriptResult("Tamo_ModuleSend", VEYRA_ERR_UPGRADE_MODE);
        w->btnComOpenClick();
        QStringList expected{"Open Com OK!"};
        if (kDeclared)
            expected << QStringLiteral("模块处于升级模式，其它操作都会失败：请重新下载程序或重启模块");
        QCOMPARE(logLines(w.get()), expected);
    }

    // A plain failure leaves the link as it was: the weight stays current until reports stop.
    void aLostLineIsMarkedOnlyWhenDeclared()
    {
        auto w = openWindow();
        moduleReport();
        QVERIFY(weightShownLive(w.get()));
        doubleRecorder().scriptResult("Tamo_Zero", VEYRA_ERR_LINK_LOST);
        w->btnZeroClick();
        QStringList expected{"归零: Fail! Error Code:010A"};
        if (kDeclared)
            expected << QStringLiteral("COM2:115200: 连接已断开");
        QCOMPARE(logLines(w.get()), expected);
        QCOMPARE(weightShownLive(w.get()), !kDeclared);
        QCOMPARE(statusPanel(w.get()),
                 kDeclared ? QStringLiteral("COM2:115200 连接已断开") : QStringLiteral("COM2:115200 OK!"));
        moduleReport();
        QCOMPARE(weightShownLive(w.get()), !kDeclared); // a lost line needs "关闭" and "打开"
    }

    // Silence needs no code: with any library the weight greys when reports stop.
    void silenceGreysTheWeightWithAnyLibrary()
    {
        auto w = openWindow();
        moduleReport();
        QVERIFY(weightShownLive(w.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!weightShownLive(w.get()), 5000);
        QCOMPARE(statusPanel(w.get()), QStringLiteral("COM2:115200 未收到重量数据"));
    }

    // The reason beside a code in the service record and on the command line.
    void aCodeIsExplainedOnlyWhenDeclared()
    {
        QCOMPARE(libraryErrorMeaning(VEYRA_ERR_PROTECTED).isEmpty(), !kDeclared);
        QCOMPARE(libraryErrorMeaning(VEYRA_ERR_PORT_IN_USE).isEmpty(), !kDeclared);
        QCOMPARE(formatErrorCode(VEYRA_ERR_PROTECTED), QStringLiteral("Error Code:0112")); // always shown
    }
};

QTEST_MAIN(TestResultCodes)
#include "tst_resultcodes.moc"

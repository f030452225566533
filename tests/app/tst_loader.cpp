// The tool without a usable device library: it starts, says what is missing
// and every call fails with one result instead of crashing.
#include "VeyraLibrary.h"
#include "uMain.h"

#include <QPlainTextEdit>
#include <QTest>

// Loads the device library from different path lists and checks the function table that results.
// The table behind veyraSdk() and the text of loadProblem() are shared by the whole process, so
// each slot calls loadFrom() itself before it looks at either. The cases go from no library at
// all, through one that lacks a function, to a complete one, for which the problem text is empty.
class TestLoader : public QObject {
    Q_OBJECT

  private slots:
    void missingLibraryAnswersEveryCallWithOneResult()
    {
        const QString problem = VeyraLibrary::loadFrom({QStringLiteral("/nonexistent/dir/VeyraSDK")});
        QVERIFY(problem.startsWith(QStringLiteral("VeyraSDK: ")));
        // The check stops after the dot because the suffix of a shared library depends on the
        // platform.
        QVERIFY(problem.contains(QStringLiteral("VeyraSDK.")) &&
                problem.contains(QStringLiteral("not found")));

        // Both output areas are cleared first, so the last two checks show that a stubbed call
        // leaves its caller's memory as it was: reply still 0 and the text still empty.
        char result[VEYRA_RESULT_TEXT_SIZE] = {};
        int reply = 0;
        const VeyraApi& api = veyraSdk();
        const int results[] = {api.Tamo_Open("COM2:115200"),
                               api.Tamo_Close(),
                               api.Tamo_SetAutoMode(),
                               api.Tamo_Zero(),
                               api.Tamo_Tare(),
                               api.Tamo_ExitTare(),
                               api.Tamo_PowOnZero(),
                               api.Tamo_OrvoZero(),
                               api.Tamo_OrvoTare(),
                               api.Tamo_PreTare(1),
                               api.Tamo_SendFre(1),
                               api.Tamo_SetUnit(1),
                               api.Tamo_GetResult(result),
                               api.Tamo_OrvoGetResult(result),
                               api.Tamo_ModuleSend(0x50000000u, 0, nullptr, 0, &reply),
                               api.Tamo_SetModuleCallBack(nullptr),
                               api.Tamo_SetOrvoCallBack(nullptr),
                               api.Tamo_SetCallBack("FACTORY", nullptr),
                               api.Tamo_DownloadProgramme("x.hex", nullptr),
                               api.Tamo_DownloadLCDProgramme("x.hex", nullptr)};
        for (int r : results)
            QCOMPARE(r, int(VEYRA_ERR_NO_LIBRARY));
        QCOMPARE(reply, 0);
        QCOMPARE(result[0], '\0');
    }

    void windowStartsAndReportsTheMissingLibrary()
    {
        // Has to come before the window is built, whose log must already hold the problem text
        // once it is shown.
        VeyraLibrary::loadFrom({QStringLiteral("/nonexistent/dir/VeyraSDK")});
        TfrmMain window;
        window.show();
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"));
        QCOMPARE(log->toPlainText(), VeyraLibrary::loadProblem());
        window.btnComOpenClick();
        QCOMPARE(log->toPlainText().split(QLatin1Char('\n')).last(), QStringLiteral("Open Com Fail!"));
    }

    void missingFunctionIsNamedAndStubbed()
    {
        const QString problem = VeyraLibrary::loadFrom({QStringLiteral(VEYRA_PARTIAL_PATH)});
        // One missing function does not give up the rest: Tamo_Zero gets the stub's result, while
        // Tamo_Tare comes from the same library and answers VEYRA_OK.
        QVERIFY2(problem.endsWith(QStringLiteral(": missing Tamo_Zero")), qPrintable(problem));
        QVERIFY(problem.contains(QStringLiteral(VEYRA_PARTIAL_PATH)));
        QCOMPARE(veyraSdk().Tamo_Zero(), int(VEYRA_ERR_NO_LIBRARY));
        QCOMPARE(veyraSdk().Tamo_Tare(), int(VEYRA_OK)); // the functions that exist are used
    }

    void completeLibraryLeavesNoProblem()
    {
        // The first path does not exist, so the list has to be tried further; the failed candidate
        // leaves no trace in the problem text once a later one loads.
        QCOMPARE(VeyraLibrary::loadFrom(
                     {QStringLiteral("/nonexistent/VeyraSDK"), QStringLiteral(VEYRA_DOUBLE_PATH)}),
                 QString());
        QCOMPARE(VeyraLibrary::loadProblem(), QString());
        QCOMPARE(veyraSdk().Tamo_Zero(), int(VEYRA_OK));
    }
};

QTEST_MAIN(TestLoader)
#include "tst_loader.moc"

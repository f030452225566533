// The window's guided calibration with the scripted library: the button beside the learning
// buttons, the dialog driven by keyboard as a technician at the scale drives it (the loads
// placed on a scripted load cell), what it sends, logs and records, and how a refused load, a
// redo and a cancel end.
#include "Announcer.h"
#include "CalibrationDialog.h"
#include "CalibrationDialogDriver.h"
#include "DoubleFixture.h"
#include "FactoryChord.h"
#include "ScriptedScale.h"
#include "ServiceRecordLines.h"
#include "ToolSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

using namespace calibrationdriver;

// The scripted load cell as the hand that places its loads.
Placer placer(ScriptedScale& scale)
{
    return [&scale](double kg) { scale.place(kg); };
}

std::unique_ptr<TfrmMain> openedWindow()
{
    auto w = newShownWindow();
    QTest::mouseClick(control<QPushButton>(w.get(), "btnComOpen"), Qt::LeftButton);
    pressFactoryChord(w.get());
    doubleRecorder().reset();
    control<QPlainTextEdit>(w.get(), "mmoLog")->clear();
    return w;
}

const QStringList kBracketedSteps{"enter unprotected state", "learn zero",         "leave unprotected state",
                                  "enter unprotected state", "learn point 1 (5)",  "leave unprotected state",
                                  "enter unprotected state", "learn point 2 (15)", "leave unprotected state"};

} // namespace

class TestCalibration : public QObject {
    Q_OBJECT

    QTemporaryDir m_config; // XDG_CONFIG_HOME: the tool's settings file and service record

  private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        doubleRecorder();
    }

    void init() { QVERIFY(QDir(ToolSettings::folder()).removeRecursively()); }

    // Hidden with the factory controls, then beside the learning buttons, clear of every
    // control the design places, which stay where and as they are; named by its caption.
    void theButtonSitsBesideTheLearningButtons()
    {
        auto w = newShownWindow();
        auto* button = control<QPushButton>(w.get(), "btnCalibrate");
        auto* page = control<QGroupBox>(w.get(), "GroupBox3");
        QVERIFY(!button->isVisibleTo(page));
        pressFactoryChord(w.get());
        QVERIFY(button->isVisibleTo(page));
        QCOMPARE(button->parentWidget(), page);
        QVERIFY(page->rect().contains(button->geometry()));
        for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(other == button || !other->geometry().intersects(button->geometry()),
                     qPrintable(other->objectName()));
        auto* study = control<QGroupBox>(w.get(), "grbWeightStudy");
        QCOMPARE(study->geometry(), QRect(50, 692, 476, 118));
        auto* last = control<QPushButton>(w.get(), "btnStudy2");
        QCOMPARE(last->geometry(), QRect(328, 70, 118, 35));
        const QRect lastOnPage(last->mapTo(page, QPoint(0, 0)), last->size());
        QCOMPARE(button->geometry().center().y(), lastOnPage.center().y()); // in the buttons' row
        QVERIFY(button->geometry().left() > study->geometry().right());
        QCOMPARE(control<QPushButton>(w.get(), "btnStudy0")->text(), QStringLiteral("称重学习(0)"));
        QCOMPARE(control<QPushButton>(w.get(), "btnStudy1")->text(), QStringLiteral("称重学习(5)"));
        QCOMPARE(last->text(), QStringLiteral("称重学习(15)"));
        QCOMPARE(button->text(), QStringLiteral("校准…"));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), button->text());
    }

    // The right loads, placed when asked and confirmed with Enter: every point learned inside
    // the unprotected state (unless the person unprotected the module), the check passed, each
    // change logged and in the service record, the points before and after shown.
    void rightLoadsPass_data()
    {
        QTest::addColumn<bool>("unprotectedFirst");
        QTest::addColumn<QStringList>("recorded");
        QTest::newRow("protected: each point inside the unprotected state") << false << kBracketedSteps;
        QTest::newRow("unprotected by the person: left so")
            << true
            << QStringList{"enter unprotected state", "learn zero", "learn point 1 (5)",
                           "learn point 2 (15)"};
    }

    void rightLoadsPass()
    {
        QFETCH(bool, unprotectedFirst);
        QFETCH(QStringList, recorded);
        auto w = openedWindow();
        ScriptedScale scale;
        if (unprotectedFirst)
            control<QPushButton>(w.get(), "btnEnterUnprotect")->click();
        withDialog(w.get(), [&](TCalibrationDialog* dialog) {
            QCOMPARE(control<QSpinBox>(dialog, "seCalPoint1")->value(), 5); // the page's learning points
            QCOMPARE(control<QSpinBox>(dialog, "seCalPoint2")->value(), 15);
            startPlan(dialog, "10", 2);
            QVERIFY(placeAtPrompt(dialog, placer(scale), 0, "移走"));
            QVERIFY(placeAtPrompt(dialog, placer(scale), 5, "5 kg"));
            QVERIFY(placeAtPrompt(dialog, placer(scale), 15, "15 kg"));
            QVERIFY(placeAtPrompt(dialog, placer(scale), 10, "检查砝码 10 kg"));
            QVERIFY(waitPhase(dialog, Phase::Finished));

            QVERIFY(dialog->outcome() && dialog->outcome()->end == CalibrationEnd::Done);
            QCOMPARE(scale.learned(), (std::vector<int>{0, 5, 15}));
            QVERIFY2(
                shown(dialog, "lblCalStatus").startsWith("校准完成，检查通过：检查砝码 10 kg 读数 10.000 kg"),
                qPrintable(shown(dialog, "lblCalStatus")));
            QCOMPARE(shown(dialog, "lblCalPoints"),
                     QStringLiteral("校准点（零点、第一点、第二点）：之前 100000、250000、400000；之后 "
                                    "100000、200000、400000"));
            auto* steps = control<QTreeWidget>(dialog, "lvCalSteps");
            QCOMPARE(steps->topLevelItem(2)->text(1), QStringLiteral("已学习"));
            QCOMPARE(steps->topLevelItem(3)->text(1), QStringLiteral("通过"));
            QCOMPARE(dialog->focusWidget(), control<QPushButton>(dialog, "btnCalClose"));
            QCOMPARE(control<TAnnouncer>(dialog, "calibrationAnnouncer")->message(),
                     shown(dialog, "lblCalStatus"));
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(closed(dialog));
        });
        if (QTest::currentTestFailed())
            return;
        const QStringList log = logLines(w.get());
        for (const char* line : {"称重学习(0): OK!", "称重学习(5): OK!", "称重学习(15): OK!", "校准: OK!"})
            QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log.join('\n')));
        QCOMPARE(log.contains("离开无保护状态: OK!"), !unprotectedFirst);
        const QList<QJsonObject> lines = recordLines(ToolSettings::serviceRecordPath());
        QCOMPARE(whats(lines), recorded);
        for (const QJsonObject& line : lines)
            QCOMPARE(line.value("source").toString(), QStringLiteral("window"));
    }

    // A load that is not the one asked for sends nothing for its step: the dialog says why in
    // the window's words and offers the step again; a redo with the right load goes on, a
    // cancel ends with what the module keeps, and the module left protected.
    void aWrongLoadIsRefused_data()
    {
        QTest::addColumn<bool>("redo");
        QTest::newRow("redone with the right load") << true;
        QTest::newRow("cancelled") << false;
    }

    void aWrongLoadIsRefused()
    {
        QFETCH(bool, redo);
        auto w = openedWindow();
        ScriptedScale scale;
        QString status;
        withDialog(w.get(), [&](TCalibrationDialog* dialog) {
            startPlan(dialog, "10", 1);
            QVERIFY(placeAtPrompt(dialog, placer(scale), 0, "移走"));
            QVERIFY(placeAtPrompt(dialog, placer(scale), 3, "5 kg"));
            QVERIFY(waitPhase(dialog, Phase::RedoOffered));
            QCOMPARE(
                shown(dialog, "lblCalStatus"),
                QStringLiteral(
                    "秤读数 3.000 kg，要求 5 kg（允差 0.5 kg）。纠正后按“重做此步”，或按“取消”结束校准。"));
            QCOMPARE(control<QTreeWidget>(dialog, "lvCalSteps")->topLevelItem(1)->text(1),
                     QStringLiteral("未通过"));
            QCOMPARE(dialog->focusWidget(), control<QPushButton>(dialog, "btnCalRedo"));
            QCOMPARE(scale.learned(), std::vector<int>{0});
            if (redo) {
                pressEnter(dialog); // "重做此步"
                QVERIFY(placeAtPrompt(dialog, placer(scale), 5, "5 kg"));
                QVERIFY(placeAtPrompt(dialog, placer(scale), 15, "15 kg"));
                QVERIFY(placeAtPrompt(dialog, placer(scale), 10, "10 kg"));
                QVERIFY(waitPhase(dialog, Phase::Finished));
                QCOMPARE(int(dialog->outcome()->end), int(CalibrationEnd::Done));
                QCOMPARE(scale.learned(), (std::vector<int>{0, 5, 15}));
            } else {
                QTest::mouseClick(control<QPushButton>(dialog, "btnCalCancel"), Qt::LeftButton);
                QVERIFY(waitPhase(dialog, Phase::Finished));
                QCOMPARE(int(dialog->outcome()->end), int(CalibrationEnd::WrongLoad));
                QCOMPARE(scale.learned(), std::vector<int>{0});
                status = shown(dialog, "lblCalStatus");
                QVERIFY2(
                    status.endsWith("模块保留本次已学习的点（零点）：模块没有写回原校准点的命令，须重新校准"),
                    qPrintable(status));
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(closed(dialog));
        });
        if (QTest::currentTestFailed())
            return;
        if (!redo)
            QVERIFY(logLines(w.get()).contains("校准: Fail! " + status));
        QCOMPARE(whats(recordLines(ToolSettings::serviceRecordPath())).last(),
                 QStringLiteral("leave unprotected state"));
    }

    // Esc while the dialog waits for a stable reading stops before that step's point is sent;
    // the dialog closes once the run has ended.
    void escapeStopsBeforeTheNextPoint()
    {
        auto w = openedWindow();
        ScriptedScale scale;
        withDialog(w.get(), [&](TCalibrationDialog* dialog) {
            startPlan(dialog, "10", 30);
            QVERIFY(placeAtPrompt(dialog, placer(scale), 0, "移走"));
            QVERIFY(QTest::qWaitFor([&] { return shown(dialog, "lblCalPrompt").contains("5 kg"); }, kWaitMs));
            scale.setSettling(true);
            QVERIFY(placeAtPrompt(dialog, placer(scale), 5, "5 kg"));
            QVERIFY(waitPhase(dialog, Phase::Waiting));
            QTest::qWait(200); // readings come, none stable
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(closed(dialog));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(scale.learned(), std::vector<int>{0});
        const QStringList log = logLines(w.get());
        QVERIFY2(log.contains("校准: Fail! 已取消：此步的点未发送。模块保留本次已学习的点（零点）："
                              "模块没有写回原校准点的命令，须重新校准"),
                 qPrintable(log.join('\n')));
        QCOMPARE(whats(recordLines(ToolSettings::serviceRecordPath())),
                 kBracketedSteps.mid(0, 3)); // the zero alone, and the state left
    }

    // The live reading of the window's reports, with its stability; without current reports
    // the dialog says so instead.
    void theLiveReadingIsShown()
    {
        auto w = openedWindow();
        withDialog(w.get(), [&](TCalibrationDialog* dialog) {
            doubleRecorder().fireModuleReport("N,U,,kg,4.980,0.000,4.980", 25);
            QVERIFY(QTest::qWaitFor([&] { return shown(dialog, "lblCalReading") == "4.980 kg"; }, kWaitMs));
            QCOMPARE(shown(dialog, "lblCalStable"), QStringLiteral("不稳定"));
            doubleRecorder().fireModuleReport("N,S,,kg,5.000,0.000,5.000", 25);
            QVERIFY(QTest::qWaitFor([&] { return shown(dialog, "lblCalStable") == "稳定"; }, kWaitMs));
            QCOMPARE(control<QLabel>(dialog, "lblCalReading")->accessibleName(),
                     QStringLiteral("读数：5.000 kg 稳定"));
            control<QPushButton>(w.get(), "btnComClose")->click(); // no link: no current weight
            QVERIFY(
                QTest::qWaitFor([&] { return shown(dialog, "lblCalStable") == "未收到重量数据"; }, kWaitMs));
        });
    }
};

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"

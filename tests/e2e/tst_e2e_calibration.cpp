// The guided calibration of the window through the whole chain: the dialog driven by
// keyboard, the loads placed on kivsim when asked. The right weights pass the check; wrong ones
// are refused before their point is sent (the module keeps the calibration it had and weighs
// right), or, forced, fail the check, which says what the module keeps. The module is left
// protected every time.
#include "CalibrationDialogDriver.h"
#include "FactoryChord.h"
#include "ReadingWait.h"
#include "ServiceRecordLines.h"
#include "ToolHarness.h"
#include "ToolSettings.h"

#include "ModuleStatus.h"
#include "ReplyArea.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>

#include <array>
#include <cmath>

using namespace calibrationdriver;

namespace {

constexpr int kStepSeconds = 10;

// The module's own records, read past the window.
TModuleStatus moduleStatus()
{
    TModuleStatus status{};
    if (veyraSdk().Tamo_ModuleSend(CMD_READ_STATUS, 0, nullptr, 0, &status) != VEYRA_OK)
        qWarning("the status could not be read");
    return status;
}

std::array<qint64, 3> calPoints()
{
    ReplyArea<CMD_REPLY_SIZE_CAL_POINTS> reply;
    if (veyraSdk().Tamo_ModuleSend(CMD_READ_CAL_POINTS, 0, nullptr, 0, reply.data()) != VEYRA_OK)
        qWarning("the calibration points could not be read");
    const auto* bytes = static_cast<const std::uint8_t*>(reply.data());
    return {qFromBigEndian<quint32>(bytes), qFromBigEndian<quint32>(bytes + 4),
            qFromBigEndian<quint32>(bytes + 8)};
}

// The learning points' counts: as expected within the converter's noise.
bool near(const std::array<qint64, 3>& points, const std::array<qint64, 3>& expected)
{
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::llabs(points[i] - expected[i]) > 300) {
            qWarning("point %d: %lld, expected about %lld", int(i), points[i], expected[i]);
            return false;
        }
    return true;
}

// The first stable reading of at least `atLeastKg` (the load placed has come), as the module
// weighs it now.
std::optional<double> stableGrossKg(double atLeastKg)
{
    ReadingWait wait;
    wait.query = &queryWeight;
    wait.judge = [atLeastKg](const WeightSample& sample) {
        return ReadingJudgement{sample.state == u"S" && sample.grossValue().value_or(0) >= atLeastKg, {}};
    };
    wait.timeout = std::chrono::seconds(kStepSeconds);
    const ReadingWaitOutcome waited = awaitReading(wait);
    if (waited.how != ReadingWaitOutcome::How::Counted)
        return std::nullopt;
    return waited.sample->grossValue();
}

// The settings page shown with its factory controls, scrolled to the learning buttons.
void showLearningButtons(ToolHarness& tool)
{
    pressFactoryChord(&tool.window());
    tool.control<QTabWidget>("pcMain")->setCurrentIndex(2);
    tool.control<QScrollArea>("ScrollBox1")->ensureWidgetVisible(tool.control<QWidget>("btnCalibrate"));
}

} // namespace

class TestE2eCalibration : public QObject {
    Q_OBJECT

    QTemporaryDir m_config; // XDG_CONFIG_HOME: the tool's settings file and service record

  private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void init() { QVERIFY(QDir(ToolSettings::folder()).removeRecursively()); }

    void theRightWeightsPass()
    {
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        showLearningButtons(tool);
        ToolHarness::screenshot(tool.control<QWidget>("GroupBox3"), QStringLiteral("calibration-button"),
                                QRect(30, 680, 565, 140));
        const Placer place = [&](double kg) { tool.sim().send("load " + QString::number(kg).toStdString()); };
        withDialog(&tool.window(), [&](TCalibrationDialog* dialog) {
            startPlan(dialog, "10", kStepSeconds);
            QVERIFY(placeAtPrompt(dialog, place, 0, "移走"));
            QVERIFY(placeAtPrompt(dialog, place, 5, "5 kg"));
            QVERIFY(placeAtPrompt(dialog, place, 15, "15 kg"));
            QVERIFY(waitPhase(dialog, Phase::Asking));
            place(10);
            QTest::qWait(1500); // the reading of the check load, settled
            ToolHarness::screenshot(dialog, QStringLiteral("calibration-dialog-check"));
            pressEnter(dialog);
            QVERIFY(waitPhase(dialog, Phase::Finished));
            ToolHarness::screenshot(dialog, QStringLiteral("calibration-dialog-passed"));
            QVERIFY2(dialog->outcome() && dialog->outcome()->end == CalibrationEnd::Done,
                     qPrintable(shown(dialog, "lblCalStatus")));
            QVERIFY(dialog->outcome()->check->passed);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(near(calPoints(), {100000, 200000, 400000})); // 5 kg learned as the first point
        QCOMPARE(moduleStatus().SoftProtect, 1);
        QVERIFY(tool.log().contains(QStringLiteral("校准: OK!")));
        QCOMPARE(whats(recordLines(ToolSettings::serviceRecordPath())),
                 (QStringList{"enter unprotected state", "learn zero", "leave unprotected state",
                              "enter unprotected state", "learn point 1 (5)", "leave unprotected state",
                              "enter unprotected state", "learn point 2 (15)", "leave unprotected state"}));
    }

    // 3 and 9 kg put on for 5 and 15 kg. Unforced, the first point is refused before it is sent
    // and the calibration cancelled: the module keeps the calibration it had (the zero learned
    // again on the empty platform) and weighs right. Forced, the points are learned and the check
    // load of 6 kg weighs 10 kg: the check fails and the dialog says what the module keeps.
    void wrongWeightsFail_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QList<double>>("loads");
        QTest::addColumn<QString>("check");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused before the point is sent")
            << false << QList<double>{0, 3} << "10" << int(CalibrationEnd::WrongLoad)
            << "秤读数 3.000 kg，要求 5 kg（允差 0.5 kg）";
        QTest::newRow("forced: the check fails")
            << true << QList<double>{0, 3, 9, 6} << "6" << int(CalibrationEnd::CheckFailed)
            << "检查砝码 6 kg 读数 10.000 kg，误差 4 kg，最多允许 0.01 kg";
    }

    void wrongWeightsFail()
    {
        QFETCH(bool, forced);
        QFETCH(QList<double>, loads);
        QFETCH(QString, check);
        QFETCH(int, end);
        QFETCH(QString, said);
        ToolHarness tool;
        QVERIFY(tool.ready());
        QVERIFY(tool.open());
        showLearningButtons(tool);
        const std::array<qint64, 3> before = calPoints();
        const Placer place = [&](double kg) { tool.sim().send("load " + QString::number(kg).toStdString()); };
        const QStringList prompts{"移走", "5 kg", "15 kg", check + " kg"};
        withDialog(&tool.window(), [&](TCalibrationDialog* dialog) {
            startPlan(dialog, check, kStepSeconds, forced);
            for (qsizetype i = 0; i < loads.size(); ++i)
                QVERIFY(placeAtPrompt(dialog, place, loads[i], prompts[i]));
            QVERIFY(waitPhase(dialog, Phase::RedoOffered));
            QVERIFY2(shown(dialog, "lblCalStatus").startsWith(said),
                     qPrintable(shown(dialog, "lblCalStatus")));
            if (!forced)
                ToolHarness::screenshot(dialog, QStringLiteral("calibration-dialog-refused"));
            QTest::mouseClick(part<QPushButton>(dialog, "btnCalCancel"), Qt::LeftButton);
            QVERIFY(waitPhase(dialog, Phase::Finished));
            QCOMPARE(int(dialog->outcome()->end), end);
            const QString kept = forced ? "（零点、第 1 点（5）、第 2 点（15））" : "（零点）";
            QVERIFY2(shown(dialog, "lblCalStatus").contains(kept), qPrintable(shown(dialog, "lblCalStatus")));
            if (forced)
                ToolHarness::screenshot(dialog, QStringLiteral("calibration-dialog-check-failed"));
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(moduleStatus().SoftProtect, 1);
        if (forced) {
            QVERIFY(near(calPoints(), {before[0], before[0] + 60000, before[0] + 180000})); // 3 and 9 kg
            return;
        }
        QVERIFY(near(calPoints(), before));
        place(10);
        const std::optional<double> gross = stableGrossKg(9);
        QVERIFY(gross);
        QVERIFY2(std::fabs(*gross - 10.0) <= 0.01, qPrintable(QString::number(*gross)));
    }
};

QTEST_MAIN(TestE2eCalibration)
#include "tst_e2e_calibration.moc"

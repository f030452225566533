// "校准…" beside the learning buttons: the guided calibration of `veyractl calibrate`, from the
// same steps (config/GuidedCalibration.h), in a dialog. The dialog's run waits for the scale on
// a thread of its own; each learning point is sent here, on the UI thread, as the window's
// other changes are: inside the unprotected state, logged with the learning button's caption,
// and in the service record through the module session's change watcher before the next is sent.
#include "CalibrationDialog.h"
#include "CalibrationTexts.h"
#include "LibraryScale.h"
#include "ModuleChange.h"
#include "ModuleSession.h"
#include "MyComLanguageManage.h"
#include "uMain.h"
#include "ui_uMain.h"

namespace {

// "校准…" as a log line's caption: "校准".
QString dialogCaption(const QString& caption)
{
    QString word = caption.trimmed();
    for (const QString& dots : {QStringLiteral("…"), QStringLiteral("...")})
        if (word.endsWith(dots))
            word.chop(dots.size());
    return word.trimmed();
}

} // namespace

QString TfrmMain::calibrationText(const ExtrasText& which) const
{
    return Tamo_MyLanguage
               ? Tamo_MyLanguage->GetValue(CalibrationTexts::kSection, which.key(), which.fallback())
               : which.fallback();
}

void TfrmMain::btnCalibrateClick()
{
    TCalibrationDialog::Host host;
    host.text = [this](const ExtrasText& which) { return calibrationText(which); };
    host.learn = [this](const LearnPoint& point) { return sendCalibrationPoint(point); };
    host.log = [this](const QString& line) { m_log.line(line); };
    host.weightCurrent = [] { return ModuleSession::instance().weightCurrent(); };
    TCalibrationDialog dialog(std::move(host), ui->seStudy1->boundedValue(), ui->seStudy2->boundedValue(),
                              dialogCaption(ui->btnCalibrate->text()), ui->tsFactory->font(), this);
    connect(this, &TfrmMain::reportShown, &dialog, &TCalibrationDialog::showReading);
    dialog.exec();
}

int TfrmMain::sendCalibrationPoint(const LearnPoint& point)
{
    ModuleSession& session = ModuleSession::instance();
    const ModuleChange learn = settingChange(
        learnStepName(point), LibraryCalibrationScale::kWeightStudy[std::size_t(point.index)], point.value);
    // The learning buttons' captions: "称重学习(0)", the group's caption and the point's value.
    const QString caption = point.index == 0
                                ? ui->btnStudy0->text()
                                : ui->grbWeightStudy->title() + QStringLiteral("(%1)").arg(point.value);
    std::optional<int> learned;
    int notSentBecause = VEYRA_ERR_UNDECLARED;
    const ChangeSender send = [&](const ModuleChange& step) {
        const ModuleSession::Sent sent = session.send(step);
        const bool isPoint = step.code == learn.code;
        m_log.outcome(isPoint ? caption : changeCaption(step.code), sent.result);
        if (isPoint)
            learned = sent.result;
        else if (sent.result != VEYRA_OK && !learned)
            notSentBecause = sent.result;
        return sent.result == VEYRA_OK;
    };
    // A module the person unprotected stays so; otherwise the state is left again at once.
    if (session.unprotected())
        (void)send(learn);
    else
        (void)insideUnprotected(send, [&] { return send(learn); });
    return learned.value_or(notSentBecause);
}

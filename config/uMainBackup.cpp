// "备份…" and "恢复…" on the settings page and the service record: the same backup file,
// checks and changes as `veyractl backup` and `restore` (config/ModuleBackup.h,
// config/ModuleRestore.h), asked for in dialogs. A restore shows its changes and asks
// before anything is sent, refuses a backup of another module unless the user confirms
// it, sends inside the unprotected state, and logs every step; each change it sends is
// in the service record beside the tool's settings before the next one is sent.
#include "GravityValue.h"
#include "ModuleBackup.h"
#include "ModuleReading.h"
#include "ModuleRestore.h"
#include "ModuleSession.h"
#include "MyComLanguageManage.h"
#include "RestoreDialog.h"
#include "ServiceRecord.h"
#include "ServiceTexts.h"
#include "ToolSettings.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QUrl>

namespace {

const QString kArrow = QStringLiteral(" → ");

// A button's caption as a log line's caption: "备份…" logs as "备份".
QString actionCaption(const QString& caption)
{
    // Blanks are trimmed first, or a trailing one would hide the dots from endsWith. Both
    // spellings are tried because a translated caption may use three full stops, and the last trim
    // drops a blank before them: "Restore ... " becomes "Restore".
    QString word = caption.trimmed();
    for (const QString& dots : {QStringLiteral("…"), QStringLiteral("...")})
        if (word.endsWith(dots))
            word.chop(dots.size());
    return word.trimmed();
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString readFailure(const QString& step, int result)
{
    // The text starts with its own ": " so that callers append it straight to the caption. The
    // two-argument arg fills both places in one pass, so a "%1" inside a step's name would stay as
    // it is.
    return QStringLiteral(": Fail! %1 (%2)").arg(formatErrorCode(result), step);
}

// A change's value as the page shows it: gravity as g, as in its edits (calibration / use);
// a position as its item.
QString shownValue(const ModuleChange& step, const QJsonValue& value)
{
    // Setting and clearing gravity both carry an object with two g values, so both take the same
    // form. A key absent from the object reads as 0.
    if (step.code != CMD_SET_GRAVITY && step.code != CMD_CLEAR_GRAVITY)
        return valueText(value);
    const QJsonObject g = value.toObject();
    return gravityTextOf(g.value(Readout::keyText(ReadoutField::GravityCalibration)).toInteger()) +
           QStringLiteral(" / ") +
           gravityTextOf(g.value(Readout::keyText(ReadoutField::GravityUse)).toInteger());
}

// A setting's value before and after, its steps' values side by side (full scale: "30 10kg").
RestoreRow restoreRow(const QString& caption, const SettingChange& change)
{
    // Both lists grow in step order, so the first word before and the first word after belong to
    // the same step.
    QStringList from, to;
    for (const ModuleChange& step : change.steps) {
        from << shownValue(step, step.from);
        to << shownValue(step, step.to);
    }
    return {caption, from.join(QLatin1Char(' ')), to.join(QLatin1Char(' '))};
}

QString pointsText(const std::optional<CalPoints>& points, const QString& none)
{
    // Absent points get the caller's word, since zeros would read as real counts.
    if (!points)
        return none;
    return QStringLiteral("%1、%2、%3").arg(points->zero).arg(points->half).arg(points->full);
}

} // namespace

QString TfrmMain::serviceText(const ExtrasText& which) const
{
    // The language object may be null; the built-in wording then stands in, so callers need no
    // test of their own.
    return Tamo_MyLanguage ? Tamo_MyLanguage->GetValue(ServiceTexts::kSection, which.key(), which.fallback())
                           : which.fallback();
}

void TfrmMain::connectModuleServiceHandlers()
{
    connect(ui->btnReadModule, &QPushButton::clicked, this, &TfrmMain::btnReadModuleClick);
    connect(ui->btnBackup, &QPushButton::clicked, this, &TfrmMain::btnBackupClick);
    connect(ui->btnRestore, &QPushButton::clicked, this, &TfrmMain::btnRestoreClick);
    connect(ui->btnCalibrate, &QPushButton::clicked, this, &TfrmMain::btnCalibrateClick);
    // After the link's own handler, which is connected first.
    connect(ui->btnComOpen, &QPushButton::clicked, this, &TfrmMain::btnComOpenReadModule);
    // setChecked does not emit clicked, so showing the stored choice here does not run
    // chkReadOnOpenClick and write it back.
    ui->chkReadOnOpen->setChecked(ToolSettings().readModuleOnOpen());
    connect(ui->chkReadOnOpen, &QCheckBox::clicked, this, &TfrmMain::chkReadOnOpenClick);

    // The window owns this one action and each log menu only borrows it, so a menu that deletes
    // itself on closing leaves the action for the next one.
    miServiceRecordFolder = new QAction(this);
    miServiceRecordFolder->setObjectName(QStringLiteral("miServiceRecordFolder"));
    connect(miServiceRecordFolder, &QAction::triggered, this, &TfrmMain::miServiceRecordFolderClick);
    // Under this policy the log emits customContextMenuRequested instead of opening its own menu;
    // without it mmoLogContextPopup would not be called.
    ui->mmoLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->mmoLog, &QWidget::customContextMenuRequested, this, &TfrmMain::mmoLogContextPopup);
    m_folderOpener = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    connectProtectionMark();
}

// ---- Backup ----

void TfrmMain::btnBackupClick()
{
    // The folder is shared with btnRestoreClick: whichever dialog last returned a path sets where
    // both start, and the home folder serves until then.
    const QString dir = m_backupDir.isEmpty() ? QDir::homePath() : m_backupDir;
    const QString suggested =
        dir + QStringLiteral("/kiv-%1.json")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The dialog asks before it names a file that exists.
    const QString path = QFileDialog::getSaveFileName(this, serviceText(ServiceTexts::BackupDialog),
                                                      suggested, serviceText(ServiceTexts::BackupFilter));
    if (path.isEmpty())
        return;
    // Remembered before the backup runs, so the folder is kept even when the backup fails.
    m_backupDir = QFileInfo(path).absolutePath();
    (void)backupTo(path);
}

bool TfrmMain::backupTo(const QString& path)
{
    const QString caption = actionCaption(ui->btnBackup->text()) + QStringLiteral(": ") + shownPath(path);
    BackupWriter writer(path, QFileInfo::exists(path)); // a file there was confirmed in the dialog
    // Prepared before the module is read, so a target already known to be unusable ends the backup
    // without any read.
    if (const BackupWriter::Problem problem = writer.prepare(); problem != BackupWriter::Problem::None) {
        m_log.line(caption + QStringLiteral(": Fail! ") + writerProblem(writer, problem));
        return false;
    }
    const ModuleStateRead read = readModuleState();
    if (read.result != VEYRA_OK) {
        m_log.line(caption + readFailure(read.failedStep, read.result));
        return false;
    }
    const QByteArray content =
        backupContent(read.state, QStringLiteral("VeyraTool"), ModuleSession::instance().port(),
                      QDateTime::currentDateTimeUtc());
    // Reached only with a complete read, so a failed one commits nothing. The problem is checked
    // again because the target can have changed since prepare.
    if (const BackupWriter::Problem problem = writer.commit(content);
        problem != BackupWriter::Problem::None) {
        m_log.line(caption + QStringLiteral(": Fail! ") + writerProblem(writer, problem));
        return false;
    }
    m_log.line(caption + QStringLiteral(": OK!"));
    return true;
}

// A file of that name appears only while the module is read: one that was there has been
// confirmed in the dialog.
QString TfrmMain::writerProblem(const BackupWriter& writer, BackupWriter::Problem problem) const
{
    return problem == BackupWriter::Problem::Exists ? serviceText(ServiceTexts::FileAppeared)
                                                    : writer.error();
}

// ---- Restore ----

void TfrmMain::btnRestoreClick()
{
    const QString dir = m_backupDir.isEmpty() ? QDir::homePath() : m_backupDir;
    const QString path = QFileDialog::getOpenFileName(this, serviceText(ServiceTexts::RestoreFileDialog), dir,
                                                      serviceText(ServiceTexts::BackupFilter));
    if (path.isEmpty())
        return;
    m_backupDir = QFileInfo(path).absolutePath();
    (void)restoreFrom(path);
}

bool TfrmMain::restoreFrom(const QString& path)
{
    // The steps run from file to module to user: parse the backup, read the module and plan,
    // settle a foreign identity, confirm the changes, send. Each earlier return leaves before
    // sendRestore, so no change has been sent by then.
    const QString caption = actionCaption(ui->btnRestore->text());
    const BackupRead file = readBackupFile(path);
    if (!file.backup) {
        m_log.line(caption + QStringLiteral(": Fail! ") + file.problem);
        return false;
    }
    m_log.line(caption + QStringLiteral(": ") + shownPath(path));
    const RestorePlan plan = readRestorePlan(*file.backup);
    // A plan may carry VEYRA_OK and still lack some reads. It is refused too, but with a bare ":
    // Fail!", as there is no error code or failed step to name.
    if (plan.result != VEYRA_OK || !plan.readsComplete) {
        m_log.line(caption + (plan.result != VEYRA_OK ? readFailure(plan.failedStep, plan.result)
                                                      : QStringLiteral(": Fail!")));
        return false;
    }
    // Asked before the test for an empty plan, so a backup of another module needs the user's
    // consent even when no setting differs.
    if (!acceptOtherModule(caption, plan.differences))
        return false;
    const QString calPoints = calPointsNote(plan.moduleCalPoints, file.backup->calPoints);
    m_log.line(caption + QStringLiteral(": ") + calPoints);
    // Nothing to change counts as success: no dialog opens, no service record is started and the
    // module is not unprotected.
    if (plan.changes.empty()) {
        m_log.line(caption + QStringLiteral(": ") + serviceText(ServiceTexts::Unchanged));
        return true;
    }
    if (!confirmRestore(plan, calPoints)) {
        m_log.line(caption + QStringLiteral(": ") + serviceText(ServiceTexts::NotSent));
        return false;
    }
    return sendRestore(caption, plan);
}

QString TfrmMain::differenceInWords(const IdentityDifference& difference) const
{
    const QString name =
        serviceText(difference.serial == IdentityDifference::Serial::Module ? ServiceTexts::ModuleSn
                                                                            : ServiceTexts::AdSn);
    // An empty serial means that the backup does not hold one, which gets its own sentence with
    // two places to fill instead of three.
    if (difference.inBackup.isEmpty())
        return serviceText(ServiceTexts::SerialMissing).arg(name, difference.onModule);
    return serviceText(ServiceTexts::SerialDiffers).arg(name, difference.inBackup, difference.onModule);
}

// A backup of another module is restored only when the user says so after seeing why.
bool TfrmMain::acceptOtherModule(const QString& caption, const std::vector<IdentityDifference>& differences)
{
    if (differences.empty())
        return true;
    // The same sentences serve twice: one per line in the box, and joined by "; " in the log to
    // keep the entry on one line.
    QStringList words;
    for (const IdentityDifference& difference : differences)
        words << differenceInWords(difference);
    QMessageBox box(QMessageBox::Warning, serviceText(ServiceTexts::RestoreTitle),
                    serviceText(ServiceTexts::OtherModuleQuestion).arg(words.join(QLatin1Char('\n'))),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("dlgOtherModule"));
    box.setFont(ui->tsFactory->font());
    QPushButton* anyway = box.addButton(serviceText(ServiceTexts::RestoreAnyway), QMessageBox::AcceptRole);
    anyway->setObjectName(QStringLiteral("btnRestoreAnyway"));
    QPushButton* cancel = box.addButton(serviceText(ServiceTexts::Cancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnRestoreCancel"));
    // Enter on the freshly opened box refuses. Cancel is also the only button with the reject
    // role, so Esc or closing the box counts as Cancel.
    box.setDefaultButton(cancel);
    box.exec();
    // Only a click on this very button accepts; any other way out of the box is a refusal.
    const bool accepted = box.clickedButton() == anyway;
    const QString outcome = serviceText(accepted ? ServiceTexts::Confirmed : ServiceTexts::NotSent);
    m_log.line(caption + QStringLiteral(": ") + serviceText(ServiceTexts::OtherModule) +
               QStringLiteral(": ") + words.join(QStringLiteral("; ")) + QStringLiteral(": ") + outcome);
    return accepted;
}

QString TfrmMain::calPointsNote(const std::optional<CalPoints>& module,
                                const std::optional<CalPoints>& backup) const
{
    const QString none = serviceText(ServiceTexts::CalPointsNone);
    return serviceText(ServiceTexts::CalPointsKept).arg(pointsText(module, none), pointsText(backup, none));
}

bool TfrmMain::confirmRestore(const RestorePlan& plan, const QString& calPoints)
{
    QList<RestoreRow> rows;
    // A change must hold at least one step, as its first step names the row. The two full scale
    // steps share a caption in changeCaption, so a count and its type fit in one row.
    for (const SettingChange& change : plan.changes)
        rows << restoreRow(changeCaption(change.steps.front().code), change);
    TRestoreDialog dialog([this](const ExtrasText& which) { return serviceText(which); }, rows, calPoints,
                          ui->tsFactory->font(), this);
    return dialog.exec() == QDialog::Accepted;
}

bool TfrmMain::sendRestore(const QString& caption, const RestorePlan& plan)
{
    // The serials for the record come from the module as just read, not from the backup, so the
    // record names the device that is really changed.
    const ModuleIdentity identity = identityIn(plan.state);
    std::unique_ptr<ServiceRecord> record;
    // Without an open record nothing is sent. Past this point the pointer is set, which
    // sendRestoreStep relies on when it reports a write failure.
    if (!openServiceRecord(
            {ModuleSession::instance().port(), identity.moduleSn, identity.adSn, QStringLiteral("restore")},
            record)) {
        m_log.line(caption + QStringLiteral(": ") + serviceText(ServiceTexts::NotSent));
        return false;
    }
    const ChangeSender send = [this, &record](const ModuleChange& step) {
        return sendRestoreStep(step, record.get());
    };
    // The member points at the local record only while this function runs. Declared after the
    // record, it is put back before the record is destroyed, so it does not dangle on return.
    const QScopedValueRollback ownRecord(m_restoreRecord, record.get());
    // Each step logs its line; the first that fails ends the restore, and the state is left.
    const bool sent = insideUnprotected(send, [&] { return sendChanges(plan.changes, send, nullptr); });
    // A failure does not mean an unchanged module: steps taken before the failing one stay in
    // force, and their log lines show how far the restore came.
    m_log.line(caption + (sent ? QStringLiteral(": OK!") : QStringLiteral(": Fail!")));
    return sent;
}

bool TfrmMain::sendRestoreStep(const ModuleChange& step, ServiceRecord* record)
{
    const ModuleSession::Sent sent = ModuleSession::instance().send(step);
    // Entering and leaving the unprotected state come through this sender too; they have no value
    // before and after, so only their caption is logged.
    const bool bracket = step.code == CMD_ENTER_UNPROTECT || step.code == CMD_EXIT_UNPROTECT;
    const QString values =
        bracket ? QString()
                : QStringLiteral(": ") + shownValue(step, step.from) + kArrow + shownValue(step, step.to);
    m_log.outcome(changeCaption(step.code) + values, sent.result);
    // The page follows the module's answer alone: a change it took is shown even if the record
    // then could not be written.
    if (sent.result == VEYRA_OK)
        showChangeInPage(step);
    // An unrecorded change stops the restore although the module may have taken it, because the
    // next change must not go out before this one is on record.
    if (!sent.recorded) {
        logRecordCannotWrite(record->path(), record->error());
        return false;
    }
    return sent.result == VEYRA_OK;
}

QString TfrmMain::changeCaption(std::uint32_t code) const
{
    // Captions are taken from the controls at the time of the call, so log and dialog use the
    // words the page shows.
    switch (code) {
    case CMD_SET_WORK_MODE:
        return ui->grbWorkMode->title();
    case CMD_SET_WIND_LEVEL:
        return ui->grbWindLevel->title();
    case CMD_SET_COUNTRY:
        return ui->grbSetCountry->title();
    case CMD_SET_GRAVITY:
    case CMD_CLEAR_GRAVITY:
        return ui->gbSetGravity->title();
    case CMD_SET_FULL_SCALE:
    case CMD_SET_FULL_SCALE_TYPE:
        return ui->grbSltFullType->title();
    case CMD_SET_PRECISION:
        return ui->grbSetSolution->title();
    case CMD_ENTER_UNPROTECT:
        return ui->btnEnterUnprotect->text();
    case CMD_EXIT_UNPROTECT:
        return ui->btnExitUnprotect->text();
    default:
        break;
    }
    // A code without a control of its own appears as bare lower-case hex: 26 gives "1a".
    return QString::number(code, 16);
}

// ---- The service record's folder ----

void TfrmMain::mmoLogContextPopup(const QPoint& pos)
{
    // The menu key may also arrive as a context-menu request.
    if (const auto* open = ui->mmoLog->findChild<QMenu*>(QStringLiteral("pmLog")); open && open->isVisible())
        return;
    QMenu* menu = ui->mmoLog->createStandardContextMenu(pos);
    // popup returns at once, so the menu has to delete itself when it closes; otherwise each
    // opening would leave another one behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("pmLog"));
    menu->addSeparator();
    // Set at each opening, so the entry follows the language in use at that moment.
    miServiceRecordFolder->setText(serviceText(ServiceTexts::RecordFolderMenu));
    menu->addAction(miServiceRecordFolder);
    // For a scrolling text widget the position counts from the viewport, so it is mapped from
    // there and not from the outer frame.
    menu->popup(ui->mmoLog->viewport()->mapToGlobal(pos));
    menu->setActiveAction(menu->actions().value(0)); // a screen reader names the first entry at once
}

void TfrmMain::miServiceRecordFolderClick()
{
    const QString folder = ToolSettings::folder();
    (void)QDir().mkpath(folder); // shown even before the first record
    // Where no file manager answers the desktop opens nothing: the log says where it is.
    m_log.line(serviceText(ServiceTexts::RecordFolder).arg(QDir::toNativeSeparators(folder)));
    m_folderOpener(folder);
}

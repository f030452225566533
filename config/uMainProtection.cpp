// The module's unprotected state, made visible: while the module is known to be out of its
// protection (the window entered it, a status record or a factory report says so), the status
// bar shows it, and closing the link or the window asks first, so that nobody walks away from
// a module whose calibration anyone could change. What the tool knows is what it last saw
// since opening the link; nothing is sent to find out.
#include "Announcer.h"
#include "ModuleSession.h"
#include "ServiceTexts.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

TfrmMain::UnprotectedAnswer askAboutUnprotected(QWidget* parent, const QString& text, const QString& leave,
                                                const QString& closeAnyway, const QString& cancel)
{
    QMessageBox box(QMessageBox::Warning, parent->windowTitle(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("dlgStillUnprotected"));
    QPushButton* leaveButton = box.addButton(leave, QMessageBox::AcceptRole);
    leaveButton->setObjectName(QStringLiteral("btnLeaveUnprotected"));
    QPushButton* anyway = box.addButton(closeAnyway, QMessageBox::DestructiveRole);
    anyway->setObjectName(QStringLiteral("btnCloseAnyway"));
    QPushButton* cancelButton = box.addButton(cancel, QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("btnCloseCancel"));
    box.setDefaultButton(leaveButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    if (box.clickedButton() == leaveButton)
        return TfrmMain::UnprotectedAnswer::Leave;
    return box.clickedButton() == anyway ? TfrmMain::UnprotectedAnswer::CloseAnyway
                                         : TfrmMain::UnprotectedAnswer::Cancel;
}

} // namespace

void TfrmMain::connectProtectionMark()
{
    m_protectionPanel = new QLabel(ui->StatusBar);
    m_protectionPanel->setObjectName(QStringLiteral("StatusBarProtection"));
    m_protectionPanel->setStyleSheet(
        QStringLiteral("QLabel { background: #c00000; color: white; font-weight: bold; padding: 0 6px; }"));
    ui->StatusBar->addPermanentWidget(m_protectionPanel);
    m_protectionPanel->hide();
}

// The session's knowledge of the module's protection has changed.
void TfrmMain::showProtection()
{
    const bool unprotected = ModuleSession::instance().unprotected();
    m_protectionPanel->setText(serviceText(ServiceTexts::ModuleUnprotected));
    m_protectionPanel->setVisible(unprotected);
    // Forgotten with the link: no module is behind it to have left the state.
    if (m_announcer && (unprotected || ModuleSession::instance().isOpen()))
        m_announcer->say(
            serviceText(unprotected ? ServiceTexts::ModuleUnprotected : ServiceTexts::ModuleProtected));
}

// True when the link or the window may be closed now: the module is not known to be
// unprotected, or the user has it leave the state first (and it did), or closes anyway.
bool TfrmMain::mayCloseWithModuleAsItIs()
{
    const ModuleSession& session = ModuleSession::instance();
    if (!session.unprotected() || !session.isOpen())
        return true;
    const QString question = serviceText(ServiceTexts::StillUnprotected);
    const UnprotectedAnswer answer =
        m_unprotectedQuestion
            ? m_unprotectedQuestion(this)
            : askAboutUnprotected(this, question, ui->btnExitUnprotect->text(),
                                  serviceText(ServiceTexts::CloseAnyway), serviceText(ServiceTexts::Cancel));
    if (answer == UnprotectedAnswer::Leave) {
        btnExitUnprotectClick();
        return !session.unprotected(); // it stays open when the module did not leave the state
    }
    return answer == UnprotectedAnswer::CloseAnyway;
}

// The window for a technician who works by keyboard and screen reader: fields tied to
// their captions, Tab order row by row, a keyboard caret in the log, each button's
// result in its description (where the reader already is), and the link's states said
// once wherever the focus is.
#include "Announcer.h"
#include "FocusRing.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTabBar>

namespace {

// Captions that several buttons share ("确定") say little alone: their group tells which.
QString groupOfSharedCaption(const QPushButton* button)
{
    const auto* group = qobject_cast<const QGroupBox*>(button->parentWidget());
    if (!group)
        return {};
    const auto buttons = button->window()->findChildren<QPushButton*>();
    const auto sameCaption = std::count_if(buttons.begin(), buttons.end(),
                                           [&](const QPushButton* b) { return b->text() == button->text(); });
    return sameCaption > 1 ? group->title().simplified() : QString();
}

// The description changes even when the text is the same, so that a reader says it again.
void describe(QWidget* widget, const QString& description)
{
    widget->setAccessibleDescription(QString());
    widget->setAccessibleDescription(description);
}

} // namespace

void TfrmMain::setUpAccessibility()
{
    ui->Label1->setBuddy(ui->cbbComName);
    ui->Label2->setBuddy(ui->cbbComRate);
    ui->lblAdjust->setBuddy(ui->cbAdJustJZ);
    ui->lblAdApply->setBuddy(ui->cbAdJustSY);
    // The row's other fields carry its caption too.
    for (QWidget* field : {static_cast<QWidget*>(ui->cbAdJustJZ1), static_cast<QWidget*>(ui->edAdJustJZ)})
        field->setAccessibleDescription(captionWord(ui->lblAdjust->text()));
    for (QWidget* field : {static_cast<QWidget*>(ui->cbAdJustSY1), static_cast<QWidget*>(ui->edAdJustSY)})
        field->setAccessibleDescription(captionWord(ui->lblAdApply->text()));
    orderTabStops();
    for (QPushButton* button : findChildren<QPushButton*>())
        if (const QString group = groupOfSharedCaption(button); !group.isEmpty())
            button->setAccessibleDescription(group);

    // A caret lets the arrow keys read the log line by line; it stays read-only.
    ui->mmoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui->mmoLog->setFocusPolicy(Qt::StrongFocus);
    ui->ScrollBox1->setFocusPolicy(Qt::NoFocus); // its fields are the stops, not the page itself

    m_focusRing = new TFocusRing(this);
    m_announcer = new TAnnouncer(ui->centralwidget);
    m_announcer->setObjectName(QStringLiteral("announcer"));
    sayChoicesOfDropDowns();
    m_log.setLineWritten([this](const QString& line) {
        if (m_resultButton)
            m_resultLines << line.simplified();
    });
}

// A drop-down tied to a caption is read by the caption alone: its value goes into its
// description. A value changed by the arrow keys is said, which Orca does not do itself.
void TfrmMain::sayChoicesOfDropDowns()
{
    describeChoicesAgain();
    for (QComboBox* list : {static_cast<QComboBox*>(ui->cbbComName), ui->cbAdJustJZ, ui->cbAdJustSY})
        connect(list, &QComboBox::currentTextChanged, list,
                [list](const QString& text) { list->setAccessibleDescription(text); });
    for (QComboBox* list : findChildren<QComboBox*>()) {
        if (list->isEditable())
            continue;
        connect(list, &QComboBox::currentTextChanged, this, [this, list](const QString& text) {
            if (list->hasFocus() && !list->view()->isVisible())
                m_announcer->say(text);
        });
    }
}

void TfrmMain::describeChoicesAgain()
{
    for (QComboBox* list : {static_cast<QComboBox*>(ui->cbbComName), ui->cbAdJustJZ, ui->cbAdJustSY})
        list->setAccessibleDescription(list->currentText());
}

// Row by row where the design lays fields out in rows, and each edit before its button.
void TfrmMain::orderTabStops()
{
    const QList<QWidget*> gravity = {ui->cbAdJustJZ,  ui->cbAdJustJZ1, ui->edAdJustJZ,   ui->cbAdJustSY,
                                     ui->cbAdJustSY1, ui->edAdJustSY,  ui->btnSetAdjust, ui->btnClearGravity};
    for (qsizetype i = 1; i < gravity.size(); ++i)
        QWidget::setTabOrder(gravity[i - 1], gravity[i]);
    QWidget::setTabOrder(ui->etADSN, ui->btnSetAdSN);
    QWidget::setTabOrder(ui->btnSetAdSN, ui->etMK2SN);
    QWidget::setTabOrder(ui->etMK2SN, ui->btnSetSN);
}

// Connected to every button once before its handler (beforeHandlers) and once after:
// the lines the handler writes become the button's description.
void TfrmMain::followButtonResults(bool beforeHandlers)
{
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (beforeHandlers)
            connect(button, &QPushButton::clicked, this, [this, button] {
                m_resultButton = button;
                m_resultLines.clear();
            });
        else
            connect(button, &QPushButton::clicked, this, [this, button] { resultHeard(button); });
    }
}

void TfrmMain::resultHeard(QPushButton* button)
{
    if (m_resultButton != button)
        return;
    m_resultButton = nullptr;
    if (m_resultLines.isEmpty())
        return;
    QString result = m_resultLines.join(QStringLiteral("; "));
    if (const QString group = groupOfSharedCaption(button); !group.isEmpty() && !result.startsWith(group))
        result = group + QStringLiteral(": ") + result;
    describe(button, result);
    m_announcer->say(result); // Orca does not speak a changed description with Qt 6.4
}

// The status bar's link text, said once as it changes; closing empties it.
void TfrmMain::sayLinkState(const QString& statusText)
{
    if (!m_announcer || statusText == m_statusPanel->text())
        return;
    if (!statusText.isEmpty())
        m_announcer->say(statusText);
    else if (!m_openedPort.isEmpty())
        m_announcer->say(m_openedPort + QLatin1Char(' ') +
                         commText(uLangDefine::PortClosed, QStringLiteral("已关闭")));
}

namespace {

bool isEnter(const QKeyEvent* key)
{
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

bool isCtrlTab(const QKeyEvent* key)
{
    return (key->modifiers() & Qt::ControlModifier) &&
           (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab);
}

} // namespace

bool TfrmMain::windowKeyPress(QWidget* receiver, const QKeyEvent* key)
{
    if (key->key() == kWeightAreaKey && key->modifiers() == Qt::NoModifier) {
        weightAreaKey();
        return false; // it goes on to the control, which has no use for it
    }
    // As Space does; Qt's buttons take Enter only in dialogs.
    if (auto* button = qobject_cast<QPushButton*>(receiver); button && isEnter(key)) {
        button->click();
        return true;
    }
    // A drop-down keeps Ctrl+Tab to itself: the page control turns the page as from a button.
    if (isCtrlTab(key) && receiver != ui->pcMain && ui->pcMain->isAncestorOf(receiver)) {
        QKeyEvent turn(QEvent::KeyPress, key->key(), key->modifiers());
        QCoreApplication::sendEvent(ui->pcMain, &turn);
        return true;
    }
    return false;
}

// Ctrl+Tab from the log turns the page as it does on the pages, and names it; the menu key
// and Shift+F10 open the log's menu at its caret.
bool TfrmMain::logKeyPress(const QKeyEvent* key)
{
    const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if (key->key() == Qt::Key_Menu || shiftF10) {
        mmoLogContextPopup(ui->mmoLog->cursorRect().center());
        return true;
    }
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (!ctrl || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
        return false;
    const int step = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) ? -1 : 1;
    const int pages = ui->pcMain->count();
    ui->pcMain->setCurrentIndex((ui->pcMain->currentIndex() + step + pages) % pages);
    ui->pcMain->tabBar()->setFocus(Qt::TabFocusReason);
    return true;
}

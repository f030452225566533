/*
 * Builds the question asked before a restore: the list of changes, an optional note, and two
 * buttons tied to accept and reject. The dialog sends nothing itself; its result is the answer.
 * All widgets are created once in the constructor and belong to the dialog, which deletes them
 * with itself.
 */
#include "RestoreDialog.h"

#include "ServiceTexts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The list gets its parent at creation and so takes over the dialog's font, which the row height
// below depends on.
QTreeWidget* changeList(const TRestoreDialog::Texts& text, const QList<RestoreRow>& rows, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("lvRestoreChanges"));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHeaderLabels({text(ServiceTexts::ColumnSetting), text(ServiceTexts::ColumnModule),
                           text(ServiceTexts::ColumnBackup)});
    for (const RestoreRow& row : rows)
        list->addTopLevelItem(new QTreeWidgetItem({row.setting, row.from, QStringLiteral("→ ") + row.to}));
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
    // As high as its rows: a restore changes six settings at most.
    const int rowHeight = rows.isEmpty() ? 0 : list->sizeHintForRow(0);
    // The first row's height stands for all rows. Three rows of 20 under a header of 24 with a
    // frame of 1 give 24 + 60 + 2 + 2 = 88.
    list->setFixedHeight(list->header()->sizeHint().height() + int(rows.size()) * rowHeight +
                         2 * list->frameWidth() + 2);
    return list;
}

} // namespace

TRestoreDialog::TRestoreDialog(const Texts& text, const QList<RestoreRow>& rows, const QString& note,
                               const QFont& font, QWidget* parent)
    : QDialog(parent)
{
    setFont(font); // before the list measures its rows
    setObjectName(QStringLiteral("dlgRestore"));
    setWindowTitle(text(ServiceTexts::RestoreTitle));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(text(ServiceTexts::RestoreQuestion), this);
    layout->addWidget(question);
    QTreeWidget* list = changeList(text, rows, this);
    // Gives assistive tools the question as the name of the list, which has no caption of its own.
    list->setAccessibleName(question->text());
    layout->addWidget(list);
    if (!note.isEmpty()) {
        auto* kept = new QLabel(note, this);
        kept->setObjectName(QStringLiteral("lblRestoreKept"));
        kept->setWordWrap(true);
        layout->addWidget(kept);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* send = buttons->addButton(text(ServiceTexts::Send), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("btnRestoreSend"));
    QPushButton* cancel = buttons->addButton(text(ServiceTexts::Cancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnRestoreCancel"));
    cancel->setDefault(true); // Enter alone sends nothing
    // Push buttons in a dialog are auto-default: one that has the focus takes Enter, so the focus
    // has to start here too.
    cancel->setFocus();
    // The roles given above decide which signal a button raises. Escape and closing the window
    // also end in reject().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

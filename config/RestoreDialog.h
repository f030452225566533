// The restore's question: the changes it would send, each from the module's value to
// the backup's, and what it leaves; "发送" sends them, "取消" sends nothing.
#pragma once

#include "ExtrasTexts.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

struct RestoreRow {
    QString setting; // the caption of the setting's group
    QString from;    // as the module holds it now
    QString to;      // as the backup holds it
};

class TRestoreDialog : public QDialog {
    Q_OBJECT

  public:
    using Texts = std::function<QString(const ExtrasText&)>;
    // `note` says what is not restored (the calibration points); empty: nothing said. `font` is
    // the size of text of the page it was asked from.
    TRestoreDialog(const Texts& text, const QList<RestoreRow>& rows, const QString& note, const QFont& font,
                   QWidget* parent);
};

/*
 * Installs one shared event filter on the drop-downs and number fields below a page, turning the
 * wheel away from those without focus.
 */
#include "WheelRule.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

class WheelToPageUnlessFocused : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus())
            return QObject::eventFilter(watched, event);
        event->ignore(); // travels on to the parents, up to the page
        // True keeps the field from handling the wheel, while the ignored state lets Qt offer it
        // to the parent.
        return true;
    }
};

} // namespace

void WheelRule::leaveWheelToPage(QWidget* page)
{
    // Owned by the page, and deleted with it.
    auto* rule = new WheelToPageUnlessFocused(page);
    QList<QWidget*> fields;
    for (QComboBox* dropDown : page->findChildren<QComboBox*>())
        fields << dropDown;
    for (QAbstractSpinBox* number : page->findChildren<QAbstractSpinBox*>())
        fields << number;
    for (QWidget* field : fields) {
        field->setFocusPolicy(Qt::StrongFocus); // the wheel alone does not take the focus
        field->installEventFilter(rule);
    }
}

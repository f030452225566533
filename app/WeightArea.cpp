/*
 * Gives a group box keyboard focus, a drawn focus frame and a name computed on demand for screen
 * readers. Qt passes an object's class name to the factory, and the interface it gets back asks
 * the area's callback for the text. announce() sends no text with its event.
 */
#include "WeightArea.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// The area keeps the group's role; its name is the weight, asked for anew each time.
class WeightAreaAccessible : public QAccessibleWidget {
  public:
    explicit WeightAreaAccessible(TWeightArea* area) : QAccessibleWidget(area, QAccessible::Grouping) {}
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<TWeightArea*>(widget())->spokenText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* weightAreaAccessible(const QString& className, QObject* object)
{
    // Null leaves other classes to Qt's remaining factories; the name match is what makes the
    // downcast valid.
    if (className == QLatin1String("TWeightArea") && object && object->isWidgetType())
        return new WeightAreaAccessible(static_cast<TWeightArea*>(object));
    return nullptr;
}

void installFactoryOnce()
{
    // The static's initializer runs once per process, so further areas do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&weightAreaAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace

TWeightArea::TWeightArea(QWidget* parent) : QGroupBox(parent)
{
    installFactoryOnce();
    setFocusPolicy(Qt::StrongFocus);
}

void TWeightArea::announce()
{
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announced();
}

// The panels cover most of the box: the frame is drawn along its edge, where it shows.
void TWeightArea::paintEvent(QPaintEvent* event)
{
    QGroupBox::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    // The 2-pixel pen straddles its line: at width 100 the sides run at 1 and 99, covering 0 to 2
    // and 98 to 100, so nothing is clipped.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TWeightArea::keyPressEvent(QKeyEvent* event)
{
    // Shift must be the sole modifier: Ctrl+Shift+F10 goes on to the group box.
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        emit menuRequested();
        event->accept();
        return;
    }
    QGroupBox::keyPressEvent(event);
}

void TWeightArea::focusInEvent(QFocusEvent* event)
{
    QGroupBox::focusInEvent(event);
    update();
}

void TWeightArea::focusOutEvent(QFocusEvent* event)
{
    QGroupBox::focusOutEvent(event);
    update();
}

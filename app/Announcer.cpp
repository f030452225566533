/*
 * Gives the widget an accessible object whose name is the current message. The first TAnnouncer
 * built registers a factory with Qt, which calls it when an accessible interface is needed; that
 * interface reads message() on each query. say() therefore stores the text before show(), so the
 * name is already the new one when the widget appears.
 */
#include "Announcer.h"

#include <QAccessibleWidget>

namespace {

class AnnouncerAccessible : public QAccessibleWidget {
  public:
    explicit AnnouncerAccessible(TAnnouncer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<TAnnouncer*>(widget())->message();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* announcerAccessible(const QString& className, QObject* object)
{
    // Null tells Qt that this factory does not handle the class.
    if (className == QLatin1String("TAnnouncer") && object && object->isWidgetType())
        return new AnnouncerAccessible(static_cast<TAnnouncer*>(object));
    return nullptr;
}

} // namespace

TAnnouncer::TAnnouncer(QWidget* parent) : QWidget(parent)
{
    // The factory list is application-wide, so a static initialiser registers it once, however
    // many announcers are built.
    static const bool installed = [] {
        QAccessible::installFactory(&announcerAccessible);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
    hide();
}

// Hidden and shown again, so that a reader hears each message, a repeated one too.
void TAnnouncer::say(const QString& message)
{
    hide();
    m_message = message;
    show();
    emit said(message);
}

/*
 * Keeps an outline over the focused widget of one window. Each focus change in the application
 * reaches focusMoved(), which moves the event filters from the old target and its ancestors to the
 * new ones. follow() then computes the visible part in window coordinates, and runs again whenever
 * a watched widget moves, resizes, shows or hides. paintEvent() draws the rectangle that follow()
 * left in m_ring.
 */
#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

TFocusRing::TFocusRing(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void TFocusRing::focusMoved(QWidget* now)
{
    // The old filters come off first, so widgets that leave the chain no longer trigger follow().
    watchTarget(false);
    // Another window, or this window itself: a list that drops down shows its own current item.
    const bool here = now && now != parentWidget() && now->window() == parentWidget();
    m_target = here ? now : nullptr;
    watchTarget(true);
    follow();
}

void TFocusRing::watchTarget(bool watch)
{
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    if (!watch || !m_target)
        return;
    for (QWidget* w = m_target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched << w;
    }
}

// Over the target with room for the line, cut to what its parents leave of it.
void TFocusRing::follow()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    QWidget* window = parentWidget();
    const QRect around = m_target->rect().adjusted(-kWidth, -kWidth, kWidth, kWidth);
    QRect shown(m_target->mapTo(window, around.topLeft()), around.size());
    for (QWidget* w = m_target->parentWidget(); w && w != window; w = w->parentWidget())
        shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    if (shown.isEmpty()) {
        hide();
        return;
    }
    // The whole ring relative to the cut widget, so a cut side falls outside and is not drawn. If
    // the ring starts at x 16 and a parent cuts it at 20, m_ring starts at x -4.
    m_ring = QRect(m_target->mapTo(window, around.topLeft()), around.size()).translated(-shown.topLeft());
    setGeometry(shown);
    raise();
    show();
    update();
}

bool TFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), kWidth - 1));
    // A pen is centred on its path, so half its width, 1.5, keeps the 3-pixel line inside the edge
    // and leaves 1 pixel before the control.
    const qreal inset = (kWidth - 1) / 2.0;
    painter.drawRoundedRect(QRectF(m_ring).adjusted(inset, inset, -inset, -inset), 3, 3);
}

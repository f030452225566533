// A ring drawn around whichever control of one window has the keyboard focus.
//
// The styles mark the focus with a one-pixel line that is hard to find at a glance, and some
// controls (the trend's chart) with nothing at all. The ring is a child of the window laid over
// the focused control, cut off where the control is (a page scrolled away, a group too small);
// it takes no mouse click and no focus of its own.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class TFocusRing : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 4; // the room around the control: a line of 3 pixels and a gap of 1

    // Follows the focus among the controls of `window`.
    explicit TFocusRing(QWidget* window);

    // The control the ring is drawn around, or null when it is hidden.
    [[nodiscard]] QWidget* target() const { return m_target; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void focusMoved(QWidget* now);
    void watchTarget(bool watch);
    void follow();

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched; // the target and its parents, whose moves move it
    QRect m_ring;                       // where the ring goes, in this widget's coordinates
};

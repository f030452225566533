// Value labels that always show their text whole.
//
// Labels that size themselves to their text keep one edge: a right-aligned one grows to
// the left, a left-aligned one to the right. Here a label keeps its design place while its
// text fits there, grows towards its neighbours (the caption before it, the control after
// it) when it does not, and when even that is too little the font of the whole group steps
// down one pixel at a time until every text of the group fits, so that the values shown
// side by side keep one size. A shorter text brings the design font and place back.
#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class ValueFitGroup {
  public:
    // `label` may grow up to the right edge of `before` and the left edge of `after`;
    // without a neighbour, up to its parent's edge.
    void add(QLabel* label, QWidget* before, QWidget* after);

    // Takes each label's current place and font as its design: call once the language
    // file has been applied, since it may move and resize controls.
    void takeDesign();

    // Fits every label of the group to the text it shows now.
    void fit();

    // The smallest font height the group steps down to.
    static constexpr int kSmallestPx = 6;

  private:
    struct Slot {
        QPointer<QLabel> label;
        QPointer<QWidget> before, after;
        QRect design;
    };
    // Where a label's text may reach: [left, right) in its parent's coordinates.
    struct Room {
        int left = 0, right = 0;
    };
    [[nodiscard]] Room roomOf(const Slot& slot) const;
    [[nodiscard]] bool allFit(const QFont& font) const;
    [[nodiscard]] int fittingPx() const;
    void place(const Slot& slot, const QFont& font) const;

    QList<Slot> m_slots;
    QFont m_designFont;
    int m_shownPx = 0;
};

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
#include <QFontMetrics>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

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
        QString shownText; // the text last measured, and its width at the design font
        int designWidth = 0;
        QString captionText; // the caption before it last measured, and its width
        int captionWidth = 0;
    };
    // Where a label's text may reach: [left, right) in its parent's coordinates.
    struct Room {
        int left = 0, right = 0;
    };
    [[nodiscard]] int rightEdgeOf(Slot& slot) const;
    [[nodiscard]] Room roomOf(Slot& slot) const;
    [[nodiscard]] int designWidthOf(Slot& slot) const;
    [[nodiscard]] int widthAt(Slot& slot, int px, const QFontMetrics& metrics) const;
    [[nodiscard]] bool allFit(int px, const QFontMetrics& metrics);
    [[nodiscard]] int fittingPx();
    void place(Slot& slot, int px, const QFontMetrics& metrics);

    QList<Slot> m_slots;
    QFont m_designFont;
    std::optional<QFontMetrics> m_designMetrics;
    int m_shownPx = 0;
};

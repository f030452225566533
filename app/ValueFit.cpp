#include "ValueFit.h"

#include <QLabel>

#include <algorithm>

namespace {

// Blank space kept between a value and its neighbours.
constexpr int kGap = 2;

int textWidth(const QFontMetrics& metrics, const QString& text, const QLabel* label)
{
    // One pixel each side: the advance is rounded, the glyphs may reach slightly past it.
    return metrics.horizontalAdvance(text) + 2 + 2 * label->margin();
}

bool growsLeft(const QLabel* label)
{
    return (label->alignment() & Qt::AlignRight) != 0;
}

} // namespace

void ValueFitGroup::add(QLabel* label, QWidget* before, QWidget* after)
{
    m_slots.append(Slot{label, before, after, label->geometry(), {}, 0, {}, 0});
}

void ValueFitGroup::takeDesign()
{
    for (Slot& slot : m_slots) {
        if (!slot.label)
            continue;
        slot.design = slot.label->geometry();
        slot.shownText.clear();
        slot.captionText.clear();
    }
    if (!m_slots.isEmpty() && m_slots.first().label) {
        m_designFont = m_slots.first().label->font();
        m_designMetrics.emplace(m_designFont);
        m_shownPx = m_designFont.pixelSize();
    }
}

// Where a neighbour's ink ends: a left-aligned caption only as far as its text reaches,
// as a caption that sizes itself to its text would; any other control at its edge. The
// caption's width is kept while its text stays: reports come far more often than captions change.
int ValueFitGroup::rightEdgeOf(Slot& slot) const
{
    const QRect rect = slot.before->geometry();
    const auto* caption = qobject_cast<const QLabel*>(slot.before.data());
    if (!caption || growsLeft(caption) || caption->wordWrap())
        return rect.right() + 1;
    if (caption->text() != slot.captionText || slot.captionText.isNull()) {
        slot.captionText = caption->text();
        slot.captionWidth = textWidth(caption->fontMetrics(), slot.captionText, caption);
    }
    return rect.left() + std::min(rect.width(), slot.captionWidth);
}

ValueFitGroup::Room ValueFitGroup::roomOf(Slot& slot) const
{
    const QWidget* parent = slot.label->parentWidget();
    Room room{0, parent ? parent->width() : slot.design.right() + 1};
    if (slot.before && slot.before->isVisible())
        room.left = rightEdgeOf(slot) + kGap;
    if (slot.after && slot.after->isVisible())
        room.right = slot.after->geometry().left() - kGap;
    // The label keeps its anchored edge, whatever its neighbours.
    if (growsLeft(slot.label))
        room.right = slot.design.right() + 1;
    else
        room.left = slot.design.left();
    return room;
}

// The text's width at the design font, measured again only when the text changes.
int ValueFitGroup::designWidthOf(Slot& slot) const
{
    const QString text = slot.label->text();
    if (text != slot.shownText || slot.shownText.isNull()) {
        slot.shownText = text;
        slot.designWidth = textWidth(*m_designMetrics, text, slot.label);
    }
    return slot.designWidth;
}

int ValueFitGroup::widthAt(Slot& slot, int px, const QFontMetrics& metrics) const
{
    return px == m_designFont.pixelSize() ? designWidthOf(slot)
                                          : textWidth(metrics, slot.label->text(), slot.label);
}

bool ValueFitGroup::allFit(int px, const QFontMetrics& metrics)
{
    for (Slot& slot : m_slots) {
        if (!slot.label)
            continue;
        const Room room = roomOf(slot);
        if (widthAt(slot, px, metrics) > room.right - room.left)
            return false;
    }
    return true;
}

int ValueFitGroup::fittingPx()
{
    int px = m_designFont.pixelSize();
    if (allFit(px, *m_designMetrics))
        return px;
    QFont font = m_designFont;
    do
        font.setPixelSize(--px);
    while (px > kSmallestPx && !allFit(px, QFontMetrics(font)));
    return px;
}

void ValueFitGroup::place(Slot& slot, int px, const QFontMetrics& metrics)
{
    const Room room = roomOf(slot);
    const int wanted = std::max(slot.design.width(), widthAt(slot, px, metrics));
    const int width = std::min(wanted, std::max(room.right - room.left, 0));
    QRect rect = slot.design;
    if (growsLeft(slot.label))
        rect.setLeft(rect.right() + 1 - width);
    else
        rect.setWidth(width);
    if (slot.label->geometry() != rect)
        slot.label->setGeometry(rect);
}

void ValueFitGroup::fit()
{
    if (!m_designMetrics)
        return; // takeDesign() has not run: nothing to keep
    const int px = fittingPx();
    QFont font = m_designFont;
    font.setPixelSize(px);
    const QFontMetrics metrics(font);
    for (Slot& slot : m_slots) {
        if (!slot.label)
            continue;
        if (px != m_shownPx)
            slot.label->setFont(font);
        place(slot, px, metrics);
    }
    m_shownPx = px;
}

#include "ValueFit.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace {

// Blank space kept between a value and its neighbours.
constexpr int kGap = 2;

int textWidth(const QFontMetrics& metrics, const QLabel* label)
{
    // One pixel each side: the advance is rounded, the glyphs may reach slightly past it.
    return metrics.horizontalAdvance(label->text()) + 2 + 2 * label->margin();
}

bool growsLeft(const QLabel* label)
{
    return (label->alignment() & Qt::AlignRight) != 0;
}

// Where a neighbour's ink ends: a left-aligned caption only as far as its text reaches,
// as a caption that sizes itself to its text would; any other control at its edge.
int rightEdgeOf(const QWidget* neighbour)
{
    const QRect rect = neighbour->geometry();
    const auto* caption = qobject_cast<const QLabel*>(neighbour);
    if (!caption || growsLeft(caption) || caption->wordWrap())
        return rect.right() + 1;
    const int text = textWidth(caption->fontMetrics(), caption);
    return rect.left() + std::min(rect.width(), text);
}

} // namespace

void ValueFitGroup::add(QLabel* label, QWidget* before, QWidget* after)
{
    m_slots.append(Slot{label, before, after, label->geometry()});
}

void ValueFitGroup::takeDesign()
{
    for (Slot& slot : m_slots)
        if (slot.label)
            slot.design = slot.label->geometry();
    if (!m_slots.isEmpty() && m_slots.first().label) {
        m_designFont = m_slots.first().label->font();
        m_shownPx = m_designFont.pixelSize();
    }
}

ValueFitGroup::Room ValueFitGroup::roomOf(const Slot& slot) const
{
    const QWidget* parent = slot.label->parentWidget();
    Room room{0, parent ? parent->width() : slot.design.right() + 1};
    if (slot.before && slot.before->isVisible())
        room.left = rightEdgeOf(slot.before) + kGap;
    if (slot.after && slot.after->isVisible())
        room.right = slot.after->geometry().left() - kGap;
    // The label keeps its anchored edge, whatever its neighbours.
    if (growsLeft(slot.label))
        room.right = slot.design.right() + 1;
    else
        room.left = slot.design.left();
    return room;
}

bool ValueFitGroup::allFit(const QFont& font) const
{
    const QFontMetrics metrics(font);
    for (const Slot& slot : m_slots) {
        if (!slot.label)
            continue;
        const Room room = roomOf(slot);
        if (textWidth(metrics, slot.label) > room.right - room.left)
            return false;
    }
    return true;
}

int ValueFitGroup::fittingPx() const
{
    QFont font = m_designFont;
    int px = m_designFont.pixelSize();
    while (px > kSmallestPx && !allFit(font))
        font.setPixelSize(--px);
    return px;
}

void ValueFitGroup::place(const Slot& slot, const QFont& font) const
{
    const Room room = roomOf(slot);
    const int wanted = std::max(slot.design.width(), textWidth(QFontMetrics(font), slot.label));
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
    if (m_designFont.pixelSize() <= 0)
        return; // takeDesign() has not run: nothing to keep
    const int px = fittingPx();
    QFont font = m_designFont;
    font.setPixelSize(px);
    for (const Slot& slot : m_slots) {
        if (!slot.label)
            continue;
        if (px != m_shownPx)
            slot.label->setFont(font);
        place(slot, font);
    }
    m_shownPx = px;
}

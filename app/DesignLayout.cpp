/*
 * Turns the dynamic properties of a widget tree into fonts, palettes, tab sizes and resize
 * behaviour. apply() treats the root, then its descendants, and fits the autoSize labels in a
 * second pass, because their size hints depend on fonts set in the first. Anchors take effect
 * later: each parent with anchored children gets one event filter, which measures at the first
 * resize it sees and repositions the children at the following ones. The map of keepers lasts for
 * one apply() call, so a second call would put further keepers on the same parents.
 */
#include "DesignLayout.h"

#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace {

// How one child follows its parent. The pointer clears itself when the child is destroyed, and the
// keeper then skips the entry. With the default left and top, a resize leaves the geometry
// unchanged.
struct Anchor {
    QPointer<QWidget> child;
    bool left = true, top = true, right = false, bottom = false;
    bool client = false;
    int marginRight = 0, marginBottom = 0; // distances to the parent's far edges
};

// Keeps the anchored children of one parent in place when the parent resizes.
// The distances are taken at the parent's first resize, which is the design size.
class AnchorKeeper : public QObject {
  public:
    explicit AnchorKeeper(QWidget* parent) : QObject(parent), m_parent(parent) {}

    void add(const Anchor& anchor) { m_anchors.append(anchor); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt has already updated the parent's size when this event arrives, so width() and
        // height() are the new ones. The event is passed on in either case.
        if (watched == m_parent && event->type() == QEvent::Resize)
            m_measured ? follow() : measure();
        return false;
    }

  private:
    void measure()
    {
        for (Anchor& a : m_anchors) {
            if (!a.child)
                continue;
            const QRect g = a.child->geometry();
            // QRect::right() is left + width - 1, hence the extra 1. In a parent 200 wide, a child
            // at x 150 with width 40 has right() 189 and a margin of 10.
            a.marginRight = m_parent->width() - g.right() - 1;
            a.marginBottom = m_parent->height() - g.bottom() - 1;
        }
        m_measured = true;
        follow(); // client-aligned children fill the parent from the start
    }

    void follow()
    {
        for (const Anchor& a : m_anchors) {
            if (!a.child)
                continue;
            if (a.client) {
                a.child->setGeometry(m_parent->rect());
                continue;
            }
            QRect g = a.child->geometry();
            const int w = m_parent->width(), h = m_parent->height();
            // Both edges anchored stretch the child; the far edge alone moves it at constant size.
            // With a margin of 10 and a parent grown from 200 to 300, right() becomes 289: a child
            // at x 150, 40 wide, grows to 140 in the first case and moves to x 250 in the second.
            if (a.right && a.left)
                g.setRight(w - a.marginRight - 1);
            else if (a.right)
                g.moveRight(w - a.marginRight - 1);
            if (a.bottom && a.top)
                g.setBottom(h - a.marginBottom - 1);
            else if (a.bottom)
                g.moveBottom(h - a.marginBottom - 1);
            a.child->setGeometry(g);
        }
    }

    // Also the QObject parent of this keeper, which deletes it.
    QWidget* m_parent;
    QList<Anchor> m_anchors;
    bool m_measured = false;
};

AnchorKeeper* keeperOf(QWidget* parent, QHash<QWidget*, AnchorKeeper*>& keepers)
{
    // A reference into the hash: an unknown parent gets a null entry, and the assignment below
    // fills it in place.
    AnchorKeeper*& keeper = keepers[parent];
    if (!keeper) {
        keeper = new AnchorKeeper(parent); // owned by the parent
        parent->installEventFilter(keeper);
    }
    return keeper;
}

void applyAnchors(QWidget* w, QHash<QWidget*, AnchorKeeper*>& keepers)
{
    const QString edges = w->property("anchors").toString();
    const bool client = w->property("align").toString() == QLatin1String("client");
    if ((edges.isEmpty() && !client) || !w->parentWidget())
        return;
    Anchor a;
    a.child = w;
    a.client = client;
    // A given list replaces all four defaults, so "right" alone also clears left and top. Without
    // a list the defaults stay.
    if (!edges.isEmpty()) {
        a.left = edges.contains(QLatin1String("left"));
        a.top = edges.contains(QLatin1String("top"));
        a.right = edges.contains(QLatin1String("right"));
        a.bottom = edges.contains(QLatin1String("bottom"));
    }
    keeperOf(w->parentWidget(), keepers)->add(a);
}

void applyFont(QWidget* w)
{
    const QVariant px = w->property("fontPx");
    const QVariant bold = w->property("fontBold");
    if (!px.isValid() && !bold.isValid())
        return;
    // Starts from the current font, so that a widget with only fontBold keeps its size, and one
    // with only fontPx its weight.
    QFont font = w->font();
    if (px.isValid())
        font.setPixelSize(px.toInt());
    if (bold.isValid())
        font.setBold(bold.toBool());
    w->setFont(font);
}

void applyColours(QWidget* w)
{
    QPalette palette = w->palette();
    bool changed = false;
    bool paintsBackground = false;
    if (const QString role = w->property("backgroundRole").toString(); !role.isEmpty()) {
        const QColor colour = role == QLatin1String("AppWorkspace")
                                  ? QColor(0xAB, 0xAB, 0xAB) // the system's application-workspace grey
                                  : palette.color(QPalette::HighlightedText);
        palette.setColor(QPalette::Window, colour);
        changed = paintsBackground = true;
    }
    // Comes after backgroundRole, so the explicit colour wins when both are given.
    if (const QString colour = w->property("backgroundColor").toString(); !colour.isEmpty()) {
        palette.setColor(QPalette::Window, QColor(colour));
        changed = paintsBackground = true;
    }
    // The disabled text keeps the style's grey, so a control shown disabled looks it.
    if (const QString colour = w->property("fontColor").toString(); !colour.isEmpty()) {
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::WindowText, QColor(colour));
        changed = true;
    }
    if (changed) {
        // A child widget does not fill itself with its Window colour unless this is on. A font
        // colour alone leaves it as it was.
        if (paintsBackground)
            w->setAutoFillBackground(true);
        w->setPalette(palette);
    }
}

// Tabs drawn as buttons of one size. The style sheet goes on the tab bar alone:
// on the page control it would cut the pages off from the fonts they inherit.
void applyTabSize(QWidget* w)
{
    auto* tabs = qobject_cast<QTabWidget*>(w);
    const QSize size = w->property("tabSize").toSize();
    // A missing property yields an invalid size, which counts as empty, as does a width or height
    // of 0.
    if (!tabs || size.isEmpty())
        return;
    tabs->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { width: %1px; height: %2px; margin: 0px; padding: 0px; }")
            .arg(size.width() - 2)
            .arg(size.height() - 2));
}

void applyOne(QWidget* w, QHash<QWidget*, AnchorKeeper*>& keepers)
{
    applyTabSize(w);
    applyFont(w);
    applyColours(w);
    applyAnchors(w, keepers);
    // An empty designText is still valid and clears the edit text; an absent one leaves it alone.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) {
        if (const QVariant text = w->property("designText"); text.isValid())
            combo->setEditText(text.toString());
    }
}

} // namespace

void DesignLayout::fitAutoSize(QWidget* label)
{
    // Only the width follows the text; the height stays. Nothing here watches the label, so call
    // this again after changing its text.
    if (label->property("autoSize").toBool())
        label->resize(label->sizeHint().width(), label->height());
}

void DesignLayout::apply(QWidget* root)
{
    QHash<QWidget*, AnchorKeeper*> keepers;
    applyOne(root, keepers);
    // Parents before children, so that fonts set on a parent reach children without their own.
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all)
        applyOne(w, keepers);
    for (QWidget* w : all)
        fitAutoSize(w);
}

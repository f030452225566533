// Input as the user gives it, for the window tests and the end-to-end tests: typing into a
// field, pasting into it, picking an item of a drop-down list with the keyboard, clicking a
// button where the page has scrolled it away.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

namespace typing {

inline QWidget* named(QWidget* window, const char* name)
{
    auto* found = window->findChild<QWidget*>(QLatin1String(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// Shows the page that holds `control` and scrolls it into sight, as the user does before
// using it: a list opens only where it is seen.
inline void bringIntoSight(QWidget* control)
{
    for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent))
            scroll->ensureWidgetVisible(control);
        if (auto* pages = qobject_cast<QTabWidget*>(parent))
            for (int page = 0; page < pages->count(); ++page)
                if (pages->widget(page)->isAncestorOf(control))
                    pages->setCurrentIndex(page);
    }
}

inline QLineEdit* editOf(QWidget* field)
{
    auto* line = qobject_cast<QLineEdit*>(field);
    return line ? line : field->findChild<QLineEdit*>();
}

// Focuses the field and erases what it held, as selecting it all and pressing Backspace does.
inline void focusAndErase(QWidget* field)
{
    field->setFocus();
    editOf(field)->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
}

} // namespace typing

// Focuses a line edit or a spin edit, selects its text, erases it and types `text`;
// the focus stays, so the field's own finishing (focus out, Enter) is the test's to do.
inline void typeAsUser(QWidget* field, const QString& text)
{
    typing::focusAndErase(field);
    QTest::keyClicks(field, text);
}

// The same for the field named `name` in `window`, scrolled into sight first.
inline void typeInto(QWidget* window, const char* name, const QString& text)
{
    QWidget* field = typing::named(window, name);
    typing::bringIntoSight(field);
    typeAsUser(field, text);
}

// As typeInto, but the text arrives whole, as pasted: also text that no key sequence gives.
inline void pasteInto(QWidget* window, const char* name, const QString& text)
{
    QWidget* field = typing::named(window, name);
    typing::bringIntoSight(field);
    typing::focusAndErase(field);
    typing::editOf(field)->insert(text);
}

// Opens the drop-down list named `list` on its page and picks `item` with the keyboard.
inline void chooseAsUser(QWidget* window, const char* list, const QString& item)
{
    auto* combo = qobject_cast<QComboBox*>(typing::named(window, list));
    if (!combo)
        qFatal("%s is no drop-down list", list);
    const int index = combo->findText(item);
    if (index < 0)
        qFatal("%s has no item %s", list, qPrintable(item));
    typing::bringIntoSight(combo);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// Clicks the button named `button` with the mouse once it is in sight.
inline void clickAsUser(QWidget* window, const char* button)
{
    QWidget* pressed = typing::named(window, button);
    typing::bringIntoSight(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
}

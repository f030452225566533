// Typing into a field as the user does, for the window tests and the end-to-end tests.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <QWidget>

// Focuses a line edit or a spin edit, selects its text, erases it and types `text`;
// the focus stays, so the field's own finishing (focus out, Enter) is the test's to do.
inline void typeAsUser(QWidget* field, const QString& text)
{
    field->setFocus();
    auto* line = qobject_cast<QLineEdit*>(field);
    (line ? line : field->findChild<QLineEdit*>())->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

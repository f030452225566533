// Assigning a language file's value to a member named by a path such as
// "btnComOpen.Caption", in the property names of the Windows toolkit that the
// language files were written for, mapped onto Qt widgets.
#pragma once

#include "BindingExpression.h"

#include <QObject>
#include <QString>

namespace i18n {

enum class BindOutcome { Applied, NoSuchMember, BadExpression, BadValue };

// Evaluates the expression and assigns the result to the member that path
// names, starting at component. The first element of a dotted path is a
// descendant of component found by object name (exact, else ignoring case);
// when there is none, or for a single element, the whole path names a
// property of component itself. Supported member names (ignoring case):
// Caption, Text, Hint, Items.Text, Visible, Enabled, Left, Top, Width, Height,
// Font.Size (pixels), Font.Name; any other name is looked up as a Qt property
// of the object, exactly and then with its first letter in lower case.
[[nodiscard]] BindOutcome bindMember(QObject* component, QStringView path, QStringView expression);

// Assigns an already evaluated value to a member of obj (the path after the
// component element, e.g. "Caption" or "Items.Text").
[[nodiscard]] BindOutcome assignMember(QObject* obj, QStringView member, const BindingValue& value);

// Splits a text into lines at CR LF, LF or CR; a final line break adds no
// empty line, as the Windows toolkit's string lists do.
[[nodiscard]] QStringList splitItemLines(const QString& text);

} // namespace i18n

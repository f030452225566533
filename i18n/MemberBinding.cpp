/*
 * Assigns a constant, given as expression text, to a member of a Qt object addressed by a dotted
 * path. bindMember resolves the path and evaluates the expression; assignMember then tries
 * handlers from special to general: Caption, Text and Items.Text, then the members common to
 * widgets, and last the object's own Qt properties. A handler that returns false or nothing hands
 * the member on to the next. The conversion helpers refuse a value with nullopt, which is reported
 * as BadValue. Nothing is remembered between calls.
 */
#include "MemberBinding.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include <limits>

namespace i18n {

namespace {

// ---- conversions of a constant to the member's type ----

QString toText(const BindingValue& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* i = std::get_if<qint64>(&v))
        return QString::number(*i);
    // Fifteen significant digits show 0.1 as 0.1, where seventeen would give 0.10000000000000001.
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 15);
    return std::get<bool>(v) ? QStringLiteral("True") : QStringLiteral("False");
}

// Integers, and texts holding one; decimals and truth values are refused.
std::optional<int> toInt(const BindingValue& v)
{
    qint64 n = 0;
    if (const auto* i = std::get_if<qint64>(&v)) {
        n = *i;
    } else if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        n = s->trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Checked before narrowing, so 3000000000 is refused instead of wrapping to a negative number.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<double> toDouble(const BindingValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<qint64>(&v))
        return double(*i);
    if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

// Truth values, and the texts "True" and "False" in any case.
std::optional<bool> toBool(const BindingValue& v)
{
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* s = std::get_if<QString>(&v)) {
        if (s->trimmed().compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (s->trimmed().compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

// ---- members of the Windows toolkit ----

QTabWidget* tabWidgetOfPage(QWidget* w)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent. The indexOf test turns away a widget that merely sits at that depth.
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

bool setCaption(QObject* obj, const QString& text)
{
    if (auto* a = qobject_cast<QAction*>(obj)) {
        a->setText(text);
        return true;
    }
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w)
        return false;
    // Asked before the widget's own type: for a QGroupBox used as a tab page, the caption is the
    // tab's text and not the box's title.
    if (QTabWidget* tabs = tabWidgetOfPage(w))
        tabs->setTabText(tabs->indexOf(w), text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (w->isWindow())
        w->setWindowTitle(text);
    else
        return false;
    return true;
}

// A drop-down list without typing shows one of its items: the text selects
// the item that bears it, without a change signal.
bool setText(QObject* obj, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(obj)) {
        e->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(obj)) {
        if (c->isEditable()) {
            c->setEditText(text);
        } else {
            // Searched before anything is touched, so a text that no item bears leaves the
            // selection as it was.
            const int index = c->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index < 0)
                return false;
            const QSignalBlocker block(c);
            c->setCurrentIndex(index);
        }
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(obj)) {
        p->setPlainText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(obj)) {
        t->setPlainText(text);
    } else {
        return false;
    }
    return true;
}

// Replaces a combo box's items; the selected position stays when it still
// exists (it is the number sent to the module) and no change is signalled.
bool setItemsText(QObject* obj, const QString& text)
{
    auto* c = qobject_cast<QComboBox*>(obj);
    if (!c)
        return false;
    const QSignalBlocker block(c);
    // Index and text must be read before clear wipes them.
    const int index = c->currentIndex();
    const QString editText = c->currentText();
    c->clear();
    c->addItems(splitItemLines(text));
    // Adding items to an emptied box selects the first one, so the index is set in either case:
    // position 2 stays with three new items, and with two it becomes -1, no selection.
    c->setCurrentIndex(index < c->count() ? index : -1);
    // An index of -1 empties the edit field, so the text it held before is put back.
    if (c->isEditable() && c->currentIndex() < 0)
        c->setEditText(editText);
    return true;
}

enum class Geometry { Left, Top, Width, Height };

bool setGeometryPart(QWidget* w, Geometry part, int v)
{
    switch (part) {
    case Geometry::Left:
        w->move(v, w->y());
        break;
    case Geometry::Top:
        w->move(w->x(), v);
        break;
    case Geometry::Width:
        // Positions may be negative, sizes may not.
        if (v < 0)
            return false;
        w->resize(v, w->height());
        break;
    case Geometry::Height:
        if (v < 0)
            return false;
        w->resize(w->width(), v);
        break;
    }
    return true;
}

bool setFontSize(QWidget* w, int pixels)
{
    if (pixels <= 0)
        return false;
    QFont f = w->font();
    f.setPixelSize(pixels);
    w->setFont(f);
    return true;
}

bool setFontName(QWidget* w, const QString& family)
{
    if (family.trimmed().isEmpty())
        return false;
    QFont f = w->font();
    f.setFamily(family);
    w->setFont(f);
    return true;
}

bool named(QStringView member, QStringView name)
{
    return member.compare(name, Qt::CaseInsensitive) == 0;
}

std::optional<Geometry> geometryMember(QStringView member)
{
    if (named(member, u"Left"))
        return Geometry::Left;
    if (named(member, u"Top"))
        return Geometry::Top;
    if (named(member, u"Width"))
        return Geometry::Width;
    if (named(member, u"Height"))
        return Geometry::Height;
    return std::nullopt;
}

// Members every widget has; nothing when member is none of them.
std::optional<BindOutcome> assignWidgetMember(QWidget* w, QStringView member, const BindingValue& v)
{
    // An outcome, BadValue included, ends the search in assignMember; only an empty optional lets
    // it go on to the Qt properties.
    auto outcome = [](bool ok) { return ok ? BindOutcome::Applied : BindOutcome::BadValue; };
    if (named(member, u"Hint")) {
        w->setToolTip(toText(v));
        return BindOutcome::Applied;
    }
    if (named(member, u"Visible") || named(member, u"Enabled")) {
        const auto b = toBool(v);
        if (b)
            named(member, u"Visible") ? w->setVisible(*b) : w->setEnabled(*b);
        return outcome(b.has_value());
    }
    if (const auto part = geometryMember(member)) {
        const auto n = toInt(v);
        return outcome(n && setGeometryPart(w, *part, *n));
    }
    if (named(member, u"Font.Size")) {
        const auto n = toInt(v);
        return outcome(n && setFontSize(w, *n));
    }
    if (named(member, u"Font.Name"))
        return outcome(setFontName(w, toText(v)));
    return std::nullopt;
}

// ---- any other Qt property ----

std::optional<QVariant> toVariant(const QMetaProperty& p, const BindingValue& v)
{
    // The basic types go through the strict converters above, because QVariant's own rules are
    // looser: it would turn the text abc into the truth value true.
    switch (p.metaType().id()) {
    case QMetaType::QString:
        return QVariant(toText(v));
    case QMetaType::Bool:
        if (auto b = toBool(v))
            return QVariant(*b);
        return std::nullopt;
    case QMetaType::Int:
        if (auto n = toInt(v))
            return QVariant(*n);
        return std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float:
        if (auto d = toDouble(v))
            return QVariant(*d);
        return std::nullopt;
    default:
        break;
    }
    QVariant any = std::visit([](const auto& x) { return QVariant::fromValue(x); }, v);
    if (p.isEnumType())
        return any; // QMetaProperty::write maps enumerator names and numbers itself
    // Types without a case of their own depend on Qt's conversions; the text Ctrl+S becomes a
    // QAction's shortcut here.
    if (!any.convert(p.metaType()))
        return std::nullopt;
    return any;
}

int findProperty(const QObject* obj, QStringView member)
{
    const QMetaObject* mo = obj->metaObject();
    int index = mo->indexOfProperty(member.toUtf8().constData());
    // ReadOnly is tried as spelt and then as readOnly, since Qt's property names start with a
    // small letter. The remaining letters must match in case, so READONLY finds nothing.
    if (index < 0 && !member.isEmpty() && member.front().isUpper()) {
        const QString camel = member.first(1).toString().toLower() + member.sliced(1).toString();
        index = mo->indexOfProperty(camel.toUtf8().constData());
    }
    return index;
}

BindOutcome assignQtProperty(QObject* obj, QStringView member, const BindingValue& v)
{
    // A dot still present here means that no earlier step knew the name, as with Foo.Caption when
    // no object is called Foo.
    if (member.contains(u'.'))
        return BindOutcome::NoSuchMember;
    const int index = findProperty(obj, member);
    if (index < 0)
        return BindOutcome::NoSuchMember;
    const QMetaProperty p = obj->metaObject()->property(index);
    if (!p.isWritable())
        return BindOutcome::NoSuchMember;
    const auto value = toVariant(p, v);
    // BadValue covers both a value that cannot be converted and a write that Qt refuses.
    return value && p.write(obj, *value) ? BindOutcome::Applied : BindOutcome::BadValue;
}

QObject* findComponent(QObject* root, const QString& name)
{
    // findChild searches all descendants but not root itself. The exact spelling goes first, so
    // that with both OK and ok present each is reached by its own name.
    if (auto* exact = root->findChild<QObject*>(name))
        return exact;
    const auto all = root->findChildren<QObject*>();
    for (QObject* o : all)
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return o;
    return nullptr;
}

} // namespace

QStringList splitItemLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        // CR LF counts as one break; without the skip, each such line end would add an empty item.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A final line break adds no empty item and an empty text gives no items, while empty lines in
    // between are kept.
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

BindOutcome assignMember(QObject* obj, QStringView member, const BindingValue& v)
{
    // A setter's false is not yet a failure: Text on a QLabel is refused by setText and then
    // assigned through the label's text property.
    if (named(member, u"Caption") && setCaption(obj, toText(v)))
        return BindOutcome::Applied;
    if (named(member, u"Text") && setText(obj, toText(v)))
        return BindOutcome::Applied;
    if (named(member, u"Items.Text") && setItemsText(obj, toText(v)))
        return BindOutcome::Applied;
    if (auto* w = qobject_cast<QWidget*>(obj)) {
        if (auto outcome = assignWidgetMember(w, member, v))
            return *outcome;
    }
    return assignQtProperty(obj, member, v);
}

BindOutcome bindMember(QObject* component, QStringView path, QStringView expression)
{
    if (!component || path.isEmpty())
        return BindOutcome::NoSuchMember;
    QObject* target = component;
    QStringView member = path;
    const qsizetype dot = path.indexOf(u'.');
    // Label1.Font.Size splits into Label1 and Font.Size. A plain Font.Size stays whole when no
    // descendant is called Font, and so applies to component itself.
    if (dot > 0) {
        if (QObject* child = findComponent(component, path.first(dot).toString())) {
            target = child;
            member = path.sliced(dot + 1);
        }
    }
    // Evaluated before the member is looked up, so when both are wrong the result is
    // BadExpression, and no object has been changed.
    const auto value = evaluateConstant(expression);
    if (!value)
        return BindOutcome::BadExpression;
    return assignMember(target, member, *value);
}

} // namespace i18n

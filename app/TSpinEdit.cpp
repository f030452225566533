#include "TSpinEdit.h"

#include <QLineEdit>

#include <algorithm>

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(true);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Change);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_typedSinceFinished = true; });
    connect(this, &QAbstractSpinBox::editingFinished, this, &TSpinEdit::finishTypedEdit);
}

int TSpinEdit::value() const
{
    bool ok = false;
    const int number = text().trimmed().toInt(&ok, 10);
    return ok ? number : m_min;
}

int TSpinEdit::clamped(int value) const
{
    return isBounded() ? std::clamp(value, m_min, std::max(m_min, m_max)) : value;
}

void TSpinEdit::setValue(int value)
{
    const QString shown = QString::number(clamped(value));
    if (shown != lineEdit()->text())
        lineEdit()->setText(shown);
}

void TSpinEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps)
{
    setValue(value() + steps);
    selectAll();
    m_typedSinceFinished = false; // the step replaced what was typed
    emit EditFinished();
}

void TSpinEdit::finishTypedEdit()
{
    // Passing through the field without typing finishes nothing.
    if (!m_typedSinceFinished)
        return;
    m_typedSinceFinished = false;
    emit EditFinished();
}

QValidator::State TSpinEdit::validate(QString&, int&) const
{
    // Any text may stand while it is typed; value() decides what it means.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly() || !isEnabled())
        return StepNone;
    if (!isBounded())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled steps = StepNone;
    if (value() < m_max)
        steps |= StepUpEnabled;
    if (value() > m_min)
        steps |= StepDownEnabled;
    return steps;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Text that is no integer stays as typed: its value is the lower bound already.
    const int current = value();
    if (clamped(current) != current)
        setValue(current);
    QAbstractSpinBox::focusOutEvent(event);
}

// An integer field with up and down arrows between two bounds.
//
// Unlike QSpinBox it keeps whatever the user types: the value is the text read
// as a decimal integer with an optional sign, or the lower bound when the text
// is no integer. A value outside the bounds is pulled back to the nearer bound
// when the field loses focus. Bounds 0 and 0 mean "no bounds". Change() is
// raised whenever the shown text changes, by typing or by setValue();
// EditFinished() once the user has changed the value and is done with it:
// typed text ended by Enter or by leaving the field, or a step by the arrows,
// the keys or the wheel.
#pragma once

#include <QAbstractSpinBox>

class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int value READ value WRITE setValue)

  public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    [[nodiscard]] int minValue() const { return m_min; }
    [[nodiscard]] int maxValue() const { return m_max; }
    void setMinValue(int value) { m_min = value; }
    void setMaxValue(int value) { m_max = value; }

    // The text as an integer, or the lower bound when it is none.
    [[nodiscard]] int value() const;
    // The value pulled into the bounds, as it would be after the field loses focus:
    // what a handler sends, also when Enter or an accelerator left the focus in place.
    [[nodiscard]] int boundedValue() const { return clamped(value()); }
    // Shows `value` pulled into the bounds; raises Change() when the text changes.
    void setValue(int value);

    // Replaces the text as typing would; raises Change() when it differs.
    void setText(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

  signals:
    void Change();
    void EditFinished();

  protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    [[nodiscard]] bool isBounded() const { return m_min != 0 || m_max != 0; }
    [[nodiscard]] int clamped(int value) const;

    void finishTypedEdit();

    int m_min = 0;
    int m_max = 0;
    bool m_typedSinceFinished = false;
};

// The weight area as one keyboard stop: it takes the focus (Tab or its shortcut), draws a
// focus frame, and answers a screen reader with the weight as a person reads it there,
// asked for only when the reader asks, so that reports cost nothing extra.
#pragma once

#include <QGroupBox>

#include <functional>

class TWeightArea : public QGroupBox {
    Q_OBJECT

  public:
    explicit TWeightArea(QWidget* parent = nullptr);

    // What the area says when a screen reader asks for its name.
    using SpokenText = std::function<QString()>;
    void setSpokenText(SpokenText spoken) { m_spoken = std::move(spoken); }
    [[nodiscard]] QString spokenText() const { return m_spoken ? m_spoken() : QString(); }

    // Tells a screen reader that the name changed, and the window that it is news.
    void announce();

  signals:
    // The menu key or Shift+F10 while the area has the focus.
    void menuRequested();
    // The name changed in a way worth saying (the weight at rest, current or not).
    void announced();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    SpokenText m_spoken;
};

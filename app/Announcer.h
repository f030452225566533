// A notification for a screen reader, wherever the focus is: a tiny widget that paints
// nothing, with the notification role, shown anew for each message. A reader such as
// Orca speaks a notification when it appears; Qt 6.4 has no announcement call of its own.
#pragma once

#include <QWidget>

class TAnnouncer : public QWidget {
    Q_OBJECT

  public:
    explicit TAnnouncer(QWidget* parent);

    void say(const QString& message);
    [[nodiscard]] QString message() const { return m_message; }

  signals:
    void said(const QString& message);

  private:
    QString m_message;
};

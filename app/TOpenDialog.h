// The window's file-open dialog: a component with a filter in the form
// "description|mask;mask" and the file name of the latest choice.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class TOpenDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Filter READ filter WRITE setFilter)
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)

  public:
    explicit TOpenDialog(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    [[nodiscard]] QString fileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }

    // Shows the dialog modally; true when the user chose a file.
    bool Execute(QWidget* parent);

    // "desc|mask1;mask2|desc2|mask3" as Qt name filters: "desc (mask1 mask2)".
    [[nodiscard]] static QStringList qtNameFilters(const QString& filter);

  private:
    QString m_filter;
    QString m_fileName;
};

// The window's file-open dialog: a component with a filter in the form
// "description|mask;mask" and the file name of the latest choice.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

    // What the user answers: the chosen file, or nothing when cancelled. Given the Qt
    // name filters and the latest choice.
    using Chooser = std::function<std::optional<QString>(QWidget* parent, const QStringList& nameFilters,
                                                         const QString& fileName)>;
    // Replaces the modal file dialog (tests, benchmarks); an empty chooser brings it back.
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    // "desc|mask1;mask2|desc2|mask3" as Qt name filters: "desc (mask1 mask2)".
    [[nodiscard]] static QStringList qtNameFilters(const QString& filter);

  private:
    [[nodiscard]] static std::optional<QString>
    showFileDialog(QWidget* parent, const QStringList& nameFilters, const QString& fileName);

    QString m_filter;
    QString m_fileName;
    Chooser m_chooser;
};

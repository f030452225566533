// The service record: one JSON line per change sent to a module, appended to a file
// that veyractl (--record) and the window share. Each line is written in one piece
// and handed through to the disk before the next change is sent, so a run that is
// killed keeps every line of what it did.
#pragma once

#include "ModuleChange.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// Which module the lines are about and who changed it.
struct RecordSubject {
    QString port;                    // "COM2:115200"
    std::optional<QString> moduleSn; // as the module reported them; none: not known (null in a line)
    std::optional<QString> adSn;
    QString source;       // the command or action: "restore", "region"
    QString program = {}; // the program and its version: "veyractl 1.009"; empty: left out
    QString station = {}; // where, and who, as given (veyractl --station, --operator); empty: left out
    QString operatorName = {};
};

// One line: time (local, with milliseconds and the offset from UTC), port, moduleSn, adSn,
// source, program, station and operator (each where known), what, from, to, result ("OK",
// "Fail! Error Code:0106", or how the change ended otherwise, e.g. "Stopped"), code (the
// library's result), reason (for a failure the library names, or of such an end), and the
// change's own details (a download's image and version after).
[[nodiscard]] QByteArray recordLine(const QDateTime& time, const RecordSubject& subject,
                                    const ModuleChange& change, int result);

class ServiceRecord {
  public:
    // Null, with `error` set, when the file cannot be written.
    [[nodiscard]] static std::unique_ptr<ServiceRecord> open(const QString& path, QString& error);

    void setSubject(const RecordSubject& subject) { m_subject = subject; }
    [[nodiscard]] const RecordSubject& subject() const { return m_subject; }
    [[nodiscard]] QString path() const { return m_file.fileName(); }

    // Appends the line of `change`, sent with `result`, and waits until the system holds
    // it; false when it could not, and error() says why.
    [[nodiscard]] bool write(const ModuleChange& change, int result);
    [[nodiscard]] QString error() const { return m_error; }

  private:
    QFile m_file;
    RecordSubject m_subject;
    QString m_error;
};

// The log pane's wording: every handler reports its outcome through this.
#pragma once

#include "ErrorCode.h"

#include <QString>
#include <QStringList>

#include <functional>

class QPlainTextEdit;

class ResultLog {
  public:
    explicit ResultLog(QPlainTextEdit* memo) : m_memo(memo) {}

    // Appends one entry; a CR LF inside it shows as a line break.
    void line(const QString& entry);

    // caption + ": OK!" on 1, else caption + ": Fail! " + the error code.
    void outcome(const QString& caption, int result);
    // caption + ": OK!" on 1, else caption + ": Fail!" without the code.
    void outcomeWithoutCode(const QString& caption, int result);
    // caption + ": OK!" on 1, else caption + ": Fail!" + the error code with no blank between.
    void outcomeTight(const QString& caption, int result);
    // caption + ": Fail!" for a read-out that failed.
    void readFailed(const QString& caption);

    // A line about a call that has not logged its own outcome yet (a watcher of the call saw
    // the line lost, say): written after the next entry, so the handler's own line comes
    // first, or when the event loop next turns if no entry comes.
    void lineAfterOutcome(const QString& entry);

    void clear();

    // Called with every entry written, after it is shown.
    void setLineWritten(std::function<void(const QString&)> written) { m_written = std::move(written); }

  private:
    void append(const QString& entry);
    void writeLinesAfterOutcome();

    QPlainTextEdit* m_memo;
    QStringList m_afterOutcome;
    std::function<void(const QString&)> m_written;
};

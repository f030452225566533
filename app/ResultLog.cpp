/*
 * Words call results as log lines and appends them to a text pane. The outcome methods go through
 * line(), which writes its entry and then those held back by lineAfterOutcome(). Both kinds pass
 * through append(), which also hands the text to the m_written callback.
 */
#include "ResultLog.h"

#include "VeyraLib.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <utility>

void ResultLog::line(const QString& entry)
{
    append(entry);
    writeLinesAfterOutcome();
}

void ResultLog::lineAfterOutcome(const QString& entry)
{
    // Only the first held entry starts a timer, since one run writes the whole list. If line() has
    // emptied it by then, the run writes nothing. With the memo as context, the timer's call is
    // dropped if the memo is destroyed.
    if (m_afterOutcome.isEmpty())
        QTimer::singleShot(0, m_memo, [this] { writeLinesAfterOutcome(); });
    m_afterOutcome << entry;
}

void ResultLog::writeLinesAfterOutcome()
{
    // Empties the member before writing, so a callback that logs again from append() does not
    // write these entries twice.
    const QStringList lines = std::exchange(m_afterOutcome, {});
    for (const QString& entry : lines)
        append(entry);
}

void ResultLog::append(const QString& entry)
{
    QString text = entry;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_memo->appendPlainText(text);
    m_memo->horizontalScrollBar()->setValue(0); // long lines start at their beginning
    if (m_written)
        m_written(text);
}

void ResultLog::outcome(const QString& caption, int result)
{
    line(result == VEYRA_OK ? caption + QStringLiteral(": OK!")
                            : caption + QStringLiteral(": Fail! ") + formatErrorCode(result));
}

void ResultLog::outcomeWithoutCode(const QString& caption, int result)
{
    line(caption + (result == VEYRA_OK ? QStringLiteral(": OK!") : QStringLiteral(": Fail!")));
}

void ResultLog::outcomeTight(const QString& caption, int result)
{
    line(result == VEYRA_OK ? caption + QStringLiteral(": OK!")
                            : caption + QStringLiteral(": Fail!") + formatErrorCode(result));
}

void ResultLog::readFailed(const QString& caption)
{
    line(caption + QStringLiteral(": Fail!"));
}

void ResultLog::clear()
{
    m_memo->clear();
}

// The log pane's wording: every handler reports its outcome through this.
#pragma once

#include <QString>

class QPlainTextEdit;

// "Error Code:" and the result's 32 bits in upper-case hexadecimal, at least four digits.
[[nodiscard]] QString formatErrorCode(int result);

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

    void clear();

  private:
    QPlainTextEdit* m_memo;
};

// Where veyractl writes: standard output for results, standard error for
// messages. Tests hand in buffers instead of the process's streams.
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

class QIODevice;

class CliConsole {
  public:
    CliConsole(QIODevice* out, QIODevice* err, bool outIsTerminal);

    // The process's own streams.
    static CliConsole& standard();

    // One line each, written and flushed at once; safe from any thread.
    void out(const QString& line);
    void err(const QString& line);
    // Text without a line end (a progress bar redrawn in place).
    void outInPlace(const QString& text);
    // Bytes as they are (lines made elsewhere).
    void outBytes(const QByteArray& bytes);

    [[nodiscard]] bool outIsTerminal() const { return m_outIsTerminal; }

  private:
    void write(QIODevice* device, const QByteArray& bytes);

    std::mutex m_mutex;
    QIODevice* m_out;
    QIODevice* m_err;
    bool m_outIsTerminal;
};

#include "CliConsole.h"

#include <QFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define VEYRA_ISATTY _isatty
#define VEYRA_FILENO _fileno
#else
#include <unistd.h>
#define VEYRA_ISATTY isatty
#define VEYRA_FILENO fileno
#endif

CliConsole::CliConsole(QIODevice* out, QIODevice* err, bool outIsTerminal)
    : m_out(out), m_err(err), m_outIsTerminal(outIsTerminal)
{
}

CliConsole& CliConsole::standard()
{
    static QFile out;
    static QFile err;
    static CliConsole console = [] {
#ifdef Q_OS_WIN
        // The lines carry their own ends (CR LF in CSV): a text-mode stream would add a CR
        // before every LF, CR CR LF.
        (void)_setmode(_fileno(stdout), _O_BINARY);
        (void)_setmode(_fileno(stderr), _O_BINARY);
#endif
        (void)out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
        (void)err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
        return CliConsole(&out, &err, VEYRA_ISATTY(VEYRA_FILENO(stdout)) != 0);
    }();
    return console;
}

void CliConsole::out(const QString& line)
{
    write(m_out, (line + QLatin1Char('\n')).toUtf8());
}

void CliConsole::err(const QString& line)
{
    write(m_err, (line + QLatin1Char('\n')).toUtf8());
}

void CliConsole::outInPlace(const QString& text)
{
    write(m_out, text.toUtf8());
}

void CliConsole::outBytes(const QByteArray& bytes)
{
    write(m_out, bytes);
}

void CliConsole::write(QIODevice* device, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    (void)device->write(bytes);
    if (auto* file = qobject_cast<QFile*>(device))
        (void)file->flush();
}

#include "CliConsole.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <QStringDecoder>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define VEYRA_ISATTY _isatty
#define VEYRA_FILENO _fileno
#else
#include <unistd.h>
#define VEYRA_ISATTY isatty
#define VEYRA_FILENO fileno
#endif

#ifdef Q_OS_WIN
namespace {

// A Windows console shows bytes in its own code page (437, 936, ...), which garbles UTF-8
// and which a program should not change under the user's feet; text handed over as UTF-16
// shows right in every one. Pipes and files get the UTF-8 bytes themselves.
class ConsoleDevice final : public QIODevice {
  public:
    explicit ConsoleDevice(HANDLE console) : m_console(console) { (void)open(WriteOnly | Unbuffered); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A character split between two writes is held back until its end comes.
        const QString text = m_decoder.decode(QByteArrayView(data, size));
        const auto* left = reinterpret_cast<const wchar_t*>(text.utf16());
        for (qsizetype count = text.size(); count > 0;) {
            DWORD written = 0;
            const DWORD chunk = DWORD(std::min<qsizetype>(count, 8192));
            if (!WriteConsoleW(m_console, left, chunk, &written, nullptr) || written == 0)
                return -1;
            left += written;
            count -= written;
        }
        return size;
    }

  private:
    HANDLE m_console;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// The console behind a standard stream, or null where it goes to a pipe or a file.
HANDLE consoleOf(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace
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
        const HANDLE outConsole = consoleOf(STD_OUTPUT_HANDLE);
        const HANDLE errConsole = consoleOf(STD_ERROR_HANDLE);
        static ConsoleDevice outToConsole(outConsole);
        static ConsoleDevice errToConsole(errConsole);
        QIODevice* outDevice = outConsole ? static_cast<QIODevice*>(&outToConsole) : &out;
        QIODevice* errDevice = errConsole ? static_cast<QIODevice*>(&errToConsole) : &err;
#else
        QIODevice* outDevice = &out;
        QIODevice* errDevice = &err;
#endif
        (void)out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
        (void)err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
        return CliConsole(outDevice, errDevice, VEYRA_ISATTY(VEYRA_FILENO(stdout)) != 0);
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

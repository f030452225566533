#include "TerminalPrompt.h"

#include "StopRequest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr int kPollMs = 100;

#ifdef _WIN32
// 1 a line came (into `line`), 0 nothing yet, -1 the input ended.
int readLineSoon(QByteArray& line)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (WaitForSingleObject(input, kPollMs) != WAIT_OBJECT_0)
        return 0;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n')
            return 1;
        line += c;
    }
    return -1;
}
#else
int readLineSoon(QByteArray& line)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kPollMs) <= 0)
        return 0;
    // The line is read a byte at a time so that nothing after it is taken from the next prompt.
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n')
            return 1;
        line += c;
    }
    return -1;
}
#endif

// The next line of standard input, waiting while no stop is asked for; none: stopped or ended.
std::optional<QString> nextLine()
{
    QByteArray line;
    while (!StopRequest::raised()) {
        const int got = readLineSoon(line);
        if (got > 0)
            return QString::fromLocal8Bit(line).remove(QLatin1Char('\r'));
        if (got < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool awaitEnter(CliConsole& console, const QString& prompt)
{
    console.err(prompt + QStringLiteral(" (Enter to go on, Ctrl+C to stop)"));
    return nextLine().has_value();
}

std::optional<QString> awaitLine(CliConsole& console, const QString& prompt)
{
    console.err(prompt + QStringLiteral(" (Enter when done, Ctrl+C to stop)"));
    return nextLine();
}

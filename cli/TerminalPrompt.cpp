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
// 1 a line came, 0 nothing yet, -1 the input ended.
int readLineSoon()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (WaitForSingleObject(input, kPollMs) != WAIT_OBJECT_0)
        return 0;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1)
        if (c == '\n')
            return 1;
    return -1;
}
#else
int readLineSoon()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kPollMs) <= 0)
        return 0;
    // The line is read a byte at a time so that nothing after it is taken from the next prompt.
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1)
        if (c == '\n')
            return 1;
    return -1;
}
#endif

} // namespace

bool awaitEnter(CliConsole& console, const QString& prompt)
{
    console.err(prompt + QStringLiteral(" (Enter to go on, Ctrl+C to stop)"));
    while (!StopRequest::raised()) {
        const int line = readLineSoon();
        if (line != 0)
            return line > 0;
    }
    return false;
}

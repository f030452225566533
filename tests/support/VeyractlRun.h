// veyractl run as a script runs it, for the tests of the programs together (the test's
// target defines VEYRACTL_PATH): its standard input empty, its output and exit code taken.
//
// It is started with fork() and exec, not QProcess: Qt starts a child with
// clone(CLONE_VM | CLONE_VFORK), and ThreadSanitizer's fork handling, run in that child,
// marks the test program itself as forked, so that the next thread it starts kills it
// ("starting new threads after multi-threaded fork"). A forked child marks only itself, so
// a test may run veyractl at any point, before the window or the library start threads.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Run {
    int exit = -1; // -1: it crashed or did not end within a minute; 127: it could not be started
    QString out;
    QString err;
};

namespace veyractl_run {

// Reads both pipes until both end or the time is up; false when the time ran out.
inline bool readUntilClosed(int outFd, int errFd, QByteArray& out, QByteArray& err,
                            std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* sinks[2] = {&out, &err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (::poll(fds, 2, int(left.count())) < 0)
            continue; // EINTR
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, qsizetype(got));
            else if (got == 0 || errno != EINTR)
                fds[i].fd = -1; // negative: poll() skips it
        }
    }
    return true;
}

} // namespace veyractl_run

inline Run veyractl(const QStringList& args)
{
    // Everything the child needs is made before fork(): after it, in a program with
    // threads, the child may only call what is safe in a signal handler.
    std::vector<QByteArray> words{QByteArray(VEYRACTL_PATH)};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Run run;
    if (input < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        for (const int fd : {input, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        run.err = QStringLiteral("cannot make the pipes for veyractl");
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(input, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    for (const int fd : {input, outPipe[1], errPipe[1]})
        ::close(fd);
    QByteArray out;
    QByteArray err;
    const bool ended =
        pid > 0 && veyractl_run::readUntilClosed(outPipe[0], errPipe[0], out, err,
                                                 std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (pid < 0)
        return run;
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.out = QString::fromUtf8(out);
    run.err = QString::fromUtf8(err);
    if (ended && WIFEXITED(status))
        run.exit = WEXITSTATUS(status);
    return run;
}

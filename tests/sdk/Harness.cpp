/*
 * Runs a simulator as a child process and calls the SDK library, loaded at run time, from the test
 * itself. Commands reach the child through a pipe on its stdin, and its stdout is read line by
 * line; the line with "ready" also carries the device path that a test can open. A private runtime
 * directory, set through the environment, has to exist before the child starts or the library
 * reads it. Helpers wait for the module's first answer and for the library's reader threads to
 * come and go.
 */
#include "Harness.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace veyra::test {

// mkdtemp fills in the X's in place. If it fails, the path stays empty, and the destructor then
// has nothing to remove.
RuntimeDir::RuntimeDir()
{
    char tmpl[] = "/tmp/veyra-e2e-XXXXXX";
    if (::mkdtemp(tmpl))
        m_path = tmpl;
    ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
}

// The error_code overload reports a failed removal without throwing, which a destructor must not
// do.
RuntimeDir::~RuntimeDir()
{
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

namespace {

// Cuts from "/dev/" to the next space or tab: "ready /dev/pts/3 x" gives "/dev/pts/3". Without a
// device the result is empty.
std::string devicePathIn(const std::string& line)
{
    const auto at = line.find("/dev/");
    if (at == std::string::npos)
        return {};
    const auto end = line.find_first_of(" \t", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

Simulator::Simulator(const std::string& program, const std::vector<std::string>& args)
{
    int out[2];
    int in[2];
    // Close-on-exec keeps these descriptors out of every program started later. The child's stdin
    // and stdout survive, as dup2 does not copy the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argvStore{program};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    // execv needs the closing null. The pointers lead into argvStore's strings, so that vector
    // must not change from here on.
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
#ifdef __linux__
        // A test or benchmark that is killed must not leave its simulator running.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        ::execv(program.c_str(), argv.data());
        // Reached only if execv fails. _Exit skips the exit handlers and the stdio buffers copied
        // from the parent, which would otherwise be written twice.
        std::_Exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    // With the child's ends closed in the parent, a child that dies early shows up as end of file,
    // and waitLine need not wait out its 20 seconds.
    m_out = out[0];
    m_in = in[1];
    // Generous: a loaded two-core machine may take its time to start a program.
    const std::string line = m_pid > 0 ? waitLine("ready", std::chrono::seconds(20)) : "";
    m_ready = !line.empty();
    m_device = devicePathIn(line);
    if (!m_ready)
        std::fprintf(stderr, "simulator did not report ready (last line: %s)\n", line.c_str());
}

// The child is ended before its pipes are closed, so it does not lose them while still running.
Simulator::~Simulator()
{
    stop();
    if (m_out >= 0)
        ::close(m_out);
    if (m_in >= 0)
        ::close(m_in);
}

// A stopped process stays alive with its files open but answers nothing until resume().
void Simulator::pause()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void Simulator::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

// Polls every 10 ms until the child is reaped or time runs out. Clearing m_pid afterwards keeps
// later signals from hitting a process that has been given the same number.
bool Simulator::waitExit(std::chrono::milliseconds wait)
{
    if (m_pid <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// SIGCONT comes first because a paused child would leave SIGTERM pending. After 10 seconds without
// an exit, SIGKILL ends it.
bool Simulator::stop()
{
    if (m_pid <= 0)
        return true;
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGTERM);
    if (waitExit(std::chrono::seconds(10)))
        return true;
    ::kill(m_pid, SIGKILL);
    return waitExit(std::chrono::seconds(10));
}

void Simulator::send(const std::string& line)
{
    const std::string text = line + "\n";
    if (m_in >= 0)
        (void)!::write(m_in, text.data(), text.size());
}

// Lines before the match are dropped, so wait for lines in the order they are printed. Whatever
// follows the match stays in m_buffer for the next call, as does a line still lacking its newline.
std::string Simulator::waitLine(const std::string& text, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        for (auto nl = m_buffer.find('\n'); nl != std::string::npos; nl = m_buffer.find('\n')) {
            const std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            if (line.find(text) != std::string::npos)
                return line;
        }
        if (m_out < 0 || std::chrono::steady_clock::now() >= deadline)
            return {};
        // Waiting in slices of 100 ms lets the loop look at the deadline again even if the child
        // prints nothing.
        pollfd pfd{m_out, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The device path is read anew, since it may differ after plugging in. On a timeout the old path
// stays.
bool Simulator::plug()
{
    send("plug");
    const std::string line = waitLine("ready", std::chrono::seconds(20));
    if (!line.empty())
        m_device = devicePathIn(line);
    return !line.empty();
}

// The lookup goes on after a missing export, so one run names all of them before false is
// returned.
bool Sdk::load(const std::string& path)
{
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "dlopen %s: %s\n", path.c_str(), ::dlerror());
        return false;
    }
    bool ok = true;
#define VEYRA_SDK_LOOKUP(name, result, params)                                                               \
    name = reinterpret_cast<name##_t>(::dlsym(handle, #name));                                               \
    if (!name) {                                                                                             \
        std::fprintf(stderr, "missing export %s\n", #name);                                                  \
        ok = false;                                                                                          \
    }
    VEYRA_FUNCTIONS(VEYRA_SDK_LOOKUP)
#undef VEYRA_SDK_LOOKUP
    return ok;
}

// Only a timeout is tried again, up to 20 times; any other answer settles the result at once.
bool openAndAwait(Sdk& sdk, const char* openText)
{
    if (sdk.Tamo_Open(openText) != VEYRA_OK)
        return false;
    for (int i = 0; i < 20; ++i) {
        std::uint8_t seal[4];
        const int r = sdk.Tamo_ModuleSend(0x50060000u /* CMD_READ_SEAL */, 0, nullptr, 0, seal);
        if (r != VEYRA_ERR_TIMEOUT)
            return r == VEYRA_OK;
    }
    return false;
}

// Counts this process's threads by name. A thread that ends during the walk leaves its name empty
// and is not counted.
int readerThreads()
{
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            n += name == "veyra-reader";
        }
        ::closedir(dir);
    }
    return n;
}

// Threads start and end a little after the call that causes it, hence up to 1000 waits of 10 ms,
// about 10 seconds.
bool waitReaderThreads(int expected)
{
    for (int i = 0; i < 1000 && readerThreads() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readerThreads() == expected;
}

bool parsePaths(int argc, char** argv, Paths& paths)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <kivsim> <libVeyraSDK.so>\n", argc > 0 ? argv[0] : "test");
        return false;
    }
    paths.kivsim = argv[1];
    paths.library = argv[2];
    return true;
}

// Leaves 2 in failure for missing arguments and 1 for a library that does not load, so a test must
// look at it before using sdk.
EndToEnd::EndToEnd(int argc, char** argv)
{
    if (!parsePaths(argc, argv, paths))
        failure = 2;
    else if (!sdk.load(paths.library))
        failure = 1;
}

} // namespace veyra::test

// Runs one end-to-end test program, cross-built for Windows, under Wine against kivsim on
// Linux. The program asks for simulators on its standard output (see HarnessWin32.cpp);
// each one's pseudo-terminal becomes the Windows port COMn through a link in the Wine
// prefix's dosdevices folder, so the library's Win32 serial code drives a real line.
//
// Usage: wine_runner <wine> <wineserver> <prefix> <test.exe> <kivsim> <VeyraSDK.dll>
// Exit code: the program's; 77 (skipped) when the program has not been built.
#include "Harness.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using veyra::test::Simulator;

namespace {

constexpr int kSkipped = 77;
constexpr const char* kRequestTag = "@kivsim";

void setWineEnvironment(const fs::path& prefix)
{
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEARCH", "win64", 1);
    ::setenv("WINEDEBUG", "-all", 1);
    // No installers for Mono and Gecko, no desktop menu entries: console programs need none.
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
}

// A started process and our ends of its standard input, output and error pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts args[0] with pipes on its standard streams, or with /dev/null on all three (quiet).
// Wine's own processes started by the child inherit these: they hold our pipes, never
// those of ctest, which would otherwise wait for them to end.
Child spawn(const std::vector<std::string>& args, bool quiet)
{
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    for (auto& p : pipes) {
        if (!quiet && ::pipe2(p, O_CLOEXEC) != 0)
            return {};
    }
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // killed at a time-out: Wine goes too
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(quiet ? null : pipes[0][0], STDIN_FILENO);
        ::dup2(quiet ? null : pipes[1][1], STDOUT_FILENO);
        ::dup2(quiet ? null : pipes[2][1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
    if (quiet)
        return child;
    ::close(pipes[0][0]);
    ::close(pipes[1][1]);
    ::close(pipes[2][1]);
    child.in = pipes[0][1];
    child.out = pipes[1][0];
    child.err = pipes[2][0];
    return child;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Started apart, with its output on /dev/null: a server started by the program would hold
// the program's output pipe and print its object dump there when it ends. A server left
// by the previous test is ended first and waited for: one that times out just as the
// program connects resets the connection ("wine client error: recvmsg"), and the program
// fails before it runs. The new one stays a few seconds, for the Windows services' exit.
void startWineServer(const std::string& wineserver)
{
    for (const char* step : {"-k", "-w", "-p5"}) {
        const Child server = spawn({wineserver, step}, true);
        if (server.pid > 0)
            (void)waitFor(server.pid); // -p5 returns once the server runs
    }
}

// Made once and reused: booting a prefix takes several seconds. The lock keeps tests that
// run in parallel from making it twice.
bool ensurePrefix(const std::string& wine, const fs::path& prefix)
{
    std::error_code ec;
    fs::create_directories(prefix.parent_path(), ec);
    const std::string lockPath = prefix.string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "wine_runner: cannot lock %s\n", lockPath.c_str());
        return false;
    }
    const fs::path marker = prefix / ".veyra-ready";
    bool ok = fs::exists(marker);
    if (!ok) {
        std::printf("wine_runner: making the Wine prefix %s\n", prefix.c_str());
        std::fflush(stdout);
        const Child boot = spawn({wine, "wineboot", "-i"}, true);
        ok = boot.pid > 0 && waitFor(boot.pid) == 0 && fs::is_directory(prefix / "dosdevices");
        FILE* mark = ok ? std::fopen(marker.c_str(), "w") : nullptr;
        ok = mark && std::fclose(mark) == 0;
        if (!ok)
            std::fprintf(stderr, "wine_runner: wineboot -i failed for %s\n", prefix.c_str());
    }
    ::close(lock);
    return ok;
}

// "Z:\path\to\file" for an absolute Linux path: Wine maps drive Z: to the root.
std::string windowsPath(const fs::path& path)
{
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

// The port a simulator is started with ("--port COMn" or "--port=COMn"; kivsim's default).
std::string portOf(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size())
            return args[i + 1];
        if (args[i].rfind("--port=", 0) == 0)
            return args[i].substr(7);
    }
    return "COM2";
}

// The simulators the program asked for, each with its link in dosdevices.
class Simulators {
  public:
    explicit Simulators(fs::path dosdevices) : m_dosdevices(std::move(dosdevices)) {}
    ~Simulators()
    {
        for (auto& [id, entry] : m_entries)
            unlink(entry);
    }

    // One request (the fields after the tag); the answer line.
    std::string handle(const std::vector<std::string>& f)
    {
        if (f.empty())
            return "fail\tempty request";
        if (f[0] == "start" && f.size() >= 2)
            return start(f[1], std::vector<std::string>(f.begin() + 2, f.end()));
        const auto it = f.size() >= 2 ? m_entries.find(std::atoi(f[1].c_str())) : m_entries.end();
        if (it == m_entries.end())
            return "fail\tno such simulator";
        Entry& e = it->second;
        if (f[0] == "pause")
            e.sim->pause();
        else if (f[0] == "resume")
            e.sim->resume();
        else if (f[0] == "send" && f.size() >= 3)
            e.sim->send(f[2]);
        else if (f[0] == "stop")
            return stop(it);
        else if (f[0] == "waitexit" && f.size() >= 3)
            return waitExit(e, std::atoi(f[2].c_str()));
        else if (f[0] == "waitline" && f.size() >= 4)
            return waitLine(e, std::atoi(f[2].c_str()), f[3]);
        else if (f[0] == "plug")
            return plug(e);
        else
            return "fail\tunknown request " + f[0];
        return "ok";
    }

  private:
    struct Entry {
        std::unique_ptr<Simulator> sim;
        fs::path link;
    };

    std::string start(const std::string& program, const std::vector<std::string>& args)
    {
        Entry e{std::make_unique<Simulator>(program, args), {}};
        if (!e.sim->ready())
            return "fail\tsimulator not ready";
        std::string port = portOf(args);
        std::transform(port.begin(), port.end(), port.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        e.link = m_dosdevices / port;
        if (!link(e))
            return "fail\tcannot link " + e.link.string();
        const int id = m_next++;
        const std::string device = e.sim->device();
        m_entries.emplace(id, std::move(e));
        return "ok\t" + std::to_string(id) + "\t" + device;
    }

    std::string stop(std::map<int, Entry>::iterator it)
    {
        const bool stopped = it->second.sim->stop();
        unlink(it->second);
        m_entries.erase(it);
        return stopped ? "ok" : "fail\tdid not stop";
    }

    std::string waitExit(Entry& e, int ms)
    {
        if (!e.sim->waitExit(std::chrono::milliseconds(ms)))
            return "fail\tstill running";
        unlink(e);
        return "ok";
    }

    std::string waitLine(Entry& e, int ms, const std::string& text)
    {
        const std::string line = e.sim->waitLine(text, std::chrono::milliseconds(ms));
        if (line.empty())
            return "fail\tno such line";
        // Unplugged: the port is gone for Windows too, as when an adapter is pulled.
        if (line.find("unplugged") != std::string::npos)
            unlink(e);
        return "ok\t" + line;
    }

    std::string plug(Entry& e)
    {
        if (!e.sim->plug() || !link(e))
            return "fail\tno new line";
        return "ok\t" + e.sim->device();
    }

    bool link(const Entry& e)
    {
        std::error_code ec;
        fs::remove(e.link, ec);
        fs::create_symlink(e.sim->device(), e.link, ec);
        return !ec;
    }

    static void unlink(const Entry& e)
    {
        std::error_code ec;
        if (!e.link.empty())
            fs::remove(e.link, ec);
    }

    fs::path m_dosdevices;
    std::map<int, Entry> m_entries;
    int m_next = 1;
};

// A request line is served, anything else is the program's own output.
void relayOrServe(const std::string& line, int toChild, Simulators& sims)
{
    auto fields = splitTabs(line);
    if (fields.empty() || fields[0] != kRequestTag) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    fields.erase(fields.begin());
    const std::string answer = sims.handle(fields) + "\n";
    (void)!::write(toChild, answer.data(), answer.size());
}

// Waits up to waitMs for output of the program: its standard output (streams[0]) is
// appended to `pending`, its standard error (streams[1]) passed on at once. A stream that
// has ended is set to -1. Returns 1 when something came, 0 when nothing did, -1 when both
// streams have ended.
int readSome(int (&streams)[2], std::string& pending, int waitMs)
{
    pollfd fds[2] = {{streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
    const int ready = ::poll(fds, 2, waitMs);
    bool came = false;
    for (int i = 0; i < 2 && ready > 0; ++i) {
        if (!fds[i].revents)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
        came = came || n > 0;
        if (n <= 0)
            streams[i] = -1;
        else if (i == 0)
            pending.append(chunk, static_cast<std::size_t>(n));
        else
            (void)!::write(STDERR_FILENO, chunk, static_cast<std::size_t>(n));
    }
    if (streams[0] < 0 && streams[1] < 0)
        return -1;
    return came ? 1 : 0;
}

void takeLines(std::string& pending, int toChild, Simulators& sims)
{
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        relayOrServe(line, toChild, sims);
    }
}

// Relays the program's output and serves its requests until it has ended. Wine's own
// processes may hold the pipes open for a while: the end of the program counts.
int serve(const Child& child, Simulators& sims)
{
    std::string pending;
    int streams[2] = {child.out, child.err};
    int status = 0;
    bool open = true;
    while (open && ::waitpid(child.pid, &status, WNOHANG) == 0) {
        open = readSome(streams, pending, 100) >= 0;
        takeLines(pending, child.in, sims);
    }
    if (!open)
        ::waitpid(child.pid, &status, 0);
    // What the program wrote just before it ended; Wine's processes may keep the pipes.
    while (open && readSome(streams, pending, 0) > 0 && pending.size() < (1u << 24)) {
    }
    takeLines(pending, child.in, sims);
    if (!pending.empty())
        std::printf("%s\n", pending.c_str());
    for (int fd : {child.in, child.out, child.err})
        ::close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s <wine> <wineserver> <prefix> <test.exe> <kivsim> <VeyraSDK.dll>\n",
                     argv[0]);
        return 2;
    }
    const std::string wine = argv[1];
    const std::string wineserver = argv[2];
    const fs::path prefix = fs::absolute(argv[3]);
    const fs::path program = argv[4];
    const std::string kivsim = argv[5];
    const fs::path library = argv[6];
    if (!fs::exists(program) || !fs::exists(library)) {
        std::printf("wine_runner: %s or %s not built (scripts/build-windows.sh): skipped\n", program.c_str(),
                    library.c_str());
        return kSkipped;
    }
    std::signal(SIGPIPE, SIG_IGN); // a program that died must not take the runner with it
    setWineEnvironment(prefix);
    if (!ensurePrefix(wine, prefix))
        return 1;
    startWineServer(wineserver);
    const veyra::test::RuntimeDir portDir; // the simulators' own links stay private
    const auto start = std::chrono::steady_clock::now();
    Simulators sims(prefix / "dosdevices");
    const Child child = spawn({wine, fs::absolute(program).string(), kivsim, windowsPath(library)}, false);
    if (child.pid < 0)
        return 1;
    const int code = serve(child, sims);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("wine_runner: %s exited with %d after %.1f s\n", program.filename().c_str(), code, seconds);
    return code;
}

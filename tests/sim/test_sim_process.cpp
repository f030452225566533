// kivsim as a program: the ready line, the published link, answers over the
// pseudo-terminal, the host closing and reopening the port, console commands, refusing a
// link in use, unplugging, and removing the link at the end. Each case starts its own
// simulator in a private port directory.
#include "Frame.h"
#include "Payload.h"
#include "SimCheck.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace proto = veyra::proto;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// The limit applies to each wait, not to the whole test: lineWith, waitExit and an exchange
// without its own limit each start a new deadline from it.
constexpr auto kWait = std::chrono::seconds(20); // generous: the machine may be loaded

std::string g_kivsim;
std::string g_dir; // XDG_RUNTIME_DIR of the children

// Time left for poll, cut off at 0 because poll takes a negative time-out as no limit. Once the
// deadline has passed, poll still looks once without waiting.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Owns one child process and the parent's ends of its stdin and stdout pipes. It cannot be copied,
// since two destructors would then kill the same process and close the same descriptors.
class Sim {
  public:
    explicit Sim(std::vector<std::string> args)
    {
        // Close-on-exec keeps these ends out of simulators started later, which could otherwise
        // hold another one's pipe open. The copies that dup2 makes as stdin and stdout do not
        // carry the flag, so they survive execv.
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(in[0], STDIN_FILENO);
            ::setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
            // execv wants writable char pointers ended by a null. They point into g_kivsim and
            // args, which stay alive in the child's copy of memory until the program is replaced.
            // If execv fails, the child leaves with 127, a code no case expects.
            std::vector<char*> argv{g_kivsim.data()};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(g_kivsim.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        // The child's ends are closed in the parent first, so that reading m_out reports end of
        // output once the child is gone instead of waiting out the time limit.
        m_out = out[0];
        m_in = in[1];
    }
    ~Sim()
    {
        // A case that returns early must not leave its simulator running. After waitExit has
        // collected the child, its pid may belong to another process, so no signal may be sent
        // then.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
        if (m_in >= 0)
            ::close(m_in);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // Next stdout line containing `word`, or nullopt at end of output or time-out.
    std::optional<std::string> lineWith(const std::string& word)
    {
        // One deadline covers the whole search, however many lines go by. Lines without the word
        // are thrown away, so a case must ask for lines in the order they are printed.
        const auto deadline = Clock::now() + kWait;
        while (true) {
            // Complete lines already buffered are used before polling, because one read may bring
            // several. With "a\nready\n" and the word "ready", the first pass drops "a" and the
            // second returns "ready" without touching the pipe.
            const auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (line.find(word) != std::string::npos)
                    return line;
                continue;
            }
            pollfd pfd{m_out, POLLIN, 0};
            if (::poll(&pfd, 1, remainingMs(deadline)) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void say(const std::string& line)
    {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(m_in, text.data(), text.size());
    }

    // Only sends the signal and does not wait, as needed for stopping and continuing a simulator
    // that is to live on.
    void signal(int sig) { ::kill(m_pid, sig); }

    // Exit code after `sig`, or -1 if it did not end in time.
    int stop(int sig)
    {
        ::kill(m_pid, sig);
        return waitExit();
    }

    int waitExit()
    {
        // Polls every 10 ms without blocking, so a simulator that hangs gives -1 rather than
        // hanging the test. m_exited then stays false and the destructor kills it.
        const auto deadline = Clock::now() + kWait;
        int status = 0;
        while (Clock::now() < deadline) {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exited = true;
                // Death by a signal is mapped above the normal codes, as shells do: SIGTERM
                // without a handler would give 128 + 15 = 143, so an expected 0 proves an orderly
                // end.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    bool m_exited = false;
    // Output read but not yet handed out as lines; it is kept between calls of lineWith.
    std::string m_buffer;
};

std::string linkPath(const std::string& port)
{
    return g_dir + "/veyra/" + port;
}

std::string readLink(const std::string& path)
{
    // readlink writes no terminating null, so the string is built from the returned length. A
    // failure gives an empty string, which matches no expected target.
    char buffer[512];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

int openPort(const std::string& path)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and
    // O_CLOEXEC keeps simulators started later from holding the port open after it is closed here.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Raw mode is needed for binary frames: the terminal's defaults would echo bytes, translate
    // line ends and hold input back until a newline.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Sets the host's line rate, as a serial port is set up.
bool setRate(int fd, speed_t speed)
{
    // The current settings are read first, so that only the speeds change and the raw mode from
    // openPort stays.
    termios tio{};
    return ::tcgetattr(fd, &tio) == 0 && ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
           ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Sends one request and waits for its answer; nullopt on time-out or a dead line.
std::optional<proto::Answer> exchange(int fd, std::uint8_t seq, const Bytes& payload, Bytes& store,
                                      std::chrono::milliseconds limit = kWait)
{
    const Bytes frame = proto::encodeFrame(proto::FrameType::Request, seq, payload);
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
        return std::nullopt;
    // Lives across the reads of this call, since a frame may arrive in pieces.
    proto::FrameDecoder decoder;
    const auto deadline = Clock::now() + limit;
    while (true) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0)
            return std::nullopt;
        std::uint8_t chunk[1024];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        decoder.feed(std::span(chunk, static_cast<std::size_t>(n)));
        while (auto f = decoder.next()) {
            // Other frames are skipped, so automatic reports or answers to an earlier request do
            // not pass for this one.
            if (f->type == proto::FrameType::Answer && f->seq == seq) {
                // The payload goes into the caller's store before parsing, so the bytes behind the
                // answer outlive this call. The next exchange with the same store overwrites them.
                store = f->payload;
                return proto::parseAnswer(store);
            }
        }
    }
}

std::string resultText(const proto::Answer& a)
{
    return std::string(a.result.begin(), a.result.end());
}

void readyLinkAndReopen()
{
    Sim sim({"--port", "COM5", "--no-pacing"});
    const auto ready = sim.lineWith("ready");
    CHECK("ready line", ready.has_value());
    if (!ready)
        return;
    const std::string target = readLink(linkPath("COM5"));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    CHECK("link to a pty", target.rfind("/dev/pts/", 0) == 0);
    CHECK("ready line names the device", ready->find(target) != std::string::npos);
    struct stat st {};
    CHECK("private directory", ::stat((g_dir + "/veyra").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);

    Bytes store;
    // The port is closed after each round, so rounds two and three show that the simulator
    // survives the host hanging up.
    for (int round = 0; round < 3; ++round) {
        const std::string ctx = "open #" + std::to_string(round + 1);
        const int fd = openPort(linkPath("COM5"));
        CHECK(ctx, fd >= 0);
        if (fd < 0)
            return;
        const auto answer = exchange(fd, static_cast<std::uint8_t>(round + 1),
                                     proto::requestPayload(proto::Op::GetResult), store);
        CHECK(ctx + ": answered", answer && answer->status == 0);
        if (answer)
            CHECK_EQ(ctx, resultText(*answer), std::string("N,S,Z,kg,0.000,0.000,0.000"));
        ::close(fd);
    }

    // A load typed on the console shows in the next readings.
    sim.say("load 1.5");
    const int fd = openPort(linkPath("COM5"));
    std::string text;
    const auto deadline = Clock::now() + kWait;
    // The command travels by stdin and the requests by the pseudo-terminal, so nothing orders one
    // before the other; readings are repeated until the load shows. seq may wrap from 255 to 0 in
    // a long wait, as each exchange looks only for its own number.
    for (std::uint8_t seq = 10; Clock::now() < deadline && text != "N,S,,kg,1.500,0.000,1.500"; ++seq) {
        const auto answer = exchange(fd, seq, proto::requestPayload(proto::Op::GetResult), store);
        text = answer ? resultText(*answer) : "";
        ::usleep(20000);
    }
    CHECK_EQ("console load", text, std::string("N,S,,kg,1.500,0.000,1.500"));
    ::close(fd);

    // The same name cannot be taken while this one lives.
    Sim second({"--port", "COM5", "--no-pacing"});
    CHECK_EQ("link in use", second.waitExit(), 2);
    // The refused simulator must neither replace the first one's link nor remove it on its way
    // out.
    CHECK_EQ("link kept", readLink(linkPath("COM5")), target);

    CHECK_EQ("SIGTERM", sim.stop(SIGTERM), 0);
    CHECK("link removed", ::access(linkPath("COM5").c_str(), F_OK) != 0 && errno == ENOENT);
}

void danglingLinkReplaced()
{
    ::mkdir((g_dir + "/veyra").c_str(), 0700);
    // An earlier case may have left the directory, so the result of mkdir is not looked at. The
    // mode must be private, or the simulator would refuse the directory as in directoryRules.
    const std::string path = linkPath("COM6");
    ::unlink(path.c_str());
    CHECK("stale link made", ::symlink("/dev/pts/does-not-exist", path.c_str()) == 0);
    Sim sim({"--port", "COM6", "--no-pacing"});
    CHECK("ready over a stale link", sim.lineWith("ready").has_value());
    // The stale target also starts with /dev/pts/, so the prefix alone would accept a link that
    // was never replaced.
    CHECK("replaced",
          readLink(path).rfind("/dev/pts/", 0) == 0 && readLink(path) != "/dev/pts/does-not-exist");
    CHECK_EQ("SIGINT", sim.stop(SIGINT), 0);
    CHECK("removed", ::access(path.c_str(), F_OK) != 0);
}

void unplugAfterOne()
{
    Sim sim({"--port", "COM7", "--no-pacing", "--unplug-after", "1"});
    CHECK("ready", sim.lineWith("ready").has_value());
    const int fd = openPort(linkPath("COM7"));
    CHECK("open", fd >= 0);
    if (fd < 0)
        return;
    Bytes store;
    const auto first = exchange(fd, 1, proto::requestPayload(proto::Op::Zero), store);
    CHECK("first answered", first && first->status == 0);
    // Silence is the expected outcome, so a shorter limit than kWait keeps the case from taking
    // long.
    const auto second =
        exchange(fd, 2, proto::requestPayload(proto::Op::Zero), store, std::chrono::milliseconds(3000));
    CHECK("second not answered", !second.has_value());
    CHECK("unplugged line", sim.lineWith("unplugged").has_value());
    CHECK("link gone", ::access(linkPath("COM7").c_str(), F_OK) != 0);
    std::uint8_t byte;
    pollfd pfd{fd, POLLIN, 0};
    // The hang-up may show as a poll flag or as a read that gives end of file or an error; either
    // counts.
    const bool hungUp = ::poll(&pfd, 1, 5000) == 1 && ((pfd.revents & POLLHUP) || ::read(fd, &byte, 1) <= 0);
    CHECK("host sees the hang-up", hungUp);
    ::close(fd);

    sim.say("plug");
    CHECK("ready again", sim.lineWith("ready").has_value());
    // The port is opened anew through the link, because the earlier descriptor has hung up for
    // good.
    const int again = openPort(linkPath("COM7"));
    const auto answer =
        again >= 0 ? exchange(again, 3, proto::requestPayload(proto::Op::GetResult), store) : std::nullopt;
    CHECK("answers after plugging in again", answer && answer->status == 0);
    if (again >= 0)
        ::close(again);
    // The comma operator sends the command first and compares the exit code from waitExit.
    CHECK_EQ("quit", (sim.say("quit"), sim.waitExit()), 0);
}

// Answers arriving without a request, up to `count` of them or until the line is quiet.
std::vector<proto::Frame> unaskedAnswers(int fd, std::size_t count)
{
    proto::FrameDecoder decoder;
    std::vector<proto::Frame> out;
    while (out.size() < count) {
        pollfd pfd{fd, POLLIN, 0};
        std::uint8_t chunk[1024];
        // The 3 seconds start again with every read, so this measures quiet, not total time. One
        // read may hold several frames and all of them are kept, so the result can be longer than
        // count.
        if (::poll(&pfd, 1, 3000) <= 0)
            break;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        decoder.feed(std::span(chunk, static_cast<std::size_t>(n)));
        while (auto f = decoder.next())
            if (f->type == proto::FrameType::Answer)
                out.push_back(*f);
    }
    return out;
}

void backlogAfterContinue()
{
    Sim sim({"--port", "COM8", "--no-pacing", "--backlog", "2"});
    CHECK("ready", sim.lineWith("ready").has_value());
    const int fd = openPort(linkPath("COM8"));
    CHECK("open", fd >= 0);
    if (fd < 0)
        return;
    Bytes store;
    for (std::uint8_t seq = 1; seq <= 3; ++seq) {
        const auto answer = exchange(fd, seq, proto::requestPayload(proto::Op::GetResult), store);
        CHECK("answered " + std::to_string(seq), answer && answer->status == 0);
    }
    sim.signal(SIGSTOP);
    sim.signal(SIGCONT);
    const auto line = sim.lineWith("stale answers queued");
    // The space before the 2 keeps a count such as 12 from matching.
    CHECK("told", line && line->find(" 2 stale") != std::string::npos);
    // Asks for one more than expected, so that a surplus answer would show. With the right two,
    // the call ends after 3 quiet seconds.
    const auto stale = unaskedAnswers(fd, 3);
    CHECK_EQ("the last two again", stale.size(), std::size_t{2});
    if (stale.size() == 2)
        CHECK("in order", stale[0].seq == 2 && stale[1].seq == 3);
    ::close(fd);
    CHECK_EQ("SIGTERM", sim.stop(SIGTERM), 0);
}

// Frames of any kind that arrive within `wait`.
std::size_t framesWithin(int fd, std::chrono::milliseconds wait)
{
    proto::FrameDecoder decoder;
    std::size_t frames = 0;
    // The deadline is fixed, unlike in unaskedAnswers, because a simulator sending reports on its
    // own might never fall quiet.
    const auto deadline = Clock::now() + wait;
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, remainingMs(deadline)) > 0) {
        std::uint8_t chunk[1024];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        decoder.feed(std::span(chunk, static_cast<std::size_t>(n)));
        while (decoder.next())
            ++frames;
    }
    return frames;
}

// With --strict-rate the module hears and is heard only at its own rate, as over a real
// line; the host's rate counts as it is at each request and report. (Without the option a
// host at any rate is answered: the other cases here never set one.)
void strictRate()
{
    // --auto makes the simulator send without being asked, so both directions can be tested:
    // answers through exchange and reports through framesWithin.
    Sim sim({"--port", "COM4", "--baud", "38400", "--strict-rate", "--auto"});
    CHECK("ready", sim.lineWith("ready").has_value());
    const int fd = openPort(linkPath("COM4"));
    CHECK("open", fd >= 0);
    if (fd < 0)
        return;
    Bytes store;
    CHECK("host at 9600", setRate(fd, B9600));
    const auto wrong =
        exchange(fd, 1, proto::requestPayload(proto::Op::GetResult), store, std::chrono::milliseconds(1000));
    CHECK("no answer at 9600", !wrong.has_value());
    CHECK_EQ("no reports at 9600", framesWithin(fd, std::chrono::milliseconds(500)), std::size_t{0});

    CHECK("host at 38400", setRate(fd, B38400));
    const auto right = exchange(fd, 2, proto::requestPayload(proto::Op::GetResult), store);
    CHECK("answered at 38400", right && right->status == 0);
    CHECK("reports at 38400", framesWithin(fd, std::chrono::milliseconds(500)) > 0);

    // Moving from the matching rate to a wrong one shows that a match is not remembered.
    CHECK("host at 115200", setRate(fd, B115200));
    const auto again =
        exchange(fd, 3, proto::requestPayload(proto::Op::GetResult), store, std::chrono::milliseconds(1000));
    CHECK("no answer at 115200", !again.has_value());
    ::close(fd);
    CHECK_EQ("SIGTERM", sim.stop(SIGTERM), 0);
}

// The port directory follows the device library's rules: created private whatever the
// umask, and never published into when someone else could have put links there.
void directoryRules()
{
    const std::string dir = g_dir + "/veyra";
    const std::string elsewhere = g_dir + "/elsewhere";
    // unlink removes dir only when it is a symbolic link and rmdir only when it is an empty
    // directory, so trying both covers every row. The port link goes first because rmdir refuses a
    // directory with entries; failures are expected and ignored.
    auto clear = [&] {
        ::unlink(linkPath("COM9").c_str());
        ::unlink(dir.c_str());
        ::rmdir(dir.c_str());
        ::rmdir(elsewhere.c_str());
    };
    clear();
    // The child takes its umask from the parent at fork, so it is set before the simulator starts
    // and restored straight after. With it, mkdir with 0700 alone would give 0700 & ~0277 = 0500.
    const mode_t umaskBefore = ::umask(0277); // would leave even the owner without write
    {
        Sim sim({"--port", "COM9", "--no-pacing"});
        ::umask(umaskBefore);
        CHECK("ready under a strict umask", sim.lineWith("ready").has_value());
        struct stat st {};
        // lstat does not follow a link, and the mask 07777 also takes in the set-id and sticky
        // bits.
        CHECK("created 0700", ::lstat(dir.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
        CHECK_EQ("SIGTERM", sim.stop(SIGTERM), 0);
    }
    ::umask(umaskBefore);
    const bool root = ::getuid() == 0;
    struct Row {
        const char* name;
        std::function<bool()> make; // false: cannot be set up here
    };
    // chmod follows mkdir because the umask trims the mode given to mkdir: under 022, 0777 would
    // become 0755 and the row would test nothing. chmod is not trimmed.
    const Row rows[] = {
        {"writable by others",
         [&] { return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0777) == 0; }},
        {"writable by the group",
         [&] { return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0770) == 0; }},
        {"a link to a private directory",
         [&] {
             // The target is itself private, which leaves the link as the only ground for refusal.
             return ::mkdir(elsewhere.c_str(), 0700) == 0 && ::symlink(elsewhere.c_str(), dir.c_str()) == 0;
         }},
        {"another user's",
         [&] { return root && ::mkdir(dir.c_str(), 0700) == 0 && ::chown(dir.c_str(), 65534, 65534) == 0; }},
    };
    for (const Row& r : rows) {
        clear();
        // Only the row that needs root to change the owner may be skipped, and only without root;
        // any other failed setup counts as a test failure.
        if (!r.make()) {
            CHECK(r.name, std::string(r.name) == "another user's" && !root);
            continue;
        }
        Sim sim({"--port", "COM9", "--no-pacing"});
        CHECK_EQ(r.name, sim.waitExit(), 2);
        CHECK(r.name, ::access(linkPath("COM9").c_str(), F_OK) != 0 &&
                          ::access((elsewhere + "/COM9").c_str(), F_OK) != 0);
    }
    clear();
}

void badOptionExits()
{
    Sim sim({"--port", "LPT1"});
    CHECK_EQ("bad port name", sim.waitExit(), 2);
}

void removeTree(const std::string& dir)
{
    const std::string veyra = dir + "/veyra";
    // COM9 is not listed because directoryRules clears its own link. Links left by simulators that
    // were killed must go first, then the directories from the inside out.
    for (const char* name : {"COM4", "COM5", "COM6", "COM7", "COM8"})
        ::unlink((veyra + "/" + name).c_str());
    ::rmdir(veyra.c_str());
    ::rmdir(dir.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <kivsim>\n", argv[0]);
        return 2;
    }
    g_kivsim = argv[1];
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/kivsim-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    g_dir = pattern;
    // Writing to a simulator that has already ended then fails with an error instead of killing
    // the test.
    std::signal(SIGPIPE, SIG_IGN);
    readyLinkAndReopen();
    danglingLinkReplaced();
    unplugAfterOne();
    backlogAfterContinue();
    strictRate();
    badOptionExits();
    // Runs after the cases that share the port directory, since it deletes and remakes that
    // directory.
    directoryRules();
    removeTree(g_dir);
    return simtest::finish("test_sim_process");
}

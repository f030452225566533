/*
 * Connects a simulated module to a host through a single poll loop. Each round waits for a signal,
 * a console line, host traffic or the engine's next timed event, handles what came, and then calls
 * step() to advance the engine and write its output. Host bytes go from serviceMaster() to
 * Engine::receive(); output returns through Engine::takeOutput() and m_pendingWrite to the master.
 * Signals and console commands change the module directly. The module outlives each plug-in, while
 * plugIn() builds a new terminal, link and engine.
 */
#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kivsim {

namespace {

constexpr double kHostCheckInterval = 0.02; // how often a closed port is checked for reopening

// The handler writes to [1] and run() polls [0], so signals are acted on in the loop and not
// inside the handler.
int g_signalPipe[2] = {-1, -1};

// Calls only write(), which is allowed in a signal handler, and restores errno for the code it
// interrupted. The pipe is non-blocking, so a full one cannot hang the handler.
extern "C" void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignals()
{
    if (::pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarts interrupted reads and writes. ppoll() returns EINTR regardless, and run() accepts
    // that.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCONT})
        ::sigaction(sig, &action, nullptr);
    // With SIGPIPE ignored, printing to a pipe whose reader has gone gives an error and does not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of an interactive shell: reading the terminal must not
    // stop the process; the read fails instead and the console is given up.
    std::signal(SIGTTIN, SIG_IGN);
    return true;
}

// The first call fixes the zero point of every `now` in this loop; engineOptions() passes the same
// point on as clockOrigin.
const std::chrono::steady_clock::time_point& clockStart()
{
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart()).count();
}

ModuleSettings moduleSettings(const SimOptions& o)
{
    ModuleSettings s;
    s.loadKg = o.loadKg;
    s.noiseShare = o.noiseShare;
    s.seal = o.seal ? 1 : 0;
    s.seed = o.seed;
    // Milliseconds to seconds: 500 becomes 0.5.
    s.flashSeconds = o.flashMs / 1000.0;
    return s;
}

EngineOptions engineOptions(const SimOptions& o)
{
    EngineOptions e;
    e.baud = o.baud;
    e.paced = o.paced;
    e.corrupt = o.corrupt;
    e.drop = o.drop;
    e.stallAfter = o.stallAfter;
    e.unplugAfter = o.unplugAfter;
    e.backlog = static_cast<std::size_t>(o.backlog);
    e.reportHz = o.reportHz;
    e.reportMax = o.reportMax;
    e.reportCounter = o.reportCounter;
    e.reportStamp = o.reportStamp;
    // steady_clock is the monotonic clock, so stamps compare across processes.
    e.clockOrigin = std::chrono::duration<double>(clockStart().time_since_epoch()).count();
    e.seed = o.seed;
    return e;
}

} // namespace

Simulator::Simulator(const SimOptions& options) : m_options(options), m_module(moduleSettings(options))
{
    if (options.autoUpload)
        (void)m_module.setAutoMode();
}

Simulator::~Simulator() = default;

// Opens the terminal, publishes its link and only then replaces the engine, so a failed attempt
// keeps the previous engine and leaves the port closed. Used at start and again for the console's
// plug command.
bool Simulator::plugIn()
{
    std::string error;
    bool opened = m_pty.open(error);
    // Needs the open terminal. Without a readable host rate, hostHearsRate() would refuse all
    // traffic in strict mode.
    if (opened && m_options.strictRate && !m_pty.hostRate()) {
        error = "--strict-rate: this system does not show the host's line settings";
        opened = false;
    }
    if (!opened ||
        !m_link.publish(portDirectory(), m_options.port, m_pty.slavePath(), m_options.force, error)) {
        std::fprintf(stderr, "kivsim: %s\n", error.c_str());
        m_pty.close();
        return false;
    }
    // A fresh line: fault counters start again, the module keeps its state and rate.
    EngineOptions engine = engineOptions(m_options);
    if (m_engine) {
        // Plugged in again: the line is sound now, and the rate is the module's.
        engine.baud = m_engine->baud();
        engine.stallAfter = -1;
        engine.unplugAfter = -1;
    }
    // Each engine is built on the same m_module, which is how load and settings outlast an unplug.
    m_engine = std::make_unique<Engine>(m_module, engine);
    if (m_options.trace)
        m_engine->setTrace(
            [](const std::string& line) { std::fprintf(stderr, "kivsim: %s\n", line.c_str()); });
    // Leftover bytes belong to the previous terminal.
    m_pendingWrite.clear();
    m_hostPresent = false;
    std::printf("kivsim: %s -> %s listening at %d baud, ready\n", m_link.path().c_str(),
                m_pty.slavePath().c_str(), m_engine->baud());
    // stdout is block-buffered when it is a pipe, so without the flush a waiting reader would not
    // see the ready line.
    std::fflush(stdout);
    return true;
}

// Removes the link before the close, so the port name does not point to a dead slave. The engine
// stays, because plugIn() takes its rate and run() prints its counters.
void Simulator::unplug()
{
    m_link.remove();
    m_pty.close();
    m_pendingWrite.clear();
    m_hostPresent = false;
    std::printf("kivsim: unplugged\n");
    std::fflush(stdout);
}

// Returns 1 without a signal pipe, 2 if the port cannot be set up, and 0 once the loop has ended.
int Simulator::run()
{
    if (!installSignals()) {
        std::perror("kivsim: signal pipe");
        return 1;
    }
    if (!plugIn())
        return 2;
    // Gives the engine its first update and sets the time of the next host check before the first
    // wait is computed.
    step(monotonicSeconds());
    while (!m_quit) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {g_signalPipe[0], POLLIN, 0};
        // The master's slot depends on whether stdin is polled: index 2 with it, 1 without. An
        // index of -1 means not polled in this round.
        const int stdinIndex = m_stdinOpen ? static_cast<int>(count) : -1;
        if (m_stdinOpen)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        // Without a host the master reports POLLHUP constantly and ppoll() would return at once,
        // over and over. It is left out until checkHost() finds a host.
        const int masterIndex = m_pty.isOpen() && m_hostPresent ? static_cast<int>(count) : -1;
        if (masterIndex >= 0) {
            // POLLOUT is requested only with bytes waiting, since an idle terminal is nearly
            // always writable and would keep waking the loop.
            const short events = m_pendingWrite.empty() ? POLLIN : POLLIN | POLLOUT;
            fds[count++] = {m_pty.masterFd(), events, 0};
        }
        const double wait = timeout(monotonicSeconds());
        // Splits seconds for ppoll(): 0.25 becomes 0 s and 250000000 ns.
        timespec ts{static_cast<time_t>(wait), static_cast<long>(std::fmod(wait, 1.0) * 1e9)};
        // After EINTR the revents are still zero, so the handlers are skipped and the signal's
        // byte is picked up in the next round.
        if (::ppoll(fds, count, &ts, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            handleSignals();
        if (stdinIndex >= 0 && fds[stdinIndex].revents != 0)
            readStdin();
        if (masterIndex >= 0 && fds[masterIndex].revents != 0)
            serviceMaster(fds[masterIndex].revents, monotonicSeconds());
        // After reading, so that input waiting since a stop (SIGSTOP) counts as fresh.
        step(monotonicSeconds());
    }
    m_link.remove();
    if (m_engine) {
        const EngineStats& s = m_engine->stats();
        std::fprintf(stderr, "kivsim: %llu frames in, %llu answers, %llu reports out\n",
                     static_cast<unsigned long long>(s.framesReceived),
                     static_cast<unsigned long long>(s.answersSent),
                     static_cast<unsigned long long>(s.reportsSent));
    }
    return 0;
}

// Host check, engine update, output, then unplug: what is due at `now` gets its chance to leave
// before the port goes away. An open port implies that plugIn() has made m_engine, so it is used
// without a test.
void Simulator::step(double now)
{
    if (!m_pty.isOpen()) {
        m_module.advance(0.0);
        return;
    }
    checkHost(now);
    m_engine->update(now);
    if (!m_hostPresent)
        m_engine->lineLost(); // nobody listens: what would be sent is lost on the line
    else
        flushOutput(now);
    if (m_engine->unplugRequested())
        unplug();
}

// Only notices a host arriving; serviceMaster() notices it leaving. After a check at 1.00 s the
// next one is due at 1.02 s.
void Simulator::checkHost(double now)
{
    if (m_hostPresent || now < m_nextHostCheck)
        return;
    m_nextHostCheck = now + kHostCheckInterval;
    if (m_pty.hostPresent()) {
        m_hostPresent = true;
        m_engine->lineLost(); // start clean, nothing stale from before the port was opened
    }
}

// Reads before looking at the hangup, so input that arrived together with it is still passed on.
void Simulator::serviceMaster(short revents, double now)
{
    if (revents & POLLIN) {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n > 0)
            receiveFromHost(std::span(buffer, static_cast<std::size_t>(n)), now);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            revents |= POLLHUP; // EIO: the host closed the port
    }
    // A lost host discards output already taken as well as what the engine holds, so the next host
    // does not receive answers meant for this one.
    if (revents & (POLLHUP | POLLERR)) {
        m_hostPresent = false;
        m_nextHostCheck = now + kHostCheckInterval;
        m_pendingWrite.clear();
        m_engine->lineLost();
        return;
    }
    if (revents & POLLOUT)
        flushOutput(now);
}

void Simulator::receiveFromHost(std::span<const std::uint8_t> bytes, double now)
{
    if (hostHearsRate(m_engine->baud())) {
        m_engine->receive(bytes, now);
        return;
    }
    if (m_options.trace)
        std::fprintf(stderr, "kivsim: %zu bytes at %d baud ignored: the module runs at %d\n", bytes.size(),
                     m_pty.hostRate().value_or(0), m_engine->baud());
}

// Takes new bytes from the engine only when the earlier ones are fully written, which keeps their
// order. If 60 of 100 bytes are accepted, 40 stay and run() polls for POLLOUT. A failed write
// keeps them all.
void Simulator::flushOutput(double now)
{
    if (m_pendingWrite.empty()) {
        const int rate = m_engine->baud(); // a rate change takes effect after these bytes
        m_engine->takeOutput(now, m_pendingWrite);
        if (!hostHearsRate(rate))
            m_pendingWrite.clear(); // garbage to the host: no frame it could take
    }
    if (m_pendingWrite.empty())
        return;
    const ssize_t n = ::write(m_pty.masterFd(), m_pendingWrite.data(), m_pendingWrite.size());
    if (n > 0)
        m_pendingWrite.erase(m_pendingWrite.begin(), m_pendingWrite.begin() + n);
}

// Bytes pass only between ends at the same rate: at another rate each side receives
// garbage, so the module hears no request and the host no answer or report.
bool Simulator::hostHearsRate(int rate) const
{
    if (!m_options.strictRate)
        return true;
    const std::optional<int> host = m_pty.hostRate();
    // An unreadable host rate counts as a mismatch.
    return host && *host == rate;
}

// Sleeps until the earliest event, at most one second; an event already past gives 0. With the
// engine due in 0.05 s and a host check in 0.015 s, the result is 0.015.
double Simulator::timeout(double now) const
{
    double wake = now + 1.0;
    if (m_pty.isOpen()) {
        wake = std::min(wake, m_engine->nextWakeup(now));
        if (!m_hostPresent)
            wake = std::min(wake, m_nextHostCheck);
    }
    return std::clamp(wake - now, 0.0, 1.0);
}

void Simulator::handleSignals()
{
    // Each byte is one signal number. More than 64 leave the pipe readable, so the rest follow in
    // the next round; a failed read gives -1 and skips the loop.
    unsigned char signals[64];
    const ssize_t n = ::read(g_signalPipe[0], signals, sizeof signals);
    for (ssize_t i = 0; i < n; ++i) {
        switch (signals[i]) {
        case SIGUSR1:
            // Steps add up: from 0 kg with a step of 1, two signals give 2 kg, and SIGUSR2 goes
            // back to the starting load.
            m_module.setLoad(m_module.load() + m_options.loadStepKg);
            break;
        case SIGUSR2:
            m_module.setLoad(m_options.loadKg);
            break;
        case SIGCONT:
            replayBacklog();
            break;
        // SIGINT, SIGTERM and SIGHUP end up here.
        default:
            m_quit = true;
            break;
        }
    }
}

void Simulator::replayBacklog()
{
    // Runs before the requests that queued up during the stop are read: the stale answers
    // go out first, as they would from a module that had been answering all along.
    if (m_options.backlog <= 0 || !m_engine || !m_pty.isOpen())
        return;
    const std::size_t n = m_engine->replayBacklog(monotonicSeconds());
    std::printf("kivsim: continued, %zu stale answers queued\n", n);
    std::fflush(stdout);
}

// Input may arrive in pieces or with several lines at once: "ab\ncd" handles "ab" and keeps "cd"
// until its newline comes.
void Simulator::readStdin()
{
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_stdinOpen = false; // end of input: keep running without a console
        return;
    }
    m_stdinBuffer.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = m_stdinBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuffer.substr(0, newline);
        m_stdinBuffer.erase(0, newline + 1);
        if (const auto command = parseConsoleLine(line))
            apply(*command);
        else
            std::fprintf(stderr, "kivsim: not understood: %s (try help)\n", line.c_str());
    }
    // Limits what input without a newline can pile up.
    if (m_stdinBuffer.size() > 4096)
        m_stdinBuffer.clear();
}

void Simulator::apply(const ConsoleCommand& command)
{
    switch (command.action) {
    case ConsoleAction::Nothing:
        break;
    case ConsoleAction::Load:
        m_module.setLoad(command.value);
        break;
    case ConsoleAction::Add:
        m_module.setLoad(m_module.load() + command.value);
        break;
    case ConsoleAction::Shift:
        m_module.shiftCellZero(command.value);
        break;
    case ConsoleAction::Temp:
        // The cast cuts off the fraction: 12.9 becomes 12.
        m_module.setTemperatureAd(static_cast<int>(command.value));
        break;
    case ConsoleAction::Seal:
        m_module.setSeal(command.value != 0.0 ? 1 : 0);
        break;
    case ConsoleAction::Noise:
        // Limits the share to 0 to 0.01, so 0.5 is taken as 0.01.
        m_module.setNoiseShare(std::clamp(command.value, 0.0, 0.01));
        break;
    case ConsoleAction::Status:
        printStatus();
        break;
    case ConsoleAction::Unplug:
        if (m_pty.isOpen())
            unplug();
        break;
    case ConsoleAction::Plug:
        // The result can be dropped: plugIn() has printed the reason, and the loop goes on
        // unplugged, ready for another try.
        if (!m_pty.isOpen())
            (void)plugIn();
        break;
    case ConsoleAction::Quit:
        m_quit = true;
        break;
    case ConsoleAction::Help:
        std::fputs(usageText().c_str(), stderr);
        break;
    }
}

// Goes to stderr, apart from the port messages on stdout. After an unplug the rate shown is that
// of the last engine.
void Simulator::printStatus() const
{
    const Reading r = m_module.reading();
    std::fprintf(stderr,
                 "kivsim: load %.4f kg, gross %.4f kg, tare %.4f kg, %s%s, report \"%s\", "
                 "host %s, %d baud\n",
                 m_module.load(), r.grossKg, r.tareKg, r.stable ? "stable" : "unstable",
                 r.overflow ? ", overflow" : "", m_module.moduleReportText().c_str(),
                 m_hostPresent ? "connected" : "absent", m_engine ? m_engine->baud() : 0);
}

} // namespace kivsim

// POSIX termios serial port: real ports (/dev/ttyUSB0, /dev/ttyS0) and pseudo-terminals.
#include "LinuxBaud.h"
#include "SerialPort.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace veyra::port {

namespace {

// B0 stands for "no constant for this rate". To termios it means hang up, so configureRaw() must
// not pass it on as a speed.
speed_t standardSpeed(int rate)
{
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B0;
    }
}

// Shared by open() and setRate(). Success also throws away whatever is queued in both directions,
// so output still waiting at a rate change is lost.
bool configureRaw(int fd, int rate)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read never waits for bytes; the waiting is done by poll() in read().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = standardSpeed(rate);
    if (speed != B0 && (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0))
        return false;
    // This must come before setArbitraryBaud(), which reads the settings back and changes only the
    // speed. In the other order, the old speed still held in tio would overwrite the new one.
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // Rates without a constant (the module's 56700 among them) are set exactly.
    if (speed == B0 && !setArbitraryBaud(fd, rate))
        return false;
    ::tcflush(fd, TCIOFLUSH);
    return true;
}

// Why the device itself could not be opened.
PortStatus openFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO: // a node without hardware behind it (e.g. /dev/ttyS3 on a machine with two ports)
        return PortStatus::PortMissing;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortStatus::PortDenied;
    case EBUSY: // a line opened in exclusive mode (TIOCEXCL) by another program
        return PortStatus::PortInUse;
    // A directory cannot be opened for writing, so it fails here and never reaches the isatty()
    // test.
    case EISDIR:
        return PortStatus::NotSerial;
    default:
        return PortStatus::OpenFailed;
    }
}

bool isLost(short revents)
{
    // poll() reports these three even when they were not asked for.
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Holds the line and a pipe that wakes whoever waits on it. The pipe lasts as long as the object,
// across open() and close(), and wake() touches only the pipe, never m_fd.
class PosixSerialPort final : public SerialPort {
  public:
    PosixSerialPort()
    {
        // Non-blocking at both ends: drainWake() stops when the pipe is empty, and wake() cannot
        // hang when it is full. If the pipe cannot be made, open() refuses every device.
        if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wakePipe[0] = m_wakePipe[1] = -1;
    }
    ~PosixSerialPort() override
    {
        close();
        for (int fd : m_wakePipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    PortStatus open(const std::string& device, int rate) override;
    void close() override;
    PortStatus setRate(int rate) override
    {
        if (m_fd < 0)
            return PortStatus::NotOpen;
        return configureRaw(m_fd, rate) ? PortStatus::Ok : PortStatus::OpenFailed;
    }
    PortStatus writeAll(std::span<const std::uint8_t> bytes, int timeoutMs) override;
    void pause(int ms) override;
    ReadResult read(std::span<std::uint8_t> into, int timeoutMs) override;
    void discardInput() override
    {
        if (m_fd >= 0)
            ::tcflush(m_fd, TCIFLUSH);
    }
    void wake() override
    {
        const char b = 1;
        // A failed write on a full pipe does no harm: the pipe is readable already, which is all a
        // waiter looks for.
        if (m_wakePipe[1] >= 0)
            (void)!::write(m_wakePipe[1], &b, 1);
    }

  private:
    [[nodiscard]] bool drainWake();

    int m_fd = -1;
    int m_wakePipe[2] = {-1, -1};
};

PortStatus PosixSerialPort::open(const std::string& device, int rate)
{
    close();
    if (m_wakePipe[0] < 0)
        return PortStatus::OpenFailed;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openFailure(errno);
    // Until the end of open() the descriptor is held only in fd, so each refusal closes it and
    // leaves the object in the closed state.
    auto refuse = [fd](PortStatus why) {
        ::close(fd);
        return why;
    };
    if (!::isatty(fd))
        return refuse(PortStatus::NotSerial);
    // One owner per line: a second program reading the same port would steal frames.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? PortStatus::PortInUse : PortStatus::OpenFailed);
    if (!configureRaw(fd, rate))
        return refuse(PortStatus::OpenFailed);
    (void)drainWake();
    // Wakes from before this point were drained just above; otherwise the first read on the new
    // line would return Woken.
    m_fd = fd;
    return PortStatus::Ok;
}

void PosixSerialPort::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool PosixSerialPort::drainWake()
{
    char buf[64];
    bool any = false;
    // Reads until the pipe is empty, so several wake() calls in a row count as one.
    while (::read(m_wakePipe[0], buf, sizeof buf) > 0)
        any = true;
    return any;
}

// Writes first and polls only when the line takes nothing. The time-out starts afresh at each
// wait, so a slow line that keeps taking bytes can need far longer than timeoutMs in all. If 4 of
// 10 bytes are taken, the loop goes on with the other 6.
PortStatus PosixSerialPort::writeAll(std::span<const std::uint8_t> bytes, int timeoutMs)
{
    if (m_fd < 0)
        return PortStatus::NotOpen;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return PortStatus::LinkLost;
        pollfd pfd{m_fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, timeoutMs);
        if (r == 0)
            return PortStatus::Timeout;
        if (r < 0 && errno != EINTR)
            return PortStatus::LinkLost;
        // If POLLOUT is set as well, the next write is left to decide whether the line is gone.
        if (r > 0 && isLost(pfd.revents) && !(pfd.revents & POLLOUT))
            return PortStatus::LinkLost;
    }
    return PortStatus::Ok;
}

void PosixSerialPort::pause(int ms)
{
    // The pipe is polled but not drained, so the same wake is still there for read() to find.
    pollfd pfd{m_wakePipe[0], POLLIN, 0};
    (void)::poll(&pfd, 1, ms);
}

ReadResult PosixSerialPort::read(std::span<std::uint8_t> into, int timeoutMs)
{
    if (m_fd < 0)
        return {PortStatus::NotOpen, 0};
    pollfd pfds[2] = {{m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
    const int r = ::poll(pfds, 2, timeoutMs);
    // A signal that interrupts the wait counts as a time-out, so the caller can simply read again.
    if (r < 0)
        return {errno == EINTR ? PortStatus::Timeout : PortStatus::LinkLost, 0};
    if (r == 0)
        return {PortStatus::Timeout, 0};
    // A wake goes before data. Bytes that arrived with it stay in the driver for the next read.
    if (pfds[1].revents & POLLIN) {
        (void)drainWake();
        return {PortStatus::Woken, 0};
    }
    // Tested before the hang-up flags, so that bytes received before the line went away are still
    // delivered.
    if (pfds[0].revents & POLLIN) {
        const ssize_t n = ::read(m_fd, into.data(), into.size());
        if (n > 0)
            return {PortStatus::Ok, static_cast<std::size_t>(n)};
        // Readiness that yields no byte is no loss of the line.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return {PortStatus::Timeout, 0};
        return {PortStatus::LinkLost, 0}; // end of file or EIO: the line hung up
    }
    if (isLost(pfds[0].revents))
        return {PortStatus::LinkLost, 0};
    return {PortStatus::Timeout, 0};
}

} // namespace

std::unique_ptr<SerialPort> makeSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

} // namespace veyra::port

/*
 * Creates the pseudo-terminal whose slave the host opens, and publishes that slave as a symbolic
 * link in a directory private to the user. PseudoTerminal::open() must succeed first, because its
 * slave path is the target that PortLink::publish() links to. Both classes undo their own work: a
 * second open() or publish() first drops what the earlier one made, and a failure leaves the
 * object empty with a message in `error`.
 */
#include "PseudoTerminal.h"

#include "HostRate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kivsim {

namespace {

// Reads errno when called, so callers build the message before a cleanup call such as close() can
// overwrite it.
std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Raw 8N1 on the slave side, so that nothing is echoed or translated before the host
// has configured the port itself.
bool makeSlaveRaw(const std::string& path, std::string& error)
{
    // O_NOCTTY keeps the slave from becoming the simulator's own controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("open slave");
        return false;
    }
    termios tio{};
    bool ok = tcgetattr(fd, &tio) == 0;
    if (ok) {
        cfmakeraw(&tio);
        // cfmakeraw() sets neither flag: CLOCAL ignores modem control lines, CREAD lets the port
        // receive.
        tio.c_cflag |= CLOCAL | CREAD;
        ok = tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    if (!ok)
        error = systemError("configure slave");
    ::close(fd);
    return ok;
}

// The rules of the device library: a directory of its own (not a link), this user's, and
// writable by nobody else; the library passes over any other, so publishing there is no use.
bool ensureDirectory(const std::string& dir, std::string& error)
{
    // Creating first and sorting out EEXIST afterwards leaves no gap between a test and the
    // creation. An existing directory goes on to the checks below.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away (even the owner's); it gets exactly 0700.
        if (::chmod(dir.c_str(), 0700) != 0) {
            error = systemError(("chmod " + dir).c_str());
            return false;
        }
    } else if (errno != EEXIST) {
        error = systemError(("create " + dir).c_str());
        return false;
    }
    struct stat st {};
    // lstat() looks at the entry itself, so a link to a directory fails S_ISDIR.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = dir + " is not a directory of this user";
        return false;
    }
    // Mode 0755 passes; 0775 fails on the group's write bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = dir + " is writable by group or others; make it private (chmod 700) or remove it";
        return false;
    }
    return true;
}

// Gives an empty string on failure. readlink() writes no terminator, so the length comes from its
// result.
std::string readLink(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

bool PseudoTerminal::open(std::string& error)
{
    close();
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    char name[256];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal set-up");
        ::close(fd);
        return false;
    }
    // Stored before the slave is configured, so that close() can release it if that fails.
    m_master = fd;
    m_slavePath = name;
    if (!makeSlaveRaw(m_slavePath, error)) {
        close();
        return false;
    }
    return true;
}

void PseudoTerminal::close() noexcept
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_slavePath.clear();
}

// A poll with no wait: Linux reports POLLHUP on the master while no slave is open, but only after
// a slave has been opened and closed once. makeSlaveRaw() does that during open().
bool PseudoTerminal::hostPresent() const
{
    if (m_master < 0)
        return false;
    pollfd pfd{m_master, POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0)
        return false;
    return (pfd.revents & POLLHUP) == 0;
}

std::optional<int> PseudoTerminal::hostRate() const
{
    return hostLineRate(m_master);
}

std::string portDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset; otherwise the result would be "/veyra" in the root
    // directory.
    if (runtime != nullptr && runtime[0] != '\0')
        return std::string(runtime) + "/veyra";
    return "/tmp/veyra-" + std::to_string(::getuid());
}

bool PortLink::publish(const std::string& directory, const std::string& name, const std::string& target,
                       bool force, std::string& error)
{
    remove();
    if (!ensureDirectory(directory, error))
        return false;
    const std::string path = directory + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) && !force) {
            error = path + " exists and is not a link";
            return false;
        }
        // stat() follows the link, so a dangling link fails here and is replaced without `force`.
        struct stat targetStat {};
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &targetStat) == 0 && !force) {
            error = path + " is in use (points to " + readLink(path) + "); use --force to replace it";
            return false;
        }
    }
    // Link under a temporary name, then rename: the host never sees a half-made link.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // The process id in the temporary name keeps two simulators apart, and rename() replaces an
    // old link in one step.
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = systemError(("link " + path).c_str());
        ::unlink(temp.c_str());
        return false;
    }
    m_path = path;
    m_target = target;
    return true;
}

// Compares the target first, because another simulator may have replaced the link with `force`;
// that link is then left in place.
void PortLink::remove() noexcept
{
    if (!m_path.empty() && readLink(m_path) == m_target)
        ::unlink(m_path.c_str());
    m_path.clear();
    m_target.clear();
}

} // namespace kivsim

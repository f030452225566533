#include "FileChangeMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef __linux__
#include <cerrno>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace i18n {

#ifdef __linux__

namespace {

// File systems whose change notifications cover every writer. Network and
// user-space file systems are left out: changes made elsewhere go unnoticed.
bool notifiesAllChanges(const QString& path)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2/3/4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0x794C7630UL: // overlayfs
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// Directories only for their entries: files coming, going or renamed.
constexpr uint32_t kDirEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

bool addWatch(int fd, const QString& path, uint32_t mask)
{
    return ::inotify_add_watch(fd, QFile::encodeName(path).constData(), mask) >= 0;
}

} // namespace

FileChangeMonitor::FileChangeMonitor() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileChangeMonitor::~FileChangeMonitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileChangeMonitor::disarm()
{
    m_armed = false;
    if (m_fd < 0)
        return;
    // Start afresh: a new instance drops every old watch and queued event.
    ::close(m_fd);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

bool FileChangeMonitor::arm(const QString& path)
{
    disarm();
    if (m_fd < 0)
        return false;
    const QFileInfo info(path);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    // With a link anywhere on the way, the file could change through a
    // directory that is not watched.
    if (info.canonicalFilePath() != absolute || !notifiesAllChanges(absolute))
        return false;
    if (!addWatch(m_fd, absolute, kFileEvents))
        return false;
    // Every directory up to the root: renaming or replacing any of them
    // changes what the path names.
    for (QString dir = QFileInfo(absolute).path();; dir = QFileInfo(dir).path()) {
        if (!addWatch(m_fd, dir, kDirEvents))
            return false;
        if (QFileInfo(dir).isRoot() || dir == QFileInfo(dir).path())
            break;
    }
    m_armed = true;
    return true;
}

bool FileChangeMonitor::quiet()
{
    if (!m_armed)
        return false;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN)
        return true;
    m_armed = false;
    return false;
}

#else

// Without kernel notifications every use checks the file itself.
FileChangeMonitor::FileChangeMonitor() = default;
FileChangeMonitor::~FileChangeMonitor() = default;
void FileChangeMonitor::disarm()
{
    m_armed = false;
}
bool FileChangeMonitor::arm(const QString&)
{
    return false;
}
bool FileChangeMonitor::quiet()
{
    return false;
}

#endif

} // namespace i18n

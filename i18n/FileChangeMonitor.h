// Tells, for the cost of one system call, whether a file may have changed:
// the file, its directory and the directories above it are watched through
// the kernel's change notifications, which are queued during the writer's
// own system call, so a change is known at the next check.
#pragma once

#include <QString>

namespace i18n {

class FileChangeMonitor {
  public:
    FileChangeMonitor();
    ~FileChangeMonitor();
    FileChangeMonitor(const FileChangeMonitor&) = delete;
    FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

    // Forgets earlier notifications and watches path from now on. False when
    // no trustworthy watch is possible (no notification support, a network
    // or unknown file system, a symbolic link on the way, a missing
    // directory); callers then check the file itself at every use.
    [[nodiscard]] bool arm(const QString& path);

    // True while armed and nothing in the watched places has changed since
    // arm(); a false answer disarms until the next arm().
    [[nodiscard]] bool quiet();

  private:
    void disarm();

    int m_fd = -1;
    bool m_armed = false;
};

} // namespace i18n

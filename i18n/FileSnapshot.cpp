/*
 * Stamps a regular file and, for a snapshot, reads its first bytes, with one implementation on
 * Win32 handles and one on POSIX descriptors. A snapshot takes its stamp from the same open handle
 * as the bytes and before the first read, so both belong to one file even if the path is replaced
 * meanwhile. A write during the read leaves the snapshot with the earlier stamp. Failures of any
 * kind come back as an empty optional, without a reason.
 */
#include "FileSnapshot.h"

#include <QFile>

#include <chrono>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace i18n {

#ifdef _WIN32

namespace {

// Closes the handle on every return path. A copy would close it twice, so initialise it in place
// and don't pass it by value.
struct HandleCloser {
    HANDLE h;
    ~HandleCloser()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Sharing read, write and delete lets other processes modify, rename or remove the file while it
// is open here.
HANDLE openShared(const QString& path)
{
    return CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::optional<FileStamp> stampOf(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::nullopt;
    // FILETIME counts 100 ns steps since 1601; shift to the Unix epoch.
    const std::int64_t ticks =
        (std::int64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    FileStamp s;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Ticks of 116444736010000000 leave 10000000 after the shift, times 100 is 1000000000 ns: one
    // second past the epoch.
    s.mtimeNs = (ticks - 116444736000000000LL) * 100;
    return s;
}

} // namespace

std::optional<FileStamp> statRegularFile(const QString& path)
{
    HandleCloser f{openShared(path)};
    if (f.h == INVALID_HANDLE_VALUE || GetFileType(f.h) != FILE_TYPE_DISK)
        return std::nullopt;
    return stampOf(f.h);
}

std::optional<FileSnapshot> readRegularFile(const QString& path, qint64 maxBytes)
{
    HandleCloser f{openShared(path)};
    if (f.h == INVALID_HANDLE_VALUE || GetFileType(f.h) != FILE_TYPE_DISK)
        return std::nullopt;
    const auto stamp = stampOf(f.h);
    if (!stamp)
        return std::nullopt;
    FileSnapshot snap{*stamp, QByteArray(qMin<qint64>(stamp->size, maxBytes), Qt::Uninitialized)};
    qint64 got = 0;
    while (got < snap.head.size()) {
        DWORD n = 0;
        // Asks for at most 1 MiB per call, which keeps the 64-bit remainder within a DWORD.
        const DWORD want = DWORD(qMin<qint64>(snap.head.size() - got, 1 << 20));
        if (!ReadFile(f.h, snap.head.data() + got, want, &n, nullptr))
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    snap.head.truncate(got);
    return snap;
}

#else

namespace {

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.device = std::uint64_t(st.st_dev);
    s.inode = std::uint64_t(st.st_ino);
    s.size = std::int64_t(st.st_size);
    s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<FileStamp> statRegularFile(const QString& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file yields its target's stamp.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

std::optional<FileSnapshot> readRegularFile(const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK keeps a FIFO put in place of the file from blocking the open;
    // fstat on the open descriptor then refuses it.
    FdCloser f{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileSnapshot snap{stampOf(st), QByteArray(qMin<qint64>(st.st_size, maxBytes), Qt::Uninitialized)};
    qint64 got = 0;
    while (got < snap.head.size()) {
        const ssize_t n = ::read(f.fd, snap.head.data() + got, size_t(snap.head.size() - got));
        // An interrupted read leaves got unchanged, and the same range is asked for again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break; // the file shrank while being read; its new stamp will differ
        got += n;
    }
    // Cuts off the uninitialised tail after an early end: with 100 bytes stamped and 60 read, head
    // holds 60 while stamp.size stays 100.
    snap.head.truncate(got);
    return snap;
}

#endif

std::int64_t wallClockNs()
{
    using namespace std::chrono;
    // The system clock can jump when it is set, so differences from a file's time may be negative.
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace i18n

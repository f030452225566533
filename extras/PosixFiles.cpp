/*
 * Emulates four POSIX calls with Win32 ones, keeping the POSIX convention of -1 with errno set.
 * Each call turns the descriptor into its handle first; those that need a place in the file pass
 * it in an OVERLAPPED from placeAt(). Win32 failures go through errnoOfLastError(), except in
 * fdatasync(), which reports EIO for all of them.
 */
#include "PosixFiles.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

namespace {

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Win32 takes the 64-bit offset in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
OVERLAPPED placeAt(std::int64_t offset)
{
    OVERLAPPED place{};
    place.Offset = DWORD(std::uint64_t(offset) & 0xFFFFFFFFu);
    place.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    return place;
}

// The errno of the last Win32 failure, as far as the callers tell them apart.
int errnoOfLastError()
{
    switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    // Anything not told apart above counts as a general input/output error.
    default:
        return EIO;
    }
}

} // namespace

ssize_t pread(int fd, void* data, std::size_t size, std::int64_t offset)
{
    const HANDLE file = handleOf(fd);
    OVERLAPPED place = placeAt(offset);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE)
        return errno = EBADF, -1;
    // Reading at or past the end is a failure with ERROR_HANDLE_EOF here, but a count of 0 in
    // POSIX, so it is turned into 0 and errno stays untouched.
    if (!ReadFile(file, data, DWORD(size), &got, &place))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : (errno = errnoOfLastError(), -1);
    return ssize_t(got);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, std::int64_t offset)
{
    const HANDLE file = handleOf(fd);
    OVERLAPPED place = placeAt(offset);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE)
        return errno = EBADF, -1;
    if (!WriteFile(file, data, DWORD(size), &put, &place))
        return errno = errnoOfLastError(), -1;
    return ssize_t(put);
}

int flock(int fd, int operation)
{
    const HANDLE file = handleOf(fd);
    if (file == INVALID_HANDLE_VALUE || operation != (LOCK_EX | LOCK_NB))
        return errno = EINVAL, -1;
    OVERLAPPED place = placeAt(0);
    // Locks just the first byte, which is enough while every program locks the same one. Windows
    // allows a lock beyond the end, so an empty file works too.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place))
        return errno = errnoOfLastError(), -1;
    return 0;
}

int fdatasync(int fd)
{
    const HANDLE file = handleOf(fd);
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file))
        return errno = EIO, -1;
    return 0;
}

// The POSIX file calls of the message queue and the password file. On Windows the C
// runtime has open, read, write, close, fstat and ftruncate, but not the calls at a given
// place (pread, pwrite), the lock (flock) or fdatasync: PosixFiles.cpp makes them of the
// Win32 calls on the descriptor's handle.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(_WIN32)
#include <cstddef>
#include <cstdint>

// Not inherited by programs started from this one, like O_CLOEXEC; and binary, because
// the runtime's default text mode would turn every LF written into CR LF.
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)

#define LOCK_EX 2
#define LOCK_NB 4

ssize_t pread(int fd, void* data, std::size_t size, std::int64_t offset);
ssize_t pwrite(int fd, const void* data, std::size_t size, std::int64_t offset);
// Only LOCK_EX | LOCK_NB: an exclusive lock, or -1 with errno EWOULDBLOCK when another
// program holds it. It ends with the descriptor.
int flock(int fd, int operation);
int fdatasync(int fd);
#else
#include <sys/file.h>
#endif

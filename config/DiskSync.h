// Handing a file's written bytes through the system's cache to the disk, so that
// they outlive a killed program and a power cut alike.
#pragma once

#include <QFileDevice>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

[[nodiscard]] inline bool syncToDisk(QFileDevice& file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Reading a small text file together with the facts that tell whether it has
// changed since: identity, size and modification time to the nanosecond.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace i18n {

struct FileStamp {
    std::uint64_t device = 0; // device number, or volume serial on Windows
    std::uint64_t inode = 0;  // inode, or file index on Windows
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0; // nanoseconds since the Unix epoch (100 ns steps on Windows)

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct FileSnapshot {
    FileStamp stamp;
    QByteArray head; // the first bytes of the file, at most the limit asked for
};

// The stamp of a regular file; nothing for a missing, unreadable or special
// file (directory, FIFO, device), which language lookups treat as absent.
[[nodiscard]] std::optional<FileStamp> statRegularFile(const QString& path);

// Opens a regular file, stamps it and reads at most maxBytes from its start.
[[nodiscard]] std::optional<FileSnapshot> readRegularFile(const QString& path, qint64 maxBytes);

// Current wall-clock time in the same unit and epoch as FileStamp::mtimeNs.
[[nodiscard]] std::int64_t wallClockNs();

} // namespace i18n

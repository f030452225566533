// The messages waiting for the broker: a bounded queue on disk, so that a broker outage
// of hours costs disk space, not memory, and a station that is stopped or dies keeps them
// for its next start.
//
// The queue lives in a directory of its own: segment files of up to kSegmentEntries
// entries (a 4-byte little-endian length, then the bytes), named by the index of their
// first entry, and a file with the index and place of the oldest entry and the number of
// entries dropped and not yet reported. Entries are numbered from 0 for the life of the
// directory. Each entry is handed to the system in one write as it is added, so a program
// that is killed loses none; flush() makes them safe from a power cut as well. When the
// bound is reached, the oldest entry makes room and is counted as dropped, unless it is on
// its way to the broker (readToSend()): then the broker decides. Acknowledged, it was
// delivered; not, it was lost and takeBack() counts it. So every entry is delivered or
// counted, and only a connection that ends between the broker taking an entry and its
// acknowledgement (what QoS 1 allows) makes it both. On disk such an entry counts as
// dropped until it is known to be delivered: a program killed meanwhile counts it rather
// than lose it silently.
//
// One lock guards everything: the report thread adds, the publisher reads and releases.
// A directory is used by one program at a time (an advisory lock on its file "lock").
#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class DiskQueue {
  public:
    static constexpr qint64 kSegmentEntries = 16384;
    static constexpr qint64 kMaxEntryBytes = 1 << 20;

    struct Entry {
        qint64 index;
        QByteArray bytes;
    };

    // Opens (creating it when needed) the queue in `directory`, holding at most `capacity`
    // entries; null, with `error` set, when that fails or another program holds it.
    [[nodiscard]] static std::unique_ptr<DiskQueue> open(const QString& directory, qint64 capacity,
                                                         QString& error);
    ~DiskQueue();
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;

    // Adds an entry at the end, dropping the oldest when the queue is full. False when it
    // could not be written (error() says why); the queue is then as it was.
    [[nodiscard]] bool append(const QByteArray& bytes);
    // Up to `count` entries in order from index `from` (from the oldest when `from` is older).
    [[nodiscard]] std::vector<Entry> read(qint64 from, int count);
    // As read(), for sending: the entries are on their way until takeBack(). One step under
    // the lock, so that dropped() after it counts every entry dropped before them.
    [[nodiscard]] std::vector<Entry> readToSend(qint64 from, int count);
    // The entries read to send from index `from` on did not go after all (the client took
    // no more): those the bound pushed out meanwhile are counted as dropped.
    void notSent(qint64 from);
    // The entries up to index `through` are delivered: they leave the queue.
    void release(qint64 through);
    // Nothing is on its way any more (the connection ended). The entries of `unacknowledged`
    // that the bound pushed out meanwhile are lost: counted as dropped.
    void takeBack(const std::vector<qint64>& unacknowledged);

    [[nodiscard]] qint64 head() const; // index of the oldest entry
    [[nodiscard]] qint64 end() const;  // index the next entry gets
    [[nodiscard]] qint64 size() const;
    [[nodiscard]] qint64 capacity() const { return m_capacity; }
    // Entries dropped and not yet reported; forgetDropped() once `count` of them are.
    [[nodiscard]] qint64 dropped() const;
    void forgetDropped(qint64 count);
    // Hands what was written to the disk itself.
    void flush();

    [[nodiscard]] QString directory() const { return m_directory; }
    [[nodiscard]] QString error() const;

  private:
    struct Segment {
        int fd = -1;
        qint64 bytes = 0;
    };
    // Where an entry starts: its index, the first index of its segment, its offset there.
    struct Position {
        qint64 index = 0;
        qint64 segment = 0;
        qint64 offset = 0;
    };

    DiskQueue(QString directory, qint64 capacity) : m_directory(std::move(directory)), m_capacity(capacity) {}
    [[nodiscard]] bool load(QString& error);
    [[nodiscard]] bool findTail(QString& error);
    void loadHead();
    void placeHead();
    [[nodiscard]] QString segmentPath(qint64 first) const;
    [[nodiscard]] int segmentFd(qint64 first);
    [[nodiscard]] qint64 entryLength(qint64 segment, qint64 offset);
    [[nodiscard]] bool step(Position& position);
    void moveOn(Position& position, qint64 length);
    void skipToNextSegment(Position& position);
    void dropConsumedSegments();
    void saveHead();
    [[nodiscard]] bool startSegment();
    [[nodiscard]] std::vector<Entry> readLocked(qint64 from, int count);

    const QString m_directory;
    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    int m_lockFd = -1;
    int m_headFd = -1;
    std::map<qint64, Segment> m_segments; // by first index; never empty once open
    Position m_head;
    Position m_reader; // where the last read stopped
    qint64 m_end = 0;
    qint64 m_dropped = 0;
    qint64 m_sentEnd = 0;           // the entries before this index are on their way
    std::deque<qint64> m_pushedOut; // on their way when the bound pushed them out; not yet acknowledged
    QString m_error;
};

/*
 * Keeps a bounded first-in, first-out queue of messages in a directory, so that unsent ones
 * outlive the program. Entries get rising indexes and are appended to segment files, each named
 * after its first index; a small head file holds the place of the oldest entry and the count of
 * lost ones. A sender takes entries with readToSend(), then reports back with release(), notSent()
 * or takeBack(). When the queue is over its capacity, append() gives up old entries. Calls on an
 * open queue share one mutex; load() runs before open() hands the queue out, so it takes none.
 */
#include "DiskQueue.h"

#include "PosixFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr qint64 kHeadFileBytes = 24;
constexpr qint64 kLengthBytes = 4;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Fixes the byte order in the files whatever the machine's own: 300 in 4 bytes becomes 2C 01 00
// 00.
void putLittleEndian(char* out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

quint64 getLittleEndian(const char* in, int bytes)
{
    quint64 value = 0;
    // Without quint8 a signed char such as 0xFF would widen to a negative number and set all the
    // higher bits.
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(in[i])) << (8 * i);
    return value;
}

// The whole of `size` bytes at `offset`, or false.
bool readAt(int fd, char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before `size` bytes, which counts as a failure too, though
        // errno is then not set.
        if (got <= 0)
            return false;
        data += got;
        size -= got;
        offset += got;
    }
    return true;
}

// Everything, or false (errno set) after what could be written.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size_t(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= put;
    }
    return true;
}

// "00000000000000016384.seg": the index of the segment's first entry.
std::optional<qint64> segmentIndex(const QString& name)
{
    if (name.size() != 24 || !name.endsWith(QStringLiteral(".seg")))
        return std::nullopt;
    bool ok = false;
    // Twenty digits can exceed a qint64, which clears ok; a leading minus sign would still parse,
    // hence the check for negatives.
    const qint64 index = name.left(20).toLongLong(&ok);
    return ok && index >= 0 ? std::optional(index) : std::nullopt;
}

} // namespace

std::unique_ptr<DiskQueue> DiskQueue::open(const QString& directory, qint64 capacity, QString& error)
{
    // Asked before mkpath() creates the directory, so that one already there keeps its
    // permissions.
    const bool existed = QDir(directory).exists();
    if (!QDir().mkpath(directory)) {
        error = QStringLiteral("cannot create the directory %1").arg(directory);
        return nullptr;
    }
    if (!existed) // the messages are the station's business alone
        (void)QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::unique_ptr<DiskQueue> queue(new DiskQueue(directory, std::max<qint64>(capacity, 1)));
    if (!queue->load(error))
        return nullptr;
    return queue;
}

DiskQueue::~DiskQueue()
{
    for (auto& [first, segment] : m_segments)
        if (segment.fd >= 0)
            ::close(segment.fd);
    if (m_headFd >= 0)
        ::close(m_headFd);
    if (m_lockFd >= 0)
        ::close(m_lockFd); // and with it the lock
}

// The lock comes first, since the steps after it cut, remove and write files. Then the end of the
// queue must be known before placeHead() can judge the saved head against it.
bool DiskQueue::load(QString& error)
{
    const QByteArray lockPath = QFile::encodeName(m_directory + QStringLiteral("/lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock belongs to the open descriptor, so the system lets go of it when the program ends
    // in whatever way; a lock file left behind blocks nobody.
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? QStringLiteral("another program uses the queue in %1").arg(m_directory)
                    : QStringLiteral("cannot lock the queue in %1: %2").arg(m_directory, systemError());
        return false;
    }
    const QByteArray headPath = QFile::encodeName(m_directory + QStringLiteral("/head"));
    m_headFd = ::open(headPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_headFd < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(headPath), systemError());
        return false;
    }
    const QStringList names = QDir(m_directory).entryList({QStringLiteral("*.seg")}, QDir::Files);
    for (const QString& name : names)
        if (const std::optional<qint64> first = segmentIndex(name))
            m_segments[*first] = Segment{};
    loadHead();
    if (m_segments.empty()) {
        // Numbering goes on from the saved head: with a head of 500 and no segments, the next
        // entry is 500.
        m_end = m_head.index;
        if (!startSegment()) {
            error = m_error;
            return false;
        }
    } else if (!findTail(error)) {
        return false;
    }
    placeHead();
    saveHead();
    return true;
}

// The index of the oldest entry and its place, as saved; checked by placeHead().
void DiskQueue::loadHead()
{
    char bytes[kHeadFileBytes];
    if (!readAt(m_headFd, bytes, kHeadFileBytes, 0))
        return; // a new queue
    m_head.index = qint64(getLittleEndian(bytes, 8));
    m_head.offset = qint64(getLittleEndian(bytes + 8, 8));
    m_dropped = qint64(getLittleEndian(bytes + 16, 8));
    if (m_head.index < 0 || m_head.offset < 0 || m_dropped < 0)
        m_head = Position{};
}

// The last segment's whole entries; a torn one at its end (a full disk) is cut off.
bool DiskQueue::findTail(QString& error)
{
    const qint64 last = m_segments.rbegin()->first;
    if (segmentFd(last) < 0) {
        error = m_error;
        return false;
    }
    Segment& segment = m_segments[last];
    // Walks from entry to entry by their lengths, as the number of entries is stored nowhere. An
    // entry of 10 bytes moves the offset by 14, its length field included.
    Position position{last, last, 0};
    while (position.offset < segment.bytes && position.index - last < kSegmentEntries) {
        const qint64 length = entryLength(last, position.offset);
        if (length < 0 || position.offset + kLengthBytes + length > segment.bytes)
            break;
        position.offset += kLengthBytes + length;
        ++position.index;
    }
    if (position.offset < segment.bytes) {
        if (::ftruncate(segment.fd, off_t(position.offset)) != 0) {
            error = QStringLiteral("cannot repair %1: %2").arg(segmentPath(last), systemError());
            return false;
        }
        segment.bytes = position.offset;
    }
    m_end = position.index;
    return true;
}

// The oldest entry lies in the first segment. A saved place that does not fit the
// segments is found again from the segment's start, or else the whole segment is sent
// again: a duplicate is better than a loss.
void DiskQueue::placeHead()
{
    dropConsumedSegments();
    const qint64 first = m_segments.begin()->first;
    const auto next = std::next(m_segments.begin());
    const qint64 limit = next == m_segments.end() ? m_end : next->first;
    // The upper limit itself is allowed: when everything has been released, the head equals m_end.
    const bool inside = m_head.index >= first && m_head.index <= limit;
    m_head.segment = first;
    if (inside && segmentFd(first) >= 0 && m_head.offset <= m_segments[first].bytes)
        return;
    const qint64 wanted = inside ? m_head.index : first;
    m_head = Position{first, first, 0};
    while (m_head.index < wanted && step(m_head)) {
    }
    // Stepping over a damaged entry can jump past the wanted index, and then the segment starts
    // over.
    if (m_head.index != wanted)
        m_head = Position{first, first, 0};
}

QString DiskQueue::segmentPath(qint64 first) const
{
    return m_directory + u'/' + QString::number(first).rightJustified(20, u'0') + QStringLiteral(".seg");
}

// Opens a segment on first use and learns its size then. Segment::bytes therefore means something
// only after this call, which is why the callers go through segmentFd() or entryLength() before
// comparing with it.
int DiskQueue::segmentFd(qint64 first)
{
    Segment& segment = m_segments[first];
    if (segment.fd >= 0)
        return segment.fd;
    const QByteArray path = QFile::encodeName(segmentPath(first));
    // With O_APPEND, a write after ftruncate() lands at the new end of the file and leaves no gap.
    segment.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat status {};
    if (segment.fd < 0 || ::fstat(segment.fd, &status) != 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(segmentPath(first), systemError());
        return -1;
    }
    segment.bytes = qint64(status.st_size);
    return segment.fd;
}

qint64 DiskQueue::entryLength(qint64 segment, qint64 offset)
{
    const int fd = segmentFd(segment);
    char bytes[kLengthBytes];
    if (fd < 0 || !readAt(fd, bytes, kLengthBytes, offset))
        return -1;
    const qint64 length = qint64(getLittleEndian(bytes, kLengthBytes));
    // A length above the limit can only be damage, since append() refuses such messages; it is
    // reported like a failed read.
    return length <= kMaxEntryBytes ? length : -1;
}

// Past the entry at `position`; a damaged one skips the rest of its segment. False when
// there is nothing more to step over.
bool DiskQueue::step(Position& position)
{
    if (position.index >= m_end)
        return false;
    const qint64 length = entryLength(position.segment, position.offset);
    if (length < 0 || position.offset + kLengthBytes + length > m_segments[position.segment].bytes) {
        skipToNextSegment(position);
        return true;
    }
    moveOn(position, length);
    return true;
}

void DiskQueue::moveOn(Position& position, qint64 length)
{
    position.offset += kLengthBytes + length;
    ++position.index;
    // An index that begins another segment moves the position there: with segments at 0 and 16384,
    // stepping over entry 16383 gives index 16384, segment 16384, offset 0.
    if (position.index != position.segment && m_segments.count(position.index))
        position = Position{position.index, position.index, 0};
}

// Gives up the rest of a segment, as without a valid length the next entry cannot be found. A
// position waiting at the end of a full segment also crosses here into the one started later. In
// the last segment it goes to m_end, so the loops that call this come to an end.
void DiskQueue::skipToNextSegment(Position& position)
{
    const auto next = m_segments.upper_bound(position.segment);
    if (next != m_segments.end())
        position = Position{next->first, next->first, 0};
    else
        position = Position{m_end, position.segment, m_segments[position.segment].bytes};
}

// Segments whose entries have all left are removed.
void DiskQueue::dropConsumedSegments()
{
    // At least one segment stays, because append() and placeHead() rely on it. With segments at 0
    // and 16384, a head of 16383 keeps the first and a head of 16384 removes it.
    while (m_segments.size() >= 2 && std::next(m_segments.begin())->first <= m_head.index) {
        const auto first = m_segments.begin();
        if (first->second.fd >= 0)
            ::close(first->second.fd);
        (void)QFile::remove(segmentPath(first->first));
        m_segments.erase(first);
    }
}

void DiskQueue::saveHead()
{
    char bytes[kHeadFileBytes];
    putLittleEndian(bytes, quint64(m_head.index), 8);
    putLittleEndian(bytes + 8, quint64(m_head.offset), 8);
    // Entries pushed out while on their way are saved as lost, because after a restart nobody
    // could tell whether they arrived.
    putLittleEndian(bytes + 16, quint64(m_dropped + qint64(m_pushedOut.size())), 8);
    (void)::pwrite(m_headFd, bytes, kHeadFileBytes, 0);
}

bool DiskQueue::startSegment()
{
    if (m_segments.count(m_end))
        return segmentFd(m_end) >= 0;
    Segment& segment = m_segments[m_end];
    const QByteArray path = QFile::encodeName(segmentPath(m_end));
    // O_TRUNC empties a leftover file of this name, whose old bytes would otherwise come before
    // the new entries.
    segment.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (segment.fd < 0) {
        m_error = QStringLiteral("cannot create %1: %2").arg(segmentPath(m_end), systemError());
        // Taken out again so that the last key still names a usable segment and the next append()
        // can retry.
        m_segments.erase(m_end);
        return false;
    }
    return true;
}

bool DiskQueue::append(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    if (bytes.size() > kMaxEntryBytes) {
        m_error = QStringLiteral("a message of %1 bytes is too long").arg(bytes.size());
        return false;
    }
    if (m_end - m_segments.rbegin()->first >= kSegmentEntries && !startSegment())
        return false;
    const qint64 last = m_segments.rbegin()->first;
    const int fd = segmentFd(last);
    if (fd < 0)
        return false;
    QByteArray entry(kLengthBytes, Qt::Uninitialized);
    putLittleEndian(entry.data(), quint64(bytes.size()), kLengthBytes);
    entry += bytes;
    Segment& segment = m_segments[last];
    if (!writeAll(fd, entry.constData(), entry.size())) {
        m_error = QStringLiteral("cannot write to %1: %2").arg(segmentPath(last), systemError());
        if (::ftruncate(fd, off_t(segment.bytes)) != 0) // a torn entry then stays: reading skips it
            m_error += QStringLiteral("; the part written stays: %1").arg(systemError());
        return false;
    }
    // Size and end move only after the whole entry is written, so a failed write leaves the
    // queue's bounds as they were.
    segment.bytes += entry.size();
    ++m_end;
    if (m_end - m_head.index > m_capacity) {
        // An entry already handed out to be sent may still be acknowledged, so its index waits in
        // m_pushedOut; one never handed out is lost at once.
        if (m_head.index < m_sentEnd)
            m_pushedOut.push_back(m_head.index);
        else
            ++m_dropped;
        (void)step(m_head);
        dropConsumedSegments();
        saveHead();
    }
    return true;
}

std::vector<DiskQueue::Entry> DiskQueue::read(qint64 from, int count)
{
    std::lock_guard lock(m_mutex);
    return readLocked(from, count);
}

std::vector<DiskQueue::Entry> DiskQueue::readToSend(qint64 from, int count)
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> entries = readLocked(from, count);
    // One past the newest index handed out; reading older entries again must not lower it.
    if (!entries.empty())
        m_sentEnd = std::max(m_sentEnd, entries.back().index + 1);
    return entries;
}

// Expects the mutex to be held. Indexes in the result can have gaps where damaged entries were
// skipped, so callers must go by Entry::index and not count up from `from`.
std::vector<DiskQueue::Entry> DiskQueue::readLocked(qint64 from, int count)
{
    from = std::max(from, m_head.index);
    // m_reader remembers where the last read stopped: after entries 500 to 599, a read from 600
    // goes straight on. Another start means walking there from the head.
    if (m_reader.index != from || m_reader.index < m_head.index) {
        m_reader = m_head;
        while (m_reader.index < from && step(m_reader)) {
        }
    }
    std::vector<Entry> entries;
    while (int(entries.size()) < count && m_reader.index < m_end) {
        const Position at = m_reader;
        const qint64 length = entryLength(at.segment, at.offset);
        QByteArray bytes(std::max<qint64>(length, 0), Qt::Uninitialized);
        if (length < 0 || at.offset + kLengthBytes + length > m_segments[at.segment].bytes ||
            !readAt(segmentFd(at.segment), bytes.data(), length, at.offset + kLengthBytes)) {
            skipToNextSegment(m_reader); // a damaged entry: what follows it still goes
            continue;
        }
        entries.push_back({at.index, bytes});
        moveOn(m_reader, length);
    }
    return entries;
}

// Everything up to and including `through` counts as delivered. With 5 and 6 pushed out and the
// head at 7, release(7) takes both off the waiting list and moves the head to 8.
void DiskQueue::release(qint64 through)
{
    std::lock_guard lock(m_mutex);
    const qint64 before = m_head.index;
    const std::size_t pushedOut = m_pushedOut.size();
    while (!m_pushedOut.empty() && m_pushedOut.front() <= through)
        m_pushedOut.pop_front(); // delivered after all
    while (m_head.index <= through && step(m_head)) {
    }
    // Nothing changed, so the head file need not be written.
    if (m_head.index == before && m_pushedOut.size() == pushedOut)
        return;
    dropConsumedSegments();
    saveHead();
}

void DiskQueue::notSent(qint64 from)
{
    std::lock_guard lock(m_mutex);
    m_sentEnd = std::min(m_sentEnd, from);
    // Moving an index from m_pushedOut to m_dropped leaves their sum alone: 2 lost and 3 waiting
    // save as 5, and so do 3 and 2. That is why saveHead() is not needed here.
    while (!m_pushedOut.empty() && m_pushedOut.back() >= from) { // on disk they count already
        m_pushedOut.pop_back();
        ++m_dropped;
    }
}

void DiskQueue::takeBack(const std::vector<qint64>& unacknowledged)
{
    std::lock_guard lock(m_mutex);
    // An entry on its way is never released: below the oldest, it was pushed out.
    const auto lost = std::count_if(unacknowledged.begin(), unacknowledged.end(),
                                    [this](qint64 index) { return index < m_head.index; });
    m_dropped += lost;
    // Nothing counts as sent any more. With the head at 12 and 10, 11 and 12 unacknowledged, two
    // are lost and 12 can be read again; the waiting list goes, since its entries would be counted
    // twice.
    m_sentEnd = 0;
    m_pushedOut.clear();
    saveHead();
}

qint64 DiskQueue::head() const
{
    std::lock_guard lock(m_mutex);
    return m_head.index;
}

qint64 DiskQueue::end() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

qint64 DiskQueue::size() const
{
    std::lock_guard lock(m_mutex);
    // m_end is one past the newest entry: a head of 5 and an end of 8 make three entries, 5 to 7.
    return m_end - m_head.index;
}

qint64 DiskQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    // Leaves out entries pushed out but still on their way, unlike the number in the head file.
    return m_dropped;
}

void DiskQueue::forgetDropped(qint64 count)
{
    std::lock_guard lock(m_mutex);
    // Subtracts instead of clearing, so losses since the caller read the number remain: 7 less a
    // reported 5 leaves 2.
    m_dropped = std::max<qint64>(0, m_dropped - count);
    saveHead();
}

// append() and saveHead() leave their bytes in the system's cache; this waits until those of the
// newest segment and the head file are on the disk. Other calls wait meanwhile for the mutex.
void DiskQueue::flush()
{
    std::lock_guard lock(m_mutex);
    if (const int fd = m_segments.rbegin()->second.fd; fd >= 0)
        (void)::fdatasync(fd);
    (void)::fdatasync(m_headFd);
}

// A later success does not clear the text, so it tells something only right after a call that
// failed.
QString DiskQueue::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

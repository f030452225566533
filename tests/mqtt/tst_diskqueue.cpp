// The queue on disk: order, the bound that drops the oldest and counts them, what a new
// program finds after the last one ended or was killed, and damage it survives.
#include "DiskQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray entry(qint64 n)
{
    return QByteArray("entry ") + QByteArray::number(n);
}

// Adds entries `from` to `to` (inclusive); false at the first that fails.
bool appendRange(DiskQueue& queue, qint64 from, qint64 to)
{
    for (qint64 n = from; n <= to; ++n)
        if (!queue.append(entry(n)))
            return false;
    return true;
}

// The contents of every entry from the oldest on.
QList<QByteArray> everything(DiskQueue& queue)
{
    QList<QByteArray> all;
    for (qint64 from = queue.head();;) {
        const std::vector<DiskQueue::Entry> entries = queue.read(from, 1000);
        if (entries.empty())
            return all;
        for (const DiskQueue::Entry& one : entries)
            all << one.bytes;
        from = entries.back().index + 1;
    }
}

QStringList segmentFiles(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

} // namespace

class TestDiskQueue : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString directory() const { return m_dir->filePath(QStringLiteral("queue")); }
    std::unique_ptr<DiskQueue> open(qint64 capacity = 1000)
    {
        QString error;
        auto queue = DiskQueue::open(directory(), capacity, error);
        if (!queue)
            qWarning("%s", qPrintable(error));
        return queue;
    }

  private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void entriesComeOutInOrderUntilReleased()
    {
        auto queue = open();
        QVERIFY(queue && appendRange(*queue, 1, 5));
        QCOMPARE(queue->size(), qint64(5));
        const std::vector<DiskQueue::Entry> first = queue->read(queue->head(), 3);
        QCOMPARE(first.size(), std::size_t(3));
        QCOMPARE(first[0].bytes, entry(1));
        QCOMPARE(first[2].bytes, entry(3));
        // Reading moves nothing: only a release does, and a read from before the oldest
        // starts at the oldest.
        QCOMPARE(queue->read(first[2].index + 1, 10).front().bytes, entry(4));
        queue->release(first[1].index);
        QCOMPARE(queue->size(), qint64(3));
        QCOMPARE(queue->read(0, 1).front().bytes, entry(3));
        // A release of what already left changes nothing.
        queue->release(first[0].index);
        QCOMPARE(everything(*queue), (QList<QByteArray>{entry(3), entry(4), entry(5)}));
    }

    void aFullQueueDropsTheOldestAndCountsThem()
    {
        auto queue = open(10);
        QVERIFY(queue && appendRange(*queue, 1, 25));
        QCOMPARE(queue->size(), qint64(10));
        QCOMPARE(queue->dropped(), qint64(15));
        QCOMPARE(everything(*queue).front(), entry(16));
        QCOMPARE(everything(*queue).back(), entry(25));
        // Reported: forgotten; more drops count anew.
        queue->forgetDropped(15);
        QVERIFY(appendRange(*queue, 26, 27));
        QCOMPARE(queue->dropped(), qint64(2));
    }

    // An entry on its way to the broker that the bound pushes out counts only once the
    // broker is known not to have it; one that never went counts at once. A program that
    // ends without knowing leaves it counted on disk.
    void entriesOnTheirWayCountOnlyWhenLost()
    {
        {
            auto queue = open(4);
            QVERIFY(queue && appendRange(*queue, 1, 4));
            const std::vector<DiskQueue::Entry> sent = queue->readToSend(queue->head(), 3);
            QCOMPARE(sent.size(), std::size_t(3));
            queue->notSent(sent[2].index);         // the client took 1 and 2, not 3
            QVERIFY(appendRange(*queue, 5, 8));    // pushes out 1 to 4
            QCOMPARE(queue->dropped(), qint64(2)); // 3 and 4
            queue->release(sent[0].index);         // the broker has 1
            queue->takeBack({sent[1].index});      // the connection ended before it had 2
            QCOMPARE(queue->dropped(), qint64(3));
            QCOMPARE(everything(*queue), (QList<QByteArray>{entry(5), entry(6), entry(7), entry(8)}));
            QVERIFY(appendRange(*queue, 9, 9)); // nothing on its way: 5 counts at once
            QCOMPARE(queue->dropped(), qint64(4));
            QCOMPARE(queue->readToSend(queue->head(), 1).front().bytes, entry(6));
            QVERIFY(appendRange(*queue, 10, 10)); // 6, on its way, is pushed out
            QCOMPARE(queue->dropped(), qint64(4));
        }
        auto queue = open(4); // whether the broker had 6 is not known
        QVERIFY(queue);
        QCOMPARE(queue->dropped(), qint64(5));
    }

    // Entries and the count of dropped ones are the next program's, wherever the last one
    // stopped; entries past the first segment file are found there, and a used-up segment
    // file is removed.
    void aNewProgramFindsWhatTheLastOneLeft()
    {
        const qint64 total = DiskQueue::kSegmentEntries * 2 + 100;
        {
            auto queue = open(total - 50);
            QVERIFY(queue && appendRange(*queue, 1, total));
            QCOMPARE(queue->dropped(), qint64(50));
            queue->release(queue->head() + DiskQueue::kSegmentEntries); // past the first file
        }
        QCOMPARE(segmentFiles(directory()).size(), 2);
        auto queue = open(total);
        QVERIFY(queue);
        QCOMPARE(queue->dropped(), qint64(50));
        const qint64 left = total - 50 - DiskQueue::kSegmentEntries - 1;
        QCOMPARE(queue->size(), left);
        const QList<QByteArray> all = everything(*queue);
        QCOMPARE(all.size(), left);
        QCOMPARE(all.front(), entry(total - left + 1));
        QCOMPARE(all.back(), entry(total));
        QVERIFY(appendRange(*queue, total + 1, total + 1));
        QCOMPARE(everything(*queue).back(), entry(total + 1));
        queue->release(queue->end() - 1);
        QCOMPARE(queue->size(), qint64(0));
        QCOMPARE(segmentFiles(directory()).size(), 1);
    }

    // A program that died while writing (a full disk) leaves a torn last entry: it is cut
    // off, and the whole ones before it stay.
    void aTornLastEntryIsCutOff()
    {
        {
            auto queue = open();
            QVERIFY(queue && appendRange(*queue, 1, 3));
        }
        QFile segment(directory() + u'/' + segmentFiles(directory()).front());
        QVERIFY(segment.open(QIODevice::Append));
        QVERIFY(segment.write(QByteArray("\x40\0\0\0half an entr", 17)) == 17);
        segment.close();
        auto queue = open();
        QVERIFY(queue);
        QCOMPARE(everything(*queue), (QList<QByteArray>{entry(1), entry(2), entry(3)}));
        QVERIFY(appendRange(*queue, 4, 4));
        QCOMPARE(everything(*queue).back(), entry(4));
    }

    // A head file that does not fit the segments (damaged, or from elsewhere) sends the
    // whole first segment again: a duplicate rather than a loss.
    void aHeadThatDoesNotFitStartsOver()
    {
        {
            auto queue = open();
            QVERIFY(queue && appendRange(*queue, 1, 4));
            queue->release(queue->head() + 1);
        }
        QFile head(directory() + QStringLiteral("/head"));
        QVERIFY(head.open(QIODevice::WriteOnly));
        QVERIFY(head.write(QByteArray(24, '\x7f')) == 24);
        head.close();
        auto queue = open();
        QVERIFY(queue);
        QCOMPARE(everything(*queue).size(), 4);
    }

    void oneProgramAtATime()
    {
        auto first = open();
        QVERIFY(first);
        QString error;
        QVERIFY(!DiskQueue::open(directory(), 10, error));
        QVERIFY2(error.contains(QStringLiteral("another program uses the queue")), qPrintable(error));
        first.reset();
        QVERIFY(DiskQueue::open(directory(), 10, error));
    }

    void aDirectoryThatCannotBeMade()
    {
        QFile blocker(m_dir->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY(!DiskQueue::open(blocker.fileName() + QStringLiteral("/queue"), 10, error));
        QVERIFY(error.contains(QStringLiteral("cannot create")));
    }
};

QTEST_GUILESS_MAIN(TestDiskQueue)
#include "tst_diskqueue.moc"

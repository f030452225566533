// The recording's file: its lines, appending, and targets that cannot be written.
#include "ReportColumns.h"
#include "ReportRecorder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

// Checks the recording from single texts up to whole files: csvReportLine() and IsoTimeText are
// compared with exact strings, then ReportRecorder is run through start(), append() and stop() on
// files that are new, existing, unwritable or run full. The recorder tests follow one pattern:
// start() tells whether recording is possible, append() reports each line's success, and error()
// holds the reason after a failure. Some tests change the time zone, the user id or a resource
// limit of the whole process, so these are put back before the test ends.
Q_DECLARE_METATYPE(WeightSample)

namespace {

// 2025-03-14T07:09:26Z and `msecs` more, in milliseconds since 1970.
qint64 at(int msecs)
{
    // The product is taken in 64 bits, as it is far beyond a 32-bit int: at(42) is 1741936166042.
    // A negative msecs reaches into the second before.
    return qint64(1741936166) * 1000 + msecs;
}

// Sets the local time zone of this process while it lives.
struct LocalZone {
    // Filled before the constructor's body overwrites TZ. It is null when TZ was unset, which the
    // destructor tells apart from an empty value.
    QByteArray saved = qgetenv("TZ");
    explicit LocalZone(const char* zone)
    {
        // The C library keeps its own copy of the zone, so tzset() has to follow each change of
        // TZ.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone()
    {
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        ::tzset();
    }
};

// Gives empty bytes both for an empty file and for one that cannot be opened.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share one temporary directory, so each uses a file name of its own; a reused name
// would turn a new file into an appended one.
class TestReportRecorder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

  private slots:
    void lines_data()
    {
        QTest::addColumn<WeightSample>("sample");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("module")
            << sampleFromModuleReport("T,S,Z,kg,1.000,0.500,1.500")
            << QByteArray("2025-03-14T15:09:26.042+08:00,module,T,S,Z,kg,1.000,0.500,1.500,,,,,,,\r\n");
        // An Orvo report carries neither mode nor zero mark, so those two columns stay empty, as
        // do the seven factory columns.
        QTest::newRow("orvo")
            << sampleFromOrvoReport("U,1.250,0.250,1.500,kg")
            << QByteArray("2025-03-14T15:09:26.042+08:00,orvo,,U,,kg,1.250,0.250,1.500,,,,,,,\r\n");
        // The flags are written in hexadecimal and also decoded: 0x81 gives S and Z, and unit
        // index 5 gives 磅. The mode 136 goes in the mode column, the remaining numbers in the last
        // seven.
        QTest::newRow("factory") << sampleFromFactoryReport({136, 0x81, 5, "-0.002", "0.000", "-0.002", 21500,
                                                             -20, 99990, 99950, -3})
                                 << QByteArray("2025-03-14T15:09:26.042+08:00,factory,136,S,Z,磅,-0.002,0."
                                               "000,-0.002,0x81,5,21500,-20,99990,"
                                               "99950,-3\r\n");
        // A quote inside a field is doubled and the field wrapped in quotes, so "S" with its
        // quotes becomes """S""". A line break also makes the field quoted and stays in it as it
        // is.
        QTest::newRow("fields that need quotes")
            << sampleFromModuleReport("N,\"S\",,k\ng,1,2,3")
            << QByteArray("2025-03-14T15:09:26.042+08:00,module,N,\"\"\"S\"\"\",,"
                          "\"k\ng\",1,2,3,,,,,,,\r\n");
    }

    void lines()
    {
        QFETCH(WeightSample, sample);
        QFETCH(QByteArray, line);
        QCOMPARE(csvReportLine(QStringLiteral("2025-03-14T15:09:26.042+08:00"), sample), line);
        // Every line has as many columns as the header.
        QCOMPARE(line.count(QByteArrayView(",")), csvHeaderLine().count(QByteArrayView(",")));
    }

    void isoTimes_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("texts"); // at(0), at(42), at(999), at(1000), at(-1)
        QTest::newRow("UTC") << QByteArray("UTC0")
                             << QStringList{"2025-03-14T07:09:26.000Z", "2025-03-14T07:09:26.042Z",
                                            "2025-03-14T07:09:26.999Z", "2025-03-14T07:09:27.000Z",
                                            "2025-03-14T07:09:25.999Z"};
        // In a TZ text the sign counts westwards, so CST-8 is eight hours ahead of UTC: 07:09
        // becomes 15:09+08:00.
        QTest::newRow("east") << QByteArray("CST-8")
                              << QStringList{"2025-03-14T15:09:26.000+08:00", "2025-03-14T15:09:26.042+08:00",
                                             "2025-03-14T15:09:26.999+08:00", "2025-03-14T15:09:27.000+08:00",
                                             "2025-03-14T15:09:25.999+08:00"};
        // Three and three quarter hours behind UTC: 07:09 becomes 03:24, and the offset keeps its
        // minutes.
        QTest::newRow("west, quarter hours")
            << QByteArray("XST3:45")
            << QStringList{"2025-03-14T03:24:26.000-03:45", "2025-03-14T03:24:26.042-03:45",
                           "2025-03-14T03:24:26.999-03:45", "2025-03-14T03:24:27.000-03:45",
                           "2025-03-14T03:24:25.999-03:45"};
    }

    // Local time with milliseconds and offset; the text of one second is reused within it.
    void isoTimes()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, texts);
        const LocalZone local(zone.constData());
        // One object makes the five texts in turn, so the text kept for a second is reused at 42
        // and 999, replaced at 1000, and replaced again when -1 steps back to 25.999.
        IsoTimeText times;
        QStringList made;
        for (int ms : {0, 42, 999, 1000, -1})
            made << times.text(at(ms));
        QCOMPARE(made, texts);
    }

    void newFileStartsWithTheHeader()
    {
        const QString path = m_dir.filePath("new.csv");
        ReportRecorder recorder;
        QVERIFY(recorder.start(path));
        QVERIFY(recorder.active());
        QVERIFY(recorder.append(at(0), sampleFromModuleReport("N,S,,kg,1,0,1")));
        QVERIFY(recorder.append(at(100), sampleFromModuleReport("N,S,,kg,2,0,2")));
        QCOMPARE(recorder.lines(), qint64(2));
        // Written at once: the file holds every line before the recording ends.
        const QList<QByteArray> lines = fileBytes(path).split('\n');
        QCOMPARE(lines.size(), 4); // header, two reports, nothing after the last line end
        // split() took the '\n' but left the '\r', so adding '\n' gives the header's full line end
        // again.
        QCOMPARE(lines[0] + '\n', csvHeaderLine());
        QVERIFY(lines[2].contains(",kg,2,0,2,"));
        QVERIFY(lines[3].isEmpty());
        recorder.stop();
        QVERIFY(!recorder.active());
        // After stop() a report is refused rather than reopening the file.
        QVERIFY(!recorder.append(at(200), sampleFromModuleReport("N,S,,kg,3,0,3")));
    }

    void existingFileIsAppendedTo()
    {
        const LocalZone local("CST-8");
        const QString path = m_dir.filePath("existing.csv");
        {
            // The block closes the file, so its bytes are on disk before the recorder opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier line\r\n");
        }
        ReportRecorder recorder;
        QVERIFY(recorder.start(path));
        QVERIFY(recorder.append(at(0), sampleFromModuleReport("N,S,,kg,1,0,1")));
        recorder.stop();
        const QByteArray bytes = fileBytes(path);
        QVERIFY(bytes.startsWith("earlier line\r\n2025-03-14T15:09:26.000+08:00,module,"));
        // One line end for the earlier line and one for the report: a file that already has
        // content gets no second header.
        QCOMPARE(bytes.count('\n'), 2);
    }

    void unwritableTargets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("a directory") << m_dir.path();
        QTest::newRow("in a missing directory") << m_dir.filePath("missing/record.csv");
        QTest::newRow("empty name") << QString();
    }

    void unwritableTargets()
    {
        QFETCH(QString, path);
        ReportRecorder recorder;
        QVERIFY(!recorder.start(path));
        QVERIFY(!recorder.active());
        QVERIFY(!recorder.error().isEmpty());
        QVERIFY(!recorder.append(at(0), sampleFromModuleReport("N,S,,kg,1,0,1")));
    }

    void readOnlyFile()
    {
        const QString path = m_dir.filePath("readonly.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // A temporary directory is private to its owner. User 65534 must be able to pass through
        // it, or the refusal would come from the directory and not from the file's mode.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther));
        // Root writes any file: the recording runs as an ordinary user then.
        const bool asRoot = ::geteuid() == 0;
        // Changes the effective user alone; the real user stays root, which is what lets the
        // process return to it below.
        QVERIFY(!asRoot || ::seteuid(65534) == 0);
        ReportRecorder recorder;
        const bool started = recorder.start(path);
        // The result of start() is checked after this, since a failing QVERIFY returns at once and
        // would leave the process as the other user.
        QVERIFY(!asRoot || ::seteuid(0) == 0);
        QVERIFY(!started);
        QVERIFY(!recorder.active());
        // Without its first letter the word matches in either case.
        QVERIFY(recorder.error().contains("ermission"));
    }

    // A device that takes nothing: not even the header goes in.
    void fullDeviceRefusesTheStart()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        ReportRecorder recorder;
        QVERIFY(!recorder.start("/dev/full"));
        QVERIFY(!recorder.active());
        QVERIFY(!recorder.error().isEmpty());
    }

    // The file runs full during the recording: the write fails, the recording
    // ends and says why, and the file keeps only whole lines.
    void fileRunningFullEndsTheRecording()
    {
        const QString path = m_dir.filePath("full.csv");
        // A line of this test takes 62 bytes in UTC and 67 with a numeric offset. Of the 210 bytes
        // beyond the header three lines use 186 or 201, so the fourth is cut short either way.
        const qint64 limit = csvHeaderLine().size() + 3 * 60 + 30; // room for a few lines and part of one
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default this signal ends the process; ignored, it lets the write beyond the limit
        // fail with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Lowers the soft limit and leaves the hard one, so an ordinary user may raise it again.
        small.rlim_cur = rlim_t(limit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);

        ReportRecorder recorder;
        const bool started = recorder.start(path);
        int written = 0;
        // The bound of 100 ends the loop should the limit not take effect; the check on written
        // then fails.
        while (started && written < 100 &&
               recorder.append(at(written), sampleFromModuleReport("N,S,,kg,1.000,0,1.000")))
            ++written;
        // Results are gathered here and checked after the limit and the handler are back, because
        // a failing check returns from the test at once.
        const QString error = recorder.error();
        const bool stillActive = recorder.active();

        (void)::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(started);
        QVERIFY(written > 0 && written < 100);
        QVERIFY(!stillActive);
        QVERIFY(!error.isEmpty());
        QCOMPARE(recorder.lines(), qint64(written));
        const QByteArray bytes = fileBytes(path);
        QVERIFY(bytes.endsWith("\r\n"));
        // The header and the lines that succeeded, nothing else: the part of the line that did not
        // fit has been removed.
        QCOMPARE(bytes.count('\n'), written + 1);
    }
};

QTEST_GUILESS_MAIN(TestReportRecorder)
#include "tst_reportrecorder.moc"

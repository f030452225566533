// The profile-file reader: reading rules, encodings, freshness and bad files.
#include "IniProfileReader.h"
#include "LangFileFixture.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace i18n;
using namespace langtest;

// Needed to use the type as a test data column: addColumn and QFETCH work on types known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(IniProfileReader::ChangeCheck)

enum class StampTime { Natural, Old, Recent };
Q_DECLARE_METATYPE(StampTime)

class TestProfileReader : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

  private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Runs after every test and every data row. It removes the whole temporary directory and makes
    // it again under the same path, so m_dir keeps naming a usable, empty directory.
    void cleanup()
    {
        QDir d(m_dir.path());
        d.removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void readingRules_data();
    void readingRules();
    void sectionEntriesInFileOrder();
    void missingFileGivesTrimmedDefault();
    void encodings_data();
    void encodings();
    void changeSeenAtNextRead_data();
    void changeSeenAtNextRead();
    void directoryAboveReplaced();
    void deletedAndRecreatedFile();
    void badFiles_data();
    void badFiles();
    void loneUtf16Surrogates_data();
    void loneUtf16Surrogates();
    void specialFilesReadAsMissing();
    void unreadableFileReadAsMissing();
    void bigFileReadUpToLimit_data();
    void bigFileReadUpToLimit();
    void fiftyMegabyteFile();
    void nameFoundIgnoringAsciiCase();
};

void TestProfileReader::readingRules_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("expected");

    // Longer than the 2047 characters that a value may have, for the row that checks the cut.
    const QString longValue(3000, u'a');
    QTest::newRow("section and key ignore case") << "[FrmMain]\nBtnOpen.Caption=abc\n"
                                                 << "frmmain"
                                                 << "btnopen.CAPTION"
                                                 << "d"
                                                 << "abc";
    // Only the first equals sign separates, so key a has the value b=c.
    QTest::newRow("key ends at the first equals sign") << "[s]\na=b=c\n"
                                                       << "s"
                                                       << "a"
                                                       << "d"
                                                       << "b=c";
    // Blanks and tabs are stripped at both ends of key and value, but the one inside "v w" stays.
    QTest::newRow("blanks around key and value") << "[s]\n  k \t=   v w \t \n"
                                                 << "s"
                                                 << "k"
                                                 << "d"
                                                 << "v w";
    QTest::newRow("section line with blanks") << " [ s ] \nk=1\n"
                                              << "s"
                                              << "k"
                                              << "d"
                                              << "1";
    // The value ""x"" loses one quote at each end and keeps the inner pair: "x".
    QTest::newRow("one pair of double quotes removed") << "[s]\nk=\"\"x\"\"\n"
                                                       << "s"
                                                       << "k"
                                                       << "d"
                                                       << "\"x\"";
    // This nesting is how a value keeps its double quotes: the outer single quotes are taken and
    // "x" remains.
    QTest::newRow("one pair of single quotes removed") << "[s]\nk='\"x\"'\n"
                                                       << "s"
                                                       << "k"
                                                       << "d"
                                                       << "\"x\"";
    QTest::newRow("blanks inside quotes kept") << "[s]\nk=\"  x  \"\n"
                                               << "s"
                                               << "k"
                                               << "d"
                                               << "  x  ";
    // One character cannot be both the opening and the closing quote, so it is left as text.
    QTest::newRow("a lone quote stays") << "[s]\nk=\"\n"
                                        << "s"
                                        << "k"
                                        << "d"
                                        << "\"";
    QTest::newRow("two quotes give empty") << "[s]\nk=''\n"
                                           << "s"
                                           << "k"
                                           << "d"
                                           << "";
    // The two ends must be the same character to count as a pair.
    QTest::newRow("mixed quotes stay") << "[s]\nk=\"x'\n"
                                       << "s"
                                       << "k"
                                       << "d"
                                       << "\"x'";
    // The key exists, so its empty value is the answer; the default is for absent keys.
    QTest::newRow("empty value is no default") << "[s]\nk=\n"
                                               << "s"
                                               << "k"
                                               << "d"
                                               << "";
    QTest::newRow("comment line ignored") << "[s]\n;k=1\nk=2\n"
                                          << "s"
                                          << "k"
                                          << "d"
                                          << "2";
    QTest::newRow("CR LF line ends") << "[s]\r\nk=v\r\nj=w\r\n"
                                     << "s"
                                     << "j"
                                     << "d"
                                     << "w";
    QTest::newRow("last line without break") << "[s]\nk=v"
                                             << "s"
                                             << "k"
                                             << "d"
                                             << "v";
    QTest::newRow("first of two equal keys") << "[s]\nk=1\nK=2\n"
                                             << "s"
                                             << "k"
                                             << "d"
                                             << "1";
    // An exact match in spelling has no precedence: asking for K still finds the earlier k.
    QTest::newRow("first of two equal keys, asked as the second is spelt") << "[s]\nk=1\nK=2\n"
                                                                           << "S"
                                                                           << "K"
                                                                           << "d"
                                                                           << "1";
    // [S] repeats [s], and the key is taken from the first of them, so the result is 1 and not 2.
    QTest::newRow("first of two equal sections") << "[s]\nk=1\n[S]\nk=2\n"
                                                 << "s"
                                                 << "k"
                                                 << "d"
                                                 << "1";
    QTest::newRow("line without equals sign is no entry") << "[s]\nk\nk=2\n"
                                                          << "s"
                                                          << "k"
                                                          << "d"
                                                          << "2";
    // The empty section name does not reach entries above the first section line; the default
    // comes back.
    QTest::newRow("entries before any section belong to none") << "k=1\n[s]\n"
                                                               << ""
                                                               << "k"
                                                               << "d"
                                                               << "d";
    QTest::newRow("long value cut at 2047") << "[s]\nk=" + longValue + "\n"
                                            << "s"
                                            << "k"
                                            << "d" << longValue.left(2047);
    // Defaults are trimmed at the end only, so the two leading blanks survive.
    QTest::newRow("missing key: trailing blanks of default dropped") << "[s]\nk=1\n"
                                                                     << "s"
                                                                     << "x"
                                                                     << "  dflt \t "
                                                                     << "  dflt";
    QTest::newRow("missing section: trailing blanks of default dropped") << "[s]\nk=1\n"
                                                                         << "t"
                                                                         << "k"
                                                                         << "d  "
                                                                         << "d";
    QTest::newRow("section of another name does not leak") << "[a]\nk=1\n[b]\nj=2\n"
                                                           << "a"
                                                           << "j"
                                                           << "d"
                                                           << "d";
}

void TestProfileReader::readingRules()
{
    QFETCH(QString, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, def);
    QFETCH(QString, expected);
    writeBytes(path("x.lng"), utf8(content));
    const IniProfileReader reader(path("x.lng"));
    QCOMPARE(reader.readString(section, key, def), expected);
}

void TestProfileReader::sectionEntriesInFileOrder()
{
    writeBytes(path("x.lng"), utf8("[t]\nz=0\n[S]\nb = \"2\"\n;c=3\na=1\nB=9\n[u]\ny=4\n"));
    const IniProfileReader reader(path("x.lng"));
    // The entry B is listed under its own spelling, yet with the value 2 of the earlier b and not
    // its own 9, in line with readString, where the first of two equal keys wins. The commented c
    // and the neighbouring sections leave no entries.
    const QList<IniEntry> expected{{"b", "2"}, {"a", "1"}, {"B", "2"}};
    QCOMPARE(reader.readSection(u"s"), expected);
    QVERIFY(reader.readSection(u"none").isEmpty());
}

void TestProfileReader::missingFileGivesTrimmedDefault()
{
    const IniProfileReader reader(path("absent.lng"));
    // A missing file behaves like a file without the key: the default is returned without its
    // trailing blanks, and no error is raised.
    QCOMPARE(reader.readString(u"s", u"k", "def  "), QString("def"));
    QVERIFY(reader.readSection(u"s").isEmpty());
}

void TestProfileReader::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The non-ASCII characters make the encodings differ in their bytes. With ASCII text alone,
    // UTF-8 and GB18030 would be the same and the last row would prove nothing.
    const QString text = QString::fromUtf8("; 注释\r\n[frmMain]\r\nCaption='\"秤台上位机 v1.009\"'\r\n");
    QTest::newRow("UTF-8") << utf8(text);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + utf8(text);
    QTest::newRow("UTF-16 LE with BOM") << utf16le(text);
    QTest::newRow("UTF-16 BE with BOM") << utf16be(text);
    // Carries no byte-order mark, so the reader has to tell it from UTF-8 by the bytes themselves.
    QTest::newRow("GB18030") << gb18030(text);
}

void TestProfileReader::encodings()
{
    QFETCH(QByteArray, bytes);
    // With no bytes the read below would fail for a reason that has nothing to do with decoding.
    QVERIFY(!bytes.isEmpty());
    writeBytes(path("x.lng"), bytes);
    const IniProfileReader reader(path("x.lng"));
    // Outer single quotes are removed and the double quotes inside them stay part of the value.
    QCOMPARE(reader.readString(u"FRMMAIN", u"caption", "d"), QString::fromUtf8("\"秤台上位机 v1.009\""));
}

void TestProfileReader::changeSeenAtNextRead_data()
{
    QTest::addColumn<IniProfileReader::ChangeCheck>("check");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("viaRename");
    QTest::addColumn<StampTime>("stampTime"); // forced on both contents unless Natural
    QTest::addColumn<QString>("expected");
    const StampTime natural = StampTime::Natural, old = StampTime::Old, recent = StampTime::Recent;
    const struct {
        IniProfileReader::ChangeCheck check;
        bool link;
        const char* name;
    } modes[] = {{IniProfileReader::ChangeCheck::Notified, false, "notified"},
                 {IniProfileReader::ChangeCheck::Stamp, false, "stamp"},
                 {IniProfileReader::ChangeCheck::Notified, true, "through a linked directory"}};
    // The first content is "[s]\nk=aaaa\n", read twice before the change.
    for (const auto& m : modes) {
        // Fills the first two columns and returns the row, so each call below appends the rest in
        // column order: second, viaRename, stampTime, expected.
        auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s, %s", m.name, what) << m.check << m.link;
        };
        // bbbb is as long as aaaa and written at once, so the size is equal and the time may be
        // too.
        row("same size at once") << QByteArray("[s]\nk=bbbb\n") << false << natural << "bbbb";
        row("other size at once") << QByteArray("[s]\nk=cc\n") << false << natural << "cc";
        // Only a notification tells this rewrite from no change at all.
        if (m.check == IniProfileReader::ChangeCheck::Notified && !m.link)
            row("same size and time, settled file") << QByteArray("[s]\nk=dddd\n") << false << old << "dddd";
        // An equal time proves nothing while the file is this recent, because another write could
        // have fallen into the same clock tick. Every mode therefore has to notice the new text.
        row("same size and time, recent file") << QByteArray("[s]\nk=ffff\n") << false << recent << "ffff";
        // Size and time equal those of the old file, but the path now names a different file,
        // which all three modes must notice.
        row("replaced by rename, same size and time") << QByteArray("[s]\nk=eeee\n") << true << old << "eeee";
    }
}

void TestProfileReader::changeSeenAtNextRead()
{
    QFETCH(IniProfileReader::ChangeCheck, check);
    QFETCH(bool, throughLink);
    QFETCH(QByteArray, second);
    QFETCH(bool, viaRename);
    QFETCH(StampTime, stampTime);
    QFETCH(QString, expected);
    // Two writes within one tick of a coarse file-system clock get the same
    // time; a time ahead of the clock keeps it recent however slow the test.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Old lies an hour back, a time at which a file counts as settled; Recent lies five seconds
    // ahead. Natural leaves the time invalid, and the lambda below then does nothing.
    const QDateTime forcedTime = stampTime == StampTime::Old      ? now.addSecs(-3600)
                                 : stampTime == StampTime::Recent ? now.addSecs(5)
                                                                  : QDateTime();
    // QVERIFY in a lambda returns from the lambda alone: a failure here is recorded for the row,
    // but the test body goes on.
    const auto age = [&](const QString& p) {
        if (!forcedTime.isValid())
            return;
        QFile f(p);
        // The file must be open for its time to be set. ReadWrite keeps the content, where
        // WriteOnly alone would empty the file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(forcedTime, QFileDevice::FileModificationTime));
    };
    QVERIFY(QDir(m_dir.path()).mkdir("real"));
    QString readPath = path("real/x.lng");
    if (throughLink) {
#ifdef _WIN32
        QSKIP("no directory links here");
#endif
        QVERIFY(QFile::link(path("real"), path("link")));
        // The file is written and changed through real/, while the reader knows it as link/x.lng.
        readPath = path("link/x.lng");
    }
    writeBytes(path("real/x.lng"), "[s]\nk=aaaa\n");
    // Must follow the write, since writing sets the modification time anew.
    age(path("real/x.lng"));
    // One reader serves all the reads below. A new one would have nothing kept from the first
    // content and could not show a missed change.
    const IniProfileReader reader(readPath, check);
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("aaaa"));
    // A second read with nothing changed in between, so that the change meets a reader that has
    // already checked the file once.
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("aaaa"));
    if (viaRename) {
        writeBytes(path("real/new.tmp"), second);
        // The time is forced before the rename, so the new file takes over the name with its old
        // stamp already in place.
        age(path("real/new.tmp"));
        // The C function is used because QFile::rename refuses a target that exists, and the point
        // here is to replace the file in one step.
        QVERIFY(::rename(QFile::encodeName(path("real/new.tmp")).constData(),
                         QFile::encodeName(path("real/x.lng")).constData()) == 0);
    } else {
        writeBytes(path("real/x.lng"), second);
        age(path("real/x.lng"));
    }
    QCOMPARE(reader.readString(u"s", u"k", "d"), expected);
    // Read again to show that the new value stays and the first content does not come back.
    QCOMPARE(reader.readString(u"s", u"k", "d"), expected);
}

// Renaming a directory above the file and putting another in its place
// changes what the path names.
void TestProfileReader::directoryAboveReplaced()
{
    QVERIFY(QDir().mkpath(path("a/lang")));
    writeBytes(path("a/lang/x.lng"), "[s]\nk=old\n");
    const IniProfileReader reader(path("a/lang/x.lng"));
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("old"));
    // Neither x.lng nor lang/ is written to; only the directory above them gets a new name.
    // Looking at the file or at its own directory alone would not show that the path now leads
    // elsewhere.
    QVERIFY(QDir(m_dir.path()).rename("a", "b"));
    QVERIFY(QDir().mkpath(path("a/lang")));
    writeBytes(path("a/lang/x.lng"), "[s]\nk=new\n");
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("new"));
}

void TestProfileReader::deletedAndRecreatedFile()
{
    writeBytes(path("x.lng"), "[s]\nk=1\n");
    const IniProfileReader reader(path("x.lng"));
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("1"));
    QVERIFY(QFile::remove(path("x.lng")));
    // Reading between deletion and re-creation makes the reader take in the missing state, from
    // which it must recover when the file is back.
    QCOMPARE(reader.readString(u"s", u"k", "d "), QString("d"));
    writeBytes(path("x.lng"), "[s]\nk=2\n");
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("2"));
}

void TestProfileReader::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(rng.bounded(256));
    QTest::newRow("binary garbage") << garbage << "k"
                                    << "d";
    // The ASCII line reads the same in UTF-8 and in GB18030, so j is found whichever of the two
    // the garbage leads the reader to choose.
    QTest::newRow("garbage after a good line") << QByteArray("[s]\nj=ok\n") + garbage << "j"
                                               << "ok";
    // A quote without a partner stays in the value and does not reach into the next line: k is
    // "abc with its leading quote, and j is a line of its own.
    QTest::newRow("unbalanced quotes") << QByteArray("[s]\nk=\"abc\nj='x\n") << "k"
                                       << "\"abc";
    // A line that starts with a bracket opens the section even without the closing one, so k
    // belongs to s.
    QTest::newRow("unbalanced section bracket") << QByteArray("[s\nk=1\n") << "k"
                                                << "1";
    // The invalid bytes must not swallow the line break after them, or j would be lost in the
    // value of k.
    QTest::newRow("invalid byte sequences") << QByteArray("[s]\nk=\x80\xFF\x81\nj=ok\n") << "j"
                                            << "ok";
    // The length is given because a literal passed alone would end at its first NUL. It counts 4
    // bytes for the section line, 6 for k and 5 for j.
    QTest::newRow("NUL bytes") << QByteArray("[s]\nk=a\0b\nj=ok\n", 15) << "j"
                               << "ok";
    QTest::newRow("odd-length UTF-16") << QByteArray("\xFF\xFE[\0s\0]\0\n\0j\0=\0o\0k\0\n\0x", 21) << "j"
                                       << "ok";
    // A mark without any text after it is an empty document, so the default is returned.
    QTest::newRow("only a byte-order mark") << QByteArray("\xFE\xFF") << "k"
                                            << "d";
    QTest::newRow("empty file") << QByteArray() << "k"
                                << "d";
    const QByteArray million(1000000, 'x');
    // The overlong value is cut, but reading must go on at the next line and still find j.
    QTest::newRow("million-character value") << "[s]\nk=" + million + "\nj=ok\n"
                                             << "j"
                                             << "ok";
    QTest::newRow("million-character line") << "[s]\n" + million + "\nj=ok\n"
                                            << "j"
                                            << "ok";
    QTest::newRow("million-character section name") << "[" + million + "]\n[s]\nj=ok\n"
                                                    << "j"
                                                    << "ok";
}

void TestProfileReader::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeBytes(path("bad.lng"), bytes);
    const IniProfileReader reader(path("bad.lng"));
    QCOMPARE(reader.readString(u"s", key, "d"), expected);
    // readSection has to keep to the same length limit as readString. In rows where the section is
    // absent the loop has nothing to check.
    for (const IniEntry& e : reader.readSection(u"s"))
        QVERIFY(e.value.size() <= IniDocument::kMaxValueLength);
}

namespace {

// UTF-16 with a byte-order mark, code unit by code unit: an encoder would not keep a lone
// surrogate as it is.
QByteArray rawUtf16(const QString& text, bool bigEndian)
{
    // The byte-order mark has to match the order used below, since the reader takes the byte order
    // from it.
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        // U+DC00 splits into low 00 and high DC, so little-endian writes 00 DC and big-endian DC
        // 00.
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// Changes ASCII letters alone, in line with the reader's own rule. Surrogates and U+FFFD pass
// through unchanged, so a flipped key differs from the original in letter case only.
QString flipAsciiCase(QString text)
{
    for (QChar& c : text)
        if (c.isLetter() && c.unicode() < 0x80)
            c = c.isUpper() ? c.toLower() : c.toUpper();
    return text;
}

} // namespace

void TestProfileReader::loneUtf16Surrogates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("key"); // as read: each lone surrogate is U+FFFD
    const QChar low(0xDC00), high(0xD800), bad(QChar::ReplacementCharacter);
    const auto file = [](const QString& key) {
        // The surrogate stands between a small k and a capital K, so flipping the case alters the
        // key on both sides of it.
        return QStringLiteral("[s]\nk") + key + QStringLiteral("K=ok\n");
    };
    const auto read = [](const QString& key) { return QStringLiteral("k") + key + QStringLiteral("K"); };
    QTest::newRow("low surrogate alone, LE") << rawUtf16(file(low), false) << read(bad);
    QTest::newRow("low surrogate alone, BE") << rawUtf16(file(low), true) << read(bad);
    QTest::newRow("high surrogate alone") << rawUtf16(file(high), false) << read(bad);
    // Low before high is no pair, so both count as alone and two replacement characters are
    // expected, not one.
    QTest::newRow("pair in the wrong order")
        << rawUtf16(file(QString(low) + high), false) << read(QString(bad) + bad);
    // High then low in the right order encodes one character, so both code units must come back
    // unchanged.
    QTest::newRow("a pair stays") << rawUtf16(file(QString(high) + low), false) << read(QString(high) + low);
}

// A lone surrogate is read as U+FFFD, like any invalid sequence, so that the key is found
// in any letter case wherever the case differs.
void TestProfileReader::loneUtf16Surrogates()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, key);
    writeBytes(path("x.lng"), bytes);
    const IniProfileReader reader(path("x.lng"));
    const QList<IniEntry> entries = reader.readSection(u"s");
    // Ends the test if there is no entry, which keeps the index below in range.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].key, key);
    QCOMPARE(reader.readString(u"S", flipAsciiCase(key), "d"), QString("ok"));
}

void TestProfileReader::specialFilesReadAsMissing()
{
    QVERIFY(QDir(m_dir.path()).mkdir("dir.lng"));
    // The path exists but cannot be read as a file, so the default is trimmed just as for an
    // absent one.
    QCOMPARE(IniProfileReader(path("dir.lng")).readString(u"s", u"k", "d "), QString("d"));
#ifndef _WIN32
    // Opening a pipe for reading normally waits for a writer. None exists here, so a reader that
    // simply opened the path would hang.
    QVERIFY(::mkfifo(QFile::encodeName(path("fifo.lng")).constData(), 0600) == 0);
    QCOMPARE(IniProfileReader(path("fifo.lng")).readString(u"s", u"k", "d"), QString("d"));
#endif
}

void TestProfileReader::unreadableFileReadAsMissing()
{
#ifdef _WIN32
    QSKIP("no read permission bits here");
#else
    writeBytes(path("locked.lng"), "[s]\nk=secret\n");
    QVERIFY(::chmod(QFile::encodeName(path("locked.lng")).constData(), 0) == 0);
    QFile probe(path("locked.lng"));
    // A user such as root can read the file whatever its permission bits are, and then the case
    // under test cannot be set up.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    QCOMPARE(IniProfileReader(path("locked.lng")).readString(u"s", u"k", "d"), QString("d"));
#endif
}

void TestProfileReader::bigFileReadUpToLimit_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << "UTF-8";
    QTest::newRow("UTF-16 LE") << "UTF-16LE";
    QTest::newRow("GB18030") << "GB18030";
}

// A file above the parsing limit: its head is read in its own encoding (a
// character cut at the limit must not turn UTF-8 into GB18030) and its tail
// is ignored.
void TestProfileReader::bigFileReadUpToLimit()
{
    QFETCH(QString, encoding);
    const qint64 cap = IniProfileReader::kMaxParsedBytes;
    // The character takes three bytes in UTF-8, so a filler line has 1 + 3000 + 1 = 3002 bytes
    // there.
    const QString filler = ";" + QString(1000, QChar(0x6C49)) + "\n"; // 汉
    QString text = QString::fromUtf8("[s]\nk=秤台\n");
    const QByteArray fillerBytes = encoded(qPrintable(encoding), filler);
    // Shift the filler so that the limit falls inside a character.
    while (true) {
        const qint64 headBytes = encoded(qPrintable(encoding), text).size();
        // Tells where in a filler line the limit will fall. In UTF-8 the characters of that line
        // start at 1, 4, 7 and so on, so a remainder of 2 means that one byte of a character lies
        // before the limit. At offset 5, for example, the character starting at 4 is cut after its
        // first byte.
        const qint64 offset = (cap - headBytes) % fillerBytes.size();
        if (offset > 2 && offset < fillerBytes.size() - 2 && offset % 3 == 2)
            break;
        // An empty line adds no entry but moves the filler on, by one byte or by two in UTF-16, so
        // a fitting offset comes up after a few rounds.
        text += "\n";
    }
    QByteArray bytes = encoded(qPrintable(encoding), text);
    // Goes at least 100000 bytes past the limit, so the section t appended next lies wholly beyond
    // it.
    while (bytes.size() < cap + 100000)
        bytes += fillerBytes;
    bytes += encoded(qPrintable(encoding), "[t]\nz=tail\n");
    // The other two encodings stay without a mark and have to be recognised from the bytes up to
    // the limit.
    if (encoding == "UTF-16LE")
        bytes.prepend("\xFF\xFE");
    writeBytes(path("big.lng"), bytes);
    const IniProfileReader reader(path("big.lng"));
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString::fromUtf8("秤台"));
    // The section exists in the file, but past the limit, so the reader must answer as if it were
    // absent.
    QCOMPARE(reader.readString(u"t", u"z", "none"), QString("none"));
}

void TestProfileReader::fiftyMegabyteFile()
{
    QFile f(path("huge.lng"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[s]\nk=head\n");
    // Moves past the end without writing. The next write extends the file, which makes it over 50
    // MiB long without building that much data in memory.
    QVERIFY(f.seek(50LL * 1024 * 1024));
    f.write("\n[t]\nz=tail\n");
    // Closing writes out what is still buffered, so that the reader sees the full length.
    f.close();
    const IniProfileReader reader(path("huge.lng"));
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("head"));
    // The tail is present but lies beyond the part that is parsed, so its key counts as missing.
    QCOMPARE(reader.readString(u"t", u"z", "d"), QString("d"));
}

void TestProfileReader::nameFoundIgnoringAsciiCase()
{
    writeBytes(path("Default.lng"), "[s]\nk=mixed\n");
    const IniProfileReader reader(path("DEFAULT.lng"));
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("mixed"));
    // The exact name wins once it exists.
    writeBytes(path("DEFAULT.lng"), "[s]\nk=exact\n");
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("exact"));
    QVERIFY(QFile::remove(path("DEFAULT.lng")));
    QVERIFY(QFile::remove(path("Default.lng")));
    // The extension may differ in case as well, and the match is found anew after both earlier
    // files are gone.
    writeBytes(path("default.LNG"), "[s]\nk=other\n");
    QCOMPARE(reader.readString(u"s", u"k", "d"), QString("other"));
    // Only ASCII letters are folded: a name differing in a non-ASCII letter is another file.
    writeBytes(path(QString::fromUtf8("Ä.lng")), "[s]\nk=umlaut\n");
    QCOMPARE(IniProfileReader(path(QString::fromUtf8("ä.lng"))).readString(u"s", u"k", "d"), QString("d"));
}

// The reader needs no windows, so this main sets up a core application only and the tests also run
// where there is no display.
QTEST_GUILESS_MAIN(TestProfileReader)
#include "tst_profilereader.moc"

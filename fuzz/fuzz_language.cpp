// Language files: the bytes decoded as the profile reader does, then parsed.
//
// Properties, for every section named in the text:
// - each entry of the section agrees with a single look-up of its key, also when section
//   and key are spelt in other ASCII letter case or with blanks around them;
// - keys that differ only in ASCII letter case carry the value of the first of them;
// - no value is longer than the reader hands out;
// and the reader of a file with these bytes agrees with the parsed document.
// The decoding of a head cut at the read limit never yields a partial last line.
#include "FuzzCheck.h"
#include "IniDocument.h"
#include "IniProfileReader.h"
#include "LanguageFileDecoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdint>

using namespace i18n;

namespace {

QString flipAsciiCase(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 0x20);
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 0x20);
    }
    return out;
}

QString asciiLower(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 0x20);
    return out;
}

QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

// The names of the "[name]" lines: which sections to ask the document about.
QStringList sectionNames(const QString& text)
{
    QStringList names;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = trimBlanks(line.endsWith(u'\r') ? line.chopped(1) : line);
        if (!line.startsWith(u'['))
            continue;
        const qsizetype close = line.indexOf(u']');
        names.append(trimBlanks(line.sliced(1, (close < 0 ? line.size() : close) - 1)).toString());
    }
    return names;
}

void checkSection(const IniDocument& doc, const QString& name)
{
    const QList<IniEntry> entries = doc.sectionEntries(name);
    FUZZ_CHECK(doc.sectionEntries(flipAsciiCase(name)) == entries);
    FUZZ_CHECK(doc.sectionEntries(QStringLiteral(" \t") + name + u' ') == entries);
    QHash<QString, QString> firstValue; // ASCII-lowered key -> value of its first entry
    for (const IniEntry& e : entries) {
        FUZZ_CHECK(e.value.size() <= IniDocument::kMaxValueLength);
        const QString* found = doc.find(name, e.key);
        FUZZ_CHECK(found && *found == e.value);
        const QString* other = doc.find(flipAsciiCase(name), flipAsciiCase(e.key));
        FUZZ_CHECK(other && *other == e.value);
        const QString* padded = doc.find(name, QStringLiteral("\t") + e.key + QStringLiteral("  "));
        FUZZ_CHECK(padded && *padded == e.value);
        const auto first = firstValue.constFind(asciiLower(e.key));
        if (first != firstValue.cend())
            FUZZ_CHECK(*first == e.value);
        else
            firstValue.insert(asciiLower(e.key), e.value);
    }
}

void checkCutHead(const QByteArray& bytes)
{
    const QString text = decodeCompleteLines(bytes, true);
    FUZZ_CHECK(text.isEmpty() || text.endsWith(u'\n'));
}

QString scratchPath()
{
    return QStringLiteral("/tmp/veyra-fuzz-language-%1.lng").arg(::getpid());
}

// The reader over a file of these bytes must give what the document gives.
void checkReader(const QByteArray& bytes, const IniDocument& doc, const QStringList& names)
{
    const QString path = scratchPath();
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size() && file.flush());
        // An old file, as language files are: the reader then trusts its parse while the
        // stamp holds, instead of reading the file again at every call.
        FUZZ_CHECK(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                    QFileDevice::FileModificationTime));
    }
    const IniProfileReader reader(path, IniProfileReader::ChangeCheck::Stamp);
    const QString missing = QStringLiteral("\x01missing");
    for (const QString& name : names) {
        const QList<IniEntry> entries = reader.readSection(name);
        FUZZ_CHECK(entries == doc.sectionEntries(name));
        for (const IniEntry& e : entries)
            FUZZ_CHECK(reader.readString(name, e.key, missing) == e.value);
    }
    QFile::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = decodeCompleteLines(bytes, false);
    FUZZ_CHECK(text == decodeLanguageFile(bytes));
    const IniDocument doc = IniDocument::parse(text);
    const QStringList names = sectionNames(text);
    FUZZ_CHECK(doc.sectionCount() == names.size());
    for (const QString& name : names)
        checkSection(doc, name);
    checkCutHead(bytes);
    checkReader(bytes, doc, names);
    return 0;
}

/*
 * Walks the files of a single directory, without descending, either to list language names or to
 * find a file whose name is capitalised differently. Both walks follow the order of the listing.
 */
#include "LanguageDirectory.h"

#include "LanguageText.h"

#include <QDirIterator>
#include <QFileInfo>

namespace i18n {

namespace {

constexpr QDir::Filters kFileFilter = QDir::Files | QDir::Hidden;
const QString kLanguageSuffix = QStringLiteral(".lng");

} // namespace

bool languageDirectoryExists(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

QStringList listLanguageNames(const QString& dir)
{
    QStringList names;
    // Without QDir::CaseSensitive the mask ignores case; the iterator keeps
    // the order of the directory listing.
    QDirIterator it(dir, {QStringLiteral("*.lng")}, kFileFilter);
    while (it.hasNext()) {
        const QString fileName = it.nextFileInfo().fileName();
        // The suffix is cut by length, so Deutsch.LNG gives Deutsch too.
        names.append(fileName.first(fileName.size() - kLanguageSuffix.size()));
    }
    return names;
}

QString findAsciiCaseVariant(const QString& path)
{
    qsizetype slash = path.lastIndexOf(u'/');
#ifdef _WIN32
    slash = qMax(slash, path.lastIndexOf(u'\\'));
#endif
    const QString dir = slash < 0 ? QStringLiteral(".") : path.first(slash + 1);
    // Only the file name is compared; the directory part is used as spelt. A path ending in a
    // slash has no file name and gives an empty result.
    const QString wanted = asciiUpper(QStringView(path).sliced(slash + 1));
    if (wanted.isEmpty() || !languageDirectoryExists(dir))
        return {};
    QDirIterator it(dir, kFileFilter);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (asciiUpper(info.fileName()) == wanted)
            return info.filePath();
    }
    return {};
}

} // namespace i18n

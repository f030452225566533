// The file-system side of language files: the directory test, the listing of
// "*.lng" files and finding a file whose name differs only in ASCII case.
#pragma once

#include <QString>
#include <QStringList>

namespace i18n {

// True for an existing directory, or a link to one. An empty path is none.
[[nodiscard]] bool languageDirectoryExists(const QString& dir);

// Names (file name without its last extension) of the regular files directly
// in dir that match "*.lng" regardless of case, in the order the directory
// listing returns them. Subdirectories (and links to them) are skipped.
[[nodiscard]] QStringList listLanguageNames(const QString& dir);

// On a case-sensitive file system: the path of a regular file in the same
// directory as path whose name equals path's file name after ASCII upper-
// casing; empty when there is none.
[[nodiscard]] QString findAsciiCaseVariant(const QString& path);

} // namespace i18n

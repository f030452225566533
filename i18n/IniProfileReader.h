// Read-only access to one profile (INI) file, seeing the file's content of the
// moment at every call.
#pragma once

#include "FileChangeMonitor.h"
#include "FileSnapshot.h"
#include "IniDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace i18n {

class IniProfileReader {
  public:
    // Only this much of a file is parsed, up to its last complete line; a
    // language file is a few kilobytes, so a bigger one is damaged or not a
    // language file, and reading it whole at every change would stall the UI.
    static constexpr qint64 kMaxParsedBytes = 4 * 1024 * 1024;

    // A parse is trusted without re-reading only once the file's modification
    // time lies this far in the past: file systems stamp with a coarse clock,
    // so a rewrite within the same tick can leave size and time unchanged.
    static constexpr std::int64_t kSettleNs = 2'000'000'000;

    enum class ChangeCheck {
        Notified, // kernel change notifications where trustworthy, else Stamp
        Stamp,    // identity, size and modification time at every read
    };

    // Records the path only; nothing is read and a missing file is no error.
    explicit IniProfileReader(QString fileName, ChangeCheck check = ChangeCheck::Notified);

    [[nodiscard]] const QString& fileName() const { return m_fileName; }

    // The value of key in section; when the file, section or key is missing,
    // def with its trailing blanks dropped.
    [[nodiscard]] QString readString(QStringView section, QStringView key, const QString& def) const;

    // All entries of the section in file order; none for a missing section.
    [[nodiscard]] QList<IniEntry> readSection(QStringView section) const;

  private:
    struct Cache {
        QString path;
        FileStamp stamp;
        bool settled = false;
        QByteArray bytes;
        std::shared_ptr<const IniDocument> doc;
    };

    [[nodiscard]] std::shared_ptr<const IniDocument> currentDocument() const;
    [[nodiscard]] QString locate(std::optional<FileStamp>& stamp) const;
    [[nodiscard]] std::shared_ptr<const IniDocument> reload(const QString& path) const;

    QString m_fileName;
    ChangeCheck m_check;
    mutable std::mutex m_mutex; // guards the members below
    mutable FileChangeMonitor m_monitor;
    mutable bool m_watched = false; // the cache matches the file as of the monitor's arming
    mutable QString m_caseVariant;
    mutable Cache m_cache;
};

// Bytes of a file head cut back to its last complete line (for UTF-16 the
// line break is found after decoding) and decoded.
[[nodiscard]] QString decodeCompleteLines(const QByteArray& head, bool truncated);

} // namespace i18n

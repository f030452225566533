/*
 * Serves lookups from a cached parse of one file and checks at every call whether that parse still
 * holds. currentDocument asks the monitor first; failing that, locate finds the file, the monitor
 * is armed, and the stamp decides between cache and reload. locate and reload change shared state
 * and rely on currentDocument holding the mutex. The document handed out is shared and constant,
 * so it can be searched after the lock is released.
 */
#include "IniProfileReader.h"

#include "LanguageDirectory.h"
#include "LanguageFileDecoding.h"

namespace i18n {

namespace {

QString dropTrailingBlanks(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
        --n;
    text.truncate(n);
    return text;
}

} // namespace

QString decodeCompleteLines(const QByteArray& head, bool truncated)
{
    if (!truncated)
        return decodeLanguageFile(head);
    // This only tells UTF-16 from the rest. A UTF-8 character cut at the limit can make the head
    // look like GB18030, but decodeLanguageFile detects again on the complete lines.
    const TextEncoding enc = detectEncoding(head);
    if (enc == TextEncoding::Utf16Le || enc == TextEncoding::Utf16Be) {
        // The byte 0x0A can be half of a UTF-16 unit, as in U+010A, so the break is sought in the
        // decoded text. An odd last byte is dropped first; without any break the result is empty.
        QString text = decodeLanguageFile(head.first(head.size() & ~qsizetype(1)));
        text.truncate(text.lastIndexOf(u'\n') + 1);
        return text;
    }
    // In UTF-8 and GB18030 the byte 0x0A is never part of another character.
    return decodeLanguageFile(head.first(head.lastIndexOf('\n') + 1));
}

IniProfileReader::IniProfileReader(QString fileName, ChangeCheck check)
    : m_fileName(std::move(fileName)), m_check(check)
{
}

QString IniProfileReader::locate(std::optional<FileStamp>& stamp) const
{
    stamp = statRegularFile(m_fileName);
    if (stamp)
        return m_fileName;
    if (!m_caseVariant.isEmpty()) {
        stamp = statRegularFile(m_caseVariant);
        if (stamp)
            return m_caseVariant;
    }
    // The directory is walked only when neither the given name nor the remembered variant can be
    // used.
    m_caseVariant = findAsciiCaseVariant(m_fileName);
    if (!m_caseVariant.isEmpty())
        stamp = statRegularFile(m_caseVariant);
    return stamp ? m_caseVariant : QString();
}

std::shared_ptr<const IniDocument> IniProfileReader::reload(const QString& path) const
{
    // One byte beyond the limit tells a longer file from one of exactly the limit.
    auto snap = readRegularFile(path, kMaxParsedBytes + 1);
    if (!snap) {
        m_cache = {};
        return nullptr;
    }
    const bool sameBytes = m_cache.doc && m_cache.path == path && m_cache.bytes == snap->head;
    if (!sameBytes) {
        const bool truncated = snap->head.size() > kMaxParsedBytes;
        if (truncated)
            snap->head.truncate(kMaxParsedBytes);
        m_cache.doc = std::make_shared<const IniDocument>(
            IniDocument::parse(decodeCompleteLines(snap->head, truncated)));
        m_cache.bytes = std::move(snap->head);
    }
    m_cache.path = path;
    m_cache.stamp = snap->stamp;
    // With a modification time of 10 s, a read at 11 s leaves this false, so the next stamp check
    // reads the file again; a read at 13 s makes it true.
    m_cache.settled = snap->stamp.mtimeNs + kSettleNs < wallClockNs();
    return m_cache.doc;
}

std::shared_ptr<const IniDocument> IniProfileReader::currentDocument() const
{
    std::lock_guard lock(m_mutex);
    // While watched, a reported change means the content must be looked at
    // again: a rewrite can leave identity, size and time as they were.
    const bool changeReported = m_watched;
    if (m_watched && m_cache.doc && m_monitor.quiet())
        return m_cache.doc;
    m_watched = false;
    std::optional<FileStamp> stamp;
    const QString path = locate(stamp);
    if (!stamp) {
        m_cache = {};
        return nullptr;
    }
    // Armed before the content is looked at, so that any later change is
    // reported; the content used below is then at least as new as the arming.
    const bool armed = m_check == ChangeCheck::Notified && m_monitor.arm(path);
    // Stamped again because locate ran before the arming: a change between the two shows only
    // here.
    const auto restamped = armed ? statRegularFile(path) : stamp;
    if (!restamped) {
        m_cache = {};
        return nullptr;
    }
    const bool stampTrusted = !changeReported && m_cache.settled;
    auto doc = (m_cache.doc && stampTrusted && m_cache.path == path && m_cache.stamp == *restamped)
                   ? m_cache.doc
                   : reload(path);
    m_watched = armed && doc;
    return doc;
}

QString IniProfileReader::readString(QStringView section, QStringView key, const QString& def) const
{
    const auto doc = currentDocument();
    const QString* value = doc ? doc->find(section, key) : nullptr;
    // A key present with an empty value returns that empty text, not def.
    return value ? *value : cutProfileValue(dropTrailingBlanks(def));
}

QList<IniEntry> IniProfileReader::readSection(QStringView section) const
{
    const auto doc = currentDocument();
    return doc ? doc->sectionEntries(section) : QList<IniEntry>{};
}

} // namespace i18n

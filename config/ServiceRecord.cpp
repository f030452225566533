/*
 * Words a change and its result as one JSON line and appends it to the record file. write() takes
 * the time itself, uses the subject last given to setSubject, and reports success only after both
 * the write and the sync to disk. A caller therefore sets the subject before the first change it
 * records. The library's result goes into "code" unchanged, however the outcome is worded.
 */
#include "ServiceRecord.h"

#include "DiskSync.h"
#include "ErrorCode.h"
#include "ReadoutLines.h"
#include "VeyraLib.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <utility>
#include <vector>

namespace {

// A value as compact JSON text: a value alone is no JSON document, inside an array it is.
QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts the brackets off again: ["OK"] becomes "OK" with its quotes. Line breaks inside a text
    // are escaped by the JSON writer, so a record stays on one line.
    return array.mid(1, array.size() - 2);
}

// A JSON object with its members in the given order (QJsonObject would sort them), so
// that a line reads from its time on.
QByteArray orderedObject(const std::vector<std::pair<QString, QJsonValue>>& fields)
{
    QByteArrayList members;
    for (const auto& [key, value] : fields)
        members << jsonText(key) + ':' + jsonText(value);
    return '{' + members.join(',') + '}';
}

// Null means not known, while a serial number that was read as empty stays an empty string.
QJsonValue knownText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString timeText(const QDateTime& time)
{
    // Qt writes the offset only for a time that carries one explicitly; a plain local time would
    // lack it. An offset of 7200 seconds ends the text in +02:00.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

QByteArray recordLine(const QDateTime& time, const RecordSubject& subject, const ModuleChange& change,
                      int result)
{
    std::vector<std::pair<QString, QJsonValue>> fields{
        {QStringLiteral("time"), timeText(time)},
        {QStringLiteral("port"), subject.port},
        {Readout::keyText(moduleReadout<CMD_READ_MODULE_SN>().key), knownText(subject.moduleSn)},
        {Readout::keyText(moduleReadout<CMD_READ_AD_SN>().key), knownText(subject.adSn)},
        {QStringLiteral("source"), subject.source}};
    // These members are left out when empty, unlike the serial numbers, which stay in the line as
    // null.
    for (const auto& [key, text] : {std::pair{QStringLiteral("program"), subject.program},
                                    std::pair{QStringLiteral("station"), subject.station},
                                    std::pair{QStringLiteral("operator"), subject.operatorName}})
        if (!text.isEmpty())
            fields.emplace_back(key, text);
    fields.emplace_back(QStringLiteral("what"), change.what);
    fields.emplace_back(QStringLiteral("from"), change.from);
    fields.emplace_back(QStringLiteral("to"), change.to);
    // An end given by the change takes precedence over the library's result, even over VEYRA_OK,
    // and its reason is written even when empty.
    if (change.ended) {
        fields.emplace_back(QStringLiteral("result"), change.ended->result);
        fields.emplace_back(QStringLiteral("code"), result);
        fields.emplace_back(QStringLiteral("reason"), change.ended->reason);
    } else if (result == VEYRA_OK) {
        fields.emplace_back(QStringLiteral("result"), QStringLiteral("OK"));
        fields.emplace_back(QStringLiteral("code"), result);
    } else {
        fields.emplace_back(QStringLiteral("result"), QStringLiteral("Fail! ") + formatErrorCode(result));
        fields.emplace_back(QStringLiteral("code"), result);
        if (const QString reason = libraryErrorMeaning(result); !reason.isEmpty())
            fields.emplace_back(QStringLiteral("reason"), reason);
    }
    // Details go last and are not checked against the members above, so their keys must differ
    // from those.
    for (auto it = change.details.begin(); it != change.details.end(); ++it)
        fields.emplace_back(it.key(), it.value());
    return orderedObject(fields) + '\n';
}

std::unique_ptr<ServiceRecord> ServiceRecord::open(const QString& path, QString& error)
{
    std::unique_ptr<ServiceRecord> record(new ServiceRecord);
    record->m_file.setFileName(path);
    // Appending: every writer adds whole lines at the end, even several programs at once. A
    // device or pipe (/dev/stderr) has no end to append at: it is written as it comes.
    const QFileInfo info(path);
    // NotOpen is zero and adds no flag. A path that does not exist yet counts as a file and is
    // created by the open.
    const QIODevice::OpenMode end = !info.exists() || info.isFile() ? QIODevice::Append : QIODevice::NotOpen;
    // Unbuffered hands the line to the system within write(), so a failure shows there and not at
    // a later flush.
    if (!record->m_file.open(QIODevice::WriteOnly | end | QIODevice::Unbuffered)) {
        error = record->m_file.errorString();
        return nullptr;
    }
    return record;
}

// A successful write does not clear m_error, so error() speaks of this call only after false.
bool ServiceRecord::write(const ModuleChange& change, int result)
{
    const QByteArray line = recordLine(QDateTime::currentDateTime(), m_subject, change, result);
    // A partial write counts as a failure as well as the -1 of an error.
    if (m_file.write(line) != line.size()) {
        m_error = m_file.errorString();
        return false;
    }
    if (!syncToDisk(m_file)) {
        m_error = QStringLiteral("the system did not take it to the disk");
        return false;
    }
    return true;
}

/*
 * Collects named values in order and renders the same entries as a JSON object or as text lines.
 * An entry is a plain value, a group or a list; groups nest, and both renderings recurse through
 * them.
 */
#include "CliRecord.h"

#include "ModuleReading.h"

void CliRecord::add(const QString& key, const QJsonValue& value, const QString& text)
{
    // The braces follow the field order of Entry, here and in the other two calls of push_back().
    m_entries.push_back({key, value, text, false, {}, false, {}});
}

void CliRecord::addItem(const QString& key, int position, const QString& itemText)
{
    const QJsonObject item = positionJson(position, itemText);
    const QString text = itemText.isEmpty() ? QString::number(position)
                                            : QString::number(position) + QLatin1Char(' ') + itemText;
    add(key, item, text);
}

void CliRecord::addGroup(const QString& key, const CliRecord& group)
{
    // Copies the entries, so later additions to `group` do not show up here.
    m_entries.push_back({key, QJsonValue(), QString(), true, group.m_entries, false, {}});
}

void CliRecord::addList(const QString& key, const QJsonArray& items, const QStringList& lines)
{
    m_entries.push_back({key, items, QString(), false, {}, true, lines});
}

QJsonObject CliRecord::jsonOf(const std::vector<Entry>& entries)
{
    QJsonObject object;
    for (const Entry& entry : entries)
        object.insert(entry.key, entry.isGroup ? QJsonValue(jsonOf(entry.group)) : entry.value);
    return object;
}

QJsonObject CliRecord::json() const
{
    return jsonOf(m_entries);
}

void CliRecord::appendLines(const std::vector<Entry>& entries, const QString& prefix, QStringList& lines)
{
    for (const Entry& entry : entries) {
        // The prefix grows with each level: c in group b in group a prints as "a.b.c: text".
        if (entry.isGroup)
            appendLines(entry.group, prefix + entry.key + QLatin1Char('.'), lines);
        else if (entry.isList)
            lines += entry.lines;
        else
            lines << prefix + entry.key + QStringLiteral(": ") + entry.text;
    }
}

QStringList CliRecord::textLines() const
{
    QStringList lines;
    appendLines(m_entries, QString(), lines);
    return lines;
}

// What a command found, kept in order: printed as "name: text" lines, or as
// one JSON object with --json.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <vector>

class CliRecord {
  public:
    // A value with its text form (numbers, texts, flags).
    void add(const QString& key, const QJsonValue& value, const QString& text);
    void add(const QString& key, const QString& text) { add(key, QJsonValue(text), text); }
    void add(const QString& key, int number) { add(key, QJsonValue(number), QString::number(number)); }
    // A selector position: {"value": n, "text": item} in JSON, "n item" as text.
    void addItem(const QString& key, int position, const QString& itemText);
    // A group of values under one key: a nested object in JSON, "key.name: text" lines otherwise.
    void addGroup(const QString& key, const CliRecord& group);
    // A list under one key: an array in JSON, otherwise its lines as they stand (one per item).
    void addList(const QString& key, const QJsonArray& items, const QStringList& lines);

    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }
    [[nodiscard]] QJsonObject json() const;
    [[nodiscard]] QStringList textLines() const;

  private:
    struct Entry {
        QString key;
        QJsonValue value;
        QString text;
        bool isGroup = false;
        std::vector<Entry> group;
        bool isList = false;
        QStringList lines; // a list's own lines, without the key
    };
    static void appendLines(const std::vector<Entry>& entries, const QString& prefix, QStringList& lines);
    static QJsonObject jsonOf(const std::vector<Entry>& entries);

    std::vector<Entry> m_entries;
};

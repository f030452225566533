// A service record as the tests read it back: one JSON object a line, read through a
// handle of their own (nothing of the writer's).
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// Every line of the record at `path`; none when there is no file.
inline QList<QJsonObject> recordLines(const QString& path)
{
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// The steps of the lines, in order.
inline QStringList whats(const QList<QJsonObject>& lines)
{
    QStringList steps;
    for (const QJsonObject& line : lines)
        steps << line.value(QLatin1String("what")).toString();
    return steps;
}

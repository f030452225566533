// Backup files as the tests hand them to a restore: the JSON veyractl and the window write,
// built here by hand from a module's values so that a change of the format shows in the
// tests. Items carry no text: a restore reads only their positions.
#pragma once

#include "ModuleValues.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The module's state as `veyractl info --json` shows it, and so as a backup holds it.
inline QJsonObject moduleStateJson(const ModuleValues& m)
{
    const auto item = [](int value) { return QJsonObject{{"value", value}, {"text", ""}}; };
    QJsonObject state{{"workMode", item(m.workMode)},
                      {"windLevel", item(m.windLevel)},
                      {"region", item(m.region)},
                      {"gravity", QJsonObject{{"calibration", m.gravityCalibration}, {"use", m.gravityUse}}},
                      {"status", QJsonObject{{"fullValue", m.fullValue},
                                             {"fullType", item(m.fullType)},
                                             {"precision", item(m.precision)}}}};
    if (m.moduleSn)
        state.insert("moduleSn", *m.moduleSn);
    if (m.adSn)
        state.insert("adSn", *m.adSn);
    if (m.calPoints)
        state.insert("calPoints", QJsonObject{{"zero", qint64(m.calPoints->zero)},
                                              {"half", qint64(m.calPoints->half)},
                                              {"full", qint64(m.calPoints->full)}});
    return state;
}

// A whole backup of `m`; a `formatVersion` of Undefined leaves the version out, as backups
// written before the format had one.
inline QJsonObject backupJson(const ModuleValues& m, const QJsonValue& formatVersion = 2)
{
    QJsonObject backup = moduleStateJson(m);
    backup.insert("backup", "veyractl");
    if (!formatVersion.isUndefined())
        backup.insert("formatVersion", formatVersion);
    return backup;
}

// Writes `content` to `path` whole, replacing any file there; the test stops when it cannot.
inline QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString writeBackup(const QString& path, const QJsonObject& backup)
{
    return writeFile(path, QJsonDocument(backup).toJson());
}

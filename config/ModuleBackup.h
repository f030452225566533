// A module's backup file, for veyractl and the window alike: what the reads a backup
// takes find, as the JSON object of `veyractl info`, with the time, the port, the program
// that wrote it and the version of the format (config/BackupFormat.h). Older backups,
// written before the format had a version, read as version 1.
#pragma once

#include "BackupFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <optional>

// The settable values, as a backup holds them and as the reads find them on the module.
struct ModuleSettings {
    int workMode = 0;
    int windLevel = 0;
    int region = 0;
    std::int64_t gravityCalibration = 0; // g x 1,000,000; both 0: cleared
    std::int64_t gravityUse = 0;
    int fullValue = 0;
    int fullType = 0; // counted from 1
    int precision = 0;
};

// The serial numbers that tell one module from another; empty when absent.
struct ModuleIdentity {
    std::optional<QString> moduleSn;
    std::optional<QString> adSn;
};

// The converter counts learned at zero, half and full load.
struct CalPoints {
    std::int64_t zero = 0;
    std::int64_t half = 0;
    std::int64_t full = 0;
};

// The values of an `info` object, whatever they are; nothing when one is missing.
[[nodiscard]] std::optional<ModuleSettings> settingsIn(const QJsonObject& info, QString* missing);
[[nodiscard]] ModuleIdentity identityIn(const QJsonObject& info);
[[nodiscard]] std::optional<CalPoints> calPointsIn(const QJsonObject& info);
// The points as the read of them gives them.
[[nodiscard]] QJsonObject calPointsJson(const CalPoints& points);

// Why a backup's values cannot be written back (out of the module's ranges), or empty.
[[nodiscard]] QString unrestorable(const ModuleSettings& settings);

// What restore takes from a backup.
struct Backup {
    int formatVersion = 1;
    ModuleSettings settings;
    ModuleIdentity identity;
    std::optional<CalPoints> calPoints;
};

// A backup file: its content, or why it cannot be restored (not JSON, a value missing
// or out of range, a format newer than this program reads).
struct BackupRead {
    std::optional<Backup> backup;
    QString problem;
};
[[nodiscard]] BackupRead readBackupFile(const QString& path);
[[nodiscard]] BackupRead backupOf(const QJsonObject& content, const QString& path);

// The file's content: `writer` ("veyractl"), the format version, the time (UTC), the port,
// then the module's state as the reads found it.
[[nodiscard]] QByteArray backupContent(const QJsonObject& moduleState, const QString& writer,
                                       const QString& port, const QDateTime& time);

// Writes a backup whole or not at all. Without `replace` an existing file is never
// touched, even one that appears while the module is read.
class BackupWriter {
  public:
    BackupWriter(const QString& path, bool replace) : m_path(path), m_replace(replace) {}

    enum class Problem { None, Exists, CannotWrite };
    // Before anything is read: the file is not there yet (unless replaced) and can be written.
    [[nodiscard]] Problem prepare();
    // After a successful prepare().
    [[nodiscard]] Problem commit(const QByteArray& content);
    // Why it cannot be written, for CannotWrite.
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString path() const { return m_path; }

  private:
    Problem cannotWrite(const QFileDevice& file);

    QString m_path;
    bool m_replace;
    QString m_error;
    std::unique_ptr<QSaveFile> m_replacing;
    std::unique_ptr<QTemporaryFile> m_new; // renamed to the path only if that is free
};

// The settable values of a module, as a backup file holds them and as the
// reads find them on the module: both are the JSON object of `info`.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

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

// The values of an `info` object, whatever they are; nothing when one is missing.
[[nodiscard]] std::optional<ModuleSettings> settingsIn(const QJsonObject& info, QString* missing);

// Why a backup's values cannot be written back (out of the module's ranges), or empty.
[[nodiscard]] QString unrestorable(const ModuleSettings& settings);

// Reads a backup file: its settings, or a message why not (exit status 2).
struct BackupRead {
    std::optional<ModuleSettings> settings;
    QString problem;
};
[[nodiscard]] BackupRead readBackupFile(const QString& path);

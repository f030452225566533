// Restoring a backup, for veyractl and the window alike: whether it is of this
// module, the settings that differ and the commands that write them back.
#pragma once

#include "ModuleBackup.h"
#include "ModuleChange.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A serial number in which the backup and the module differ.
struct IdentityDifference {
    enum class Serial { Module, Ad };
    Serial serial;
    QString name;     // "module serial number"
    QString inBackup; // empty when the backup has none
    QString onModule;
};

// Empty when the backup is of this module; a backup without a serial number
// differs in it.
[[nodiscard]] std::vector<IdentityDifference> identityDifferences(const ModuleIdentity& module,
                                                                  const ModuleIdentity& backup);
// "module serial number MK2-0000000001 in the backup, MK2-0000000002 on the module; ..."
[[nodiscard]] QString differencesText(const std::vector<IdentityDifference>& differences);

// "zero 100000, half 250000, full 400000"
[[nodiscard]] QString calPointsText(const CalPoints& points);

// A setting as the user sees it change, and the commands that change it.
struct SettingChange {
    QString setting;  // "region"
    QString fromText; // "2 巴西"
    QString toText;   // "0 中国"
    std::vector<ModuleChange> steps;
};

// What differs between the module now and the backup, in the order it is sent: the plain
// settings first, then the protected ones; the full scale's count before its magnitude,
// as the window sends them. `from` of each step is the module's value now.
[[nodiscard]] std::vector<SettingChange> restoreChanges(const ModuleSettings& now, const ModuleSettings& to);

// What restoring a backup would do to the module as it is now, found by reads alone.
struct RestorePlan {
    int result = 0;                              // 1 when every read succeeded
    QString failedStep;                          // "read gravity" when one failed
    bool readsComplete = false;                  // the reads hold every setting a backup restores
    QJsonObject state;                           // the module as `info` reads it
    std::vector<IdentityDifference> differences; // empty: a backup of this module
    std::optional<CalPoints> moduleCalPoints;    // left as they are; shown beside the backup's
    std::vector<SettingChange> changes;
};
[[nodiscard]] RestorePlan readRestorePlan(const Backup& backup);

// Sends every step of `changes` in order; `announce` is told of each change before its
// first step. Stops at the first step not taken; false then. The caller frames them in
// the unprotected state (insideUnprotected).
[[nodiscard]] bool sendChanges(const std::vector<SettingChange>& changes, const ChangeSender& send,
                               const std::function<void(const SettingChange&)>& announce);

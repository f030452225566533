// The module's reads for backups, restores and the service record, shared by
// veyractl and the window: one read with its decoded values, the reads a backup
// takes at once as one JSON object, and the value of one field as JSON.
#pragma once

#include "ModuleReadouts.h"
#include "ReadoutLines.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <vector>

// A read that timed out is asked again, up to `tries` times in all: a read changes
// nothing on the module, and the library never takes a late answer for a new request. With a
// library that declares no result codes, any failure is asked again (no time-out can be told).
[[nodiscard]] int readPatiently(const std::function<int()>& read, int tries);

struct ModuleReading {
    int result = 0; // the library's result: 1 when `fields` hold the reply
    std::vector<Readout::Field> fields;
};

// How often a read is asked in all when it times out: backups and records are patient; the
// window's own reads ask once, as its buttons do.
inline constexpr int kPatientReadTries = 3;

// One read, asked again when it times out; positions named by the settings' items.
[[nodiscard]] ModuleReading readModule(const ModuleReadout& read, int tries = kPatientReadTries);

// A position as JSON: {"value": n, "text": item}.
[[nodiscard]] QJsonObject positionJson(qint64 position, const QString& item);
// A value as JSON: a number, a text, or a position.
[[nodiscard]] QJsonValue fieldJson(const Readout::Field& field);
// A read's values: its one value, or an object of them by name when it has several.
[[nodiscard]] QJsonValue readingJson(const std::vector<Readout::Field>& fields);

// The reads a backup takes, in their order, stopping at the first that fails.
struct ModuleStateRead {
    QJsonObject state;  // by each read's key, as `veyractl info --json` shows them
    int result = 0;     // 1 when every read succeeded
    QString failedStep; // "read gravity" when one failed
};
[[nodiscard]] ModuleStateRead readModuleState();

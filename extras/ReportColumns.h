// The columns of a stream of live reports, one table for every format: a CSV line of the
// window's recording and of `veyractl watch`, and the JSON object of `watch --json`.
//
// Columns: time (ISO 8601 local time with milliseconds and offset), kind (module, orvo,
// factory), mode, state, zero, unit, net, tare, gross, then the factory report's flags
// (hexadecimal in CSV, a number in JSON), unit index, temperature AD, net x10, zero AD,
// filtered AD and raw AD, empty in CSV and left out of JSON for the other kinds.
#pragma once

#include "WeightSample.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The header line and one report line, each ending in CR LF.
[[nodiscard]] QByteArray csvHeaderLine();
[[nodiscard]] QByteArray csvReportLine(const QString& time, const WeightSample& sample);

// The same columns under the same names, as one JSON object; the weights as numbers (null
// where the module sent none), the factory values as numbers.
[[nodiscard]] QJsonObject sampleJson(const QString& time, const WeightSample& sample);

// A live report as one JSON object, for `watch --json`: the columns of the
// recording's CSV lines under the same names.
#pragma once

#include "WeightSample.h"

#include <QJsonObject>
#include <QString>

[[nodiscard]] QJsonObject sampleJson(const QString& time, const WeightSample& sample);

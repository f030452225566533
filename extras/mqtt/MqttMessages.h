// The messages `veyractl watch --mqtt` publishes, as compact JSON (docs/mqtt.md).
//
// <prefix>/weight: one per live report. The recording's columns (ReportColumns.h) with
// numbers as numbers; the weights under the names OPC UA gives them for weighing
// (OPC 40200: Gross, Net, Tare of a WeightType), with its properties where a
// report tells them (WeightStable, CenterOfZero, Overload, Underload, TareMode); then
// seq (from 1 for the run, without gaps), the run's start time and the module's serial number.
//
// <prefix>/status: retained, "online" with the port, versions and time; "offline" when
// the station ends, or as its last will when it dies.
//
// <prefix>/dropped: how many of the oldest reports the full queue had to drop.
#pragma once

#include "WeightSample.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// What every weight message of a run carries besides the report.
struct WeightMessageHead {
    qint64 seq = 0;
    QString run; // the run's start, as the report times are written
    QString serial;
};

[[nodiscard]] QJsonObject weightMessage(const WeightMessageHead& head, const QString& time,
                                        const WeightSample& sample);

struct StationStatus {
    QString port;
    QString serial;
    QString program;  // veyractl's version
    QString firmware; // the module's version read
    QString display;  // the module's display-programme version read
};

// "online" or "offline"; `time` left out when empty (the last will, made before it is due),
// `reason` (why the station is offline, e.g. its line was lost) likewise.
[[nodiscard]] QJsonObject statusMessage(const StationStatus& station, bool online, const QString& time,
                                        const QString& reason = {});

[[nodiscard]] QJsonObject droppedMessage(qint64 dropped, const QString& serial, const QString& time);

[[nodiscard]] QByteArray compactJson(const QJsonObject& object);

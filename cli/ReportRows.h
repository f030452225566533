// Live reports as rows for `watch`: one CSV line (or JSON line) per report.
#pragma once

#include "FactoryReport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct FactoryValues {
    int workMode = 0;
    int flags = 0;
    int tempAd = 0;
    int netX10 = 0;
    int zeroAd = 0;
    int adFilter = 0;
    int rawAd = 0;
};

struct ReportRow {
    QDateTime time; // when the report arrived, UTC
    QString kind;   // module, factory, orvo
    QString mode;   // N, T, P (module report)
    QString state;  // S stable, U unstable, F overflow or no power-on zero
    QString zero;   // 1 at zero, 0 not, empty when the report does not say
    QString unit;
    QString net, tare, gross;
    std::optional<FactoryValues> factory;
    QString text; // the whole report, for the Orvo report whose fields are the module's own
};

[[nodiscard]] ReportRow moduleRow(const QString& report, const QDateTime& time);
[[nodiscard]] ReportRow orvoRow(const QString& report, const QDateTime& time);
[[nodiscard]] ReportRow factoryRow(const FactoryReport& report, const QDateTime& time);

[[nodiscard]] QString csvHeader();
[[nodiscard]] QString csvLine(const ReportRow& row);
[[nodiscard]] QJsonObject jsonRow(const ReportRow& row);

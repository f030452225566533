// One live report, whatever its kind, decoded once when it arrives: what the panels
// show, the texts a recording keeps and the numbers a trend plots all come from it.
#pragma once

#include "FactoryReport.h"

#include <QString>

#include <optional>

enum class ReportKind { Module, Orvo, Factory };

[[nodiscard]] QString reportKindName(ReportKind kind);

// The values only a factory report carries.
struct FactoryValues {
    int workMode = 0;
    int flags = 0;
    int unitIndex = 0;
    int tempRAd = 0;
    int netWei10X = 0;
    int zeroAd = 0;
    int adFilter = 0;
    int rawAd = 0;
};

struct WeightSample {
    ReportKind kind = ReportKind::Module;
    QString mode;  // module: its field 0; factory: the work-mode code; Orvo: none
    QString state; // S stable, U unstable, F overflow or no power-on zero (as the module sends it)
    QString zero;  // module: its field 2; factory: "Z" at zero; Orvo: none
    QString unit;
    QString net, tare, gross; // the weight texts as the module formatted them
    std::optional<FactoryValues> factory;
    QString text; // module and Orvo: the report as received, commas and all

    // The factory report the values came from; empty for the other kinds.
    [[nodiscard]] std::optional<FactoryReport> factoryReport() const;

    // The weights as numbers, or nothing when a text is no number.
    [[nodiscard]] std::optional<double> netValue() const;
    [[nodiscard]] std::optional<double> grossValue() const;
};

// The fields a report did not carry stay empty.
[[nodiscard]] WeightSample sampleFromModuleReport(const QString& report);
[[nodiscard]] WeightSample sampleFromOrvoReport(const QString& report);
[[nodiscard]] WeightSample sampleFromFactoryReport(const FactoryReport& report);

// A weight text as a number: blanks around it, an optional sign, digits with
// at most one decimal point (or comma). Anything else, also infinity and NaN, is no number.
[[nodiscard]] std::optional<double> weightNumber(const QString& text);

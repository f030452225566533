// What each kind of live report puts on screen, decided without the window.
//
// The window applies these views to its labels; tests and fuzzing use them
// directly. Texts of the status messages come through `CommLookup`, which
// answers an identifier of the section TComm with the language file's text
// or the given default.
#pragma once

#include "FactoryReport.h"
#include "WeightSample.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

using CommLookup = std::function<QString(const QString& ident, const QString& defaultText)>;

// A lookup that always answers the default text, as with no language file.
[[nodiscard]] CommLookup defaultCommTexts();

struct ModuleReportView {
    QString net, tare, gross; // each followed by one blank and the module's unit
    QString state;            // mode, weight state, three blanks, zero marker
    QString weightState;      // the weight state's text alone
    bool stable = false;      // the module says the weight is at rest
};
[[nodiscard]] ModuleReportView decodeModuleReport(const QString& report, const CommLookup& comm);
// The same from the report decoded once when it arrived.
[[nodiscard]] ModuleReportView moduleReportView(const WeightSample& report, const CommLookup& comm);

struct OrvoReportView {
    QString info;  // the whole text, commas and all
    QString state; // "Orvo协议" or the text of a known field 0
    bool stable = false;
};
[[nodiscard]] OrvoReportView decodeOrvoReport(const QString& report);
[[nodiscard]] OrvoReportView orvoReportView(const WeightSample& report);

struct FactoryReportView {
    QString net, tare, gross; // weight text directly followed by the unit name
    QString rawAd, adFilter, zeroAd, netWei10X, tempRAd;
    std::optional<QString> state; // empty: the status line keeps what it shows
    bool stable = false;          // net weight in black, otherwise red
    // Texts of flag bits 0, 1, 2, 4, 5, 6, 7: labels lbl01, lbl02, lbl04, lbl05, lbl06, lbl03, lbl08.
    std::array<QString, 7> flagTexts;
};
[[nodiscard]] FactoryReportView decodeFactoryReport(const FactoryReport& report, const CommLookup& comm);

// Contents of the live reports and of the on-demand results.
#include "FactoryFlags.h"
#include "Module.h"

#include "Units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kivsim {

namespace {

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The limit is applied before
// the cast, which would be undefined for a number that does not fit.
std::int32_t clampToInt32(double value)
{
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::round(value), lo, hi));
}

char modeLetter(WeighMode mode)
{
    switch (mode) {
    case WeighMode::Tare:
        return 'T';
    case WeighMode::PresetTare:
        return 'P';
    case WeighMode::Net:
        break;
    }
    return 'N';
}

} // namespace

char Module::stateLetter(const Reading& r) const
{
    // Tested before stability: an overflowing reading shows 'F' even when it is perfectly still.
    if (r.overflow || !m_hasPowerOnZero)
        return 'F';
    return r.stable ? 'S' : 'U';
}

// The order sets the priority. A running upgrade or switched-off upload silences everything, and
// the Orvo format wins over the work mode.
ReportKind Module::reportKind() const noexcept
{
    if (!m_autoUpload || m_upgrade.active())
        return ReportKind::None;
    if (m_orvoUpload)
        return ReportKind::Orvo;
    return m_workMode == 0 ? ReportKind::Module : ReportKind::Factory;
}

std::string Module::moduleReportText() const
{
    // Taken once, so that the state, the zero mark and the three weights belong to the same
    // moment.
    const Reading r = reading();
    std::string out;
    out += modeLetter(m_mode);
    out += ',';
    out += stateLetter(r);
    out += ',';
    // Away from zero the field is empty but keeps its comma, as in "N,U,,kg," followed by net,
    // tare and gross.
    out += r.atZero ? "Z" : "";
    out += ',';
    out += kUnits[static_cast<std::size_t>(m_unit)].wireText;
    for (double kg : {r.netKg, r.tareKg, r.grossKg}) {
        out += ',';
        out += m_metrology.format(kg, m_unit);
    }
    return out;
}

std::string Module::orvoReportText() const
{
    const Reading r = reading();
    // State first and unit last, with net, tare and gross between them; the weighing mode and zero
    // mark are not sent.
    std::string out(1, stateLetter(r));
    for (double kg : {r.netKg, r.tareKg, r.grossKg}) {
        out += ',';
        out += m_metrology.format(kg, m_unit);
    }
    out += ',';
    out += kUnits[static_cast<std::size_t>(m_unit)].wireText;
    return out;
}

veyra::proto::FactoryReport Module::factoryReport() const
{
    using veyra::proto::FactoryField;
    const Reading r = reading();
    std::int32_t flags = 0;
    flags |= r.stable ? FactoryFlags::Stable : 0;
    flags |= r.overflow ? FactoryFlags::Overflow : 0;
    flags |= r.belowMinimum ? FactoryFlags::BelowMinimum : 0;
    // Set when the seal is 0, so a broken-off comparison would turn the meaning round.
    flags |= m_seal == 0 ? FactoryFlags::HardwareUnlocked : 0;
    flags |= m_unprotected ? FactoryFlags::SoftUnlocked : 0;
    flags |= m_hasPowerOnZero ? 0 : FactoryFlags::NoPowerOnZero;
    flags |= r.atZero ? FactoryFlags::AtZero : 0;

    veyra::proto::FactoryReport report;
    // Places each number by its field, so the order of the calls below does not matter.
    auto set = [&report](FactoryField field, std::int32_t value) {
        report.values[static_cast<std::size_t>(field)] = value;
    };
    set(FactoryField::WorkMode, m_workMode == 1 ? kFactoryWorkMode : kCheckWorkMode);
    set(FactoryField::Flags, flags);
    set(FactoryField::UnitIndex, m_unit);
    set(FactoryField::Reserved, 0);
    set(FactoryField::TempR_Ad, m_temperatureAd);
    // Net weight in tenths of the last digit shown.
    const double tenths = std::pow(10.0, m_metrology.decimals(m_unit) + 1);
    set(FactoryField::NetWei10X, clampToInt32(kgToUnit(r.netKg, m_unit) * tenths));
    set(FactoryField::ZeroAd, clampToInt32(m_zeroAd));
    set(FactoryField::AdFilter, clampToInt32(m_signal.filteredAd()));
    set(FactoryField::RawAD, clampToInt32(m_signal.rawAd()));
    report.net = m_metrology.format(r.netKg, m_unit);
    report.tare = m_metrology.format(r.tareKg, m_unit);
    report.gross = m_metrology.format(r.grossKg, m_unit);
    return report;
}

// Kind and rate code as text: rate code 5 with the module report gives "MOD/05". During an upgrade
// the kind is OFF, because reportKind answers None.
std::string Module::sendModeText() const
{
    const char* kind = "OFF";
    switch (reportKind()) {
    case ReportKind::Module:
        kind = "MOD";
        break;
    case ReportKind::Factory:
        kind = m_workMode == 1 ? "FAC" : "CHK";
        break;
    case ReportKind::Orvo:
        kind = "ORV";
        break;
    case ReportKind::None:
        break;
    }
    // Room for seven characters and the closing zero; snprintf cuts anything longer.
    char out[8];
    std::snprintf(out, sizeof out, "%s/%02d", kind, m_rateCode);
    return out;
}

} // namespace kivsim

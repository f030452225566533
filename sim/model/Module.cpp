/*
 * Weighs on a simulated signal: filtered counts go through the calibration, the current zero and
 * the tare are subtracted, and the metrology judges the result. advance() moves the signal on, and
 * the weighing operations act on what it shows at that moment. They share the zero in counts, the
 * tare in kg and the weigh mode, and a refused zero or tare leaves all three as they were. The
 * download methods need upgradeEnter() first, and a build number goes up when the finished
 * download passes its check.
 */
#include "Module.h"

#include "ModuleRanges.h"
#include "Units.h"

#include <cmath>

namespace kivsim {

namespace {
constexpr double kPowerOnZeroShare = 0.10; // power-on zero accepted within +-10 % of full scale
constexpr double kZeroShare = 0.02;        // the zero key works within +-2 % of that zero
constexpr double kWarmUpSeconds = 0.5;

Reply ok()
{
    return {};
}
Reply fail(Status status)
{
    Reply reply;
    reply.status = status;
    return reply;
}
Reply text(const std::string& value)
{
    Reply reply;
    reply.result.assign(value.begin(), value.end());
    return reply;
}
} // namespace

// The signal must run for the warm-up before the capture, which judges its stability. The learned
// zero is set first and stays in force when the capture is refused, for example with more than 10
// % of the full scale on the platform.
Module::Module(const ModuleSettings& settings)
    : m_settings(settings), m_signal(settings.loadKg, settings.seed), m_seal(settings.seal),
      m_rng(settings.seed ^ 0x5EEDu)
{
    setNoiseShare(settings.noiseShare);
    updateFilter();
    m_zeroAd = m_calibration.zeroAd();
    m_powerOnZeroAd = m_zeroAd;
    m_signal.advance(kWarmUpSeconds);
    m_hasPowerOnZero = capturePowerOnZero();
}

void Module::setNoiseShare(double share)
{
    m_settings.noiseShare = share;
    // The share becomes counts at the full scale in force now: 2e-5 of 15 kg is 0.0003 kg, times
    // the counts per kg.
    m_signal.setNoise(share * m_metrology.maxKg() * WeightSignal::kAdPerKg);
}

// Level 0 gives 0.1 s, level 3 gives 0.7 s.
void Module::updateFilter()
{
    // A higher wind level smooths harder, trading response time for a calm reading.
    m_signal.setFilterSeconds(0.1 * (1 + 2 * m_windLevel));
}

void Module::advance(double seconds)
{
    m_signal.advance(seconds);
    // The jitter is added to the base, not to the last value, so it cannot drift.
    m_temperatureAd = m_temperatureBaseAd + std::uniform_int_distribution<int>(-2, 2)(m_rng);
}

bool Module::stableNow() const
{
    // The spread is in counts, so the smallest division is turned into counts too.
    const double toleranceAd = m_metrology.smallestDivisionKg() * std::fabs(m_calibration.adPerKg());
    return m_signal.spread() <= toleranceAd;
}

Reading Module::reading() const
{
    Reading r;
    // Subtracted as weights, not as counts, because the curve can have a different slope below and
    // above its middle point.
    r.grossKg = weightAt(m_signal.filteredAd()) - weightAt(m_zeroAd);
    r.tareKg = m_tareKg;
    r.netKg = r.grossKg - r.tareKg;
    r.stable = stableNow();
    r.overflow = m_metrology.overflow(r.grossKg);
    r.belowMinimum = m_metrology.belowMinimum(r.grossKg);
    r.atZero = m_metrology.atZero(r.grossKg);
    return r;
}

Status Module::powerOnZeroRefusal() const
{
    // Measured from the learned zero, not the current one, so repeated captures cannot walk beyond
    // the limit: 1.5 kg at a 15 kg full scale.
    const double kg = weightAt(m_signal.filteredAd()) - weightAt(m_calibration.zeroAd());
    if (!stableNow())
        return Status::NotStable;
    if (std::fabs(kg) > kPowerOnZeroShare * m_metrology.maxKg())
        return Status::ZeroRange;
    return Status::Ok;
}

bool Module::capturePowerOnZero()
{
    const double ad = m_signal.filteredAd();
    if (powerOnZeroRefusal() != Status::Ok)
        return false;
    m_powerOnZeroAd = ad;
    m_zeroAd = ad;
    m_tareKg = 0.0;
    m_mode = WeighMode::Net;
    return true;
}

Reply Module::setAutoMode()
{
    m_autoUpload = true;
    m_orvoUpload = false;
    return ok();
}

Reply Module::zero()
{
    const Reading r = reading();
    if (!r.stable)
        return fail(Status::NotStable);
    if (r.overflow)
        return fail(Status::OutOfRange);
    // The reference stays put when zero() succeeds, so zeroing again and again gets no further
    // than 2 % from it: 0.3 kg at a 15 kg full scale.
    const double reference = m_hasPowerOnZero ? m_powerOnZeroAd : m_calibration.zeroAd();
    const double offsetKg = weightAt(m_signal.filteredAd()) - weightAt(reference);
    if (std::fabs(offsetKg) > kZeroShare * m_metrology.maxKg())
        return fail(Status::ZeroRange);
    m_zeroAd = m_signal.filteredAd();
    m_tareKg = 0.0;
    m_mode = WeighMode::Net;
    return ok();
}

Reply Module::tare()
{
    const Reading r = reading();
    // Rounding first makes the tare a whole number of divisions and lets a gross of -0.4 divisions
    // pass as 0.
    const double gross = m_metrology.roundKg(r.grossKg);
    if (!r.stable)
        return fail(Status::NotStable);
    if (r.overflow || gross < 0.0)
        return fail(Status::OutOfRange);
    m_tareKg = gross;
    m_mode = WeighMode::Tare;
    return ok();
}

Reply Module::exitTare()
{
    m_tareKg = 0.0;
    m_mode = WeighMode::Net;
    return ok();
}

Reply Module::powOnZero()
{
    // The refusal is asked for first to report its reason. The capture repeats the same check on
    // an unchanged signal, so its result can be ignored.
    if (const Status refusal = powerOnZeroRefusal(); refusal != Status::Ok)
        return fail(refusal);
    (void)capturePowerOnZero();
    m_hasPowerOnZero = true;
    return ok();
}

Reply Module::orvoZero()
{
    // Set before zero() runs, so the upload stays switched on even when the zero is refused.
    m_orvoUpload = true;
    return zero();
}

Reply Module::orvoTare()
{
    m_orvoUpload = true;
    return tare();
}

Reply Module::preTare(std::int32_t grams)
{
    const double kg = grams / 1000.0;
    if (grams < 0 || kg > m_metrology.maxKg())
        return fail(Status::BadArgument);
    if (grams == 0)
        return exitTare();
    m_tareKg = m_metrology.roundKg(kg);
    m_mode = WeighMode::PresetTare;
    return ok();
}

Reply Module::sendFre(std::int32_t code)
{
    if (code < kReportRateLowest || code > kReportRateHighest)
        return fail(Status::BadArgument);
    m_rateCode = code;
    return ok();
}

Reply Module::setUnit(std::int32_t unit)
{
    if (!isValidUnit(unit))
        return fail(Status::BadArgument);
    m_unit = unit;
    return ok();
}

Reply Module::getResult()
{
    return text(moduleReportText());
}

Reply Module::orvoGetResult()
{
    m_orvoUpload = true;
    return text(orvoReportText());
}

Reply Module::upgradeEnter(std::uint8_t target, std::uint32_t size, std::uint32_t crc)
{
    return m_upgrade.begin(target, size, crc) ? ok() : fail(Status::BadArgument);
}

Reply Module::upgradeData(std::uint32_t offset, std::span<const std::uint8_t> chunk)
{
    if (!m_upgrade.active())
        return fail(Status::Busy);
    return m_upgrade.write(offset, chunk) ? ok() : fail(Status::BadArgument);
}

Reply Module::upgradeFinish()
{
    if (!m_upgrade.active())
        return fail(Status::Busy);
    // Read before finish(), so the choice below does not depend on what finish() leaves in
    // m_upgrade.
    const std::uint8_t target = m_upgrade.target();
    Reply reply;
    reply.delaySeconds = m_settings.flashSeconds;
    if (m_upgrade.finish() != UpgradeCheck::Ok) {
        reply.status = Status::BadArgument;
        return reply;
    }
    if (target == static_cast<std::uint8_t>(veyra::proto::UpgradeTarget::Display))
        ++m_displayBuild;
    else
        ++m_firmwareBuild;
    return reply;
}

Reply Module::upgradeAbort()
{
    m_upgrade.abort();
    return ok();
}

std::string Module::firmwareVersion() const
{
    return "KIV-M2 FW 2.3." + std::to_string(m_firmwareBuild);
}

std::string Module::displayVersion() const
{
    return "KIV-M2 LCD 1.0." + std::to_string(m_displayBuild);
}

} // namespace kivsim

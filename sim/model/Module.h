// The weighing module as the host sees it: weighing operations, the numbered module
// commands, protection, downloads and the contents of its live reports. No I/O and no
// clock of its own: the caller advances simulated time.
#pragma once

#include "Calibration.h"
#include "Metrology.h"
#include "Ops.h"
#include "Payload.h"
#include "Upgrade.h"
#include "WeightSignal.h"

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kivsim {

using veyra::proto::Status;

// Start values for the constructor; the load, noise share and seal can be changed later through
// the module's setters.
struct ModuleSettings {
    double loadKg = 0.0;
    double noiseShare = 2e-5; // sigma of the converter noise as a share of the full scale
    int seal = 0;
    std::uint32_t seed = 1;
    // Delay put on the answer that ends a download, whether its check passes or not.
    double flashSeconds = 0.5;
};

// What the module answers to one request.
struct Reply {
    // A default Reply is a plain success without data, which is what ok() returns.
    Status status = Status::Ok;
    std::vector<std::uint8_t> result;
    int newBaud = 0;           // switch the line to this rate once the answer is out
    double delaySeconds = 0.0; // the answer comes only after this time (flashing)
};

enum class ReportKind { None, Module, Factory, Orvo };
// How the tare came about: Net means none, Tare one taken from the load, PresetTare one given in
// grams.
enum class WeighMode { Net, Tare, PresetTare };

// The weight at one moment. The three weights are not rounded; rounding is left to Metrology.
struct Reading {
    double grossKg = 0.0;
    double tareKg = 0.0;
    double netKg = 0.0;
    bool stable = false;
    // This flag and the two below are judged from the gross weight, so a tare does not change
    // them.
    bool overflow = false;
    bool belowMinimum = false;
    bool atZero = false;
};

// Operations see the signal as the last advance() left it, so the caller must advance before it
// expects a new reading. An operation that cannot be done says why in the status of its Reply.
class Module {
  public:
    static constexpr int kFactoryWorkMode = 102;
    static constexpr int kCheckWorkMode = 136;
    static constexpr int kDefaultRateCode = 1; // 10 reports per second

    // Runs a short warm-up and tries the power-on zero, so readings can be taken right afterwards;
    // hasPowerOnZero() tells the outcome.
    explicit Module(const ModuleSettings& settings);

    // Simulated time and the outside world.
    void advance(double seconds);
    void setLoad(double kg) { m_signal.setLoad(kg); }
    [[nodiscard]] double load() const noexcept { return m_signal.load(); }
    void shiftCellZero(double counts) { m_signal.shiftZero(counts); }
    // Shows in the temperature counts from the next advance(), which adds the jitter.
    void setTemperatureAd(int counts) noexcept { m_temperatureBaseAd = counts; }
    void setSeal(int seal) noexcept { m_seal = seal; }
    void setNoiseShare(double share);

    // Weighing operations.
    [[nodiscard]] Reply setAutoMode();
    // Needs a stable reading near the power-on zero, and clears any tare, a preset one included.
    [[nodiscard]] Reply zero();
    [[nodiscard]] Reply tare();
    [[nodiscard]] Reply exitTare();
    // Takes the power-on zero again while running. Its range is wider than that of zero(): 10 % of
    // the full scale against 2 %.
    [[nodiscard]] Reply powOnZero();
    // The orvo calls also switch the orvo upload on; setAutoMode() switches it off again.
    [[nodiscard]] Reply orvoZero();
    [[nodiscard]] Reply orvoTare();
    // Needs no stable reading. 0 clears the tare and returns to Net; negative values and values
    // above the full scale are refused.
    [[nodiscard]] Reply preTare(std::int32_t grams);
    // The code counts tens of reports per second, so 2 means 20; see reportRateHz().
    [[nodiscard]] Reply sendFre(std::int32_t code);
    [[nodiscard]] Reply setUnit(std::int32_t unit);
    [[nodiscard]] Reply getResult();
    [[nodiscard]] Reply orvoGetResult();

    // Numbered module command (code, value, data block).
    [[nodiscard]] Reply command(std::uint32_t code, std::int32_t value, std::span<const std::uint8_t> data);

    // Programme download.
    [[nodiscard]] Reply upgradeEnter(std::uint8_t target, std::uint32_t size, std::uint32_t crc);
    // Answers Busy when no download is open and BadArgument when the block is not accepted.
    [[nodiscard]] Reply upgradeData(std::uint32_t offset, std::span<const std::uint8_t> chunk);
    [[nodiscard]] Reply upgradeFinish();
    [[nodiscard]] Reply upgradeAbort();
    [[nodiscard]] bool upgrading() const noexcept { return m_upgrade.active(); }

    // Live reports.
    [[nodiscard]] ReportKind reportKind() const noexcept;
    [[nodiscard]] double reportRateHz() const noexcept { return 10.0 * m_rateCode; }
    [[nodiscard]] std::string moduleReportText() const;
    [[nodiscard]] std::string orvoReportText() const;
    [[nodiscard]] veyra::proto::FactoryReport factoryReport() const;

    // State, for reports and tests.
    [[nodiscard]] Reading reading() const;
    // While this is false, zero() measures from the learned zero instead.
    [[nodiscard]] bool hasPowerOnZero() const noexcept { return m_hasPowerOnZero; }
    [[nodiscard]] WeighMode weighMode() const noexcept { return m_mode; }
    [[nodiscard]] int unit() const noexcept { return m_unit; }
    [[nodiscard]] bool unprotected() const noexcept { return m_unprotected; }
    [[nodiscard]] int workMode() const noexcept { return m_workMode; }
    [[nodiscard]] const Metrology& metrology() const noexcept { return m_metrology; }
    [[nodiscard]] const Calibration& calibration() const noexcept { return m_calibration; }
    [[nodiscard]] std::string firmwareVersion() const;
    [[nodiscard]] std::string displayVersion() const;
    [[nodiscard]] std::string sendModeText() const;

  private:
    // Only declared here, so its definition can stay in a source file. Being nested, it may name
    // the private handlers below.
    struct CommandEntry;

    // Does not touch m_hasPowerOnZero: the constructor and powOnZero() set it themselves.
    [[nodiscard]] bool capturePowerOnZero();
    // Why the power-on zero cannot be taken now (not stable, beyond its range), or Ok.
    [[nodiscard]] Status powerOnZeroRefusal() const;
    [[nodiscard]] double weightAt(double ad) const { return m_calibration.weightKg(ad); }
    [[nodiscard]] bool stableNow() const;
    [[nodiscard]] char stateLetter(const Reading& r) const;
    void updateFilter();

    // Command handlers (value, data) -> reply; see ModuleCommands.cpp.
    Reply cmdSetBaudRate(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetWindLevel(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetCountry(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetFullScale(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetFullScaleType(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetPrecision(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdWeightStudy0(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdWeightStudy1(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdWeightStudy2(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdTempStudy0(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdTempStudy1(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdTempStudy2(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdClearGravity(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetGravity(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdClearTempComp(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdEnableTempComp(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdDisableTempComp(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdEnterTempStudy(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdExitTempStudy(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdFallRepair(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdClearAllParams(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadStatus(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadCertVersion(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadVersion(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadGravity(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadSendMode(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadAdSn(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadModuleSn(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdReadCalPoints(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdEnterUnprotect(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdExitUnprotect(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetWorkMode(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetAdSn(std::int32_t value, std::span<const std::uint8_t> data);
    Reply cmdSetModuleSn(std::int32_t value, std::span<const std::uint8_t> data);

    Reply weightStudy(int index, std::int32_t value);
    Reply tempStudy(int index, std::int32_t value);

    ModuleSettings m_settings;
    WeightSignal m_signal;
    Metrology m_metrology;
    Calibration m_calibration;
    Upgrade m_upgrade;

    // Kept in counts and converted at each reading, so a changed calibration applies to it too.
    double m_zeroAd = 0.0;        // counts of the current zero
    double m_powerOnZeroAd = 0.0; // counts captured at power-on
    bool m_hasPowerOnZero = false;
    // The weighing operations set it together with m_mode, and to 0 whenever they go back to Net.
    double m_tareKg = 0.0;
    WeighMode m_mode = WeighMode::Net;

    int m_unit = 0;
    int m_rateCode = kDefaultRateCode;
    bool m_autoUpload = false;
    // setAutoMode() clears it, while the orvo calls set it and leave m_autoUpload as it is.
    bool m_orvoUpload = false;

    int m_workMode = 0;
    int m_region = 0;
    // Call updateFilter() after a change: the filter time is worked out there and not at each
    // advance().
    int m_windLevel = 0;
    int m_seal = 0;
    bool m_unprotected = false;
    bool m_tempComp = false;
    bool m_tempStudy = false;
    std::int32_t m_tempPoints[3] = {0, 0, 0}; // temperature counts learned at each point
    int m_temperatureBaseAd = 21500;
    // The base plus a new jitter of -2 to 2 at each advance(): 21498 to 21502 with the default
    // base.
    int m_temperatureAd = 21500;
    // Separate from the signal's generator, and seeded with a changed value so that the two do not
    // start from the same seed.
    std::mt19937 m_rng;

    // Last part of the version text. A finished download for the display raises m_displayBuild,
    // one for any other target raises this.
    int m_firmwareBuild = 7;
    int m_displayBuild = 3;
    std::string m_adSerial = "AD202612170001";
    std::string m_moduleSerial = "MK2-0000000001";
};

} // namespace kivsim

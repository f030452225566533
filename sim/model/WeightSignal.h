// The load cell and its converter: a load that may change at any time, mechanical
// settling towards it, converter noise, a low-pass filter and the spread of the
// recent filtered values from which the module judges stability. Simulated time only.
#pragma once

#include <cstdint>
#include <random>

namespace kivsim {

class WeightSignal {
  public:
    static constexpr double kSampleHz = 50.0;
    static constexpr double kCellZeroAd = 100000.0; // converter counts with nothing on it
    static constexpr double kAdPerKg = 20000.0;     // converter counts per kg of load
    static constexpr int kWindow = 10;              // samples judged for stability

    explicit WeightSignal(double loadKg, std::uint32_t seed);

    void setLoad(double kg) noexcept { m_loadKg = kg; }
    [[nodiscard]] double load() const noexcept { return m_loadKg; }
    void setNoise(double sigmaAd) noexcept { m_noiseAd = sigmaAd < 0.0 ? 0.0 : sigmaAd; }
    // A knock on the cell moves its zero (drop damage).
    void shiftZero(double counts) noexcept { m_zeroShiftAd += counts; }
    void setFilterSeconds(double tau) noexcept { m_filterTau = tau; }

    // Runs the converter for the given simulated time (whole samples).
    void advance(double seconds);
    // The platform comes to rest at once (power-up).
    void settleNow();

    [[nodiscard]] double rawAd() const noexcept { return m_rawAd; }
    [[nodiscard]] double filteredAd() const noexcept { return m_filteredAd; }
    // Largest minus smallest filtered value over the last kWindow samples.
    [[nodiscard]] double spread() const noexcept;

  private:
    void sample();
    [[nodiscard]] double cellAd(double loadKg) const noexcept;

    double m_loadKg;
    double m_mechanicalKg;
    double m_noiseAd = 0.0;
    double m_zeroShiftAd = 0.0;
    double m_filterTau = 0.1;
    double m_rawAd = 0.0;
    double m_filteredAd = 0.0;
    double m_pending = 0.0; // simulated time not yet turned into samples
    double m_window[kWindow] = {};
    int m_windowPos = 0;
    std::mt19937 m_rng;
};

} // namespace kivsim

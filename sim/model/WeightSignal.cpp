/*
 * Turns a load in kg into converter counts. advance cuts simulated time into 20 ms samples and
 * carries the remainder over; each sample moves the platform towards the load, adds noise,
 * filters, and stores the result in a ring that spread reads. settleNow fills that ring with one
 * value, so the spread is then 0.
 */
#include "WeightSignal.h"

#include <algorithm>
#include <cmath>

namespace kivsim {

namespace {
constexpr double kSettleTau = 0.1;      // mechanical time constant of the platform, seconds
constexpr int kMaxSamplesPerStep = 500; // after a long pause the platform is at rest anyway
} // namespace

WeightSignal::WeightSignal(double loadKg, std::uint32_t seed)
    : m_loadKg(loadKg), m_mechanicalKg(loadKg), m_rng(seed)
{
    settleNow();
}

double WeightSignal::cellAd(double loadKg) const noexcept
{
    return kCellZeroAd + m_zeroShiftAd + loadKg * kAdPerKg;
}

void WeightSignal::settleNow()
{
    m_mechanicalKg = m_loadKg;
    m_rawAd = cellAd(m_loadKg);
    m_filteredAd = m_rawAd;
    std::fill(std::begin(m_window), std::end(m_window), m_filteredAd);
}

void WeightSignal::advance(double seconds)
{
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0.0))
        return;
    m_pending += seconds;
    const double period = 1.0 / kSampleHz;
    int samples = static_cast<int>(m_pending / period);
    m_pending -= samples * period;
    // A pause of 60 s would be 3000 samples: the platform is put at rest and only 500 are run.
    if (samples > kMaxSamplesPerStep) {
        m_mechanicalKg = m_loadKg;
        samples = kMaxSamplesPerStep;
    }
    for (int i = 0; i < samples; ++i)
        sample();
}

void WeightSignal::sample()
{
    const double period = 1.0 / kSampleHz;
    // Closes about 18 % of the remaining gap per sample.
    m_mechanicalKg += (m_loadKg - m_mechanicalKg) * (1.0 - std::exp(-period / kSettleTau));
    double noise = 0.0;
    if (m_noiseAd > 0.0)
        noise = std::normal_distribution<double>(0.0, m_noiseAd)(m_rng);
    m_rawAd = cellAd(m_mechanicalKg) + noise;
    const double alpha = m_filterTau > 0.0 ? 1.0 - std::exp(-period / m_filterTau) : 1.0;
    m_filteredAd += (m_rawAd - m_filteredAd) * alpha;
    m_window[m_windowPos] = m_filteredAd;
    m_windowPos = (m_windowPos + 1) % kWindow;
}

double WeightSignal::spread() const noexcept
{
    const auto [lo, hi] = std::minmax_element(std::begin(m_window), std::end(m_window));
    return *hi - *lo;
}

} // namespace kivsim

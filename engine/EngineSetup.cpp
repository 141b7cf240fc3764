// Set-up for a sample rate and the derivation of the curve from the knob and the part level.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorl
{
namespace
{

constexpr double fallbackRate = 44100.0;

// Counts derived from the rate stop here, so absurd rates cannot overflow an int or a sum of two.
constexpr int maxSampleCount = 1 << 28;

// The nearest whole number of samples (halves away from zero) in seconds at rate, at least minimum.
int samplesFor (double seconds, double rate, int minimum)
{
    const auto count = std::round (seconds * rate);
    if (! (count < static_cast<double> (maxSampleCount)))
        return maxSampleCount;
    return std::max (minimum, static_cast<int> (count));
}

// The coefficients of the detector's slow follower, the duty, the peak follower and the core for
// one sample period (s), into the members given: the gain path runs them at four times the base
// rate, the shadows at the base rate, and both must follow the same laws.
void setBallistics (double period, double& dutyRise, double& dutyFall, double& slowStep, double& slowNorm,
                    double& peakRiseDb, double& peakFallDb, double& peakFallGain, double& peakFallGuard,
                    double& fluxGain, double& fluxInvGain, double& fluxDecay)
{
    dutyRise = detail::oneMinusExp (period / 1.0); // the duty rises with a time constant of 1 s
    dutyFall = detail::oneMinusExp (period / 3.3); // and falls with one of 3.3 s
    slowStep = period / 0.11;                      // the slow follower follows the fast one in 0.11 s
    slowNorm = 1.0 / (1.0 + slowStep);
    peakRiseDb = 2000000.0 * period; // the peak follower rises by up to 2 000 000 dB/s
    peakFallDb = 110.0 * period;     // and falls by 110 dB/s
    peakFallGain = detail::gainOf (-peakFallDb);
    peakFallGuard = 0.999999999999 * peakFallGain; // just under the fall, for the shortcut's gate
    fluxGain = 75.39822368615503 * period;         // the core integrates with gain 24 pi per second
    fluxInvGain = 1.0 / fluxGain;
    fluxDecay = std::exp (-12.566370614359172 * period); // and leaks at 4 pi per second
}

// Modified Bessel function of order 0, summed until the terms no longer matter.
double besselI0 (double z)
{
    auto sum = 1.0;
    auto term = 1.0;
    for (auto k = 1; k <= 63; ++k)
    {
        const auto factor = z / (2.0 * k);
        term *= factor * factor;
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

// Kaiser-windowed half-band lowpass (beta 9) with exactly zero even taps, centre 0.5 and unit DC gain.
template <int N>
void designHalfBand (double (&taps)[N])
{
    constexpr auto centre = (N - 1) / 2;
    constexpr auto halfPi = 1.5707963267948966;
    const auto i0Beta = besselI0 (9.0);

    auto oddSum = 0.0;
    for (auto j = 0; j < N; ++j)
    {
        const auto d = j - centre;
        if (d == 0 || d % 2 == 0)
        {
            taps[j] = 0.0;
            continue;
        }
        const auto arg = d * halfPi;
        const auto ideal = 0.5 * std::sin (arg) / arg;
        const auto x = 2.0 * j / (N - 1) - 1.0;
        const auto w = 1.0 - x * x;
        const auto window = w > 0.0 ? besselI0 (9.0 * std::sqrt (w)) / i0Beta : 1.0 / i0Beta;
        taps[j] = ideal * window;
        oddSum += taps[j];
    }

    const auto scale = 0.5 / oddSum;
    for (auto j = 0; j < N; ++j)
        taps[j] *= scale;
    taps[centre] = 0.5;
}

} // namespace

void Engine::designHalfBands()
{
    designHalfBand (stage1Taps);
    designHalfBand (stage2Taps);
    for (auto i = 0; i < 42; ++i)
        stage1Branch[i] = stage1Taps[2 * i];
    for (auto i = 0; i < 12; ++i)
        stage2Branch[i] = stage2Taps[2 * i];
}

void Engine::prepare (double newSampleRate)
{
    // Anything but a finite positive rate (NaN, zero, negative, infinite) would poison every
    // coefficient or overflow the counts below.
    const auto rate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : fallbackRate;
    sampleRate = rate;
    samplePeriod = 1.0 / rate;
    oversampledRate = 4.0 * rate;
    oversampledPeriod = 1.0 / (4.0 * rate);

    designHalfBands();
    instructionSet = std::min (widestSet, supportedSet());
    loops = &kernels::baseline::table;
#if VORL_VECTOR_KERNELS
    if (instructionSet == InstructionSet::avx2)
        loops = &kernels::avx2::table;
    if (instructionSet == InstructionSet::avx512)
        loops = &kernels::avx512::table;
#endif

    knobCoef = static_cast<float> (detail::onePoleCoef (0.02, rate));
    blockLength = samplesFor (0.05, rate, 1);
    levelCoef = static_cast<float> (detail::onePoleCoef (0.5, rate));
    releaseLog = detail::ln330;

    setBallistics (oversampledPeriod, dutyRise, dutyFall, slowStep, slowNorm, peakRiseDb, peakFallDb, peakFallGain,
                   peakFallGuard, fluxGain, fluxInvGain, fluxDecay);

    designWeighting();

    setBallistics (samplePeriod, shadowDutyRise, shadowDutyFall, shadowSlowStep, shadowSlowNorm, shadowPeakRiseDb,
                   shadowPeakFallDb, shadowPeakFallGain, shadowPeakFallGuard, shadowFluxGain, shadowFluxInvGain,
                   shadowFluxDecay);

    restSamples = samplesFor (0.25, rate, 1);
    exactHoldSamples = samplesFor (0.5, rate, 1);
    fadeDelaySamples = samplesFor (1.5, rate, 1);
    growDelaySamples = samplesFor (1.5, rate, 1);
    fadeStep = 0.5 / rate;
    fadeDecay = detail::onePoleCoef (0.05, rate);
    gateCoef = detail::onePoleCoef (0.05, rate);
    settledCoef1 = detail::onePoleCoef (8.0, rate);
    settledCoef2 = detail::onePoleCoef (2.5, rate);
    gateThreshold = 1.0e-6;

    clear();
}

void Engine::clear()
{
    // The grid's curves follow the learned level, which stays.
    for (auto i = 0; i < ShadowBank::gridCount; ++i)
    {
        auto shadow = shadows.get (i);
        deriveShadowAt (shadow, gridVorl[i]);
        shadow.ownDetector = i == 0 || shadow.attackUs != shadows.attackUs[i - 1];
        shadows.set (i, shadow);
    }

    for (auto& channel : channels)
        channel = ChannelState {};

    envFast = 0.0;
    envSlow = 0.0;
    grState = 0.0;
    duty = 0.0;
    grTotalDb = 0.0;
    peakGate = 0.0;
    peakDb = -200.0;
    blockReductionDb = 0.0f;

    knob = knobTarget;
    derive (nullptr);

    for (auto& row : delayRing)
        for (auto& slot : row)
            slot = 0.0f;
    delayPos = 0;

    // Every shadow starts from silence; what it has measured (averages, makeup shifts) stays.
    for (auto i = 0; i < ShadowBank::count; ++i)
    {
        shadows.envFast[i] = 0.0;
        shadows.envSlow[i] = 0.0;
        shadows.grState[i] = 0.0;
        shadows.duty[i] = 0.0;
        shadows.flux[i] = 0.0;
        shadows.lastDeviation[i] = 0.0;
        shadows.releaseFactor[i] = 1.0;
        shadows.gainDb[i] = 0.0;
        shadows.gain[i] = 1.0;
        shadows.refreshCount[i] = 0;
        shadows.shelfState[0][i] = shadows.shelfState[1][i] = 0.0;
        shadows.highPassState[0][i] = shadows.highPassState[1][i] = 0.0;
    }
    inputShelfState[0] = inputShelfState[1] = 0.0;
    inputHighPassState[0] = inputHighPassState[1] = 0.0;
    shadowPeakDb = -200.0;
    shadowPeakGate = 0.0;
    exactKnob = -1.0f;
    shiftRefreshCount = 0;
    restCount = 0;
    exactFade = 0.0;
    gatePower = 0.0;
    gateHoldSamples = samplesFor (0.5, sampleRate, 0);
    holdCount = gateHoldSamples;
    silenceCount = 0;

    // The match in use carries on without a step until fresh values come out of the ring.
    for (auto& slot : matchRing)
        slot = matchDb;
}

Engine::InstructionSet Engine::supportedSet()
{
    if (const auto* flag = std::getenv ("VORL_ENGINE_BASELINE"); flag != nullptr && flag[0] == '1')
        return InstructionSet::baseline;
#if VORL_VECTOR_KERNELS
    // libgcc checks the OS as well: it reports AVX2 only when the kernel saves the YMM registers, and
    // AVX-512 only when it saves the ZMM and mask registers too.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("fma"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return InstructionSet::avx2;
#endif
    return InstructionSet::baseline;
}

float Engine::trim (float levelDbAt, float knobAt)
{
    int column = 0;
    float fraction = 0.0f;
    detail::trimColumnFor (knobAt, column, fraction);
    return detail::trimAt (levelDbAt, column, fraction);
}

void Engine::derive (double* thresholdRiseDb)
{
    const auto previousThresholdDb = thresholdDb;
    const auto curve = detail::curveForKnob (knob);
    thresholdDb = curve.thresholdDb;
    slope = curve.slope;

    // A rising threshold means less reduction is due at once; the state gives it up in one go.
    if (curve.thresholdDb > previousThresholdDb)
    {
        const auto rise = static_cast<double> (curve.thresholdDb - previousThresholdDb);
        if (thresholdRiseDb != nullptr)
            *thresholdRiseDb = rise;
        else
            grState = std::max (0.0, grState - rise);
    }

    makeupDb = detail::trimAt (levelDb, curve.trimColumn, curve.trimFraction)
               + detail::staticReductionDb (levelDb, curve.thresholdDb, curve.slope);
    driveDb = curve.driveDb;
    outTrim = curve.outTrim;
    attackUs = curve.attackUs;
    attackCoef = detail::oneMinusExp (oversampledPeriod / curve.attackSeconds);
    releaseBase = curve.releaseSeconds;
    releaseSpan = curve.releaseSpan;
}

} // namespace vorl

namespace vorl::kernels::baseline
{
const Table table { upsample, runShadows, averageShadowPowers, finishGainPath, refreshShadowMakeup, toDecibels };
} // namespace vorl::kernels::baseline

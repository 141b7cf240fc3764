// The shadow compressors: cheap base-rate copies of the whole chain at fixed knobs, whose K-weighted
// output powers tell the loudness match what each knob position does to the playing.

#include "Engine.h"
#include "EngineDetail.h"

#include <algorithm>
#include <cmath>

namespace vorl
{

// Sets up the loudness-weighting filters and the shadow compressors, and runs every shadow for one
// base-rate sample. designWeighting must run before any shadow or input power is weighted, because
// runShadows and updateMatch both pass samples through weightShelf and then weightHighPass.
// deriveShadowAt fills one shadow's curve, makeup, trim and time constants from a knob and the
// current levelDb. runShadows then carries the input through the shared detectors, one common peak
// follower and each shadow's gain, rails and core, leaving the weighted output powers.
// refreshShadowMakeup moves the makeup to a new level and records the change in makeupShiftDb and
// shiftFactor, which updateMatch uses to keep its averages comparable.
void Engine::designWeighting()
{
    // The two stages of the loudness weighting of ITU-R BS.1770, by the bilinear transform.
    const auto fs = sampleRate;
    {
        const auto k = std::tan (5284.078578647628 / fs);
        const auto q = 0.7071752369554196;
        const auto vh = 1.5848647011308556;
        const auto vb = 1.2587209302325617;
        // Every coefficient is divided by a0, because runBiquad assumes the leading denominator
        // coefficient is 1.
        const auto a0 = 1.0 + k / q + k * k;
        weightShelf.b0 = (vh + vb * k / q + k * k) / a0;
        weightShelf.b1 = 2.0 * (k * k - vh) / a0;
        weightShelf.b2 = (vh - vb * k / q + k * k) / a0;
        weightShelf.a1 = 2.0 * (k * k - 1.0) / a0;
        weightShelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const auto k = std::tan (119.8061151453059 / fs);
        const auto q = 0.5003270373238773;
        const auto a0 = 1.0 + k / q + k * k;
        // The numerator stays 1, -2, 1 without the a0 scaling, which puts a double zero at DC.
        weightHighPass.b0 = 1.0;
        weightHighPass.b1 = -2.0;
        weightHighPass.b2 = 1.0;
        weightHighPass.a1 = 2.0 * (k * k - 1.0) / a0;
        weightHighPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

void Engine::deriveShadowAt (Shadow& shadow, float shadowKnob)
{
    const auto k = shadowKnob;
    const auto level = levelDb;
    const auto dt = 1.0 / sampleRate;

    // This is the same curve as detail::curveAt. For example, knob 30 gives t = -21 dB and s =
    // 0.875, and knob 80 gives t = -36 dB and s = 1.5.
    auto t = 0.0f;
    auto s = 0.0f;
    if (k < 0.0f)
    {
        t = -6.0f;
        s = 0.75f;
    }
    else if (k <= 60.0f)
    {
        t = (k / 60.0f) * -30.0f - 6.0f;
        s = (k / 60.0f) * 0.25f + 0.75f;
    }
    else
    {
        const auto beyond = (k - 60.0f) / 40.0f;
        t = -36.0f;
        s = beyond > 1.0f ? 2.0f : 1.0f + beyond;
    }

    int column = 0;
    float fraction = 0.0f;
    detail::trimColumnFor (k, column, fraction);

    // Adds back the static reduction at levelDb. At level -12 dB and knob 30 that is 9 * 0.875 =
    // 7.875 dB.
    const auto over = level - t > 0.0f ? (level - t) * s : 0.0f;
    // p is 0 up to knob 60 and reaches 1 at knob 100. At knob 80, p = 0.5, so the drive is 9 dB
    // and outTrim is 10^(-9/20).
    const auto p = std::clamp ((k - 60.0f) / 40.0f, 0.0f, 1.0f);
    const auto drive = 18.0f * p;

    // Unlike the main path, a shadow carries its drive in the makeup: it has no separate gain stage.
    shadow.makeupDb = static_cast<double> (detail::trimAt (level, column, fraction) + over + drive);
    shadow.thresholdDb = static_cast<double> (t);
    shadow.slope = static_cast<double> (s);
    shadow.outTrim = std::exp (-detail::ln10Over20 * static_cast<double> (drive));

    // g runs from 1 down to 2/17, so attackUs runs from 1700 down to 200 as p goes from 0 to 1.
    const auto g = std::pow (detail::twoOverSeventeen, static_cast<double> (p));
    shadow.attackUs = 1700.0 * g;
    shadow.attackCoef = -std::expm1 (-dt / (0.0235 * g));
    shadow.releaseStep = dt / (0.01 * g);
    // At p = 1 the span is 0, so the duty no longer slows the release.
    shadow.releaseSpan = 1.0 - static_cast<double> (p);

    shadow.curveSlope = s;
    shadow.curveThresholdDb = t;
    shadow.driveDb = drive;
    shadow.trimColumn = column;
    shadow.trimFraction = fraction;
}

void Engine::runShadows (double x, int count, int lowIndex, double (&powers)[14])
{
    const auto dt = 1.0 / sampleRate;
    double level[14] {};

    // Shadows with equal attack share one detector: for the grid that is 7 detectors, not 13.
    for (auto i = 0; i < count; ++i)
    {
        auto& sh = shadows[i];
        if (! sh.ownDetector)
            continue;
        const auto tau = sh.attackUs * detail::detectorFactor (sh.envFast, sh.envSlow);
        sh.envFast = (sh.envFast * tau + dt * x * x) / (tau + dt);
        sh.envSlow = (sh.envSlow + sh.envFast * shadowSlowStep) * shadowSlowNorm;
    }
    for (auto i = 0; i < count; ++i)
        if (shadows[i].ownDetector)
            level[i] = 10.0 * std::log10 (std::max (shadows[i].envFast, 1.0e-20));
    // Shadow 0 never copies from a neighbour. Without its own detector its level would stay at the
    // initial 0.
    for (auto i = 1; i < std::min (count, 13); ++i)
        if (! shadows[i].ownDetector)
            level[i] = level[i - 1];
    // The exact shadow borrows from lowIndex, whose level has already been resolved down its
    // chain.
    if (count == 14 && ! shadows[13].ownDetector)
        level[13] = level[lowIndex];

    // One peak follower for all shadows; while a sample only lets it fall, no logarithm is needed.
    const auto magnitude = std::abs (x);
    // A sample under the gate lies below the next fallen level, so the clamp would choose the fall
    // anyway. Near -199 dB the log path takes over, so the floor of 1e-10 holds the peak at about
    // -200 dB.
    if (magnitude < shadowPeakGate && shadowPeakDb - shadowPeakFallDb >= -199.0)
    {
        shadowPeakDb -= shadowPeakFallDb;
        shadowPeakGate *= shadowPeakFallGuard;
    }
    else
    {
        const auto peak = 20.0 * std::log10 (std::max (magnitude, 1.0e-10));
        shadowPeakDb = std::clamp (peak, shadowPeakDb - shadowPeakFallDb, shadowPeakDb + shadowPeakRiseDb);
        // The factor 0.999999999 keeps a sample exactly at the fallen level on the log path.
        shadowPeakGate = 0.999999999 * std::exp (detail::ln10Over20 * (shadowPeakDb - shadowPeakFallDb));
    }

    for (auto i = 0; i < count; ++i)
    {
        auto& sh = shadows[i];
        const auto over = std::max (0.0, level[i] - sh.thresholdDb);

        // The release factor 330^(-duty * span) follows the duty by a Taylor step, exactly every 256th.
        const auto oldDuty = sh.duty;
        if (over > 0.0)
            sh.duty += (1.0 - sh.duty) * shadowDutyRise;
        else
            sh.duty -= sh.duty * shadowDutyFall;
        // buildExactShadow sets the count to 255, so a new exact shadow computes its factor
        // exactly on its first sample.
        if (++sh.refreshCount > 255)
        {
            sh.refreshCount = 0;
            sh.releaseFactor = std::exp (-sh.duty * sh.releaseSpan * detail::ln330);
        }
        else
        {
            // d is the change of the exponent. A third-order series for e^d keeps the factor
            // close, and the exact refresh bounds the drift.
            const auto d = -(sh.duty - oldDuty) * sh.releaseSpan * detail::ln330;
            sh.releaseFactor *= 1.0 + d + d * d / 2.0 + d * d * d / 6.0;
        }

        // The release is scaled by the factor, which is 1 at duty 0 and 330^(-span) at duty 1.
        if (over > sh.grState)
            sh.grState += (over - sh.grState) * sh.attackCoef;
        else
            sh.grState += (over - sh.grState) * sh.releaseStep * sh.releaseFactor;

        const auto peakOver = std::max (0.0, shadowPeakDb - (sh.thresholdDb + 16.0));
        const auto gainDb = sh.makeupDb - std::max (peakOver, sh.grState * sh.slope);
        // gainDb = 1e300 from buildExactShadow forces the first exp.
        if (gainDb != sh.gainDb)
        {
            sh.gainDb = gainDb;
            sh.gain = std::exp (detail::ln10Over20 * gainDb);
        }

        const auto y = detail::rails (x * sh.gain);
        sh.flux = shadowFluxDecay * sh.flux + shadowFluxGain * y;
        const auto deviation = detail::coreDeviation (sh.flux);
        const auto o = y + (deviation - shadowFluxDecay * sh.lastDeviation) * shadowFluxInvGain;
        sh.lastDeviation = deviation;

        // The output is narrowed to float, as updateMatch narrows the input, so both weighted
        // powers see the same precision.
        const auto out = static_cast<double> (static_cast<float> (o * sh.outTrim));
        const auto weighted = detail::runBiquad (weightHighPass, sh.highPassState,
                                                 detail::runBiquad (weightShelf, sh.shelfState, out));
        powers[i] = weighted * weighted;
    }
}

void Engine::refreshShadowMakeup (float newLevelDb)
{
    const auto active = exactKnob >= 0.0f ? 14 : 13;
    for (auto i = 0; i < active; ++i)
    {
        auto& sh = shadows[i];
        const auto over = std::max (0.0f, newLevelDb - sh.curveThresholdDb);
        const auto makeup = static_cast<double> (detail::trimAt (newLevelDb, sh.trimColumn, sh.trimFraction)
                                                 + over * sh.curveSlope + sh.driveDb);
        // makeupShiftDb accumulates every change since buildExactShadow reset it to 0. A shift of
        // +2 dB gives shiftFactor 10^(-0.2), about 0.631, which takes the shift back out of the
        // powers, and updateMatch then adds the shift to the levels.
        sh.makeupShiftDb += makeup - sh.makeupDb;
        sh.makeupDb = makeup;
    }
    for (auto i = 0; i < active; ++i)
        shadows[i].shiftFactor = std::exp (-detail::ln10Over10 * shadows[i].makeupShiftDb);
}

} // namespace vorl

// The shadow compressors: cheap base-rate copies of the whole chain at fixed knobs, whose K-weighted
// output powers tell the loudness match what each knob position does to the playing.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"
#include "MainDetector.h"
#include "PeakFollower.h"

#include <algorithm>
#include <cmath>

namespace vorl
{

// Fills weightShelf and weightHighPass from sampleRate, so it must run after prepare has set the
// rate; prepare calls it between the two setBallistics calls. Each stage is divided through by a0,
// so its biquad runs with a leading feedback coefficient of 1.
void Engine::designWeighting()
{
    // The two stages of the loudness weighting of ITU-R BS.1770, by the bilinear transform.
    const auto fs = sampleRate;
    {
        const auto k = std::tan (5284.078578647628 / fs);
        const auto q = 0.7071752369554196;
        const auto vh = 1.5848647011308556;
        const auto vb = 1.2587209302325617;
        const auto a0 = 1.0 + k / q + k * k;
        // At z = 1 the numerator and the denominator both sum to 4k^2 / a0, so the shelf passes DC
        // at unity; at z = -1 they give 4vh and 4, so Nyquist is scaled by vh.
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
        // The numerator 1, -2, 1 puts a double zero at DC, and it is left unscaled by a0, unlike
        // the poles.
        weightHighPass.b0 = 1.0;
        weightHighPass.b1 = -2.0;
        weightHighPass.b2 = 1.0;
        weightHighPass.a1 = 2.0 * (k * k - 1.0) / a0;
        weightHighPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

// Called by clear for each grid lane with its grid knob, after prepare has set sampleRate. Reads
// the current levelDb, so a lane's makeup is only as fresh as the level was at that call;
// refreshShadowMakeup moves it later.
void Engine::deriveShadowAt (Shadow& shadow, float shadowKnob)
{
    const auto level = levelDb;
    const auto dt = 1.0 / sampleRate;
    const auto curve = detail::curveForKnob (shadowKnob);

    // Unlike the main path, a shadow carries its drive in the makeup: it has no separate gain stage.
    shadow.makeupDb =
        static_cast<double> (detail::trimAt (level, curve.trimColumn, curve.trimFraction)
                             + detail::staticReductionDb (level, curve.thresholdDb, curve.slope) + curve.driveDb);
    shadow.thresholdDb = static_cast<double> (curve.thresholdDb);
    shadow.slope = static_cast<double> (curve.slope);
    shadow.outTrim = curve.outTrim;

    // At the base rate, with the release kept as a step per sample rather than as a time.
    shadow.attackUs = curve.attackUs;
    // Coefficients use the base period dt, not the oversampled period that derive uses for the
    // main path, because the shadows run at the base rate.
    shadow.attackCoef = detail::oneMinusExp (dt / curve.attackSeconds);
    // Kept as a fraction per sample: at 48 kHz with a 0.5 s release this is 1/24000. runShadow
    // scales it by the lane's release factor on every release step.
    shadow.releaseStep = dt / curve.releaseSeconds;
    shadow.releaseSpan = curve.releaseSpan;

    // The single-precision curve values stay beside the double copies: refreshShadowMakeup
    // rebuilds makeupDb from them. set derives trimByRow from trimColumn and trimFraction.
    shadow.curveSlope = curve.slope;
    shadow.curveThresholdDb = curve.thresholdDb;
    shadow.driveDb = curve.driveDb;
    shadow.trimColumn = curve.trimColumn;
    shadow.trimFraction = curve.trimFraction;
}

// Writes a default Shadow into every lane, padding included, so whole-register loads over all
// lanes read defined values.
Engine::ShadowBank::ShadowBank()
{
    for (auto i = 0; i < lanes; ++i)
        set (i, Shadow {});
}

// Gathers lane i of the bank's per-field arrays into one Shadow; set is the inverse. The measured
// fields (power stages, makeup shift, shift factor) travel too, so clear's get, derive and set
// keeps them.
Engine::Shadow Engine::ShadowBank::get (int i) const
{
    Shadow sh;
    sh.thresholdDb = thresholdDb[i];
    sh.slope = slope[i];
    sh.makeupDb = makeupDb[i];
    sh.outTrim = outTrim[i];
    sh.attackUs = attackUs[i];
    sh.attackCoef = attackCoef[i];
    sh.releaseStep = releaseStep[i];
    sh.releaseSpan = releaseSpan[i];
    sh.curveSlope = curveSlope[i];
    sh.curveThresholdDb = curveThresholdDb[i];
    sh.driveDb = driveDb[i];
    sh.trimColumn = trimColumn[i];
    sh.trimFraction = trimFraction[i];
    sh.ownDetector = ownDetector[i];
    sh.envFast = envFast[i];
    sh.envSlow = envSlow[i];
    sh.grState = grState[i];
    sh.duty = duty[i];
    sh.flux = flux[i];
    sh.lastDeviation = lastDeviation[i];
    sh.releaseFactor = releaseFactor[i];
    sh.gainDb = gainDb[i];
    sh.gain = gain[i];
    sh.refreshCount = refreshCount[i];
    sh.shelfState[0] = shelfState[0][i];
    sh.shelfState[1] = shelfState[1][i];
    sh.highPassState[0] = highPassState[0][i];
    sh.highPassState[1] = highPassState[1][i];
    sh.powerStage1 = powerStage1[i];
    sh.powerStage2 = powerStage2[i];
    sh.makeupShiftDb = makeupShiftDb[i];
    sh.shiftFactor = shiftFactor[i];
    return sh;
}

void Engine::ShadowBank::set (int i, const Shadow& sh)
{
    thresholdDb[i] = sh.thresholdDb;
    slope[i] = sh.slope;
    makeupDb[i] = sh.makeupDb;
    outTrim[i] = sh.outTrim;
    attackUs[i] = sh.attackUs;
    attackCoef[i] = sh.attackCoef;
    releaseStep[i] = sh.releaseStep;
    releaseSpan[i] = sh.releaseSpan;
    curveSlope[i] = sh.curveSlope;
    curveThresholdDb[i] = sh.curveThresholdDb;
    driveDb[i] = sh.driveDb;
    trimColumn[i] = sh.trimColumn;
    trimFraction[i] = sh.trimFraction;
    ownDetector[i] = sh.ownDetector;
    envFast[i] = sh.envFast;
    envSlow[i] = sh.envSlow;
    grState[i] = sh.grState;
    duty[i] = sh.duty;
    flux[i] = sh.flux;
    lastDeviation[i] = sh.lastDeviation;
    releaseFactor[i] = sh.releaseFactor;
    gainDb[i] = sh.gainDb;
    gain[i] = sh.gain;
    refreshCount[i] = sh.refreshCount;
    shelfState[0][i] = sh.shelfState[0];
    shelfState[1][i] = sh.shelfState[1];
    highPassState[0][i] = sh.highPassState[0];
    highPassState[1][i] = sh.highPassState[1];
    powerStage1[i] = sh.powerStage1;
    powerStage2[i] = sh.powerStage2;
    makeupShiftDb[i] = sh.makeupShiftDb;
    shiftFactor[i] = sh.shiftFactor;
    // Every row of the makeup table is precomputed for this lane's column here. Any change to
    // trimColumn or trimFraction must go through set, or refreshShadowMakeup interpolates stale
    // rows.
    for (auto row = 0; row < trimRows; ++row)
        trimByRow[row][i] = detail::trimInRow (row, sh.trimColumn, sh.trimFraction);
}

void Engine::runShadows (const double* inputs, const double* const* makeups, int numSamples, int count, int lowIndex,
                         double (*powers)[Engine::ShadowBank::lanes], int mainFrom)
{
    // loops is chosen in prepare, so prepare must have run before any shadow work.
    loops->runShadows (*this, inputs, makeups, numSamples, count, lowIndex, powers, mainFrom);
}

void Engine::refreshShadowMakeup (float newLevelDb)
{
    // The level's row of the makeup table is the same for every shadow; only the columns differ.
    int row = 0;
    float rowFraction = 0.0f;
    detail::trimRowFor (newLevelDb, row, rowFraction);
    // clear sets exactKnob to -1, which means no exact shadow: then only the grid lanes move.
    const auto active = exactKnob >= 0.0f ? ShadowBank::count : ShadowBank::gridCount;
    loops->refreshShadowMakeup (*this, newLevelDb, row, rowFraction, active);
}

namespace kernels::baseline
{
namespace
{

void runShadow (Engine& e, double x, const double* makeups, int count, int lowIndex,
                double (&powers)[Engine::ShadowBank::lanes])
{
    constexpr auto gridCount = Engine::ShadowBank::gridCount;
    constexpr auto exactLane = Engine::ShadowBank::exactLane;
    auto& b = e.shadows;
    const auto dt = e.samplePeriod;
    // Every entry below count is written below, each from its own detector or the one it borrows;
    // clearing the whole array would cost a string store on every sample.
    double level[Engine::ShadowBank::count];
    // Lane 0 always owns its detector (clear sets that), so this entry is overwritten below before
    // any lane reads it.
    level[0] = 0.0;

    // Shadows with equal attack share one detector: for the grid that is 7 detectors, not 13.
    for (auto i = 0; i < count; ++i)
    {
        if (! b.ownDetector[i])
            continue;
        const auto tau = b.attackUs[i] * detail::detectorFactor (b.envFast[i], b.envSlow[i]);
        detail::stepMeanSquare (b.envFast[i], b.envSlow[i], x, tau, dt, e.shadowSlowStep, e.shadowSlowNorm);
    }
    for (auto i = 0; i < count; ++i)
        if (b.ownDetector[i])
            level[i] = detail::detectorLevelDb (b.envFast[i]);
    // Ascending order matters: a lane copies from i - 1, which has already taken its own source.
    // With owners 0 and 7, lanes 1 to 6 all end up with level[0].
    for (auto i = 1; i < std::min (count, gridCount); ++i)
        if (! b.ownDetector[i])
            level[i] = level[i - 1];
    // The exact lane borrows from the grid lane under the knob, not from its neighbour.
    if (count > exactLane && ! b.ownDetector[exactLane])
        level[exactLane] = level[lowIndex];

    // One peak follower for all shadows.
    detail::followPeak (std::abs (x), e.shadowPeakDb, e.shadowPeakGate, e.shadowPeakFallDb, e.shadowPeakRiseDb,
                        e.shadowPeakFallGain, e.shadowPeakFallGuard);

    for (auto i = 0; i < count; ++i)
    {
        const auto over = std::max (0.0, level[i] - b.thresholdDb[i]);

        // The release factor 330^(-duty * span) follows the duty by a Taylor step, exactly every 256th.
        const auto oldDuty = b.duty[i];
        detail::stepDuty (b.duty[i], over > 0.0, e.shadowDutyRise, e.shadowDutyFall);
        // Counts up to taylorRun; the sample after that refreshes and restarts the count at 0.
        const auto refresh = ++b.refreshCount[i] > detail::taylorRun;
        if (refresh)
        {
            b.refreshCount[i] = 0;
            b.releaseFactor[i] = std::exp (-b.duty[i] * b.releaseSpan[i] * detail::ln330);
        }
        else
        {
            // Multiplying by e^(-(change in duty) span ln330) keeps the factor at 330^(-duty
            // span), since the exponents of the steps add. With duty span = 1 the factor reaches
            // 1/330 and the release runs 330 times slower.
            b.releaseFactor[i] *= detail::expTaylor3 (-(b.duty[i] - oldDuty) * b.releaseSpan[i] * detail::ln330);
        }

        // Attack while the overshoot is above the state, otherwise the scaled release.
        if (over > b.grState[i])
            b.grState[i] += (over - b.grState[i]) * b.attackCoef[i];
        else
            b.grState[i] += (over - b.grState[i]) * b.releaseStep[i] * b.releaseFactor[i];

        const auto peakOver = detail::peakOverDb (e.shadowPeakDb, b.thresholdDb[i]);
        // The deeper of the two reductions wins: the peak overshoot, or the program reduction
        // scaled by the slope.
        const auto gainDb = makeups[i] - std::max (peakOver, b.grState[i] * b.slope[i]);
        if (gainDb != b.gainDb[i])
        {
            // While the gain creeps, a fifth-order Taylor step from the last gain (relative error
            // under 2e-15 a step); exactly after a larger move and with each release refresh.
            const auto d = detail::ln10Over20 * (gainDb - b.gainDb[i]);
            // A NaN or infinite d fails the <= test, so it takes the exact gain.
            if (refresh || ! (std::abs (d) <= detail::gainStepLimit))
                b.gain[i] = detail::gainOf (gainDb);
            else
                b.gain[i] *= detail::expTaylor5 (d);
            b.gainDb[i] = gainDb;
        }

        const auto y = detail::rails (x * b.gain[i]);
        // A leaky integrator: the flux decays by shadowFluxDecay each sample and gains
        // shadowFluxGain times the railed signal.
        b.flux[i] = e.shadowFluxDecay * b.flux[i] + e.shadowFluxGain * y;
        const auto deviation = detail::coreDeviation (b.flux[i]);
        const auto o =
            detail::transformerOutput (y, deviation, b.lastDeviation[i], e.shadowFluxDecay, e.shadowFluxInvGain);
        b.lastDeviation[i] = deviation;

        // Narrowed to float and widened back, so the shadow hears the same rounding as the audio
        // lines.
        const auto out = static_cast<double> (static_cast<float> (o * b.outTrim[i]));
        // The state goes through locals because runBiquad updates a two-element array in place; it
        // is written back right after.
        double shelf[2] = { b.shelfState[0][i], b.shelfState[1][i] };
        double highPass[2] = { b.highPassState[0][i], b.highPassState[1][i] };
        const auto weighted =
            detail::runBiquad (e.weightHighPass, highPass, detail::runBiquad (e.weightShelf, shelf, out));
        b.shelfState[0][i] = shelf[0];
        b.shelfState[1][i] = shelf[1];
        b.highPassState[0][i] = highPass[0];
        b.highPassState[1][i] = highPass[1];
        powers[i] = weighted * weighted;
    }
}

} // namespace

// Each base-rate sample through the shadows is followed by four steps of the main detector, which
// runs at four times the base rate, so both cover the same stretch of time. mainFrom places this
// run within the main detector's block.
void runShadows (Engine& e, const double* inputs, const double* const* makeups, int numSamples, int count, int lowIndex,
                 double (*powers)[Engine::ShadowBank::lanes], int mainFrom)
{
    auto main = detail::startMainDetector (e, mainFrom, mainFrom + numSamples);
    for (auto s = 0; s < numSamples; ++s)
    {
        runShadow (e, inputs[s], makeups[s], count, lowIndex, powers[s]);
        for (auto m = 0; m < 4; ++m)
            detail::stepMainDetector (e, main);
    }
    detail::finishMainDetector (e, main);
}

// Two cascaded one-pole averages for each grid lane, advanced only on measured steps. lowStage2
// and highStage2 are written on every sample, so unmeasured samples repeat the last averages.
void averageShadowPowers (Engine& e, int from, int numSamples, double* lowStage2, double* highStage2)
{
    auto& b = e.shadows;
    for (auto s = 0; s < numSamples; ++s)
    {
        const auto& step = e.matchSteps[from + s];
        if (step.measured)
        {
            const auto& powers = e.shadowPowers[from + s];
            const auto* shift = e.shadowMakeups[step.makeup].shiftFactor;
            for (auto i = 0; i < Engine::ShadowBank::gridCount; ++i)
            {
                // shift[i] rescales each power by the makeup the lane has moved since: a shift of
                // +1 dB gives 10^(-0.1), about 0.794.
                b.powerStage1[i] += (shift[i] * powers[i] - b.powerStage1[i]) * step.c1;
                b.powerStage2[i] += (b.powerStage1[i] - b.powerStage2[i]) * step.c2;
            }
        }
        lowStage2[s] = b.powerStage2[step.grid.lo];
        highStage2[s] = b.powerStage2[step.grid.hi];
    }
}

void refreshShadowMakeup (Engine& e, float level, int row, float rowFraction, int active)
{
    auto& b = e.shadows;
    // One counter for all lanes: every lane is recomputed exactly on the same call.
    const auto exact = ++e.shiftRefreshCount > detail::taylorRun;
    if (exact)
        e.shiftRefreshCount = 0;
    for (auto i = 0; i < active; ++i)
    {
        const auto lower = b.trimByRow[row][i];
        // Linear interpolation between the level's row and the next one, so row + 1 must exist.
        const auto trim = lower + (b.trimByRow[row + 1][i] - lower) * rowFraction;
        const auto makeup = static_cast<double> (
            trim + detail::staticReductionDb (level, b.curveThresholdDb[i], b.curveSlope[i]) + b.driveDb[i]);
        const auto change = makeup - b.makeupDb[i];
        // The shift accumulates every change, so the exact recomputation from makeupShiftDb
        // matches the product of the Taylor steps.
        b.makeupShiftDb[i] += change;
        b.makeupDb[i] = makeup;

        // While the level glides, each move is a few thousandths of a dB: the factor follows it by a
        // fourth-order Taylor step (relative error under 1e-17), exactly after a jump and every 256th.
        const auto d = -detail::ln10Over10 * change;
        // As in runShadow, a NaN step fails the test and takes the exponential.
        if (exact || ! (std::abs (d) <= detail::shiftStepLimit))
            b.shiftFactor[i] = std::exp (-detail::ln10Over10 * b.makeupShiftDb[i]);
        else
            b.shiftFactor[i] *= detail::expTaylor4 (d);
    }
}

// A ratio of 2 gives about 3.01 dB; a zero ratio gives minus infinity, and a negative ratio gives
// NaN.
void toDecibels (const double* ratios, double* levels, int count)
{
    for (auto i = 0; i < count; ++i)
        levels[i] = 10.0 * std::log10 (ratios[i]);
}

} // namespace kernels::baseline

} // namespace vorl

// The loudness match: the K-weighted input power against each shadow's K-weighted output power,
// interpolated between the grid shadows around the knob and corrected by the exact shadow.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"

#include <algorithm>
#include <cmath>

namespace vorl
{
namespace
{

using GridPosition = Engine::GridPosition;

GridPosition gridPositionOf (float knob)
{
    if (knob < 0.0f)
        return { 0.0f, 0, 1, 0.0f, true };
    if (knob > 100.0f)
        return { 100.0f, 11, 12, 1.0f, true };

    auto lo = 11;
    for (auto i = 0; i < 11; ++i)
    {
        if (knob <= Engine::gridVorl[i + 1])
        {
            lo = i;
            break;
        }
    }
    const auto hi = lo + 1;
    const auto fraction = (knob - Engine::gridVorl[lo]) / (Engine::gridVorl[hi] - Engine::gridVorl[lo]);
    return { knob, lo, hi, fraction, fraction <= 0.0f || fraction >= 1.0f };
}



} // namespace

void Engine::buildExactShadow (int lowIndex, float exactAt)
{
    auto exact = shadows.get (lowIndex);

    // The lower neighbour may borrow its level from a shadow further down; take the detector there.
    auto owner = lowIndex;
    while (owner > 0 && shadows.attackUs[owner - 1] == shadows.attackUs[lowIndex])
        --owner;
    exact.envFast = shadows.envFast[owner];
    exact.envSlow = shadows.envSlow[owner];

    deriveShadowAt (exact, exactAt);
    exact.refreshCount = 255;
    exact.gainDb = 1.0e300;
    exact.makeupShiftDb = 0.0;
    exact.shiftFactor = 1.0;
    exact.ownDetector = exact.attackUs != shadows.attackUs[lowIndex];
    shadows.set (13, exact);

    exactKnob = exactAt;
    restCount = 0;
    exactCount = 0;
    for (auto* averages : { lowPower, highPower, exactPower })
        averages[0] = averages[1] = 0.0;
    exactSeconds = 0.4;
}

void Engine::toDecibels (const double (&ratios)[8], double (&levels)[8]) const
{
#if VORL_AVX2_KERNELS
    if (instructionSet == InstructionSet::avx2)
    {
        kernels::avx2::toDecibels (ratios, levels);
        return;
    }
#endif
    kernels::baseline::toDecibels (ratios, levels);
}

void Engine::updateMatch (double x)
{
    const auto dt = samplePeriod;

    const auto narrowed = static_cast<double> (static_cast<float> (x));
    const auto weighted = detail::runBiquad (weightHighPass, inputHighPassState,
                                             detail::runBiquad (weightShelf, inputShelfState, narrowed));
    const auto q = weighted * weighted;

    // The gate: silence freezes the averages, and after half a second of it the playing must be back
    // for another half second before they move again, so the ring-out of a note is not measured.
    gatePower += (q - gatePower) * gateCoef;
    auto measured = false;
    if (gatePower > gateThreshold)
    {
        silenceCount = 0;
        if (holdCount > 0)
            --holdCount;
        else
            measured = true;
    }
    else if (silenceCount <= gateHoldSamples)
    {
        // Counting stops just past the hold, so hours of silence cannot overflow the count.
        if (++silenceCount == gateHoldSamples)
            holdCount = gateHoldSamples;
    }

    auto c1 = settledCoef1;
    auto c2 = settledCoef2;
    if (averageSeconds < 8.0)
    {
        c1 = dt / averageSeconds;
        c2 = 3.2 * c1; // dt / (0.3125 averageSeconds) without a second division
    }

    // The knob rests most of the time: its place on the grid is worked out only when it moves.
    if (! gridKnown || ! (knob == gridKnob))
    {
        gridKnob = knob;
        gridKnown = true;
        grid = gridPositionOf (knob);
    }
    const auto same = exactKnob == grid.knob;
    const auto resting = knobTarget == knob;

    if (! (resting && same))
    {
        exactFade -= exactFade * fadeDecay;
        if (exactFade < 1.0e-6)
            exactFade = 0.0;
    }
    if (exactEnabled && resting && ! grid.onGrid && ! same)
    {
        if (++restCount >= restSamples)
            buildExactShadow (grid.lo, grid.knob);
    }
    else
    {
        restCount = 0;
    }
    const auto count = exactKnob >= 0.0f && exactKnob == grid.knob ? 14 : 13;

    // Left unset: runShadows writes every entry below count, and nothing reads further. Clearing it
    // would cost a string store on every sample.
    double powers[14];
    runShadows (x, count, grid.lo, powers);

    if (measured)
    {
        auto& bank = shadows;
        for (auto i = 0; i < 13; ++i)
        {
            bank.powerStage1[i] += (bank.shiftFactor[i] * powers[i] - bank.powerStage1[i]) * c1;
            bank.powerStage2[i] += (bank.powerStage1[i] - bank.powerStage2[i]) * c2;
        }
    }

    if (count == 14)
    {
        const auto holdAndDelay = exactHoldSamples + fadeDelaySamples;
        if (measured)
        {
            if (exactCount <= holdAndDelay)
                ++exactCount; // stops just past the last threshold: a rest of hours cannot overflow it
            if (exactCount > exactHoldSamples)
            {
                const auto c = dt / exactSeconds;
                const auto cSecond = std::min (3.2 * c, 1.0);
                const int sources[3] = { grid.lo, grid.hi, 13 };
                double* averages[3] = { lowPower, highPower, exactPower };
                for (auto j = 0; j < 3; ++j)
                {
                    const auto source = sources[j];
                    averages[j][0] += (shadows.shiftFactor[source] * powers[source] - averages[j][0]) * c;
                    averages[j][1] += (averages[j][0] - averages[j][1]) * cSecond;
                }
                exactSeconds = std::min (exactSeconds + 0.5 * dt, 8.0);
                if (exactCount > holdAndDelay)
                    exactFade = std::min (exactFade + fadeStep, 1.0);
            }
        }
    }

    // The logarithms of this sample, all in one call: the exact comparison's three averages (when the
    // exact shadow runs and weighs in), the input and the two grid shadows around the knob.
    double ratios[8] = { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    const auto compares = count == 14 && exactFade > 0.0 && exactPower[1] > 1.0e-30 && lowPower[1] > 1.0e-30
                          && highPower[1] > 1.0e-30;
    if (compares)
    {
        ratios[0] = lowPower[1];
        ratios[1] = highPower[1];
        ratios[2] = exactPower[1];
    }

    if (measured)
    {
        inputPower[0] += (q - inputPower[0]) * c1;
        inputPower[1] += (inputPower[0] - inputPower[1]) * c2;
        if (growCount < growDelaySamples)
            ++growCount;
        else if (averageSeconds < 8.0)
            averageSeconds = std::min (averageSeconds + 0.5 * dt, 8.0);
    }

    const auto input = inputPower[1];
    const auto matches = input > 1.0e-30;
    const auto lowPowerStage2 = shadows.powerStage2[grid.lo];
    const auto highPowerStage2 = shadows.powerStage2[grid.hi];
    // The powers go in one by one and their levels are subtracted: no divisions on the way.
    if (matches)
        ratios[3] = input;
    if (lowPowerStage2 > 1.0e-30)
        ratios[4] = lowPowerStage2;
    if (highPowerStage2 > 1.0e-30)
        ratios[5] = highPowerStage2;
    double levels[8];
    toDecibels (ratios, levels);

    // How far the straight line between the neighbours misses what the exact knob measures.
    if (compares)
    {
        const auto f = static_cast<double> (grid.fraction);
        exactDeltaDb = (1.0 - f) * (levels[0] + shadows.makeupShiftDb[grid.lo]) + f * (levels[1] + shadows.makeupShiftDb[grid.hi])
                       - levels[2] - shadows.makeupShiftDb[13];
    }
    exactCorrectionDb = exactFade * exactDeltaDb;

    auto m = exactCorrectionDb;
    if (matches)
    {
        const auto low = lowPowerStage2 > 1.0e-30 ? levels[3] - levels[4] - shadows.makeupShiftDb[grid.lo] : 0.0;
        const auto high = highPowerStage2 > 1.0e-30 ? levels[3] - levels[5] - shadows.makeupShiftDb[grid.hi] : 0.0;
        m = low + static_cast<double> (grid.fraction) * (high - low) + exactCorrectionDb;
    }

    matchRing[matchPos] = m;
    matchPos = (matchPos + 1) % 47;
}

} // namespace vorl

// The loudness match: the K-weighted input power against each shadow's K-weighted output power,
// interpolated between the grid shadows around the knob and corrected by the exact shadow.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vorl
{
namespace
{

using GridPosition = Engine::GridPosition;
constexpr auto gridCount = Engine::ShadowBank::gridCount;
constexpr auto exactLane = Engine::ShadowBank::exactLane;

GridPosition gridPositionOf (float knob)
{
    if (knob < 0.0f)
        return { 0.0f, 0, 1, 0.0f, true };
    if (knob > 100.0f)
        return { 100.0f, gridCount - 2, gridCount - 1, 1.0f, true };

    auto lo = gridCount - 2;
    for (auto i = 0; i < gridCount - 2; ++i)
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
    shadows.set (exactLane, exact);

    exactKnob = exactAt;
    restCount = 0;
    exactCount = 0;
    for (auto* averages : { lowPower, highPower, exactPower })
        averages[0] = averages[1] = 0.0;
    exactSeconds = 0.4;
}

void Engine::toDecibels (const double* ratios, double* levels, int count) const
{
    loops->toDecibels (ratios, levels, count);
}

void Engine::beginMatch (int i)
{
    auto& step = matchSteps[i];

    const auto narrowed = static_cast<double> (static_cast<float> (chunkMono[i]));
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
        c1 = samplePeriod / averageSeconds;
        c2 = 3.2 * c1; // dt / (0.3125 averageSeconds) without a second division
    }
    if (measured)
    {
        inputPower[0] += (q - inputPower[0]) * c1;
        inputPower[1] += (inputPower[0] - inputPower[1]) * c2;
        if (growCount < growDelaySamples)
            ++growCount;
        else if (averageSeconds < 8.0)
            averageSeconds = std::min (averageSeconds + 0.5 * samplePeriod, 8.0);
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

    if (exactEnabled && resting && ! grid.onGrid && ! same)
    {
        if (++restCount >= restSamples)
        {
            catchUpMatch (i);
            buildExactShadow (grid.lo, grid.knob);
            makeupMoved = true;
        }
    }
    else
    {
        restCount = 0;
    }
    const auto count = exactKnob >= 0.0f && exactKnob == grid.knob ? ShadowBank::count : gridCount;

    // A run of shadows shares its count and its grid shadow under the knob.
    if (i > matchFrom && (count != matchSteps[matchFrom].count || grid.lo != matchSteps[matchFrom].grid.lo))
        catchUpMatch (i);

    step.c1 = c1;
    step.c2 = c2;
    step.input = inputPower[1];
    step.grid = grid;
    step.count = count;
    step.measured = measured;
    step.fades = ! (resting && same);

    // The makeup as this sample sees it, kept only where it moved.
    if (makeupMoved || i == 0)
    {
        auto& makeup = shadowMakeups[i];
        // Fixed-size copies, expanded in place rather than calls into the C library.
        std::memcpy (makeup.makeupDb, shadows.makeupDb, sizeof (makeup.makeupDb));
        std::memcpy (makeup.makeupShiftDb, shadows.makeupShiftDb, sizeof (makeup.makeupShiftDb));
        std::memcpy (makeup.shiftFactor, shadows.shiftFactor, sizeof (makeup.shiftFactor));
        makeupMoved = false;
        step.makeup = i;
    }
    else
    {
        step.makeup = matchSteps[i - 1].makeup;
    }
}

void Engine::catchUpMatch (int i)
{
    if (matchFrom < i)
        finishMatch (matchFrom, i);
    matchFrom = i;
}

void Engine::finishMatch (int from, int to)
{
    const auto dt = samplePeriod;
    const auto numSamples = to - from;
    if (numSamples <= 0)
        return;
    for (auto s = 0; s < numSamples; ++s)
        shadowMakeupRows[s] = shadowMakeups[matchSteps[from + s].makeup].makeupDb;
    runShadows (chunkMono + from, shadowMakeupRows, numSamples, matchSteps[from].count, matchSteps[from].grid.lo,
                shadowPowers + from, from);

    // Flags of each sample's logarithms.
    constexpr unsigned char compares = 1;
    constexpr unsigned char matches = 2;
    constexpr unsigned char lowMeasured = 4;
    constexpr unsigned char highMeasured = 8;

    // First the averages, the grid's all at once, then the exact comparison's sample by sample with
    // the powers whose levels the match needs; then all the logarithms in one call; then the match itself.
    auto* lowStage2 = matchStage2[0];
    auto* highStage2 = matchStage2[1];
    loops->averageShadowPowers (*this, from, numSamples, lowStage2, highStage2);

    for (auto s = 0; s < numSamples; ++s)
    {
        const auto& step = matchSteps[from + s];
        const auto& powers = shadowPowers[from + s];
        const auto& at = step.grid;
        const auto& makeup = shadowMakeups[step.makeup];

        if (step.fades)
        {
            exactFade -= exactFade * fadeDecay;
            if (exactFade < 1.0e-6)
                exactFade = 0.0;
        }

        if (step.count > exactLane)
        {
            const auto holdAndDelay = exactHoldSamples + fadeDelaySamples;
            if (step.measured)
            {
                if (exactCount <= holdAndDelay)
                    ++exactCount; // stops just past the last threshold: a rest of hours cannot overflow it
                if (exactCount > exactHoldSamples)
                {
                    const auto c = dt / exactSeconds;
                    const auto cSecond = std::min (3.2 * c, 1.0);
                    const int sources[3] = { at.lo, at.hi, exactLane };
                    double* averages[3] = { lowPower, highPower, exactPower };
                    for (auto j = 0; j < 3; ++j)
                    {
                        const auto source = sources[j];
                        averages[j][0] += (makeup.shiftFactor[source] * powers[source] - averages[j][0]) * c;
                        averages[j][1] += (averages[j][0] - averages[j][1]) * cSecond;
                    }
                    exactSeconds = std::min (exactSeconds + 0.5 * dt, 8.0);
                    if (exactCount > holdAndDelay)
                        exactFade = std::min (exactFade + fadeStep, 1.0);
                }
            }
        }

        // The logarithms: the exact comparison's three averages (when the exact shadow runs and weighs
        // in), the input and the two grid shadows around the knob. The powers go in one by one and
        // their levels are subtracted: no divisions on the way.
        auto* ratios = matchRatios + matchLogs * s;
        unsigned char flags = 0;
        if (step.count > exactLane && exactFade > 0.0 && exactPower[1] > detail::powerFloor
            && lowPower[1] > detail::powerFloor && highPower[1] > detail::powerFloor)
            flags |= compares;
        ratios[0] = (flags & compares) != 0 ? lowPower[1] : 1.0;
        ratios[1] = (flags & compares) != 0 ? highPower[1] : 1.0;
        ratios[2] = (flags & compares) != 0 ? exactPower[1] : 1.0;

        const auto lowPowerStage2 = lowStage2[s];
        const auto highPowerStage2 = highStage2[s];
        flags |= step.input > detail::powerFloor ? matches : 0;
        flags |= lowPowerStage2 > detail::powerFloor ? lowMeasured : 0;
        flags |= highPowerStage2 > detail::powerFloor ? highMeasured : 0;
        ratios[3] = (flags & matches) != 0 ? step.input : 1.0;
        ratios[4] = (flags & lowMeasured) != 0 ? lowPowerStage2 : 1.0;
        ratios[5] = (flags & highMeasured) != 0 ? highPowerStage2 : 1.0;
        matchFlags[s] = flags;
        matchFades[s] = exactFade;
    }

    // The logarithm calls take whole vectors of four.
    const auto numRatios = (matchLogs * numSamples + 3) & ~3;
    for (auto r = matchLogs * numSamples; r < numRatios; ++r)
        matchRatios[r] = 1.0;
    toDecibels (matchRatios, matchLevels, numRatios);

    for (auto s = 0; s < numSamples; ++s)
    {
        const auto& at = matchSteps[from + s].grid;
        const auto* shiftDb = shadowMakeups[matchSteps[from + s].makeup].makeupShiftDb;
        const auto* levels = matchLevels + matchLogs * s;
        const auto flags = matchFlags[s];
        const auto f = static_cast<double> (at.fraction);

        // How far the straight line between the neighbours misses what the exact knob measures.
        if ((flags & compares) != 0)
            exactDeltaDb = (1.0 - f) * (levels[0] + shiftDb[at.lo]) + f * (levels[1] + shiftDb[at.hi]) - levels[2]
                           - shiftDb[exactLane];
        exactCorrectionDb = matchFades[s] * exactDeltaDb;

        auto m = exactCorrectionDb;
        if ((flags & matches) != 0)
        {
            const auto low = (flags & lowMeasured) != 0 ? levels[3] - levels[4] - shiftDb[at.lo] : 0.0;
            const auto high = (flags & highMeasured) != 0 ? levels[3] - levels[5] - shiftDb[at.hi] : 0.0;
            m = low + f * (high - low) + exactCorrectionDb;
        }

        matchRing[matchPos] = m;
        matchPos = (matchPos + 1) % static_cast<int> (std::size (matchRing));

        // The gain takes the ring's oldest value. A NaN could only come from a degenerate rate's
        // weighting filters; it must not reach the gain.
        const auto delayed = std::clamp (matchRing[matchPos], -12.0, 12.0);
        if (delayed != matchDb && ! std::isnan (delayed))
        {
            // The match creeps by tiny amounts: a fifth-order Taylor step from the last gain is
            // exact to rounding; a larger move, and every 256th, takes the exponential.
            const auto d = detail::ln10Over20 * (delayed - matchDb);
            matchDb = delayed;
            if (++matchGainSteps > detail::taylorRun || ! (std::abs (d) <= detail::gainStepLimit))
            {
                matchGainSteps = 0;
                matchGain = detail::gainOf (delayed);
            }
            else
            {
                matchGain *= detail::expTaylor5 (d);
            }
        }
        steps[from + s].matchDb = static_cast<float> (matchDb);
        steps[from + s].matchGain = matchGain;
    }
}

} // namespace vorl

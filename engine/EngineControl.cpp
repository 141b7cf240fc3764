// The per-sample control work of a chunk: part-level learning, level and knob smoothing, the curve,
// the input store and the loudness match, one Control record per base-rate sample.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"
#include "MainDetector.h"

#include <algorithm>
#include <cmath>

namespace vorl
{
namespace
{

// A sample beyond +40 dB over full scale is broken data (a host's uninitialised buffer, a feedback
// runaway), not music. Such samples count as 0, as NaN and infinities do: near the float limit they
// would overflow the lines and latch NaN in the core, and even clamped they would throw the learned
// level and the loudness match off for a minute.
constexpr float inputLimit = 100.0f;

float sanitise (float x)
{
    return std::abs (x) <= inputLimit ? x : 0.0f;
}

// Level in dB of a mean square; the tiny offset keeps silence finite.
double levelOf (double power)
{
    return 10.0 * std::log10 (power + detail::powerFloor);
}

} // namespace

void Engine::processChunk (float* const* channelData, int numChannels, int offset, int numSamples, Trace* trace)
{
    // The state covers two channels and the work buffers 64 samples; a caller that asks for more
    // gets its extra channels left alone and its run cut into pieces, never a write out of bounds.
    numChannels = std::min (numChannels, maxChannels);
    if (channelData == nullptr || numChannels < 1)
        return;

    while (numSamples > 0)
    {
        const auto run = std::min (numSamples, maxChunkSamples);

        // The oversampler needs nothing from the control work, so it runs first and the main detector
        // can advance beside the shadows, overlapping its long chain of divisions with their work.
        storeInput (channelData, numChannels, offset, run);
        loops->upsample (*this, numChannels, run);

        runControl (run);

        loops->finishGainPath (*this, channelData, numChannels, offset, run, trace);

        offset += run;
        numSamples -= run;
        if (trace != nullptr)
            trace += run;
    }
}

void Engine::storeInput (float* const* channelData, int numChannels, int offset, int numSamples)
{
    for (auto i = 0; i < numSamples; ++i)
    {
        auto power = 0.0;
        auto sum = 0.0;
        for (auto c = 0; c < numChannels; ++c)
        {
            const auto stored = sanitise (channelData[c][offset + i]);
            channels[c].input[stage1History + i] = stored;
            const auto x = static_cast<double> (stored);
            power += x * x;
            sum += x;
        }
        chunkPower[i] = power / numChannels;
        chunkMono[i] = sum / numChannels;
    }
}

void Engine::runControl (int numSamples)
{
    matchFrom = 0;

    for (auto i = 0; i < numSamples; ++i)
    {
        blockSum += chunkPower[i];

        if (learning && ++blockFill >= blockLength)
            learnBlock();

        if (levelDb != partLevelDb)
        {
            const auto d = partLevelDb - levelDb;
            const auto next = levelDb + d * levelCoef;
            levelDb = std::abs (d) < 0.001f || next == levelDb ? partLevelDb : next;
            refreshMakeup();
            makeupMoved = true;
        }

        auto& step = steps[i];
        step.thresholdRiseDb = 0.0;

        if (knob != knobTarget)
        {
            // Snap when close, or when the step has become too small to move a float at all: at
            // high rates and high knob values the step falls below half an ulp long before 0.01.
            const auto d = knobTarget - knob;
            const auto next = knob + d * knobCoef;
            knob = std::abs (d) < 0.01f || next == knob ? knobTarget : next;
            derive (&step.thresholdRiseDb);
        }

        step.thresholdDb = static_cast<double> (thresholdDb);
        step.slope = static_cast<double> (slope);
        step.attackUs = attackUs;
        step.attackCoef = attackCoef;
        step.releaseBase = releaseBase;
        step.releaseSpan = releaseSpan;
        step.makeupDb = static_cast<double> (makeupDb);
        step.driveDb = static_cast<double> (driveDb);
        step.outTrim = outTrim;

        step.knob = knob;
        if (matching)
        {
            beginMatch (i);
        }
        else
        {
            step.matchDb = static_cast<float> (matchDb);
            step.matchGain = matchGain;
        }
        step.makeupDriftDb = static_cast<float> (makeupDriftDb);
    }

    // The main detector runs beside the shadows; without the match, on its own.
    if (matching)
    {
        finishMatch (matchFrom, numSamples);
    }
    else
    {
        auto main = detail::startMainDetector (*this, 0, numSamples);
        detail::finishMainDetector (*this, main);
    }
}

void Engine::learnBlock()
{
    const auto mean = blockSum / blockFill;
    const auto blockDb = levelOf (mean);
    blockSum = 0.0;
    blockFill = 0;

    if (blockDb <= -60.0)
        return;

    blockPower = blockPower > 0.0 ? blockPower + (mean - blockPower) * 0.05 : mean;
    const auto smoothDb = levelOf (blockPower);

    // A lasting change of the playing level (3 s away by more than 6 dB) starts the part anew.
    const auto part = static_cast<double> (partLevelDb);
    if (partSeconds > 0.0 && std::abs (smoothDb - part) > 6.0)
        restartTimer += 0.05;
    else
        restartTimer = std::max (0.0, restartTimer - 0.05);

    if (restartTimer >= 3.0)
    {
        restartTimer = 0.0;
        partPower = blockPower;
        partSeconds = 0.05;
        partLevelDb = static_cast<float> (smoothDb);
        if (blockDb > static_cast<double> (partLevelDb) - 20.0)
        {
            partPower += (mean - partPower) * 0.5;
            partSeconds = 0.1;
            partLevelDb = static_cast<float> (levelOf (partPower));
        }
        return;
    }

    if (partSeconds <= 0.0)
    {
        partSeconds = 0.05;
        partPower = mean;
        partLevelDb = static_cast<float> (levelOf (partPower));
        return;
    }

    // Quiet blocks (20 dB under the part) are pauses in the playing, not a softer part.
    if (blockDb > part - 20.0)
    {
        auto seconds = partSeconds + 0.05;
        auto weight = 0.0;
        if (seconds <= 10.0)
        {
            weight = 0.05 / seconds;
        }
        else
        {
            weight = 0.005;
            seconds = 10.0;
        }
        partPower += (mean - partPower) * weight;
        partSeconds = seconds;
        partLevelDb = static_cast<float> (levelOf (partPower));
    }
}

void Engine::refreshMakeup()
{
    // The level glides on every sample for a while; the knob's column of the table rarely moves.
    if (! trimKnobKnown || ! (knob == trimKnob))
    {
        trimKnob = knob;
        trimKnobKnown = true;
        detail::trimColumnFor (knob, trimKnobColumn, trimKnobFraction);
    }
    const auto makeup = detail::trimAt (levelDb, trimKnobColumn, trimKnobFraction)
                        + detail::staticReductionDb (levelDb, thresholdDb, slope);
    makeupDriftDb += static_cast<double> (makeup - makeupDb);
    makeupDb = makeup;
    refreshShadowMakeup (levelDb);
}

void Engine::restorePartLevel (float levelDbToRestore, double seconds)
{
    if (! std::isfinite (levelDbToRestore) || ! (seconds > 0.0))
        return;

    const auto level = std::clamp (levelDbToRestore, -80.0f, 6.0f);
    partLevelDb = level;
    levelDb = level;
    partPower = std::pow (10.0, static_cast<double> (level) / 10.0);
    partSeconds = std::min (seconds, 10.0);
    derive (nullptr);
    refreshShadowMakeup (level);
}

} // namespace vorl

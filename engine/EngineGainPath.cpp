// The oversampled gain path: upsampling to four times the rate, one detector and gain computer for
// both channels, rails and transformer per channel, downsampling and the loudness-match gain.

#include "Engine.h"
#include "EngineDetail.h"
#include "EngineKernels.h"
#include "PeakFollower.h"

#include <algorithm>
#include <cmath>

namespace vorl::kernels::baseline
{
namespace
{

// One polyphase branch of a half-band filter: acc[j] = sum over d of taps[d] * line[first + j - d].
// Each output is summed in the same tap order whatever the chunk length, so chunking cannot change it.
template <int Taps>
void branchFir (const double (&taps)[Taps], const float* line, int first, int outputs, double* acc)
{
    for (auto j = 0; j < outputs; ++j)
        acc[j] = 0.0;
    for (auto d = 0; d < Taps; ++d)
    {
        const auto tap = taps[d];
        const auto* source = line + first - d;
        for (auto j = 0; j < outputs; ++j)
            acc[j] += tap * static_cast<double> (source[j]);
    }
}

// Moves the last `history` entries of the `used` new ones to the front of a line.
template <int Size>
void keepHistory (float (&line)[Size], int used, int history)
{
    std::copy (line + used, line + used + history, line);
}

void upsampleChannel (Engine& e, int channel, int numSamples)
{
    auto& state = e.channels[channel];
    auto* out = e.up4[channel];

    // Base rate to 2x: the odd outputs are the centre tap (0.5, times the interpolation gain 2).
    branchFir (e.stage1Branch, state.input, Engine::stage1History, numSamples, e.firAcc);
    for (auto i = 0; i < numSamples; ++i)
    {
        state.up2[Engine::stage2History + 2 * i] = static_cast<float> (2.0 * e.firAcc[i]);
        state.up2[Engine::stage2History + 2 * i + 1] = state.input[Engine::stage1Centre + i];
    }

    // 2x to 4x, the same way.
    branchFir (e.stage2Branch, state.up2, Engine::stage2History, 2 * numSamples, e.firAcc);
    for (auto j = 0; j < 2 * numSamples; ++j)
    {
        out[2 * j] = static_cast<float> (2.0 * e.firAcc[j]);
        out[2 * j + 1] = state.up2[Engine::stage2Centre + j];
    }

    keepHistory (state.input, numSamples, Engine::stage1History);
    keepHistory (state.up2, 2 * numSamples, Engine::stage2History);
}

void runGainComputer (Engine& e, int numSamples, Engine::Trace* trace)
{
    const auto n4 = 4 * numSamples;
    const auto dt4 = e.oversampledPeriod;

    for (auto m = 0; m < n4; ++m)
        e.env4[m] = detail::detectorLevelDb (e.env4[m]);

    for (auto m = 0; m < n4; ++m)
    {
        const auto& step = e.steps[m / 4];
        const auto level = e.env4[m];
        const auto t = step.thresholdDb;
        const auto s = step.slope;

        if (m % 4 == 0)
        {
            if (step.thresholdRiseDb > 0.0)
                e.grState = std::max (0.0, e.grState - step.thresholdRiseDb);
            // The release slows down the longer the signal has stayed over the threshold.
            const auto releaseTime = step.releaseBase * std::exp (e.duty * step.releaseSpan * e.releaseLog);
            e.releaseCoef = detail::oneMinusExp (dt4 / releaseTime);
        }

        const auto over = level - t;
        const auto target = over > 0.0 ? over : 0.0;
        detail::stepDuty (e.duty, over > 0.0, e.dutyRise, e.dutyFall);

        e.grState += (target - e.grState) * (target > e.grState ? step.attackCoef : e.releaseCoef);

        // Peak follower: rises at once, falls at 110 dB/s.
        detail::followPeak (std::abs (e.mono4[m]), e.peakDb, e.peakGate, e.peakFallDb, e.peakRiseDb, e.peakFallGain,
                            e.peakFallGuard);

        const auto peakOver = detail::peakOverDb (e.peakDb, t);
        e.grTotalDb = std::max (peakOver, e.grState * s);
        e.gain4[m] = step.makeupDb - e.grTotalDb + step.driveDb;

        if (m % 4 == 3)
        {
            e.blockReductionDb = std::max (e.blockReductionDb, static_cast<float> (e.grTotalDb));
            if (trace != nullptr)
            {
                auto& record = trace[m / 4];
                record.detectorDb = static_cast<float> (level);
                record.staticReductionDb = static_cast<float> (std::max (0.0, level - t) * s);
                record.stateReductionDb = static_cast<float> (e.grState * s);
                record.duty = static_cast<float> (e.duty);
                record.peakOverDb = static_cast<float> (peakOver);
                record.totalReductionDb = static_cast<float> (e.grTotalDb);
                record.knob = step.knob;
                record.matchDb = step.matchDb;
                record.makeupDriftDb = step.makeupDriftDb;
            }
        }
    }

    for (auto m = 0; m < n4; ++m)
        e.gain4[m] = detail::gainOf (e.gain4[m]);
}

void runOutputStage (Engine& e, int channel, int numSamples)
{
    const auto n4 = 4 * numSamples;
    auto& state = e.channels[channel];
    auto* signal = e.up4[channel];

    for (auto m = 0; m < n4; ++m)
        e.rail4[m] = detail::rails (static_cast<double> (signal[m]) * e.gain4[m]);

    // The core's flux is a leaky integral of the railed signal.
    for (auto m = 0; m < n4; ++m)
    {
        state.flux = e.fluxDecay * state.flux + e.fluxGain * e.rail4[m];
        e.flux4[m] = state.flux;
    }
    for (auto m = 0; m < n4; ++m)
        e.flux4[m] = detail::coreDeviation (e.flux4[m]);

    // Adding the derivative of the saturation loss undoes the integration: transparent at low flux.
    for (auto m = 0; m < n4; ++m)
    {
        const auto o =
            detail::transformerOutput (e.rail4[m], e.flux4[m], state.lastDeviation, e.fluxDecay, e.fluxInvGain)
            * e.steps[m / 4].outTrim;
        signal[m] = static_cast<float> (o);
        state.lastDeviation = e.flux4[m];
    }
}

void downsample (Engine& e, int channel, int numSamples)
{
    const auto n2 = 2 * numSamples;
    const auto n4 = 4 * numSamples;
    auto& state = e.channels[channel];
    const auto* o = e.up4[channel];

    // Delaying the 4x stream by two samples makes the whole path exactly 47 base-rate samples long.
    state.evenPhase[Engine::stage2History] = state.carry[0];
    state.oddPhase[Engine::stage2Centre] = state.carry[1];
    for (auto j = 1; j < n2; ++j)
    {
        state.evenPhase[Engine::stage2History + j] = o[2 * j - 2];
        state.oddPhase[Engine::stage2Centre + j] = o[2 * j - 1];
    }
    state.carry[0] = o[n4 - 2];
    state.carry[1] = o[n4 - 1];

    branchFir (e.stage2Branch, state.evenPhase, Engine::stage2History, n2, e.firAcc);
    for (auto j = 0; j < n2; ++j)
        e.down2[j] = static_cast<float> (e.firAcc[j] + 0.5 * static_cast<double> (state.oddPhase[j]));

    for (auto i = 0; i < numSamples; ++i)
    {
        state.even2[Engine::stage1History + i] = e.down2[2 * i];
        state.odd2[Engine::stage1Centre + i] = e.down2[2 * i + 1];
    }

    branchFir (e.stage1Branch, state.even2, Engine::stage1History, numSamples, e.firAcc);
    for (auto i = 0; i < numSamples; ++i)
        e.down2[i] = static_cast<float> (e.firAcc[i] + 0.5 * static_cast<double> (state.odd2[i]));

    keepHistory (state.evenPhase, n2, Engine::stage2History);
    keepHistory (state.oddPhase, n2, Engine::stage2Centre);
    keepHistory (state.even2, numSamples, Engine::stage1History);
    keepHistory (state.odd2, numSamples, Engine::stage1Centre);
}

} // namespace

void upsample (Engine& e, int numChannels, int numSamples)
{
    for (auto c = 0; c < numChannels; ++c)
        upsampleChannel (e, c, numSamples);

    const auto n4 = 4 * numSamples;
    for (auto m = 0; m < n4; ++m)
    {
        auto sum = 0.0f;
        for (auto c = 0; c < numChannels; ++c)
            sum += e.up4[c][m];
        e.mono4[m] = static_cast<double> (sum) / numChannels;
    }
}

void finishGainPath (Engine& e, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace)
{
    runGainComputer (e, numSamples, trace);

    for (auto c = 0; c < numChannels; ++c)
    {
        runOutputStage (e, c, numSamples);
        downsample (e, c, numSamples);

        auto* out = channelData[c] + offset;
        for (auto i = 0; i < numSamples; ++i)
            out[i] =
                e.matching ? static_cast<float> (static_cast<double> (e.down2[i]) * e.steps[i].matchGain) : e.down2[i];
    }
}

} // namespace vorl::kernels::baseline

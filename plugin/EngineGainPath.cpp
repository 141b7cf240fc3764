// The oversampled gain path: upsampling to four times the rate, one detector and gain computer for
// both channels, rails and transformer per channel, downsampling and the loudness-match gain.

#include "Engine.h"
#include "EngineDetail.h"

#include <algorithm>
#include <cmath>

namespace vorl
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

} // namespace

void Engine::runGainPath (float* const* channelData, int numChannels, int offset, int numSamples, Trace* trace)
{
    for (auto c = 0; c < numChannels; ++c)
        upsample (c, numSamples);

    const auto n4 = 4 * numSamples;
    for (auto m = 0; m < n4; ++m)
    {
        auto sum = 0.0f;
        for (auto c = 0; c < numChannels; ++c)
            sum += up4[c][m];
        mono4[m] = static_cast<double> (sum) / numChannels;
    }

    runDetectorAndGainComputer (numSamples, trace);

    for (auto c = 0; c < numChannels; ++c)
    {
        runOutputStage (c, numSamples);
        downsample (c, numSamples);

        auto* out = channelData[c] + offset;
        for (auto i = 0; i < numSamples; ++i)
            out[i] = matching ? static_cast<float> (static_cast<double> (down2[i]) * steps[i].matchGain) : down2[i];
    }
}

void Engine::upsample (int channel, int numSamples)
{
    auto& state = channels[channel];
    auto* out = up4[channel];

    // Base rate to 2x: the odd outputs are the centre tap (0.5, times the interpolation gain 2).
    branchFir (stage1Branch, state.input, 41, numSamples, firAcc);
    for (auto i = 0; i < numSamples; ++i)
    {
        state.up2[11 + 2 * i] = static_cast<float> (2.0 * firAcc[i]);
        state.up2[11 + 2 * i + 1] = state.input[21 + i];
    }

    // 2x to 4x, the same way.
    branchFir (stage2Branch, state.up2, 11, 2 * numSamples, firAcc);
    for (auto j = 0; j < 2 * numSamples; ++j)
    {
        out[2 * j] = static_cast<float> (2.0 * firAcc[j]);
        out[2 * j + 1] = state.up2[6 + j];
    }

    keepHistory (state.input, numSamples, 41);
    keepHistory (state.up2, 2 * numSamples, 11);
}

void Engine::runDetectorAndGainComputer (int numSamples, Trace* trace)
{
    const auto n4 = 4 * numSamples;
    const auto dt4 = oversampledPeriod;

    // Mean-square detector whose time constant stretches as the slow follower catches up.
    for (auto m = 0; m < n4; ++m)
    {
        const auto tau = detail::detectorFactor (envFast, envSlow) * steps[m / 4].attackUs;
        const auto x = mono4[m];
        envFast = (envFast * tau + x * x * dt4) / (tau + dt4);
        envSlow = (envSlow + slowStep * envFast) * slowNorm;
        env4[m] = envFast;
    }
    for (auto m = 0; m < n4; ++m)
        env4[m] = 10.0 * std::log10 (std::max (env4[m], 1.0e-20));

    for (auto m = 0; m < n4; ++m)
    {
        const auto& step = steps[m / 4];
        const auto level = env4[m];
        const auto t = step.thresholdDb;
        const auto s = step.slope;

        if (m % 4 == 0)
        {
            if (step.thresholdRiseDb > 0.0)
                grState = std::max (0.0, grState - step.thresholdRiseDb);
            // The release slows down the longer the signal has stayed over the threshold.
            const auto releaseTime = step.releaseBase * std::exp (duty * step.releaseSpan * releaseLog);
            releaseCoef = -std::expm1 (-dt4 / releaseTime);
        }

        const auto over = level - t;
        const auto target = over > 0.0 ? over : 0.0;
        if (over > 0.0)
            duty += (1.0 - duty) * dutyRise;
        else
            duty -= duty * dutyFall;

        grState += (target - grState) * (target > grState ? step.attackCoef : releaseCoef);

        // Peak follower: rises at once, falls at 110 dB/s. While a sample stays under peakGate it
        // cannot stop the fall, so the logarithm is skipped.
        const auto a = std::abs (mono4[m]);
        if (peakGate > a && peakDb - peakFallDb >= -199.0)
        {
            peakDb -= peakFallDb;
            peakGate *= peakFallGuard;
        }
        else
        {
            const auto floored = std::max (a, 1.0e-10);
            const auto lp = 20.0 * std::log10 (floored);
            const auto lowest = peakDb - peakFallDb;
            const auto highest = peakDb + peakRiseDb;
            if (lp < lowest || lp > highest)
            {
                peakDb = lp < lowest ? lowest : highest;
                peakGate = 0.999999999 * std::exp (detail::ln10Over20 * (peakDb - peakFallDb));
            }
            else
            {
                peakDb = lp;
                peakGate = 0.999999999 * peakFallGain * floored;
            }
        }

        const auto peakOver = std::max (0.0, peakDb - (t + 16.0));
        grTotalDb = std::max (peakOver, grState * s);
        gain4[m] = step.makeupDb - grTotalDb + step.driveDb;

        if (m % 4 == 3)
        {
            blockReductionDb = std::max (blockReductionDb, static_cast<float> (grTotalDb));
            if (trace != nullptr)
            {
                auto& record = trace[m / 4];
                record.detectorDb = static_cast<float> (level);
                record.staticReductionDb = static_cast<float> (std::max (0.0, level - t) * s);
                record.stateReductionDb = static_cast<float> (grState * s);
                record.duty = static_cast<float> (duty);
                record.peakOverDb = static_cast<float> (peakOver);
                record.totalReductionDb = static_cast<float> (grTotalDb);
                record.knob = step.knob;
                record.matchDb = step.matchDb;
                record.makeupDriftDb = step.makeupDriftDb;
            }
        }
    }

    for (auto m = 0; m < n4; ++m)
        gain4[m] = std::exp (gain4[m] * detail::ln10Over20);
}

void Engine::runOutputStage (int channel, int numSamples)
{
    const auto n4 = 4 * numSamples;
    auto& state = channels[channel];
    auto* signal = up4[channel];

    for (auto m = 0; m < n4; ++m)
        rail4[m] = detail::rails (static_cast<double> (signal[m]) * gain4[m]);

    // The core's flux is a leaky integral of the railed signal.
    for (auto m = 0; m < n4; ++m)
    {
        state.flux = fluxDecay * state.flux + fluxGain * rail4[m];
        flux4[m] = state.flux;
    }
    for (auto m = 0; m < n4; ++m)
        flux4[m] = detail::coreDeviation (flux4[m]);

    // Adding the derivative of the saturation loss undoes the integration: transparent at low flux.
    for (auto m = 0; m < n4; ++m)
    {
        const auto o = (rail4[m] + (flux4[m] - fluxDecay * state.lastDeviation) * fluxInvGain) * steps[m / 4].outTrim;
        signal[m] = static_cast<float> (o);
        state.lastDeviation = flux4[m];
    }
}

void Engine::downsample (int channel, int numSamples)
{
    const auto n2 = 2 * numSamples;
    const auto n4 = 4 * numSamples;
    auto& state = channels[channel];
    const auto* o = up4[channel];

    // Delaying the 4x stream by two samples makes the whole path exactly 47 base-rate samples long.
    state.evenPhase[11] = state.carry[0];
    state.oddPhase[6] = state.carry[1];
    for (auto j = 1; j < n2; ++j)
    {
        state.evenPhase[11 + j] = o[2 * j - 2];
        state.oddPhase[6 + j] = o[2 * j - 1];
    }
    state.carry[0] = o[n4 - 2];
    state.carry[1] = o[n4 - 1];

    branchFir (stage2Branch, state.evenPhase, 11, n2, firAcc);
    for (auto j = 0; j < n2; ++j)
        down2[j] = static_cast<float> (firAcc[j] + 0.5 * static_cast<double> (state.oddPhase[j]));

    for (auto i = 0; i < numSamples; ++i)
    {
        state.even2[41 + i] = down2[2 * i];
        state.odd2[21 + i] = down2[2 * i + 1];
    }

    branchFir (stage1Branch, state.even2, 41, numSamples, firAcc);
    for (auto i = 0; i < numSamples; ++i)
        down2[i] = static_cast<float> (firAcc[i] + 0.5 * static_cast<double> (state.odd2[i]));

    keepHistory (state.evenPhase, n2, 11);
    keepHistory (state.oddPhase, n2, 6);
    keepHistory (state.even2, numSamples, 41);
    keepHistory (state.odd2, numSamples, 21);
}

} // namespace vorl

#pragma once

// Small pieces of arithmetic that the main path and the shadows share, so both sound the same.
// Plain code only: the vector loops take their numbers from EngineConstants.h and EngineSeries.h.

#include "Engine.h"
#include "EngineConstants.h"
#include "EngineSeries.h"

#include <algorithm>
#include <cmath>

namespace vorl::detail
{

// 1 - exp(-x) without the cancellation of the subtraction.
inline double oneMinusExp (double x)
{
    return -std::expm1 (-x);
}

// The coefficient c of a one-pole smoother x += (target - x) c with a time constant in seconds.
inline double onePoleCoef (double seconds, double rate)
{
    return oneMinusExp (1.0 / (seconds * rate));
}

// 10^(db/20): a gain in dB as a linear factor.
inline double gainOf (double db)
{
    return std::exp (ln10Over20 * db);
}

// Column and fraction of the makeup table for a knob; knobs outside 0..100 act as the nearer end.
inline void trimColumnFor (float knob, int& column, float& fraction)
{
    if (knob < 0.0f)
    {
        column = 0;
        fraction = 0.0f;
    }
    else if (knob > 100.0f)
    {
        column = 9;
        fraction = 1.0f;
    }
    else
    {
        column = std::min (9, static_cast<int> (knob / 10.0f));
        fraction = knob / 10.0f - static_cast<float> (column);
    }
}

// Row and fraction of the makeup table for a level (dB); levels clamp to -36..-6 dB.
inline void trimRowFor (float level, int& row, float& rowFraction)
{
    if (level < -36.0f)
    {
        row = 0;
        rowFraction = 0.0f;
    }
    else if (level > -6.0f)
    {
        row = 4;
        rowFraction = 1.0f;
    }
    else
    {
        row = level <= -30.0f ? 0 : level <= -24.0f ? 1 : level <= -18.0f ? 2 : level <= -12.0f ? 3 : 4;
        rowFraction = (level - Engine::trimLevelDb[row]) / 6.0f;
    }
}

// One row of the makeup table (dB) between two columns.
inline float trimInRow (int row, int column, float fraction)
{
    const auto* values = Engine::trimDb[row];
    return values[column] + (values[column + 1] - values[column]) * fraction;
}

// Bilinear makeup (dB) between two table rows and two table columns.
inline float trimAtRow (int row, float rowFraction, int column, float fraction)
{
    const auto a = trimInRow (row, column, fraction);
    const auto b = trimInRow (row + 1, column, fraction);
    return a + (b - a) * rowFraction;
}

// Bilinear makeup (dB) at a level (dB) between two table columns; levels clamp to -36..-6 dB.
inline float trimAt (float level, int column, float fraction)
{
    int row = 0;
    float rowFraction = 0.0f;
    trimRowFor (level, row, rowFraction);
    return trimAtRow (row, rowFraction, column, fraction);
}

// The static reduction (dB) of a curve at a level: what the gain computer settles to, and so what
// the makeup gives back on top of the table's trim.
inline float staticReductionDb (float level, float thresholdDb, float slope)
{
    return std::max (0.0f, level - thresholdDb) * slope;
}

// Everything a knob position sets, for the main path (derive) and the shadows (deriveShadowAt) alike.
struct KnobCurve
{
    float thresholdDb = 0.0f;
    float slope = 0.0f;          // dB of reduction per dB over the threshold
    float driveDb = 0.0f;        // how hard the output stage is driven
    double outTrim = 1.0;        // 10^(-driveDb/20), taking the drive back after the output stage
    double attackUs = 0.0;       // the detector's base time
    double attackSeconds = 0.0;  // the gain reduction's attack time
    double releaseSeconds = 0.0; // the release's base time, before the duty stretches it
    double releaseSpan = 1.0;    // 1 - p (p: 0 up to knob 60, 1 from 100), how far the duty stretches the release
    int trimColumn = 0;          // the makeup table's column and fraction for the knob
    float trimFraction = 0.0f;
};

// The curve of a knob position. Up to 60 a studio compressor, threshold falling and ratio rising;
// past 60 the threshold stays at -36 dB and the slope passes 1, so louder notes come out quieter,
// the output stage is driven up to 18 dB and every time constant shrinks to 2/17.
inline KnobCurve curveForKnob (float knob)
{
    KnobCurve c;
    const auto beyond = (knob - 60.0f) / 40.0f;
    if (knob < 0.0f)
    {
        c.thresholdDb = -6.0f;
        c.slope = 0.75f;
    }
    else if (knob <= 60.0f)
    {
        c.thresholdDb = (knob / 60.0f) * -30.0f - 6.0f;
        c.slope = (knob / 60.0f) * 0.25f + 0.75f;
    }
    else
    {
        c.thresholdDb = -36.0f;
        c.slope = beyond > 1.0f ? 2.0f : 1.0f + beyond;
    }

    const auto p = std::clamp (beyond, 0.0f, 1.0f);
    c.driveDb = 18.0f * p;
    c.outTrim = gainOf (-static_cast<double> (c.driveDb));

    const auto shrink = std::pow (0.11764705882352942, static_cast<double> (p)); // (2/17)^p
    c.attackUs = 1700.0 * shrink;
    c.attackSeconds = 0.0235 * shrink;
    c.releaseSeconds = 0.01 * shrink;
    c.releaseSpan = 1.0 - static_cast<double> (p);

    trimColumnFor (knob, c.trimColumn, c.trimFraction);
    return c;
}

// The rails: a soft clip that bounds the signal near +-2.83.
inline double rails (double y)
{
    const auto q = y * y / railSquare;
    return y / std::sqrt (std::sqrt (q * q + 1.0));
}

// The transformer core's saturation loss tanh(v) - v; the series keeps small fluxes cheap and exact.
inline double coreDeviation (double v)
{
    const auto q = v * v;
    if (q >= coreSeriesLimit)
        return std::tanh (v) - v;
    return coreDeviationSeries (v * q, q);
}

// The transformer's output: the railed signal plus the change of the core's saturation loss since the
// last sample (with the flux's leak), undoing the leaky integration; transparent at low flux.
inline double transformerOutput (double railed, double deviation, double lastDeviation, double fluxDecay,
                                 double fluxInvGain)
{
    return railed + (deviation - fluxDecay * lastDeviation) * fluxInvGain;
}

// Level in dB of a detector's mean square, floored at -200 dB.
inline double detectorLevelDb (double meanSquare)
{
    return 10.0 * std::log10 (std::max (meanSquare, detectorFloor));
}

// The duty, how much of the recent time the signal was over the threshold, after one more sample.
inline void stepDuty (double& duty, bool over, double rise, double fall)
{
    if (over)
        duty += (1.0 - duty) * rise;
    else
        duty -= duty * fall;
}

// The peak path's reduction (dB): how far the peak follower stands over the threshold's headroom.
inline double peakOverDb (double peakDb, double thresholdDb)
{
    return std::max (0.0, peakDb - (thresholdDb + peakHeadroomDb));
}

// One sample through a biquad in transposed direct form II with the given state.
inline double runBiquad (const Engine::Biquad& f, double (&state)[2], double u)
{
    const auto y = f.b0 * u + state[0];
    state[0] = f.b1 * u - f.a1 * y + state[1];
    state[1] = f.b2 * u - f.a2 * y;
    return y;
}

} // namespace vorl::detail

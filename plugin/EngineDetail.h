#pragma once

// Small pieces of arithmetic that the main path and the shadows share, so both sound the same.

#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace vorl::detail
{

constexpr double ln10Over20 = 0.11512925464970228; // 10^(x/20) = exp(x * ln10Over20)
constexpr double ln10Over10 = 0.23025850929940456;
constexpr double ln330 = 5.799092654460526;
constexpr double twoOverSeventeen = 0.11764705882352942;
constexpr double railSquare = 8.008899568176275; // 2.83f squared: the level the rails approach
constexpr double twentyFourPi = 75.39822368615503;
constexpr double fourPi = 12.566370614359172;
constexpr double shiftStepLimit = 1.0e-3; // largest exponent a shift factor follows by a Taylor step
constexpr double gainStepLimit = 1.0e-2;  // largest exponent a shadow's gain follows by a Taylor step

// Column and fraction of the makeup table for a knob; knobs outside 0..100 act as the nearer end.
// The curve of a knob position: threshold in dB and slope (dB of reduction per dB above it).
// Up to 60 a studio compressor, threshold falling and ratio rising; past 60 the threshold stays
// at -36 dB and the slope passes 1, so louder notes come out quieter.
inline void curveAt (float knob, float& thresholdDb, float& slope)
{
    if (knob < 0.0f)
    {
        thresholdDb = -6.0f;
        slope = 0.75f;
    }
    else if (knob <= 60.0f)
    {
        thresholdDb = (knob / 60.0f) * -30.0f - 6.0f;
        slope = (knob / 60.0f) * 0.25f + 0.75f;
    }
    else
    {
        const auto beyond = (knob - 60.0f) / 40.0f;
        thresholdDb = -36.0f;
        slope = beyond > 1.0f ? 2.0f : 1.0f + beyond;
    }
}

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
    if (q >= 0.01)
        return std::tanh (v) - v;
    return v * q
           * ((((-0.008863235529902197 * q + 0.021869488536155203) * q - 0.05396825396825397) * q
               + 0.13333333333333333)
                  * q
              - 0.3333333333333333);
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

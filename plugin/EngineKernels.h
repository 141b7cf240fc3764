#pragma once

// The engine's heavy loops, built once for plain x86-64 and once for AVX2 with FMA; the engine calls
// the set that prepare() picked. Both sets compute the same quantities in the same order of samples,
// so either one is bit-identical however the host cuts its blocks; they differ from each other only
// in the last bits of double precision.

#include "Engine.h"

namespace vorl::kernels
{

namespace baseline
{
// Both half-band interpolators for every channel (from the input lines), then the 4x mono detector input.
void upsample (Engine& engine, int numChannels, int numSamples);

// One base-rate sample through shadows 0 .. count-1; powers[i] takes shadow i's weighted output power.
void runShadows (Engine& engine, double x, int count, int lowIndex, double (&powers)[14]);

// Everything after the detector: gain computer, gain, rails, transformer, decimation and match gain,
// writing the chunk's output in place.
void finishGainPath (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace);

// Moves the makeup of shadows 0 .. active-1 to a new smoothed part level (dB), whose row of the
// makeup table and fraction toward the next row are given; updates makeupShiftDb and shiftFactor.
void refreshShadowMakeup (Engine& engine, float level, int row, float rowFraction, int active);

// levels[i] = 10 log10 ratios[i], the ratios positive and normal.
void toDecibels (const double (&ratios)[8], double (&levels)[8]);
} // namespace baseline

// The vector functions of the AVX2 loops, by name, so that tests can hold them against the C library.
enum class VectorFunction
{
    exp,          // e^x
    expm1,        // e^x - 1
    log10,        // log10 x, x positive and normal
    coreDeviation, // tanh(x) - x
    rails         // x / (1 + (x^2 / 2.83^2)^2)^(1/4)
};

#if VORL_AVX2_KERNELS
namespace avx2
{
// out[i] = f(x[i]) for i < count, count a multiple of 4; only on a CPU with AVX2 and FMA.
void evaluate (VectorFunction f, const double* x, double* out, int count);

void upsample (Engine& engine, int numChannels, int numSamples);
void runShadows (Engine& engine, double x, int count, int lowIndex, double (&powers)[14]);
void finishGainPath (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace);
void refreshShadowMakeup (Engine& engine, float level, int row, float rowFraction, int active);
void toDecibels (const double (&ratios)[8], double (&levels)[8]);
} // namespace avx2
#endif

} // namespace vorl::kernels

#pragma once

// The engine's heavy loops, built once for plain x86-64 and once for each vector instruction set
// (EngineGainPathVector.cpp, EngineShadowsVector.cpp, compiled for AVX2 with FMA and for AVX-512);
// the engine calls them through the table that prepare() picked. Every build computes the same
// quantities in the same order of samples, so each one is bit-identical however the host cuts its
// blocks; they differ from each other only in the last bits of double precision.

#include "Engine.h"

namespace vorl::kernels
{

// The loops of one instruction set.
struct Table
{
    // Both half-band interpolators for every channel (from the input lines), then the 4x mono
    // detector input.
    void (*upsample) (Engine& engine, int numChannels, int numSamples);

    // Base-rate samples inputs[0 .. numSamples-1] through shadows 0 .. count-1, sample s with the
    // makeup (dB) makeups[s][i] for shadow i; powers[s][i] takes shadow i's weighted output power
    // after sample s. Also runs the main detector through the chunk's samples mainFrom .. mainFrom +
    // numSamples - 1 (none when mainFrom is negative).
    void (*runShadows) (Engine& engine, const double* inputs, const double* const* makeups, int numSamples, int count,
                        int lowIndex, double (*powers)[Engine::ShadowBank::lanes], int mainFrom);

    // The two averages of the grid shadows' powers over the samples from .. from + numSamples - 1
    // whose shadows have run (Engine::matchSteps, shadowPowers and shadowMakeups), and for each one
    // the second average of grid shadows lo and hi (the one above it) afterwards, into lowStage2[s]
    // and highStage2[s].
    void (*averageShadowPowers) (Engine& engine, int from, int numSamples, double* lowStage2, double* highStage2);

    // Everything after the detector: gain computer, gain, rails, transformer, decimation and match
    // gain, writing the chunk's output in place.
    void (*finishGainPath) (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                            Engine::Trace* trace);

    // Moves the makeup of shadows 0 .. active-1 to a new smoothed part level (dB), whose row of the
    // makeup table and fraction toward the next row are given; updates makeupShiftDb and shiftFactor.
    void (*refreshShadowMakeup) (Engine& engine, float level, int row, float rowFraction, int active);

    // levels[i] = 10 log10 ratios[i] for i < count, a multiple of 4; the ratios positive and normal.
    void (*toDecibels) (const double* ratios, double* levels, int count);
};

// The vector functions of the vector loops, by name, so that tests can hold them against the C library.
enum class VectorFunction
{
    exp,                // e^x
    expm1,              // e^x - 1
    log10,              // log10 x, x positive and normal
    coreDeviation,      // tanh(x) - x
    rails,              // x / (1 + (x^2 / 2.83^2)^2)^(1/4)
    railsWithoutDivider // the same by Newton steps
};

namespace baseline
{
void upsample (Engine& engine, int numChannels, int numSamples);
void runShadows (Engine& engine, const double* inputs, const double* const* makeups, int numSamples, int count,
                 int lowIndex, double (*powers)[Engine::ShadowBank::lanes], int mainFrom);
void averageShadowPowers (Engine& engine, int from, int numSamples, double* lowStage2, double* highStage2);
void finishGainPath (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace);
void refreshShadowMakeup (Engine& engine, float level, int row, float rowFraction, int active);
void toDecibels (const double* ratios, double* levels, int count);
} // namespace baseline

#if VORL_VECTOR_KERNELS
// Each vector build has its table and its vector functions; only on a CPU that runs the set.
namespace avx2
{
extern const Table table;

// out[i] = f(x[i]) for i < count, a multiple of 4: whole eights in the widest registers, the rest
// four at a time.
void evaluate (VectorFunction f, const double* x, double* out, int count);
} // namespace avx2

namespace avx512
{
extern const Table table;
void evaluate (VectorFunction f, const double* x, double* out, int count);
} // namespace avx512
#endif

} // namespace vorl::kernels

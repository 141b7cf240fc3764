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

// out[i] = exp(scale * x[i]) for i < count.
void expScaled (const double* x, double scale, double* out, int count);
} // namespace baseline

#if VORL_AVX2_KERNELS
namespace avx2
{
void upsample (Engine& engine, int numChannels, int numSamples);
void runShadows (Engine& engine, double x, int count, int lowIndex, double (&powers)[14]);
void finishGainPath (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace);
void expScaled (const double* x, double scale, double* out, int count);
} // namespace avx2
#endif

} // namespace vorl::kernels

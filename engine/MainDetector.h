#pragma once

// The main mean-square detector at four times the base rate. Its chain of divisions, one sub-sample
// after another, is the longest in the engine, so it runs beside the shadows: each of their loops
// over a run of samples also moves it on by one sub-sample an iteration, and the processor works on
// both at once.
//
// Internal linkage on purpose: the plain and the vector loops each compile their own copy, so the
// linker can never hand the plain build a copy made for a wider instruction set.

#include "Engine.h"
#include "EngineConstants.h"

namespace vorl::detail
{

// Time constant factor of a mean-square detector (the main one and the shadows' plain ones): 1 to 11
// times the base time, longer as the slow follower catches up with the fast one.
[[maybe_unused]] static inline double detectorFactor (double fast, double slow) noexcept
{
    if (! (fast > 0.0))
        return detectorFactorLow;
    const auto ratio = slow / fast;
    return ratio < 1.0 ? detectorFactorLow + detectorFactorSpan * ratio : detectorFactorHigh;
}

// One sample x through a mean-square detector (fast) and its slow follower, with time constant tau
// and sample period dt in seconds.
[[maybe_unused]] static inline void stepMeanSquare (double& fast, double& slow, double x, double tau, double dt,
                                                    double slowStep, double slowNorm) noexcept
{
    fast = (fast * tau + x * x * dt) / (tau + dt);
    slow = (slow + slowStep * fast) * slowNorm;
}

// The detector's state while it runs through sub-samples next .. end - 1 of a chunk.
struct MainDetectorRun
{
    double fast = 0.0;
    double slow = 0.0;
    int next = 0;
    int end = 0;
};

// Sub-samples 4 from .. 4 to - 1 of the chunk, from the engine's state; none when from < 0.
[[maybe_unused]] static inline MainDetectorRun startMainDetector (const Engine& e, int from, int to) noexcept
{
    return { e.envFast, e.envSlow, from < 0 ? 0 : 4 * from, from < 0 ? 0 : 4 * to };
}

// The same step with one division on the chain instead of two, for the vector loops (their shadows
// step alike), from the detector's base time attackUs: while the slow follower is under the fast one,
// tau = attack (low fast + span slow) / fast = T / fast, and (fast tau + x^2 dt) / (tau + dt) =
// fast (T + x^2 dt) / (T + dt fast). It rounds a few ulps apart from the plain step; only the builds
// with FMA call it.
[[maybe_unused]] static inline void stepMeanSquareFused (double& fast, double& slow, double x, double attackUs,
                                                         double dt, double slowStep, double slowNorm) noexcept
{
    const auto energy = x * x * dt;
    if (fast > 0.0 && slow < fast)
    {
        const auto scaled = attackUs * __builtin_fma (detectorFactorLow, fast, detectorFactorSpan * slow);
        fast = fast * (scaled + energy) / __builtin_fma (dt, fast, scaled);
    }
    else
    {
        const auto tau = attackUs * (fast > 0.0 ? detectorFactorHigh : detectorFactorLow);
        fast = __builtin_fma (fast, tau, energy) / (tau + dt);
    }
    slow = __builtin_fma (fast, slowStep, slow) * slowNorm;
}

// One sub-sample, if any is left; its time constant stretches as the slow follower catches up.
// Fused: the vector loops' step.
template <bool Fused = false>
static inline void stepMainDetector (Engine& e, MainDetectorRun& run) noexcept
{
    if (run.next >= run.end)
        return;
    const auto m = run.next++;
    const auto attackUs = e.steps[m / 4].attackUs;
    if constexpr (Fused)
    {
        stepMeanSquareFused (run.fast, run.slow, e.mono4[m], attackUs, e.oversampledPeriod, e.slowStep, e.slowNorm);
    }
    else
    {
        const auto tau = detectorFactor (run.fast, run.slow) * attackUs;
        stepMeanSquare (run.fast, run.slow, e.mono4[m], tau, e.oversampledPeriod, e.slowStep, e.slowNorm);
    }
    e.env4[m] = run.fast;
}

// The rest of the run, and the state back into the engine.
template <bool Fused = false>
static inline void finishMainDetector (Engine& e, MainDetectorRun& run) noexcept
{
    while (run.next < run.end)
        stepMainDetector<Fused> (e, run);
    e.envFast = run.fast;
    e.envSlow = run.slow;
}

} // namespace vorl::detail

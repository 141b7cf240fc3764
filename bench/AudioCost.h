#pragma once

// What processing costs as a share of the audio it carries: milliseconds of CPU per second of audio.
// It is reported as a plain number under a name that carries the unit; Google Benchmark would print a
// rate counter in its own units (as a time or per second), which reads wrongly here.

#include <benchmark/benchmark.h>

#include <ctime>

namespace vorl::bench
{

// Measures the CPU time of the calling thread from construction; build it right before the timed loop.
class AudioCost
{
public:
    AudioCost() : start (threadCpuSeconds()) {}

    // Sets the counter "ms per second of audio" for the given seconds of audio processed since then.
    void report (benchmark::State& state, double audioSeconds) const
    {
        const auto cpuMs = 1000.0 * (threadCpuSeconds() - start);
        state.counters["ms per second of audio"] = benchmark::Counter (audioSeconds > 0.0 ? cpuMs / audioSeconds : 0.0);
    }

private:
    static double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    double start;
};

} // namespace vorl::bench

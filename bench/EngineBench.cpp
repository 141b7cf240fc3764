#include "Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// The engine alone: 64-sample runs of a stereo decaying pluck at 48 kHz, knob resting at the argument
// (at 35 and 85 all 14 shadows run).
void engineChunk (benchmark::State& state)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto chunk = 64;
    constexpr auto length = chunk * 750; // one second, then it loops

    auto engine = std::make_unique<vorl::Engine>();
    engine->knobTarget = static_cast<float> (state.range (0));
    engine->prepare (sampleRate);

    std::vector<float> input[2] { std::vector<float> (length), std::vector<float> (length) };
    for (auto i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto x = 0.6 * std::exp (-3.0 * std::fmod (t, 0.5)) * std::sin (2.0 * 3.141592653589793 * 110.0 * t);
        input[0][static_cast<size_t> (i)] = static_cast<float> (x);
        input[1][static_cast<size_t> (i)] = static_cast<float> (0.9 * x);
    }

    float left[chunk];
    float right[chunk];
    float* channels[] = { left, right };
    auto position = 0;
    auto run = [&]
    {
        for (auto i = 0; i < chunk; ++i)
        {
            left[i] = input[0][static_cast<size_t> (position + i)];
            right[i] = input[1][static_cast<size_t> (position + i)];
        }
        engine->processChunk (channels, 2, 0, chunk, nullptr);
        position = (position + chunk) % length;
    };

    // Half a second of rest first, so a knob between grid positions has its exact shadow running.
    for (auto i = 0; i < length / 2; i += chunk)
        run();

    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
    }
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["samples per second"] =
        benchmark::Counter (static_cast<double> (state.iterations() * chunk), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (engineChunk)->Arg (35)->Arg (85)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();

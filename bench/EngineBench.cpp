#include "AudioCost.h"
#include "Engine.h"
#include "InstructionSets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// One stereo instance: the engine alone on the loops of the first argument (0 the plain x86-64 ones,
// 1 AVX2 with FMA, 2 AVX-512), fed host blocks of the third cut into runs of 64 as the processor
// cuts them, at the rate (kHz) of the fourth, a decaying pluck in both channels, the knob resting at
// the second. At 35 and 85 the knob sits between grid positions, so after the warm-up all 14 shadows
// run and the exact comparison has faded in completely; at 100 it rests on the grid (13 shadows) with
// the deepest reduction.
void stereoInstance (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (2));
    const auto sampleRate = 1000.0 * static_cast<double> (state.range (3));
    const auto seconds = 2; // then it loops
    const auto length = (static_cast<int> (sampleRate) * seconds / 256) * 256;

    auto engine = std::make_unique<vorl::Engine>();
    if (! vorl::bench::pickInstructionSet (state, state.range (0), engine->widestSet))
        return;
    engine->knobTarget = static_cast<float> (state.range (1));
    engine->prepare (sampleRate);

    std::vector<float> input[2] { std::vector<float> (static_cast<size_t> (length)),
                                  std::vector<float> (static_cast<size_t> (length)) };
    for (auto i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto x = 0.6 * std::exp (-3.0 * std::fmod (t, 0.5)) * std::sin (2.0 * 3.141592653589793 * 110.0 * t);
        input[0][static_cast<size_t> (i)] = static_cast<float> (x);
        input[1][static_cast<size_t> (i)] = static_cast<float> (0.9 * x);
    }

    std::vector<float> left (static_cast<size_t> (blockSize));
    std::vector<float> right (static_cast<size_t> (blockSize));
    float* channels[] = { left.data(), right.data() };
    auto position = 0;
    auto run = [&] {
        for (auto i = 0; i < blockSize; ++i)
        {
            left[static_cast<size_t> (i)] = input[0][static_cast<size_t> (position + i)];
            right[static_cast<size_t> (i)] = input[1][static_cast<size_t> (position + i)];
        }
        for (auto offset = 0; offset < blockSize; offset += vorl::Engine::maxChunkSamples)
            engine->processChunk (channels, 2, offset, std::min (vorl::Engine::maxChunkSamples, blockSize - offset),
                                  nullptr);
        position = (position + blockSize) % length;
    };

    // Five seconds: the exact shadow is built after 0.25 s of rest and its correction is at full
    // weight 4.25 s after that, counting the gate's first half second.
    for (auto i = 0; i < 5 * static_cast<int> (sampleRate); i += blockSize)
        run();

    const vorl::bench::AudioCost cost;
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    cost.report (state, static_cast<double> (state.iterations()) * blockSize / sampleRate);
}

} // namespace

// Across the knob at 48 kHz, every instruction set.
BENCHMARK (stereoInstance)
    ->ArgNames ({ "isa", "knob", "block", "kHz" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 85, 35, 100 }, { 64, 256 }, { 48 } })
    ->Unit (benchmark::kMicrosecond);
// Higher rates: the cost per second of audio should grow no faster than the rate.
BENCHMARK (stereoInstance)
    ->ArgNames ({ "isa", "knob", "block", "kHz" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 85 }, { 256 }, { 96, 192 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();

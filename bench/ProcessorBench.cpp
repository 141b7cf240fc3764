#include "AudioCost.h"
#include "InstructionSets.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// One stereo instance at 48 kHz on the engine loops of the first argument (0 plain x86-64, 1 AVX2
// with FMA, 2 AVX-512), the knob resting at the second (at 35 and 85 all 14 shadows run once the knob has rested
// for 0.25 s), host blocks of the third, fed a decaying pluck.
void processorBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    constexpr auto sampleRate = 48000.0;
    const auto blockSize = static_cast<int> (state.range (2));
    if (! vorl::bench::pickInstructionSet (state, state.range (0), processor.engine.widestSet))
        return;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.knobValue->store (static_cast<float> (state.range (1)));

    juce::AudioBuffer<float> input (2, 256 * 188); // about a second, whole blocks of 64 and 256
    for (auto i = 0; i < input.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto x = 0.6 * std::exp (-3.0 * std::fmod (t, 0.5)) * std::sin (2.0 * 3.141592653589793 * 110.0 * t);
        input.setSample (0, i, static_cast<float> (x));
        input.setSample (1, i, static_cast<float> (0.9 * x));
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto position = 0;
    auto run = [&] {
        for (auto ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, position, blockSize);
        processor.processBlock (buffer, midi);
        position = (position + blockSize) % input.getNumSamples();
    };
    // Five seconds: the exact shadow's correction is at full weight after 4.75 s.
    for (auto warmUp = 0; warmUp < 240000; warmUp += blockSize)
        run();

    const vorl::bench::AudioCost cost;
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["samples per second"] =
        benchmark::Counter (static_cast<double> (state.iterations() * blockSize), benchmark::Counter::kIsRate);
    cost.report (state, static_cast<double> (state.iterations() * blockSize) / sampleRate);
}

} // namespace

BENCHMARK (processorBlock)
    ->ArgNames ({ "isa", "knob", "block" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 85, 35 }, { 64, 256 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();

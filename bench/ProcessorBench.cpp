#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// One stereo instance at 48 kHz in 256-sample host blocks, fed a decaying pluck.
void processorBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    constexpr auto sampleRate = 48000.0;
    constexpr auto blockSize = 256;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.knobValue->store (static_cast<float> (state.range (0)));

    juce::AudioBuffer<float> input (2, blockSize * 64);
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
    for (auto _ : state)
    {
        for (auto ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, position, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position = (position + blockSize) % input.getNumSamples();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["samples per second"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (processorBlock)->Arg (35)->Arg (85)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();

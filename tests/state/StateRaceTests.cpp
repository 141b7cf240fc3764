#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace vorl::test
{
namespace
{

// Hosts save and load on their main thread while the audio thread runs. Built with
// ThreadSanitizer in CI, this finds any data shared between the two without an atomic.
TEST (StateRace, SavingAndLoadingWhileAudioRuns)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        auto phase = 0.0f;
        while (! done.load())
        {
            for (auto i = 0; i < 128; ++i, phase += 0.05f)
                for (auto ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * std::sin (phase));
            if (blocks.fetch_add (1) % 7 == 3)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        }
    });

    for (auto round = 0; round < 400; ++round)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("partLevelDb", -40.0 + round % 30);
        xml->setAttribute ("partSeconds", 0.5 + round % 5);
        if (auto* param = xml->getChildByName ("PARAM"))
            param->setAttribute ("value", round % 101);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        processor.setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
    }

    // Let the audio thread take the last restore before stopping it.
    const auto seen = blocks.load();
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_TRUE (std::isfinite (processor.engine.partLevelDb));
    EXPECT_LE (processor.engine.partSeconds, 10.0);
}

} // namespace
} // namespace vorl::test

// A host's reset (CLAP calls it on its audio thread while the plug-in stays active) must leave the
// processor as a prepare at the same rate would: the same output from then on, with what was
// learned and the meters kept, and nothing allocated or locked on the way.

#include "AllocationTrap.h"
#include "ProcessorFixture.h"

#include <cmath>

namespace vorl::test
{
namespace
{

using Reset = ProcessorFixture;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A plucked chord whose channels differ, loud enough to fill every filter line, detector and the
// loudness match with state; sample t of the note that starts at noteStart.
void fillNote (juce::AudioBuffer<float>& buffer, int startSample, int noteStart)
{
    for (auto i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (startSample + i - noteStart) / sampleRate;
        const auto decay = 0.8 * std::exp (-t / 0.6);
        buffer.setSample (0, i, static_cast<float> (decay * std::sin (2.0 * M_PI * 196.0 * t)));
        buffer.setSample (1, i, static_cast<float> (decay * std::sin (2.0 * M_PI * 247.0 * t + 0.3)));
    }
}

TEST_F (Reset, LeavesTheProcessorAsAPrepareAtTheSameRate)
{
    VorlProcessor prepared;
    VorlProcessor* const both[] = { &processor, &prepared };
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto* p : both)
    {
        p->knobValue->store (70.0f);
        p->prepareToPlay (sampleRate, blockSize);
    }
    constexpr auto firstNoteBlocks = 60;
    for (auto b = 0; b < firstNoteBlocks; ++b)
        for (auto* p : both)
        {
            fillNote (buffer, b * blockSize, 0);
            p->processBlock (buffer, midi);
        }

    const auto reductionPeakDb = processor.reductionPeakDb.load();
    const auto inputPeak = processor.inputPeak.load();
    const auto blockCount = processor.blockCount.load();
    const auto partLevelDb = processor.engine.partLevelDb;
    const auto partSeconds = processor.engine.partSeconds;
    ASSERT_GT (partSeconds, 0.0) << "the note must have taught the processor a part level";
    ASSERT_GT (reductionPeakDb, 0.0f) << "and made it compress";

    // The knob moved while the filters were full: both must start the next note at the new value.
    for (auto* p : both)
        p->knobValue->store (85.0f);
    TrapCounts counts;
    {
        AllocationTrap trap;
        processor.reset();
        counts = trap.counts();
    }
    prepared.prepareToPlay (sampleRate, blockSize);

    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_EQ (processor.reductionPeakDb.load(), reductionPeakDb);
    EXPECT_EQ (processor.inputPeak.load(), inputPeak);
    EXPECT_EQ (processor.blockCount.load(), blockCount);
    EXPECT_EQ (processor.engine.partLevelDb, partLevelDb);
    EXPECT_EQ (processor.engine.partSeconds, partSeconds);

    // A bypassed block first shows the bypass delay cleared, then a new note runs through everything.
    const auto start = firstNoteBlocks * blockSize;
    auto mismatches = 0;
    for (auto b = 0; b < 30; ++b)
    {
        juce::AudioBuffer<float> outputs[2];
        for (auto k = 0; k < 2; ++k)
        {
            outputs[k].setSize (2, blockSize);
            fillNote (outputs[k], start + b * blockSize, start);
            if (b == 0)
                both[k]->processBlockBypassed (outputs[k], midi);
            else
                both[k]->processBlock (outputs[k], midi);
        }
        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < blockSize; ++i)
                if (outputs[0].getSample (ch, i) != outputs[1].getSample (ch, i) && mismatches++ == 0)
                    ADD_FAILURE() << "first difference in block " << b << ", channel " << ch << ", sample " << i << ": "
                                  << outputs[0].getSample (ch, i) << " after reset, " << outputs[1].getSample (ch, i)
                                  << " after prepare";
    }
    EXPECT_EQ (mismatches, 0);
}

} // namespace
} // namespace vorl::test

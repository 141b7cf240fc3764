#include "AllocationTrap.h"
#include "ProcessorFixture.h"

#include <mutex>
#include <vector>

namespace vorl::test
{
namespace
{

using RealTime = ProcessorFixture;

// The trap itself must see what it is there to see, or the tests below prove nothing.
TEST (AllocationTrapSelfCheck, SeesAllocationsAndLocks)
{
    AllocationTrap trap;
    auto* volatile block = new std::vector<int> (100);
    delete block;
    std::mutex mutex;
    {
        std::lock_guard<std::mutex> lock (mutex);
    }
    juce::CriticalSection section;
    {
        const juce::ScopedLock lock (section);
    }
    EXPECT_GE (trap.counts().allocations, 2u);
    EXPECT_GE (trap.counts().locks, 2u);
}

TEST_F (RealTime, BlockCallsNeitherAllocateNorLock)
{
    processor.prepareToPlay (48000.0, 512);

    // A waiting restore is taken on the audio thread too; it must be as cheap as the rest.
    juce::MemoryBlock state;
    processor.savedSeconds = 3.0;
    processor.savedLevelDb = -20.0f;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (auto i = 0; i < 512; ++i)
        for (auto ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));

    AllocationTrap trap;
    for (auto block = 0; block < 20; ++block)
    {
        processor.knobValue->store (static_cast<float> (block * 5));
        processor.processBlock (buffer, midi);
        processor.processBlockBypassed (buffer, midi);
    }
    const auto counts = trap.counts();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

} // namespace
} // namespace vorl::test

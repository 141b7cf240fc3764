/*
 * Checks the processor's contract with a host, directly through its members and the fixture's
 * helpers: the single parameter and how it prints, the reported identity, latency and layouts, how
 * the knob is clamped and snapped on prepare, and that bypass is the input delayed by the
 * 47-sample latency and continues the processing delay line. The rest covers the meters the editor
 * reads. inputPeak holds a maximum until it is exchanged, bypass zeroes only reductionDb, and
 * blockCount ticks on every process or bypass call, including empty ones, and wraps.
 */
#include "ProcessorFixture.h"

#include <limits>

namespace vorl::test
{
namespace
{

using Processor = ProcessorFixture;

TEST_F (Processor, PublishesTheOneParameter)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 1);

    auto* knob = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter ("vorl"));
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getName (100), "Vorl");
    EXPECT_EQ (knob->getVersionHint(), 1);
    EXPECT_EQ (knob->range.start, 0.0f);
    EXPECT_EQ (knob->range.end, 100.0f);
    EXPECT_FLOAT_EQ (knob->range.interval, 0.1f);
    EXPECT_FLOAT_EQ (knob->get(), 35.0f);
    EXPECT_TRUE (knob->getLabel().isEmpty());
    EXPECT_TRUE (knob->isAutomatable());
    EXPECT_FALSE (knob->isMetaParameter());

    // getText is called through the base class, as a host calls it. Whole values print without
    // decimals, so 35 with two allowed is "35" while 12.3 keeps its one.
    const juce::AudioProcessorParameter& asHostSeesIt = *knob;
    EXPECT_EQ (asHostSeesIt.getText (knob->convertTo0to1 (35.0f), 2), "35");
    EXPECT_EQ (asHostSeesIt.getText (knob->convertTo0to1 (12.3f), 2), "12.3");
    EXPECT_EQ (asHostSeesIt.getText (knob->convertTo0to1 (100.0f), 1), "100");
}

TEST_F (Processor, DescribesItselfAsTheProduct)
{
    EXPECT_EQ (processor.getName(), VORL_IDENTITY_NAME);
    // The 47 samples here are the delay the bypass tests below expect.
    EXPECT_EQ (processor.getLatencySamples(), 47);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST_F (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // hasInput false leaves the layout with no input bus at all, which differs from an input bus
    // that is present but disabled.
    struct Case
    {
        Set in, out;
        bool hasInput;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, true },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), true, false },
        { Set::stereo(), Set::mono(), true, false },
        { Set::disabled(), Set::stereo(), true, false },
        { {}, Set::stereo(), false, false },
        { Set::create5point1(), Set::create5point1(), true, false },
        { Set::quadraphonic(), Set::quadraphonic(), true, false },
        { Set::disabled(), Set::disabled(), true, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInput)
            layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (Processor, PrepareStartsTheKnobWithoutAGlide)
{
    // The knob is set before prepareToPlay, so prepare must take it as both the target and the
    // current value, with nothing left to glide.
    setKnob (80.0f);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_FLOAT_EQ (processor.engine.knobTarget, 80.0f);
    EXPECT_FLOAT_EQ (processor.engine.knob, 80.0f);
}

TEST_F (Processor, ClampsTheKnobBeforeTheEngineSeesIt)
{
    struct Case
    {
        float raw, expected;
    };
    const Case cases[] = { { 150.0f, 100.0f }, { -3.0f, 0.0f }, { 42.5f, 42.5f } };

    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 16);
    for (const auto& c : cases)
    {
        // Hosts can write the raw value directly; the engine must still see 0..100.
        processor.knobValue->store (c.raw);
        buffer.clear();
        process (buffer);
        EXPECT_FLOAT_EQ (processor.engine.knobTarget, c.expected) << c.raw;

        processor.prepareToPlay (48000.0, 64);
        EXPECT_FLOAT_EQ (processor.engine.knob, c.expected) << c.raw;
    }

    // A NaN keeps the knob where it was rather than poisoning the engine.
    processor.knobValue->store (std::numeric_limits<float>::quiet_NaN());
    process (buffer);
    EXPECT_FLOAT_EQ (processor.engine.knobTarget, 42.5f);
}

// The bypassed output is the input delayed by exactly the reported latency, for any block size.
TEST_F (Processor, BypassDelaysByTheLatency)
{
    // The sizes fall below, at and just past the 47-sample latency, and 130 spans several
    // latencies, so the delayed samples cross block boundaries in every way.
    for (const auto blockSize : { 1, 7, 47, 48, 64, 130 })
    {
        processor.prepareToPlay (44100.0, blockSize);
        const auto total = 300;
        std::vector<float> left, right;
        for (auto start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (auto i = 0; i < blockSize; ++i)
            {
                const auto t = start + i;
                // An impulse of 1 at t = 0 and then ramps, so each output sample shows which input
                // sample it came from: left at t must be 0.001 × (t − 47).
                buffer.setSample (0, i, t == 0 ? 1.0f : 0.001f * static_cast<float> (t));
                buffer.setSample (1, i, -0.002f * static_cast<float> (t));
            }
            bypass (buffer);
            for (auto i = 0; i < blockSize; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
        // The first 47 output samples come from the delay line's initial contents and must be
        // exactly zero.
        for (auto t = 0; t < 47; ++t)
        {
            ASSERT_EQ (left[(size_t) t], 0.0f) << "block " << blockSize << " sample " << t;
            ASSERT_EQ (right[(size_t) t], 0.0f) << "block " << blockSize << " sample " << t;
        }
        EXPECT_EQ (left[47], 1.0f) << "block " << blockSize;
        for (auto t = 48; t < total; ++t)
        {
            ASSERT_EQ (left[(size_t) t], 0.001f * static_cast<float> (t - 47)) << "block " << blockSize;
            ASSERT_EQ (right[(size_t) t], -0.002f * static_cast<float> (t - 47)) << "block " << blockSize;
        }
    }
}

TEST_F (Processor, SwitchingToBypassContinuesWithoutAGap)
{
    processor.prepareToPlay (48000.0, 64);
    auto input = [] (int t) { return 0.01f * static_cast<float> (t % 50) - 0.2f; };

    // One processed block of 100 samples fills the delay line; input is a sawtooth with a period
    // of 50.
    juce::AudioBuffer<float> buffer (2, 100);
    for (auto i = 0; i < 100; ++i)
        for (auto ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, input (i));
    process (buffer);

    juce::AudioBuffer<float> bypassed (2, 10);
    for (auto i = 0; i < 10; ++i)
        for (auto ch = 0; ch < 2; ++ch)
            bypassed.setSample (ch, i, input (100 + i));
    // The 10 bypassed samples must continue straight from the processed stream: output i is input
    // 53 + i, the sample 47 earlier, taken from the delay line that processing filled.
    bypass (bypassed);

    for (auto i = 0; i < 10; ++i)
        for (auto ch = 0; ch < 2; ++ch)
            EXPECT_EQ (bypassed.getSample (ch, i), input (100 + i - 47)) << i;
}

TEST_F (Processor, MonoLeavesTheSecondRingRowAlone)
{
    setLayout (juce::AudioChannelSet::mono());
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (1, 16);
    buffer.clear();
    buffer.setSample (0, 3, -0.6f);
    process (buffer);

    // The peak is the absolute value, so -0.6 reads 0.6.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.6f);
    // The sample lands in slot 3 of row 0, which needs the write position to start at 0 after
    // prepare. Row 1 must stay all zero when only one channel exists.
    EXPECT_EQ (processor.engine.delayRing[0][3], -0.6f);
    for (const auto slot : processor.engine.delayRing[1])
        ASSERT_EQ (slot, 0.0f);
}

TEST_F (Processor, InputPeakHoldsUntilTheEditorTakesIt)
{
    processor.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> loud (2, 32);
    for (auto i = 0; i < 32; ++i)
    {
        // Channel 0's minimum of -0.8 is the largest magnitude over both channels, so the peak is
        // 0.8.
        const auto x = -0.8f + 1.3f * static_cast<float> (i) / 31.0f; // -0.8 .. 0.5
        loud.setSample (0, i, x);
        loud.setSample (1, i, 0.5f * x);
    }
    process (loud);
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f);

    juce::AudioBuffer<float> quiet (2, 32);
    quiet.clear();
    quiet.setSample (1, 5, 0.1f);
    process (quiet);
    // A quieter block, with a peak of 0.1, leaves the held 0.8 in place.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f);

    // exchange is how the editor takes the peak: it returns the held 0.8 and resets the peak to 0,
    // so the next block starts fresh.
    EXPECT_FLOAT_EQ (processor.inputPeak.exchange (0.0f), 0.8f);
    // The engine processed the block in place; start the next one from fresh input.
    quiet.clear();
    quiet.setSample (1, 5, std::numeric_limits<float>::quiet_NaN());
    quiet.setSample (0, 9, 0.25f);
    process (quiet);
    // The NaN on channel 1 is not counted as a peak; only channel 0's 0.25 is.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.25f);
}

TEST_F (Processor, EmptyBlocksAreCountedButTouchNothing)
{
    processor.prepareToPlay (48000.0, 64);
    // The meter and the knob are set before an empty block, to show which of them a block without
    // samples still touches.
    processor.inputPeak = 0.3f;
    const auto ringBefore = processor.engine.delayPos;
    setKnob (70.0f);

    juce::AudioBuffer<float> empty (2, 0);
    process (empty);
    // A block of zero samples still counts and still takes the new knob target, but leaves the
    // peak, the delay position and the reduction meter alone.
    EXPECT_EQ (processor.blockCount.load(), 1);
    EXPECT_FLOAT_EQ (processor.engine.knobTarget, 70.0f);
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.3f);
    EXPECT_EQ (processor.engine.delayPos, ringBefore);
    EXPECT_EQ (processor.reductionDb.load(), 0.0f);

    juce::AudioBuffer<float> noChannels (0, 32);
    process (noChannels);
    bypass (noChannels);
    // Zero channels with 32 samples also count, once for process and once for bypass, for 3 in
    // all, and still do not move the ring.
    EXPECT_EQ (processor.blockCount.load(), 3);
    EXPECT_EQ (processor.engine.delayPos, ringBefore);
}

TEST_F (Processor, BypassResetsOnlyTheBlockMeter)
{
    processor.prepareToPlay (48000.0, 64);
    processor.reductionDb = 4.0f;
    processor.reductionPeakDb = 6.0f;
    processor.inputPeak = 0.5f;

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 0.9f);
    // The bypassed input holds 0.9, yet the held input peak stays at 0.5 and the peak reduction at
    // 6; only the block reduction drops to 0.
    bypass (buffer);

    EXPECT_EQ (processor.reductionDb.load(), 0.0f);
    EXPECT_EQ (processor.reductionPeakDb.load(), 6.0f);
    EXPECT_EQ (processor.inputPeak.load(), 0.5f);
    EXPECT_EQ (processor.blockCount.load(), 1);
}

TEST_F (Processor, BlockCountWrapsAndStillChanges)
{
    processor.prepareToPlay (48000.0, 8);
    // Starting at the largest int32, the next process wraps to the smallest and the following
    // bypass adds one more, so the count keeps changing across the wrap.
    processor.blockCount = std::numeric_limits<std::int32_t>::max();
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    process (buffer);
    EXPECT_EQ (processor.blockCount.load(), std::numeric_limits<std::int32_t>::min());
    bypass (buffer);
    EXPECT_EQ (processor.blockCount.load(), std::numeric_limits<std::int32_t>::min() + 1);
}

} // namespace
} // namespace vorl::test

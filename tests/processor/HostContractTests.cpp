/*
 * Drives the processor through the shared fixture at each rate and channel count listed below and,
 * for each, through eight block sizes from 0 to 8192 samples, with a loud decaying sine as input
 * and the knob stepped from 0 to 100. Every output sample must be finite and not subnormal, and
 * the reduction meter must stay finite after every block.
 */
#include "ProcessorFixture.h"

#include <cmath>

namespace vorl::test
{
namespace
{

// One host setup: the rate passed to prepareToPlay and the channel count, 1 for a mono layout and
// anything else for stereo.
struct HostCase
{
    double sampleRate;
    int channels;
};

class HostContract : public ProcessorFixture, public ::testing::WithParamInterface<HostCase>
{
};

// Every rate and block size a host may use, a loud guitar-like signal, a knob sweep: the output
// stays finite and free of subnormals whatever the cut.
TEST_P (HostContract, EveryBlockSizeGivesFiniteOutput)
{
    const auto [sampleRate, channels] = GetParam();
    setLayout (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

    // A block size of 0 gives empty buffers: the sample loops do nothing and t stays at 0, so only
    // prepare and process run. The processor is prepared again for each size without being
    // rebuilt.
    for (const auto blockSize : { 0, 1, 7, 64, 65, 130, 512, 8192 })
    {
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        auto t = 0;
        for (auto block = 0; block < 6; ++block)
        {
            // The knob goes 0, 20, 40, 60, 80, 100 over the six blocks.
            setKnob (static_cast<float> (block) * 20.0f);
            for (auto ch = 0; ch < channels; ++ch)
                for (auto i = 0; i < blockSize; ++i)
                {
                    // t + i is the absolute sample index, so the 196 Hz sine and its decay run on
                    // across block boundaries. The decay restarts every 4096 samples with a
                    // 2000-sample time constant, like repeated plucks that peak at 0.9.
                    const auto phase = static_cast<double> (t + i) * 196.0 / sampleRate;
                    const auto decay = std::exp (-static_cast<double> ((t + i) % 4096) / 2000.0);
                    buffer.setSample (
                        ch, i,
                        static_cast<float> (0.9 * decay * std::sin (2.0 * juce::MathConstants<double>::pi * phase)));
                }
            process (buffer);
            t += blockSize;

            for (auto ch = 0; ch < channels; ++ch)
                for (auto i = 0; i < blockSize; ++i)
                {
                    const auto y = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (y)) << sampleRate << " Hz, block " << blockSize;
                    ASSERT_FALSE (std::fpclassify (y) == FP_SUBNORMAL) << sampleRate << " Hz, block " << blockSize;
                }
            ASSERT_TRUE (std::isfinite (processor.reductionDb.load()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, HostContract,
                          ::testing::Values (HostCase { 22050.0, 1 }, HostCase { 22050.0, 2 }, HostCase { 44100.0, 2 },
                                             HostCase { 48000.0, 1 }, HostCase { 48000.0, 2 }, HostCase { 88200.0, 2 },
                                             HostCase { 96000.0, 1 }, HostCase { 176400.0, 2 },
                                             HostCase { 192000.0, 2 }),
                          [] (const auto& testInfo) {
                              // Names read like 48000Hz_stereo; the cast loses nothing, since
                              // every listed rate is a whole number.
                              return std::to_string (static_cast<int> (testInfo.param.sampleRate)) + "Hz_"
                                     + (testInfo.param.channels == 1 ? "mono" : "stereo");
                          });

} // namespace
} // namespace vorl::test

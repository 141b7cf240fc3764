#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vorl::test
{

/** A loud guitar-like test signal: a bright 110 Hz tone struck every 0.4 s, each strike dying away
    by 28 dB before the next. Hard enough to make Vorl squeeze and the face jump at every attack,
    regular enough to repeat exactly. */
class PluckedGuitar
{
public:
    explicit PluckedGuitar (double rate, float peak = 0.8f) : sampleRate (rate), loudness (peak) {}

    /** Fills every channel of a buffer with the next samples of the signal. */
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        {
            const double t = (double) position / sampleRate;
            const double sincePluck = std::fmod (t, 0.4);
            const double phase = std::fmod (t * 110.0, 1.0);
            const auto sample = (float) ((double) loudness * std::exp (-8.0 * sincePluck) * (2.0 * phase - 1.0));

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, sample);
        }
    }

private:
    double sampleRate;
    float loudness;
    juce::int64 position = 0;
};

} // namespace vorl::test

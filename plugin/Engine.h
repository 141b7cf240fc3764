#pragma once

#include <cstdint>

namespace vorl
{

// The compressor's signal processing: plain numbers in, plain numbers out.
// The processor holds one by value and calls it only from prepareToPlay and the audio thread.
class Engine
{
public:
    // Per-sample diagnostics of one chunk; only tests ask for it.
    struct Trace
    {
    };

    // Sets every rate-dependent coefficient for sampleRate (Hz) and resets the signal state.
    void prepare (double sampleRate);

    // Recomputes the knob- and level-dependent curve; writes the trim in dB to trimOutDb when given.
    void derive (double* trimOutDb);

    // Processes samples offset .. offset + numSamples - 1 of 1 or 2 channels in place; numSamples is 1 to 64.
    void processChunk (float* const* channels, int numChannels, int offset, int numSamples, Trace* trace);

    // Takes a part level (dB) and its measuring time (s) from a saved state; the level jumps, no glide.
    void restorePartLevel (float partLevel, double seconds);

    float knobTarget = 35.0f;
    float knob = 35.0f;
    float partLevelDb = -18.0f;
    float levelDb = -18.0f;
    double partPower = 0.0;
    double partSeconds = 0.0;
    float blockReductionDb = 0.0f;

    // The bypass delay: the processor's two block calls write the last 48 input samples here.
    float delayRing[2][48] {};
    int delayPos = 0;
};

} // namespace vorl

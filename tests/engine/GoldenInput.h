#pragma once

// The fixed performance that the golden regression plays through the engine. It is built from
// integer noise and plain float arithmetic only, so it comes out with the same bits on every machine
// and compiler that keeps to IEEE arithmetic.

#include "Engine.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorl::test::golden
{

constexpr double kRate = 48000.0;
constexpr int kSeconds = 6;
constexpr int kLength = kSeconds * 48000;

// A linear congruential generator mapped to [-1, 1): 24-bit integers scaled by a power of two, exact.
struct Noise
{
    std::uint32_t state = 0x766f726cu;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
};

// A Karplus-Strong string: a noise burst circulating through a two-point average that loses a little
// on every pass, which sounds like a plucked guitar string.
class String
{
public:
    String (int period, float loss) : line (static_cast<size_t> (period), 0.0f), decay (loss) {}

    void pluck (Noise& noise, float amplitude)
    {
        for (auto& v : line)
            v = amplitude * noise.next();
    }

    void mute()
    {
        for (auto& v : line)
            v = 0.0f;
    }

    float next()
    {
        const auto size = line.size();
        const auto y = line[position];
        line[position] = decay * 0.5f * (y + line[(position + 1) % size]);
        position = (position + 1) % size;
        return y;
    }

private:
    std::vector<float> line;
    size_t position = 0;
    float decay;
};

// What happens between samples: the host moves the knob, or restores a saved part level.
struct Event
{
    int sample;
    float knob;      // new knob target, or negative for none
    float restoreDb; // part level to restore, dB, used when restoreSeconds > 0
    double restoreSeconds;
};

inline int at (double seconds)
{
    return static_cast<int> (seconds * kRate + 0.5);
}

// The knob starts resting at 85 (prepare snaps it) and the stream begins with a fresh engine.
constexpr float kStartKnob = 85.0f;

inline std::vector<Event> events()
{
    return {
        { at (0.4), -1.0f, -8.0f, 10.0 }, // a session saved while playing loud is restored
        { at (2.8), 37.5f, 0.0f, 0.0 },   // across the grid and off it, down into studio compression
        { at (3.3), 45.0f, 0.0f, 0.0 },   // away for less than the rest time ...
        { at (3.45), 37.5f, 0.0f, 0.0 },  // ... and back: the exact shadow runs again unrebuilt
        { at (4.4), 100.0f, 0.0f, 0.0 },  // the far end, while the gate still holds
        { at (4.75), 60.0f, 0.0f, 0.0 },  // resting on the grid
        { at (5.0), 10.0f, 0.0f, 0.0 },   // a big rise of the threshold
        { at (5.2), 0.0f, 0.0f, 0.0 },    { at (5.4), 72.5f, 0.0f, 0.0 }, // a rest with a detector of its own
    };
}

// Two channels of guitar: a moment of silence, loud strums, quiet picking 25 dB down, a silence,
// quiet picking again with two loud accents.
inline std::vector<std::vector<float>> performance()
{
    const int periods[6] = { 582, 436, 327, 245, 194, 146 }; // E2 A2 D3 G3 B3 E4 at 48 kHz
    const float panLeft[6] = { 0.9f, 0.7f, 0.6f, 0.4f, 0.3f, 0.2f };
    std::vector<String> strings;
    for (const auto period : periods)
        strings.emplace_back (period, 0.9985f);

    Noise noise;
    std::vector<std::vector<float>> out { std::vector<float> (kLength), std::vector<float> (kLength) };
    auto next = 0;
    for (auto i = 0; i < kLength; ++i)
    {
        if (i < at (0.1))
        {
            // The engine starts in silence: peak followers at their floor, a block too quiet to learn.
        }
        else if (i < at (0.4))
        {
            // Strums every 0.1 s, hard enough to hit the rails and saturate the core on the low strings.
            if (i % at (0.1) == 0)
                for (auto& s : strings)
                    s.pluck (noise, 0.45f);
        }
        else if (i >= at (3.6) && i < at (4.4))
        {
            if (i == at (3.6))
                for (auto& s : strings)
                    s.mute();
        }
        else if (i == at (4.6) || i == at (5.05))
        {
            strings[0].pluck (noise, 0.5f); // accents on the low string
        }
        else if (i % at (0.15) == 0)
        {
            strings[static_cast<size_t> (next)].pluck (noise, 0.06f);
            next = (next + 1) % 6;
        }

        auto left = 0.0f;
        auto right = 0.0f;
        for (size_t s = 0; s < 6; ++s)
        {
            const auto y = strings[s].next();
            left += panLeft[s] * y;
            right += (1.0f - panLeft[s]) * y;
        }
        out[0][static_cast<size_t> (i)] = left;
        out[1][static_cast<size_t> (i)] = right;
    }

    // Broken samples a host may deliver: they count as silence.
    out[0][6000] = std::numeric_limits<float>::quiet_NaN();
    out[1][7000] = std::numeric_limits<float>::infinity();
    out[0][8000] = 1.0e5f;
    return out;
}

} // namespace vorl::test::golden

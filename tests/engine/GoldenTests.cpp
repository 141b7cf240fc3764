// Golden regression of the whole engine: a fixed performance, rendered once by the plain engine and
// stored in data/engine_golden.f32, must come out the same on every sample, however the host cuts it.
//
// Why the performance is what it is (GoldenInput.h has the details), in order:
// - 0 to 0.1 s, silence after prepare: the peak followers sit at their floor and take the full rule,
//   and the first 50 ms block is too quiet to teach the part level anything.
// - 0.1 to 0.4 s, loud strums on six Karplus-Strong strings with the knob resting at 85: the first
//   loud block sets the part level outright, the peak path pulls attacks down, the rails bend the
//   peaks and the core saturates on the low strings; a NaN, an infinity and a 1e5 sample stand for
//   broken host buffers. The gate holds the match for the first half second after prepare.
// - 0.25 s: the knob has rested off the grid long enough to build the exact shadow, with a detector
//   of its own (85 lies between 80 and 90, which have different attacks).
// - 0.4 s: a saved session is restored with a part level of -8 dB and 10 s measured; the playing goes
//   on 25 dB softer, so those blocks do not count, the restart timer runs and, 3 s later, the part
//   restarts at the new level, whose 500 ms glide then moves every shadow's makeup. The match runs
//   into both of its limits on the way.
// - 2.6 s: the exact comparison starts fading in; 2.8 s: the knob sweeps down across the grid to
//   37.5 (the threshold rises on the way), so the correction decays and an exact shadow without its
//   own detector is built; a short trip to 45 and back lets it run again without a rebuild.
// - 3.6 to 4.4 s: silence long enough to arm the gate's hold, which then keeps the first half second
//   of playing unmeasured.
// - 4.4 s on: the knob jumps to 100, rests on the grid at 60, raises the threshold by going to 10 and
//   0, and rests at 72.5 (another exact shadow with its own detector); two loud accents on the low
//   string hit the rails again.
// - A second, mono stream: the left channel alone for one second, the knob leaving 85 for 20.
//
// Every build of the heavy loops the CPU runs goes through every test: the plain x86-64 one, AVX2 with
// FMA and AVX-512. Set VORL_REWRITE_GOLDEN=1 to render the reference again with the plain build.

#include "EngineHarness.h"
#include "GoldenInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace vorl::test
{
namespace
{

using namespace golden;

// Vector transcendental functions, other summation orders and fused multiply-adds may move results
// by a few ulps of double precision; after the float lines that is far under 1e-6 of full scale
// (about -120 dB), where anything audible or a changed branch of the curve would show.
constexpr double kGoldenTolerance = 1.0e-6;

constexpr char kMagic[8] = { 'V', 'O', 'R', 'L', 'G', 'L', 'D', '1' };
constexpr int kMonoLength = 48000;
constexpr int kMonoKnobChange = 24000;

// The stereo performance and the mono second, one vector per channel, in the order they are stored.
struct Render
{
    Channels stereo;
    Channels mono;
};

// Plays channels through a fresh engine in host blocks of hostBlock samples (0: one endless block),
// cut into chunks of at most chunk samples; every event starts a new host block, as in a host.
void play (Channels& signal, const std::vector<Event>& when, Engine::InstructionSet set, int chunk, int hostBlock)
{
    auto engine = std::make_unique<Engine>();
    engine->knobTarget = kStartKnob;
    engine->widestSet = set;
    engine->prepare (kRate);
    ASSERT_EQ (engine->instructionSet, set);

    const auto total = static_cast<int> (signal[0].size());
    float* pointers[2] = { signal[0].data(), signal.size() > 1 ? signal[1].data() : nullptr };
    const auto numChannels = static_cast<int> (signal.size());

    size_t next = 0;
    auto position = 0;
    while (position < total)
    {
        while (next < when.size() && when[next].sample <= position)
        {
            const auto& event = when[next++];
            if (event.knob >= 0.0f)
                engine->knobTarget = event.knob;
            if (event.restoreSeconds > 0.0)
                engine->restorePartLevel (event.restoreDb, event.restoreSeconds);
        }
        const auto segmentEnd = next < when.size() ? std::min (total, when[next].sample) : total;
        const auto block = hostBlock > 0 ? hostBlock : segmentEnd - position;
        const auto blockEnd = std::min (segmentEnd, position + block);
        for (auto start = position; start < blockEnd; start += chunk)
            engine->processChunk (pointers, numChannels, start, std::min (chunk, blockEnd - start), nullptr);
        position = blockEnd;
    }
}

Render render (Engine::InstructionSet set, int chunk, int hostBlock)
{
    Render out;
    out.stereo = performance();
    play (out.stereo, events(), set, chunk, hostBlock);

    const auto left = performance()[0];
    out.mono = { std::vector<float> (left.begin(), left.begin() + kMonoLength) };
    play (out.mono, { { kMonoKnobChange, 20.0f, 0.0f, 0.0 } }, set, chunk, hostBlock);
    return out;
}

std::vector<const std::vector<float>*> channelsOf (const Render& r)
{
    return { &r.stereo[0], &r.stereo[1], &r.mono[0] };
}

void store (const Render& r)
{
    std::ofstream file (VORL_GOLDEN_FILE, std::ios::binary | std::ios::trunc);
    file.write (kMagic, sizeof (kMagic));
    for (const auto* channel : channelsOf (r))
    {
        const auto frames = static_cast<std::uint32_t> (channel->size());
        file.write (reinterpret_cast<const char*> (&frames), sizeof (frames));
        file.write (reinterpret_cast<const char*> (channel->data()),
                    static_cast<std::streamsize> (frames * sizeof (float)));
    }
    ASSERT_TRUE (file.good()) << "cannot write " << VORL_GOLDEN_FILE;
}

// The stored channels, or nothing when the file is missing or damaged.
std::vector<std::vector<float>> load()
{
    std::ifstream file (VORL_GOLDEN_FILE, std::ios::binary);
    char magic[sizeof (kMagic)] {};
    if (! file.read (magic, sizeof (magic)) || std::memcmp (magic, kMagic, sizeof (kMagic)) != 0)
        return {};
    std::vector<std::vector<float>> channels;
    for (auto c = 0; c < 3; ++c)
    {
        std::uint32_t frames = 0;
        if (! file.read (reinterpret_cast<char*> (&frames), sizeof (frames)) || frames > 10'000'000u)
            return {};
        std::vector<float> channel (frames);
        if (! file.read (reinterpret_cast<char*> (channel.data()),
                         static_cast<std::streamsize> (frames * sizeof (float))))
            return {};
        channels.push_back (std::move (channel));
    }
    return channels;
}

bool rewriting()
{
    const auto* flag = std::getenv ("VORL_REWRITE_GOLDEN");
    return flag != nullptr && std::string (flag) == "1";
}

TEST (Golden, EverySampleMatchesTheReference)
{
    if (rewriting())
    {
        store (render (Engine::InstructionSet::baseline, 64, 256));
        GTEST_SKIP() << "rewrote " << VORL_GOLDEN_FILE << " instead of comparing";
    }

    const auto reference = load();
    ASSERT_EQ (reference.size(), 3u) << "missing or damaged " << VORL_GOLDEN_FILE << "; VORL_REWRITE_GOLDEN=1 makes it";
    for (const auto set : runnableSets())
    {
        SCOPED_TRACE (nameOf (set));
        const auto result = render (set, 64, 256);
        const auto rendered = channelsOf (result);
        auto worst = 0.0;
        for (size_t c = 0; c < 3; ++c)
        {
            const auto& expected = reference[c];
            const auto& actual = *rendered[c];
            ASSERT_EQ (actual.size(), expected.size()) << "channel " << c;
            for (size_t i = 0; i < actual.size(); ++i)
            {
                const auto deviation = std::abs (static_cast<double> (actual[i]) - static_cast<double> (expected[i]));
                worst = std::max (worst, deviation);
                ASSERT_LE (deviation, kGoldenTolerance)
                    << "channel " << c << ", sample " << i << ": " << actual[i] << " against " << expected[i];
            }
        }
        std::cout << "[ golden   ] " << nameOf (set) << ": largest deviation " << worst << "\n";
    }
}

struct Cut
{
    int chunk;
    int hostBlock;
};

// The host's block size and the engine's chunking change nothing, not even the last bit.
TEST (Golden, EveryCutGivesTheSameBits)
{
    for (const auto set : runnableSets())
    {
        SCOPED_TRACE (nameOf (set));
        const auto reference = render (set, 64, 256);
        for (const auto cut : { Cut { 64, 64 }, Cut { 1, 0 }, Cut { 7, 0 }, Cut { 64, 130 }, Cut { 64, 8192 } })
        {
            const auto other = render (set, cut.chunk, cut.hostBlock);
            const auto a = channelsOf (reference);
            const auto b = channelsOf (other);
            for (size_t c = 0; c < a.size(); ++c)
                EXPECT_EQ (0, std::memcmp (a[c]->data(), b[c]->data(), sizeof (float) * a[c]->size()))
                    << "chunk " << cut.chunk << ", host block " << cut.hostBlock << ", channel " << c;
        }
    }
}

} // namespace
} // namespace vorl::test

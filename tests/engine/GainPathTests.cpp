#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vorl::test
{
namespace
{

constexpr double kRate = 48000.0;

std::unique_ptr<Engine> preparedEngine (float knob, double rate = kRate)
{
    auto engine = std::make_unique<Engine>();
    engine->knobTarget = knob;
    engine->prepare (rate);
    return engine;
}

// At knob 0 and the default part level the gain is exactly 0 dB and a 0.001 impulse never wakes the
// detector or the core, so the path is the four half-band filters: linear phase, 47 samples.
TEST (GainPath, AnImpulseComesOutCentredOnSample47)
{
    // Float lines round each stage's output to 2^-24 of ~1e-3.
    constexpr double kSymmetryTolerance = 1.0e-9;

    auto engine = preparedEngine (0.0f);
    Channels signal { std::vector<float> (200, 0.0f) };
    signal[0][0] = 0.001f;
    runEngine (*engine, signal, 64);

    const auto& y = signal[0];
    auto peak = 0;
    for (auto i = 1; i < 200; ++i)
        if (std::abs (y[static_cast<size_t> (i)]) > std::abs (y[static_cast<size_t> (peak)]))
            peak = i;
    EXPECT_EQ (peak, Engine::latencySamples);
    for (auto k = 1; k <= 47; ++k)
        EXPECT_NEAR (y[static_cast<size_t> (47 + k)], y[static_cast<size_t> (47 - k)], kSymmetryTolerance) << k;

    // Every filter has unit gain at zero frequency, so the response sums to the impulse.
    auto sum = 0.0;
    for (const auto x : y)
        sum += static_cast<double> (x);
    EXPECT_NEAR (sum, 0.001, kSymmetryTolerance * 10.0);
}

TEST (GainPath, SilenceGivesExactZerosAtEveryKnob)
{
    for (const auto knob : { 0.0f, 35.0f, 60.0f, 85.0f, 100.0f })
    {
        auto engine = preparedEngine (knob);
        Channels signal { std::vector<float> (24000, 0.0f), std::vector<float> (24000, 0.0f) };
        runEngine (*engine, signal, 64);
        for (const auto& channel : signal)
            for (const auto y : channel)
                ASSERT_EQ (y, 0.0f) << "knob " << knob;
        EXPECT_EQ (engine->grTotalDb, 0.0) << knob;
        EXPECT_EQ (engine->peakDb, -200.0) << knob;
        EXPECT_EQ (engine->blockReductionDb, 0.0f) << knob;
        EXPECT_EQ (engine->matchDb, 0.0) << knob;
    }
}

// A constant v drives the core's flux to about 6v (gain 24 pi over leak 4 pi); the output then sits
// at v + (tanh(6v) - 6v) / 6 = tanh(6v) / 6. Knob 0, levels under the -6 dB threshold, trim 0 dB.
TEST (GainPath, DirectCurrentSettlesOnTheCoreCurve)
{
    // The leak and gain match 4 pi and 24 pi only in the limit of small steps: about 2 pi / 192000
    // relative at 48 kHz; the rails add under 1e-6 at these levels.
    constexpr double kRelativeTolerance = 1.0e-4;

    for (const auto v : { 0.02f, 0.1f, -0.1f })
    {
        auto engine = preparedEngine (0.0f);
        Channels signal { std::vector<float> (96000, v) };
        runEngine (*engine, signal, 64);
        const auto expected = std::tanh (6.0 * static_cast<double> (v)) / 6.0;
        EXPECT_NEAR (signal[0].back(), expected, std::abs (expected) * kRelativeTolerance) << v;
    }
}

// Cuts of 1, 7 and 64 samples, and host blocks of 130 and 1000 cut into runs of 64: the same bits.
TEST (GainPath, OutputDoesNotDependOnHowTheAudioIsCut)
{
    const auto length = 24000;
    Channels input { std::vector<float> (length), std::vector<float> (length) };
    for (auto i = 0; i < length; ++i)
    {
        const auto t = static_cast<double> (i) / kRate;
        const auto pluck = std::exp (-6.0 * std::fmod (t, 0.125)) * (0.2 + 0.6 * std::fmod (t, 0.5));
        input[0][static_cast<size_t> (i)] = static_cast<float> (pluck * std::sin (2.0 * 3.141592653589793 * 196.0 * t));
        input[1][static_cast<size_t> (i)] = static_cast<float> (pluck * std::sin (2.0 * 3.141592653589793 * 247.0 * t));
    }
    input[0][5000] = std::numeric_limits<float>::quiet_NaN();
    input[1][9000] = std::numeric_limits<float>::infinity();

    // The knob jumps at the start of each segment, which every cut shares.
    const float knobs[] = { 85.0f, 10.0f, 37.5f, 100.0f };
    auto render = [&] (int chunk, int hostBlock) {
        auto engine = preparedEngine (35.0f);
        Channels out = input;
        const auto segment = length / 4;
        for (auto s = 0; s < 4; ++s)
        {
            Channels part { { out[0].begin() + s * segment, out[0].begin() + (s + 1) * segment },
                            { out[1].begin() + s * segment, out[1].begin() + (s + 1) * segment } };
            engine->knobTarget = knobs[s];
            runEngine (*engine, part, chunk, hostBlock);
            for (auto c = 0; c < 2; ++c)
                std::copy (part[static_cast<size_t> (c)].begin(), part[static_cast<size_t> (c)].end(),
                           out[static_cast<size_t> (c)].begin() + s * segment);
        }
        return out;
    };

    const auto reference = render (64, 0);
    struct Cut
    {
        int chunk, hostBlock;
    };
    // A caller asking for 1000 at once gets the same as well: the engine cuts it into runs of 64 itself.
    for (const auto cut : { Cut { 1, 0 }, Cut { 7, 0 }, Cut { 64, 130 }, Cut { 64, 1000 }, Cut { 1000, 0 } })
    {
        const auto other = render (cut.chunk, cut.hostBlock);
        for (auto c = 0; c < 2; ++c)
            EXPECT_EQ (0, std::memcmp (other[static_cast<size_t> (c)].data(), reference[static_cast<size_t> (c)].data(),
                                       sizeof (float) * static_cast<size_t> (length)))
                << "chunk " << cut.chunk << ", host block " << cut.hostBlock << ", channel " << c;
    }
}

struct MeterCase
{
    float knob;
    double amplitude;
};

// The static curve: T = -6 - knob/2 and s = 0.75 + knob/240 up to 60; T = -36 and
// s = 1 + (knob - 60)/40 beyond. A sine of amplitude A has a mean square of A^2/2, and its peaks stay
// under T + 16, so the reduction is (10 log10(A^2/2) - T) * s; 12.99 dB at knob 60 for A = 0.1.
TEST (GainPath, TheMeterFollowsTheStaticCurveForSteadySines)
{
    // The mean-square detector ripples at twice the sine frequency by about +-0.02 dB, and the
    // fast attack lets the state ride near the top of that ripple.
    constexpr double kRippleTolerance = 0.1;

    const MeterCase cases[] = { { 60.0f, 0.1 }, { 35.0f, 0.3 }, { 20.0f, 0.3 }, { 80.0f, 0.1 }, { 100.0f, 0.05 } };
    for (const auto& c : cases)
    {
        const auto k = static_cast<double> (c.knob);
        const auto t = k <= 60.0 ? -6.0 - k / 2.0 : -36.0;
        const auto s = k <= 60.0 ? 0.75 + k / 240.0 : 1.0 + (k - 60.0) / 40.0;
        const auto expected = (10.0 * std::log10 (c.amplitude * c.amplitude / 2.0) - t) * s;

        auto engine = preparedEngine (c.knob);
        Channels signal { sine (c.amplitude, 1000.0, kRate, static_cast<int> (3.0 * kRate)) };
        runEngine (*engine, signal, 64);

        Channels tail { sine (c.amplitude, 1000.0, kRate, static_cast<int> (0.5 * kRate)) };
        for (auto start = 0; start + 64 <= static_cast<int> (tail[0].size()); start += 64)
        {
            float* pointers[] = { tail[0].data() };
            engine->blockReductionDb = 0.0f;
            engine->processChunk (pointers, 1, start, 64, nullptr);
            ASSERT_NEAR (engine->blockReductionDb, expected, kRippleTolerance) << "knob " << c.knob;
        }
    }
}

// The detector hears the mean of the channels: identical channels act as mono, and a silent second
// channel halves what the detector hears.
TEST (GainPath, TheDetectorHearsTheMeanOfTheChannels)
{
    const auto x = sine (0.5, 220.0, kRate, 24000);

    auto mono = preparedEngine (60.0f);
    Channels monoSignal { x };
    runEngine (*mono, monoSignal, 64);

    auto stereo = preparedEngine (60.0f);
    Channels stereoSignal { x, x };
    runEngine (*stereo, stereoSignal, 64);
    EXPECT_EQ (0, std::memcmp (stereoSignal[0].data(), monoSignal[0].data(), sizeof (float) * x.size()));
    EXPECT_EQ (0, std::memcmp (stereoSignal[1].data(), monoSignal[0].data(), sizeof (float) * x.size()));

    // (x, 0) and mono x/2 give the detector the very same samples, so the same reduction.
    auto half = x;
    for (auto& v : half)
        v *= 0.5f;
    auto oneSided = preparedEngine (60.0f);
    auto halved = preparedEngine (60.0f);
    Channels oneSidedSignal { x, std::vector<float> (x.size(), 0.0f) };
    Channels halvedSignal { half };
    for (auto start = 0; start < static_cast<int> (x.size()); start += 64)
    {
        float* a[] = { oneSidedSignal[0].data(), oneSidedSignal[1].data() };
        float* b[] = { halvedSignal[0].data() };
        oneSided->processChunk (a, 2, start, 64, nullptr);
        halved->processChunk (b, 1, start, 64, nullptr);
        ASSERT_EQ (oneSided->blockReductionDb, halved->blockReductionDb) << start;
        ASSERT_EQ (oneSided->grTotalDb, halved->grTotalDb) << start;
    }
    EXPECT_GT (oneSided->blockReductionDb, 10.0f);
}

TEST (GainPath, ATraceRecordsTheLastSubSampleAndChangesNothing)
{
    const auto x = sine (0.4, 330.0, kRate, 6400);
    auto plain = preparedEngine (80.0f);
    auto traced = preparedEngine (80.0f);
    Channels plainSignal { x };
    Channels tracedSignal { x };

    Engine::Trace records[64] {};
    for (auto start = 0; start < static_cast<int> (x.size()); start += 64)
    {
        float* a[] = { plainSignal[0].data() };
        float* b[] = { tracedSignal[0].data() };
        plain->processChunk (a, 1, start, 64, nullptr);
        traced->blockReductionDb = 0.0f;
        traced->processChunk (b, 1, start, 64, records);

        auto highest = 0.0f;
        for (const auto& r : records)
        {
            highest = std::max (highest, r.totalReductionDb);
            // T = -36 dB and s = 1.5 at knob 80.
            ASSERT_NEAR (r.staticReductionDb, std::max (0.0f, r.detectorDb + 36.0f) * 1.5f, 1.0e-4f);
            ASSERT_EQ (r.knob, 80.0f);
        }
        ASSERT_EQ (highest, traced->blockReductionDb) << start;
        ASSERT_EQ (records[63].totalReductionDb, static_cast<float> (traced->grTotalDb)) << start;
    }
    EXPECT_EQ (0, std::memcmp (plainSignal[0].data(), tracedSignal[0].data(), sizeof (float) * x.size()));
}

// Samples near the float limit used to overflow the lines to infinity and leave NaN in the core
// until the next prepare. Now samples beyond +40 dB over full scale count as broken, like NaN: the
// instance carries on as if they had been silence, and soon sounds as if nothing had happened.
TEST (GainPath, AWildSampleCannotSilenceTheInstance)
{
    // Five zeroed samples of a steady tone barely move the learned level or the match.
    constexpr double kRecoveredToleranceDb = 0.01;

    const auto length = 8 * static_cast<int> (kRate);
    const auto x = sine (0.1, 440.0, kRate, length);
    const auto spikeAt = 2 * static_cast<int> (kRate);
    const float wild[] = { 1.0e38f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(), 100.5f };

    auto reference = preparedEngine (35.0f);
    Channels clean { x, x };
    runEngine (*reference, clean, 64);

    auto engine = preparedEngine (35.0f);
    Channels hit { x, x };
    for (auto i = 0; i < 5; ++i)
    {
        hit[0][static_cast<size_t> (spikeAt + i)] = wild[i];
        hit[1][static_cast<size_t> (spikeAt + 4 - i)] = -wild[i];
    }
    runEngine (*engine, hit, 64);

    for (const auto& channel : hit)
        for (const auto y : channel)
            ASSERT_TRUE (std::isfinite (y));
    for (const auto& channel : engine->channels)
        EXPECT_TRUE (std::isfinite (channel.flux) && std::isfinite (channel.lastDeviation));

    const auto lastSecond = static_cast<size_t> (length) - static_cast<size_t> (kRate);
    for (auto c = 0; c < 2; ++c)
        EXPECT_NEAR (rmsDb (hit[static_cast<size_t> (c)], lastSecond, static_cast<size_t> (length)),
                     rmsDb (clean[static_cast<size_t> (c)], lastSecond, static_cast<size_t> (length)),
                     kRecoveredToleranceDb);

    // A hot signal within +40 dB over full scale is still music: it is compressed, not dropped.
    auto hot = preparedEngine (35.0f);
    Channels loud { sine (90.0, 440.0, kRate, 9600) };
    runEngine (*hot, loud, 64);
    EXPECT_GT (rmsDb (loud[0], 4800, 9600), 0.0);
    EXPECT_GT (hot->blockReductionDb, 20.0f);
}

} // namespace
} // namespace vorl::test

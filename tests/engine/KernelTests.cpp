// The vector loops against the plain ones. The golden regression sees the shadows only through the
// loudness match, which averages their powers over seconds, so a fault in one shadow's lane moves
// the output only faintly; here each shadow is compared sample by sample.

#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace vorl::test
{
namespace
{

constexpr double kRate = 48000.0;

// The vector functions differ from the C library's by a few ulps and the vector detector divides once
// where the plain one divides twice; the shadows' recursions are stable, so the two stay within about
// 1e-13 of each other. A lane mixed up with another, or a step skipped, is off by far more.
constexpr double kRelativeTolerance = 1.0e-10;

std::unique_ptr<Engine> engineAt (float knob, Engine::InstructionSet set)
{
    auto engine = std::make_unique<Engine>();
    engine->knobTarget = knob;
    engine->widestSet = set;
    engine->prepare (kRate);
    return engine;
}

double relativeError (double a, double b)
{
    return std::abs (a - b) / std::max ({ std::abs (a), std::abs (b), 1.0e-30 });
}

struct ShadowCase
{
    const char* name;
    float knob;
    int count;         // 14: the exact shadow runs
    bool oddDetectors; // detectors in lanes where the grid has none, and none where it has
};

class VectorKernels : public testing::TestWithParam<Engine::InstructionSet>
{
};

TEST_P (VectorKernels, ShadowsFollowThePlainLoops)
{
    if (const auto why = missing (GetParam()); ! why.empty())
        GTEST_SKIP() << why;

    const ShadowCase cases[] = {
        { "knob 85: the exact shadow with its own detector", 85.0f, 14, false },
        { "knob 37.5: the exact shadow borrowing a detector", 37.5f, 14, false },
        { "knob 85, the exact shadow resting", 85.0f, 13, false },
        { "any other pattern of detectors", 85.0f, 14, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A third of a second of a loud tone builds the exact shadow; then both start from the same bank.
        auto plain = engineAt (c.knob, Engine::InstructionSet::baseline);
        Channels warmUp { sine (0.5, 220.0, kRate, 16000) };
        runEngine (*plain, warmUp, 64);
        ASSERT_EQ (plain->exactKnob, c.knob);
        auto vector = engineAt (c.knob, GetParam());
        ASSERT_EQ (vector->instructionSet, GetParam());
        if (c.oddDetectors)
        {
            plain->shadows.ownDetector[3] = true;
            plain->shadows.ownDetector[9] = false;
        }
        vector->shadows = plain->shadows;
        vector->shadowPeakDb = plain->shadowPeakDb;
        vector->shadowPeakGate = plain->shadowPeakGate;
        const auto low = 10; // the grid shadow under knob 85 (80); for 37.5 it does not matter here

        // Loud and quiet stretches, so that the rails, the core and the release all come into play,
        // fed in runs of every length the match uses, up to a whole chunk. A power passing zero has
        // no relative error to speak of; each shadow's errors count against the loudest power it gave.
        constexpr int kRuns[] = { 1, 7, 64, 3, 33 };
        double worstError[14] {};
        double loudest[14] {};
        for (auto i = 0, run = 0; i < 24000; i += kRuns[run], run = (run + 1) % 5)
        {
            const auto length = kRuns[run];
            double x[64] {};
            for (auto s = 0; s < length; ++s)
            {
                const auto envelope = ((i + s) / 3000) % 2 == 0 ? 0.9 : 0.02;
                x[s] = envelope * std::sin (2.0 * 3.141592653589793 * 110.0 * (i + s) / kRate);
            }
            double plainPowers[64][Engine::ShadowBank::lanes] {};
            double vectorPowers[64][Engine::ShadowBank::lanes] {};
            const double* plainMakeup[64];
            const double* vectorMakeup[64];
            std::fill (std::begin (plainMakeup), std::end (plainMakeup), plain->shadows.makeupDb);
            std::fill (std::begin (vectorMakeup), std::end (vectorMakeup), vector->shadows.makeupDb);
            plain->runShadows (x, plainMakeup, length, c.count, low, plainPowers, -1);
            vector->runShadows (x, vectorMakeup, length, c.count, low, vectorPowers, -1);
            for (auto r = 0; r < length; ++r)
            {
                for (auto s = 0; s < c.count; ++s)
                {
                    worstError[s] = std::max (worstError[s], std::abs (plainPowers[r][s] - vectorPowers[r][s]));
                    loudest[s] = std::max (loudest[s], plainPowers[r][s]);
                }
            }
        }
        for (auto s = 0; s < c.count; ++s)
            EXPECT_LE (worstError[s], kRelativeTolerance * loudest[s]) << "shadow " << s;

        for (auto s = 0; s < Engine::ShadowBank::count; ++s)
        {
            SCOPED_TRACE (s);
            const auto a = plain->shadows.get (s);
            const auto b = vector->shadows.get (s);
            EXPECT_LE (relativeError (a.envFast, b.envFast), kRelativeTolerance);
            EXPECT_LE (relativeError (a.envSlow, b.envSlow), kRelativeTolerance);
            EXPECT_LE (relativeError (a.grState, b.grState), kRelativeTolerance);
            EXPECT_LE (relativeError (a.duty, b.duty), kRelativeTolerance);
            EXPECT_LE (relativeError (a.releaseFactor, b.releaseFactor), kRelativeTolerance);
            EXPECT_LE (relativeError (a.gain, b.gain), kRelativeTolerance);
            EXPECT_LE (relativeError (a.flux, b.flux), kRelativeTolerance);
            EXPECT_LE (relativeError (a.shelfState[0], b.shelfState[0]), kRelativeTolerance);
            EXPECT_LE (relativeError (a.highPassState[1], b.highPassState[1]), kRelativeTolerance);
            EXPECT_EQ (a.refreshCount, b.refreshCount);
        }
    }
}

// The oversampled gain path, sample by sample through the trace: the detector, the gain computer's
// state and the peak path after every base-rate sample, and the output. Both engines see the same
// input from the start, the knob moving across the grid, so the curve, attack, release, the rails
// and the core all change on the way; the small differences of the vector functions stay small.
TEST_P (VectorKernels, GainPathFollowsThePlainLoops)
{
    if (const auto why = missing (GetParam()); ! why.empty())
        GTEST_SKIP() << why;

    auto plain = engineAt (95.0f, Engine::InstructionSet::baseline);
    auto vector = engineAt (95.0f, GetParam());
    ASSERT_EQ (vector->instructionSet, GetParam());

    constexpr int kLength = 24000;
    Channels signal { sine (0.9, 110.0, kRate, kLength), sine (0.4, 220.0, kRate, kLength) };
    for (auto i = 0; i < kLength; ++i)
        signal[1][static_cast<size_t> (i)] *= ((i / 2000) % 2 == 0) ? 1.0f : 0.05f;
    auto plainSignal = signal;
    auto vectorSignal = signal;

    // Runs of every length, as a host cuts them, on both engines alike.
    constexpr int kRuns[] = { 64, 1, 7, 33, 64, 16 };
    Engine::Trace plainTrace[64] {};
    Engine::Trace vectorTrace[64] {};
    double worstDb = 0.0;
    double worstDuty = 0.0;
    double worstSample = 0.0;
    for (auto i = 0, run = 0; i < kLength; i += kRuns[run], run = (run + 1) % 6)
    {
        const auto length = std::min (kRuns[run], kLength - i);
        const auto knob = 95.0f - 90.0f * static_cast<float> (i) / kLength;
        plain->knobTarget = vector->knobTarget = knob;
        float* p[] = { plainSignal[0].data(), plainSignal[1].data() };
        float* v[] = { vectorSignal[0].data(), vectorSignal[1].data() };
        plain->processChunk (p, 2, i, length, plainTrace);
        vector->processChunk (v, 2, i, length, vectorTrace);
        for (auto s = 0; s < length; ++s)
        {
            const auto& a = plainTrace[s];
            const auto& b = vectorTrace[s];
            const auto apart = [] (float x, float y) {
                return std::abs (static_cast<double> (x) - static_cast<double> (y));
            };
            worstDb =
                std::max ({ worstDb, apart (a.detectorDb, b.detectorDb), apart (a.stateReductionDb, b.stateReductionDb),
                            apart (a.peakOverDb, b.peakOverDb), apart (a.totalReductionDb, b.totalReductionDb) });
            worstDuty = std::max (worstDuty, apart (a.duty, b.duty));
            for (auto c = 0; c < 2; ++c)
                worstSample =
                    std::max (worstSample, apart (plainSignal[static_cast<size_t> (c)][static_cast<size_t> (i + s)],
                                                  vectorSignal[static_cast<size_t> (c)][static_cast<size_t> (i + s)]));
        }
    }
    // The trace and the output are in single precision: a few of their ulps at most (an ulp is 4e-6 at
    // a reduction of 40 dB, 6e-8 at full scale).
    EXPECT_LE (worstDb, 1.0e-5);
    EXPECT_LE (worstDuty, 1.0e-6);
    EXPECT_LE (worstSample, 2.0e-7);
}

INSTANTIATE_TEST_SUITE_P (Sets, VectorKernels,
                          testing::Values (Engine::InstructionSet::avx2, Engine::InstructionSet::avx512), NameOfSet());

} // namespace
} // namespace vorl::test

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

INSTANTIATE_TEST_SUITE_P (Sets, VectorKernels,
                          testing::Values (Engine::InstructionSet::avx2, Engine::InstructionSet::avx512), NameOfSet());

} // namespace
} // namespace vorl::test

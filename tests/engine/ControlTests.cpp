#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vorl::test
{
namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 2400; // 50 ms at 48 kHz

// The part level is stored in single precision: a few ulps of 30 dB.
constexpr double kLevelTolerance = 1.0e-4;
// Measuring time is summed in 0.05 s steps in double precision.
constexpr double kSecondsTolerance = 1.0e-9;

double levelOf (float amplitude)
{
    const auto a = static_cast<double> (amplitude);
    return 10.0 * std::log10 (a * a);
}

// One engine learning from steady alternating-sign input, block by block.
class PartLevel : public ::testing::Test
{
protected:
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();

    void SetUp() override
    {
        engine->prepare (kRate);
        // Learning never looks at the loudness match; leaving the match out keeps these long runs quick.
        engine->matching = false;
    }

    void play (float amplitude, int samples)
    {
        Channels signal { alternating (amplitude, samples) };
        runEngine (*engine, signal, 48);
    }
};

TEST_F (PartLevel, FirstBlockSetsTheLevelThenTenSecondsAreAPlainMean)
{
    const auto quiet = std::pow (10.0f, -1.5f); // -30 dB
    const auto loud = std::pow (10.0f, -1.2f);  // -24 dB

    play (quiet, kBlock - 1);
    EXPECT_EQ (engine->partSeconds, 0.0);
    EXPECT_EQ (engine->partLevelDb, -18.0f);

    play (quiet, 1);
    EXPECT_NEAR (engine->partSeconds, 0.05, kSecondsTolerance);
    EXPECT_NEAR (engine->partLevelDb, levelOf (quiet), kLevelTolerance);

    // 100 blocks at -30 dB and 100 at -24 dB: every block weighs the same in the first 10 s.
    play (quiet, 99 * kBlock);
    play (loud, 100 * kBlock);
    const auto q = static_cast<double> (quiet);
    const auto l = static_cast<double> (loud);
    EXPECT_NEAR (engine->partLevelDb, 10.0 * std::log10 ((q * q + l * l) / 2.0), kLevelTolerance);
    EXPECT_NEAR (engine->partSeconds, 10.0, kSecondsTolerance);

    play (loud, 40 * kBlock);
    EXPECT_EQ (engine->partSeconds, 10.0);
}

TEST_F (PartLevel, SilenceTeachesNothing)
{
    play (std::pow (10.0f, -3.5f), 60 * kBlock); // -70 dB
    EXPECT_EQ (engine->partLevelDb, -18.0f);
    EXPECT_EQ (engine->partSeconds, 0.0);
    EXPECT_EQ (engine->levelDb, -18.0f);
}

// After 10 s at -30 dB each counted block moves the power average with weight 0.005, so 20 blocks
// at -45 dB leave p45 + (p30 - p45) * 0.995^20; blocks at -55 dB are pauses and count not at all.
TEST_F (PartLevel, QuieterBlocksCountOnlyWithinTwentyDecibels)
{
    const auto base = std::pow (10.0f, -1.5f);
    play (base, 200 * kBlock);
    const auto learned = engine->partLevelDb;

    struct Case
    {
        float amplitude;
        double expectedDb;
    };
    const auto p30 = static_cast<double> (base) * static_cast<double> (base);
    const auto a45 = std::pow (10.0f, -2.25f);
    const auto p45 = static_cast<double> (a45) * static_cast<double> (a45);
    const Case cases[] = {
        { a45, 10.0 * std::log10 (p45 + (p30 - p45) * std::pow (0.995, 20)) },
        { std::pow (10.0f, -2.75f), static_cast<double> (learned) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (levelOf (c.amplitude));
        auto copy = std::make_unique<Engine> (*engine);
        std::swap (copy, engine);
        play (c.amplitude, 20 * kBlock);
        EXPECT_NEAR (engine->partLevelDb, c.expectedDb, kLevelTolerance);
        EXPECT_EQ (engine->partSeconds, 10.0);
        std::swap (copy, engine);
    }
}

// 10 s at -20 dB, then -40 dB. The smoothed block power after n quiet blocks is
// 1e-4 + 0.0099 * 0.95^n; it is more than 6 dB under the part from n = 28 (0.95^n < 0.2436). The
// restart needs 3 s of deviation in 0.05 s steps: sixty steps sum to just under 3 in binary, so
// the 61st does it, at n = 88 (4.40 s). The part restarts at the smoothed level and takes the block
// in with weight 0.5: (1e-4 + 0.0099 * 0.95^88 + 1e-4) / 2, about -38.1 dB.
TEST_F (PartLevel, ALastingDropRestartsThePartAfterAboutFourSeconds)
{
    play (0.1f, 200 * kBlock);
    ASSERT_EQ (engine->partSeconds, 10.0);
    ASSERT_NEAR (engine->partLevelDb, -20.0, kLevelTolerance);

    auto restartBlock = -1;
    for (auto n = 1; n <= 120 && restartBlock < 0; ++n)
    {
        play (0.01f, kBlock);
        if (engine->partSeconds < 10.0)
            restartBlock = n;
        else
            EXPECT_NEAR (engine->partLevelDb, -20.0, kLevelTolerance) << "block " << n;
    }

    EXPECT_GE (restartBlock, 87);
    EXPECT_LE (restartBlock, 88);
    EXPECT_NEAR (engine->partSeconds, 0.1, kSecondsTolerance);
    const auto smoothed = 1.0e-4 + 0.0099 * std::pow (0.95, restartBlock);
    EXPECT_NEAR (engine->partLevelDb, 10.0 * std::log10 ((smoothed + 1.0e-4) / 2.0), 0.01);
    EXPECT_NEAR (engine->partLevelDb, -40.0, 2.0);
}

TEST_F (PartLevel, TheCurveFollowsTheLevelWithAHalfSecondGlide)
{
    engine->knobTarget = 35.0f;
    engine->prepare (kRate);
    engine->matching = false;
    const auto before = engine->makeupDb;

    play (std::pow (10.0f, -1.5f), kBlock); // part level -30 dB now, smoothed level still -18
    EXPECT_NEAR (engine->levelDb, -18.0, 0.01);

    // One time constant (0.5 s) later the smoothed level is 1 - 1/e of the way to -30 dB.
    play (std::pow (10.0f, -1.5f), static_cast<int> (0.5 * kRate));
    EXPECT_NEAR (engine->levelDb, -18.0 - 12.0 * (1.0 - std::exp (-1.0)), 0.05);

    play (std::pow (10.0f, -1.5f), static_cast<int> (8.0 * kRate));
    EXPECT_EQ (engine->levelDb, engine->partLevelDb);
    EXPECT_NEAR (engine->makeupDb, Engine::trim (engine->levelDb, 35.0f), kLevelTolerance);
    EXPECT_NEAR (engine->makeupDriftDb, static_cast<double> (engine->makeupDb - before), kLevelTolerance);
}

struct GlideCase
{
    double rate;
    float from, to;
};

// A float step of (target - knob) * coef vanishes below half an ulp long before the 0.01 snap at
// high rates; the knob must still arrive exactly.
TEST (KnobSmoothing, ReachesEveryTargetAtEveryRate)
{
    const GlideCase cases[] = {
        { 44100.0, 0.0f, 100.0f },   { 176400.0, 0.0f, 64.0f }, { 192000.0, 0.0f, 100.0f },
        { 192000.0, 100.0f, 64.0f }, { 384000.0, 0.0f, 32.0f }, { 384000.0, 10.0f, 99.9f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, " << c.from << " -> " << c.to);
        auto engine = std::make_unique<Engine>();
        engine->knobTarget = c.from;
        engine->prepare (c.rate);
        engine->matching = false; // the smoothing does not depend on it, and high rates make long runs
        engine->knobTarget = c.to;

        // One 20 ms time constant in: 1 - 1/e of the way.
        Channels signal { std::vector<float> (static_cast<size_t> (std::lround (0.02 * c.rate)), 0.0f) };
        runEngine (*engine, signal, 64);
        const auto span = static_cast<double> (c.to - c.from);
        const auto expected = static_cast<double> (c.from) + span * (1.0 - std::exp (-1.0));
        EXPECT_NEAR (engine->knob, expected, 0.01 * std::abs (span));

        signal[0].assign (static_cast<size_t> (c.rate), 0.0f);
        runEngine (*engine, signal, 64);
        EXPECT_EQ (engine->knob, c.to);
        const auto to = static_cast<double> (c.to);
        EXPECT_NEAR (engine->slope, to > 60.0 ? 1.0 + (to - 60.0) / 40.0 : 0.75 + to / 240.0, 1.0e-5);
    }
}

struct RestoreCase
{
    float level;
    double seconds;
    float expectedLevel;
    double expectedPower, expectedSeconds;
};

TEST (PartLevelRestore, ClampsAndAppliesAtOnce)
{
    const RestoreCase cases[] = {
        { -24.0f, 4.5, -24.0f, std::pow (10.0, -2.4), 4.5 },
        { -95.0f, 25.0, -80.0f, 1.0e-8, 10.0 },
        { 9.0f, 1.0, 6.0f, 3.9810717055349722, 1.0 },
        { -30.0f, std::numeric_limits<double>::infinity(), -30.0f, 1.0e-3, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.level << " dB, " << c.seconds << " s");
        auto engine = std::make_unique<Engine>();
        engine->prepare (48000.0);
        engine->restorePartLevel (c.level, c.seconds);
        EXPECT_EQ (engine->partLevelDb, c.expectedLevel);
        EXPECT_EQ (engine->levelDb, c.expectedLevel);
        EXPECT_NEAR (engine->partPower / c.expectedPower, 1.0, 1.0e-6);
        EXPECT_EQ (engine->partSeconds, c.expectedSeconds);
        // Knob 35: T = -23.5 dB, s = 0.8958; the curve is derived for the new level at once.
        const auto over = std::max (0.0f, c.expectedLevel + 23.5f);
        EXPECT_NEAR (engine->makeupDb, Engine::trim (c.expectedLevel, 35.0f) + 0.8958333f * over, 1.0e-4);
    }

    // What a broken state could carry never reaches the engine.
    const std::pair<float, double> refused[] = {
        { std::numeric_limits<float>::quiet_NaN(), 3.0 },
        { std::numeric_limits<float>::infinity(), 3.0 },
        { -20.0f, 0.0 },
        { -20.0f, -1.0 },
        { -20.0f, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& [level, seconds] : refused)
    {
        auto engine = std::make_unique<Engine>();
        engine->prepare (48000.0);
        engine->restorePartLevel (level, seconds);
        EXPECT_EQ (engine->partLevelDb, -18.0f) << level << " dB, " << seconds << " s";
        EXPECT_EQ (engine->partSeconds, 0.0) << level << " dB, " << seconds << " s";
    }
}

} // namespace
} // namespace vorl::test

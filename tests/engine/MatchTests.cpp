#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace vorl::test
{
namespace
{

constexpr double kRate = 48000.0;

// The level of a 1 kHz sine with a mean square of -18 dB: amplitude sqrt(2) * 10^(-18/20).
const double kMinus18Amplitude = std::sqrt (2.0) * std::pow (10.0, -0.9);

std::unique_ptr<Engine> preparedEngine (float knob, double rate = kRate)
{
    auto engine = std::make_unique<Engine>();
    engine->knobTarget = knob;
    engine->prepare (rate);
    return engine;
}

// Runs one sample of a mono signal; the match works sample by sample, so its tests step that way.
void step (Engine& engine, float x)
{
    float* pointers[] = { &x };
    engine.processChunk (pointers, 1, 0, 1, nullptr);
}

TEST (ShadowSetup, LoudnessWeightingMatchesTheStandardAt48k)
{
    // The standard prints its coefficients to 14 decimals.
    constexpr double kPrintedTolerance = 1.0e-13;

    auto engine = preparedEngine (35.0f);
    EXPECT_NEAR (engine->weightShelf.b0, 1.53512485958697, kPrintedTolerance);
    EXPECT_NEAR (engine->weightShelf.b1, -2.69169618940638, kPrintedTolerance);
    EXPECT_NEAR (engine->weightShelf.b2, 1.19839281085285, kPrintedTolerance);
    EXPECT_NEAR (engine->weightShelf.a1, -1.69065929318241, kPrintedTolerance);
    EXPECT_NEAR (engine->weightShelf.a2, 0.73248077421585, kPrintedTolerance);
    EXPECT_EQ (engine->weightHighPass.b0, 1.0);
    EXPECT_EQ (engine->weightHighPass.b1, -2.0);
    EXPECT_EQ (engine->weightHighPass.b2, 1.0);
    EXPECT_NEAR (engine->weightHighPass.a1, -1.99004745483398, kPrintedTolerance);
    EXPECT_NEAR (engine->weightHighPass.a2, 0.99007225036621, kPrintedTolerance);
}

// Knobs 0 to 60 share the 1.7 ms detector of shadow 0; from 65 on each attack is different.
TEST (ShadowSetup, TheGridRunsSevenDetectors)
{
    auto engine = preparedEngine (35.0f);
    auto detectors = 0;
    for (auto i = 0; i < 13; ++i)
    {
        EXPECT_EQ (engine->shadows.ownDetector[i], i == 0 || i >= 7) << i;
        detectors += engine->shadows.ownDetector[i] ? 1 : 0;
    }
    EXPECT_EQ (detectors, 7);
}

struct ShadowCurveCase
{
    float knob;
    double thresholdDb, slope, driveDb, outTrim, attackUs, makeupDb;
    int column;
    float fraction;
};

// At the default level of -18 dB; a shadow's makeup carries its drive: at knob 100
// -4.24 (trim) + 2 * 18 (static reduction at the part level) + 18 (drive).
TEST (ShadowSetup, AShadowsCurveIncludesItsDrive)
{
    const ShadowCurveCase cases[] = {
        { 0.0f, -6.0, 0.75, 0.0, 1.0, 1700.0, 0.0, 0, 0.0f },
        { 37.5f, -24.75, 0.90625, 0.0, 1.0, 1700.0, 3.39 + 0.67 * 0.75 + 0.90625 * 6.75, 3, 0.75f },
        { 100.0f, -36.0, 2.0, 18.0, std::pow (10.0, -0.9), 200.0, -4.24 + 36.0 + 18.0, 9, 1.0f },
    };
    auto engine = preparedEngine (35.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        Engine::Shadow shadow;
        engine->deriveShadowAt (shadow, c.knob);
        EXPECT_NEAR (shadow.thresholdDb, c.thresholdDb, 1.0e-5);
        EXPECT_NEAR (shadow.slope, c.slope, 1.0e-6);
        EXPECT_NEAR (shadow.driveDb, c.driveDb, 1.0e-5);
        EXPECT_NEAR (shadow.outTrim, c.outTrim, 1.0e-6);
        EXPECT_NEAR (shadow.attackUs, c.attackUs, 1.0e-9);
        EXPECT_NEAR (shadow.makeupDb, c.makeupDb, 2.0e-5);
        EXPECT_EQ (shadow.trimColumn, c.column);
        EXPECT_EQ (shadow.trimFraction, c.fraction);
        // Attack and release are for the base rate: 23.5 ms and 10 ms times (2/17)^p.
        EXPECT_NEAR (-1.0 / (kRate * std::log1p (-shadow.attackCoef)), 0.0235 * c.attackUs / 1700.0, 1.0e-12);
        EXPECT_NEAR (shadow.releaseStep, 1.0 / (kRate * 0.01 * c.attackUs / 1700.0), 1.0e-12);
    }
}

TEST (ShadowSetup, PrepareRestartsTheShadowsButKeepsWhatTheyMeasured)
{
    auto engine = preparedEngine (37.5f);
    Channels signal { sine (kMinus18Amplitude, 1000.0, kRate, 3 * static_cast<int> (kRate)) };
    runEngine (*engine, signal, 64);
    engine->restorePartLevel (-26.0f, 5.0);
    ASSERT_GE (engine->exactKnob, 0.0f);
    ASSERT_GT (engine->exactFade, 0.0);

    const auto before = std::make_unique<Engine> (*engine);
    engine->prepare (44100.0);

    EXPECT_EQ (engine->shadowPeakDb, -200.0);
    EXPECT_EQ (engine->exactKnob, -1.0f);
    EXPECT_EQ (engine->exactFade, 0.0);
    EXPECT_EQ (engine->holdCount, engine->gateHoldSamples);
    EXPECT_EQ (engine->gatePower, 0.0);
    for (auto i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        const auto now = engine->shadows.get (i);
        const auto was = before->shadows.get (i);
        EXPECT_EQ (now.releaseFactor, 1.0);
        EXPECT_EQ (now.gain, 1.0);
        EXPECT_EQ (now.envFast, 0.0);
        EXPECT_EQ (now.grState, 0.0);
        EXPECT_EQ (now.flux, 0.0);
        EXPECT_EQ (now.shelfState[0], 0.0);
        EXPECT_EQ (now.powerStage2, was.powerStage2);
        EXPECT_EQ (now.makeupShiftDb, was.makeupShiftDb);
        EXPECT_EQ (now.shiftFactor, was.shiftFactor);
    }
    EXPECT_EQ (engine->inputPower[1], before->inputPower[1]);
    EXPECT_EQ (engine->averageSeconds, before->averageSeconds);
    EXPECT_EQ (engine->exactDeltaDb, before->exactDeltaDb);
    EXPECT_EQ (engine->matchDb, before->matchDb);
}

// The release factor follows the duty by a Taylor step and is computed exactly on every 256th call.
TEST (Shadows, TheReleaseFactorIsExactEvery256thSample)
{
    auto engine = preparedEngine (35.0f);
    const auto x = sine (0.5, 1000.0, kRate, 256);
    for (auto i = 0; i < 255; ++i)
        step (*engine, x[static_cast<size_t> (i)]);

    const auto& shadows = engine->shadows;
    constexpr auto kShadow = 6; // knob 60: over the threshold at once, full release span
    const auto exact = [&] {
        return std::exp (-shadows.duty[kShadow] * shadows.releaseSpan[kShadow] * std::log (330.0));
    };
    ASSERT_EQ (shadows.refreshCount[kShadow], 255);
    ASSERT_GT (shadows.duty[kShadow], 0.0);
    EXPECT_NE (shadows.releaseFactor[kShadow], exact());
    EXPECT_NEAR (shadows.releaseFactor[kShadow], exact(), 1.0e-9);

    step (*engine, x[255]);
    EXPECT_EQ (shadows.refreshCount[kShadow], 0);
    EXPECT_NEAR (shadows.releaseFactor[kShadow], exact(), 1.0e-15);
}

struct RestCase
{
    float knob;
    bool builds;
    bool ownDetector;
};

// Only a knob resting off the grid builds the exact shadow, 0.25 s (12000 samples) into the rest.
TEST (Match, TheExactShadowIsBuiltAfterAQuarterSecondOffTheGrid)
{
    const RestCase cases[] = {
        { 37.5f, true, false }, // same attack as knob 30, so it borrows the shared detector
        { 85.0f, true, true },  // an attack of its own
        { 40.0f, false, false }, { 65.0f, false, false }, { 0.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto engine = preparedEngine (c.knob);
        ASSERT_EQ (engine->restSamples, 12000);
        const auto x = sine (0.1, 1000.0, kRate, 12000);
        for (auto i = 0; i < 11999; ++i)
            step (*engine, x[static_cast<size_t> (i)]);
        EXPECT_EQ (engine->exactKnob, -1.0f);
        step (*engine, x[11999]);
        EXPECT_EQ (engine->exactKnob, c.builds ? c.knob : -1.0f);
        if (c.builds)
        {
            EXPECT_EQ (engine->shadows.ownDetector[13], c.ownDetector);
        }
    }

    // A knob that keeps moving never rests, so it never builds.
    auto engine = preparedEngine (30.0f);
    engine->knobTarget = 45.0f;
    for (auto i = 0; i < 12000; ++i)
    {
        engine->knobTarget = i % 2 == 0 ? 45.0f : 44.0f;
        step (*engine, 0.1f);
    }
    EXPECT_EQ (engine->exactKnob, -1.0f);
}

// The exact shadow holds 0.5 s, compares, fades in over 2 s after a further 1.5 s, and when the knob
// moves away its weight decays with a 50 ms time constant down to exactly 0.
TEST (Match, TheExactCorrectionFadesInAndOut)
{
    auto engine = preparedEngine (37.5f);
    const auto tone = sine (kMinus18Amplitude, 1000.0, kRate, 5 * static_cast<int> (kRate));
    Channels signal { tone };
    runEngine (*engine, signal, 64);
    ASSERT_EQ (engine->exactKnob, 37.5f);
    EXPECT_EQ (engine->exactFade, 1.0);
    EXPECT_NE (engine->exactDeltaDb, 0.0);
    EXPECT_EQ (engine->exactCorrectionDb, engine->exactDeltaDb);

    // Hours of rest must not overflow the count that only has to pass the fade-in point.
    engine->exactCount = INT_MAX - 10;
    signal = { tone };
    runEngine (*engine, signal, 64);
    EXPECT_GT (engine->exactCount, engine->exactHoldSamples + engine->fadeDelaySamples);
    EXPECT_EQ (engine->exactFade, 1.0);

    const auto delta = engine->exactDeltaDb;
    engine->knobTarget = 50.0f;
    Channels moving { sine (kMinus18Amplitude, 1000.0, kRate, 2400) };
    runEngine (*engine, moving, 64);
    EXPECT_NEAR (engine->exactFade, std::exp (-1.0), 0.01);
    EXPECT_NEAR (engine->exactCorrectionDb, engine->exactFade * delta, 1.0e-12);

    signal = { tone };
    runEngine (*engine, signal, 64);
    EXPECT_EQ (engine->exactFade, 0.0);
    EXPECT_EQ (engine->exactCorrectionDb, 0.0);
}

class Gate : public ::testing::Test
{
protected:
    std::unique_ptr<Engine> engine = preparedEngine (35.0f);

    bool above() const { return engine->gatePower > engine->gateThreshold; }

    // Silence until the weighted power has fallen under the threshold, and on until `samples`
    // samples have been under it.
    void silence (int samples)
    {
        auto under = 0;
        while (under < samples)
        {
            step (*engine, 0.0f);
            under += above() ? 0 : 1;
        }
    }

    // A 1 kHz tone starting at its crest, so its first sample already lifts the power over the
    // threshold, until the input average first moves; returns how many samples were over the
    // threshold and still not measured.
    long heldSamples()
    {
        const auto before = engine->inputPower[0];
        long held = 0;
        for (long t = 0; t < 100000 && engine->inputPower[0] == before; ++t)
        {
            step (*engine, static_cast<float> (
                               0.1 * std::cos (2.0 * 3.141592653589793 * 1000.0 * static_cast<double> (t) / kRate)));
            held += above() && engine->inputPower[0] == before ? 1 : 0;
        }
        return held;
    }
};

TEST_F (Gate, HoldsHalfASecondAfterPrepareAndAfterHalfASecondOfSilence)
{
    ASSERT_EQ (engine->gateHoldSamples, 24000);
    EXPECT_EQ (heldSamples(), 24000);

    // A dip one sample shorter than the hold only pauses the averages.
    silence (23999);
    EXPECT_EQ (heldSamples(), 0);

    // A silence of exactly the hold arms it again.
    silence (24000);
    EXPECT_EQ (heldSamples(), 24000);

    // So do hours of silence, without the count overflowing on the way.
    silence (24000);
    engine->silenceCount = INT_MAX - 10;
    silence (100);
    EXPECT_GE (engine->silenceCount, engine->gateHoldSamples);
    EXPECT_EQ (heldSamples(), 24000);
}

// Before any signal, and in silence, the match is 0 dB; a value beyond +-12 dB is kept as computed in
// the ring and applied limited.
TEST (Match, ValuesBeyondTwelveDecibelsAreStoredRawAndAppliedLimited)
{
    auto engine = preparedEngine (35.0f);
    for (auto i = 0; i < 100; ++i)
        step (*engine, 0.0f);
    EXPECT_EQ (engine->matchDb, 0.0);
    EXPECT_EQ (engine->matchGain, 1.0);

    for (const auto shadowPower : { 1.0e-3, 1.0e3 })
    {
        SCOPED_TRACE (shadowPower);
        // Input average 1, both neighbours of knob 35 at shadowPower: 10 log10(1 / shadowPower) = +-30 dB.
        engine->inputPower[0] = engine->inputPower[1] = 1.0;
        for (auto i = 0; i < Engine::ShadowBank::count; ++i)
            engine->shadows.powerStage1[i] = engine->shadows.powerStage2[i] = shadowPower;
        for (auto i = 0; i < 47; ++i)
            step (*engine, 0.0f);
        const auto expected = -10.0 * std::log10 (shadowPower);
        for (const auto slot : engine->matchRing)
            EXPECT_NEAR (slot, expected, 1.0e-9);
        EXPECT_EQ (engine->matchDb, expected > 0.0 ? 12.0 : -12.0);
        EXPECT_NEAR (engine->matchGain, std::pow (10.0, engine->matchDb / 20.0), 1.0e-12);
    }
}

// Raising a shadow's makeup by d dB lowers its share of the match by exactly d dB on the same sample,
// whether the smoothed level glides there or a restore jumps there.
TEST (Match, ALevelChangeShiftsEachShadowsMatchAtOnce)
{
    auto engine = preparedEngine (60.0f);
    Channels signal { sine (kMinus18Amplitude * 0.5, 1000.0, kRate, 3 * static_cast<int> (kRate)) };
    runEngine (*engine, signal, 64);

    // The level glided from -18 to about -24 dB; every grid shadow's makeup followed it.
    ASSERT_LT (engine->levelDb, -23.0f);
    auto copy = std::make_unique<Engine> (*engine);
    copy->prepare (kRate);
    for (auto i = 0; i < 13; ++i)
        EXPECT_NEAR (engine->shadows.makeupDb[i], copy->shadows.makeupDb[i], 1.0e-4) << i;

    // Freeze the averages (nothing is measured), then jump the level.
    engine->gateThreshold = 1.0e300;
    step (*engine, 0.1f);
    const auto before = engine->matchRing[(engine->matchPos + 46) % 47];
    const auto makeupBefore = engine->shadows.makeupDb[6];
    const auto shiftBefore = engine->shadows.makeupShiftDb[6];

    engine->restorePartLevel (-12.0f, 5.0);
    const auto d = engine->shadows.makeupDb[6] - makeupBefore;
    ASSERT_GT (std::abs (d), 1.0);
    EXPECT_NEAR (engine->shadows.makeupShiftDb[6] - shiftBefore, d, 1.0e-12);
    for (auto i = 0; i < 13; ++i)
        EXPECT_NEAR (engine->shadows.shiftFactor[i], std::pow (10.0, -engine->shadows.makeupShiftDb[i] / 10.0),
                     1.0e-12);

    // Knob 60 is grid shadow 6 alone (fraction 1 of the segment from 50).
    step (*engine, 0.1f);
    const auto after = engine->matchRing[(engine->matchPos + 46) % 47];
    EXPECT_NEAR (after - before, -d, 1.0e-9);
}

struct LevelCase
{
    float knob;
    double trimDb; // the table's trim at -18 dB: what the output gains before the match has measured
};

// A steady 1 kHz sine at -18 dB mean square. Until the gate's half second has passed the match is
// 0 dB, so the output sits the static makeup's trim above the input; once the match has measured,
// output level equals input level, on the grid and between its knobs.
TEST (Match, TheOutputLevelFollowsTheInputLevel)
{
    // At knob 100 the gain follows the waveform and the rails bend the peaks: about 0.1 dB.
    constexpr double kStaticToleranceDb = 0.15;
    // The product promises 1 dB; on a steady tone the match lands far closer.
    constexpr double kMatchedToleranceDb = 0.25;

    const LevelCase cases[] = {
        { 0.0f, 0.0 },   { 35.0f, 3.725 },  { 37.5f, 3.39 + 0.67 * 0.75 },
        { 60.0f, 4.47 }, { 85.0f, -0.975 }, { 100.0f, -4.24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto engine = preparedEngine (c.knob);
        const auto input = sine (kMinus18Amplitude, 1000.0, kRate, 3 * static_cast<int> (kRate));
        Channels signal { input };
        runEngine (*engine, signal, 64);

        auto window = [&] (double from, double to) {
            const auto a = static_cast<size_t> (from * kRate);
            const auto b = static_cast<size_t> (to * kRate);
            return rmsDb (signal[0], a, b) - rmsDb (input, a, b);
        };
        EXPECT_NEAR (window (0.2, 0.45), c.trimDb, kStaticToleranceDb);
        EXPECT_NEAR (window (1.0, 3.0), 0.0, kMatchedToleranceDb);
    }
}

} // namespace
} // namespace vorl::test

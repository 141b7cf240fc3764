#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace vorl::test
{
namespace
{

// Sums of 42 or 12 double taps plus the centre: a few ulps of 1.
constexpr double kTapSumTolerance = 1.0e-14;
// Mirrored taps come from mirrored window arguments that may round differently by an ulp.
constexpr double kTapSymmetryTolerance = 1.0e-15;
// The reference taps below came from an independent design (see the test); agreement to ~1e-15.
constexpr double kTapReferenceTolerance = 1.0e-12;
// The curve is single precision: a few ulps of values up to about 32 dB.
constexpr double kCurveTolerance = 2.0e-5;
// Time constants and coefficients are double precision.
constexpr double kCoefficientTolerance = 1.0e-12;

struct HalfBandCase
{
    const char* name;
    const double* taps;
    int size;
    const double* branch;
    // Reference taps at distances 1, 3 and 5 from the centre and at index 0.
    double nextToCentre, third, fifth, edge;
};

// Reference values from a separate script: ideal half-band 0.5*sin(d*pi/2)/(d*pi/2), Kaiser window
// with beta 9 where I0 is the integral (1/pi) * int_0^pi exp(z cos t) dt by the 4000-point trapezoid
// rule (not the series the engine uses), odd taps scaled to sum 0.5.
TEST (EngineSetup, HalfBandFiltersAreExactHalfBands)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare (48000.0);

    const HalfBandCase cases[] = {
        { "stage 1", engine->stage1Taps, 83, engine->stage1Branch, 0.3175073260179684, -0.1037176096685615,
          0.05975641276187801, 7.099244569961027e-06 },
        { "stage 2", engine->stage2Taps, 23, engine->stage2Branch, 0.30731702432653074, -0.07695061865753909,
          0.02527705542194335, -2.6460342382058717e-05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto centre = (c.size - 1) / 2;
        auto sum = 0.0;
        for (auto j = 0; j < c.size; ++j)
        {
            sum += c.taps[j];
            const auto d = j - centre;
            if (d != 0 && d % 2 == 0)
            {
                EXPECT_EQ (c.taps[j], 0.0) << "tap " << j;
            }
            EXPECT_NEAR (c.taps[j], c.taps[c.size - 1 - j], kTapSymmetryTolerance) << "tap " << j;
        }
        EXPECT_NEAR (sum, 1.0, kTapSumTolerance);
        EXPECT_EQ (c.taps[centre], 0.5);
        EXPECT_NEAR (c.taps[centre + 1], c.nextToCentre, kTapReferenceTolerance);
        EXPECT_NEAR (c.taps[centre + 3], c.third, kTapReferenceTolerance);
        EXPECT_NEAR (c.taps[centre + 5], c.fifth, kTapReferenceTolerance);
        EXPECT_NEAR (c.taps[0], c.edge, kTapReferenceTolerance);
        for (auto i = 0; i <= centre; ++i)
            EXPECT_EQ (c.branch[i], c.taps[2 * i]) << "branch " << i;
    }
}

TEST (EngineSetup, OnlyFinitePositiveRatesAreTaken)
{
    const double unusable[] = { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (const auto rate : unusable)
    {
        auto engine = std::make_unique<Engine>();
        engine->prepare (rate);
        EXPECT_EQ (engine->sampleRate, 44100.0) << rate;
        EXPECT_EQ (engine->oversampledRate, 176400.0) << rate;
        EXPECT_EQ (engine->blockLength, 2205) << rate;
    }

    // Counts are the nearest whole sample, halves away from zero: 0.25 s at 22050 Hz is 5512.5.
    auto engine = std::make_unique<Engine>();
    engine->prepare (22050.0);
    EXPECT_EQ (engine->blockLength, 1103);
    EXPECT_EQ (engine->restSamples, 5513);
    EXPECT_EQ (engine->gateHoldSamples, 11025);

    // Absurd but finite rates keep every count positive and the output finite.
    for (const auto rate : { 1.0e300, 1.0e-300, 1.0 })
    {
        engine->prepare (rate);
        EXPECT_GE (engine->blockLength, 1) << rate;
        EXPECT_GE (engine->restSamples, 1) << rate;
        EXPECT_GE (engine->gateHoldSamples, 0) << rate;
        Channels signal { sine (0.5, 1.0e-3 * rate, rate, 256) };
        runEngine (*engine, signal, 64);
        for (const auto y : signal[0])
            ASSERT_TRUE (std::isfinite (y)) << rate;
    }
}

// prepare picks the widest set the CPU runs, never more than the engine is allowed. Under an emulated
// CPU the test is told in VORL_EXPECT_SET which set that must be.
TEST (EngineSetup, PicksTheWidestSetTheCpuRuns)
{
    auto engine = std::make_unique<Engine>();
    for (const auto set : allSets())
    {
        engine->widestSet = set;
        engine->prepare (48000.0);
        EXPECT_EQ (engine->instructionSet, std::min (set, Engine::supportedSet()));
    }

    const auto* expected = std::getenv ("VORL_EXPECT_SET");
    if (expected == nullptr)
        GTEST_SKIP() << "VORL_EXPECT_SET names the set an emulated CPU must get";
    engine->widestSet = Engine::InstructionSet::avx512;
    engine->prepare (48000.0);
    EXPECT_STREQ (nameOf (engine->instructionSet), expected);
}

TEST (EngineSetup, PrepareResetsTheSignalAndKeepsWhatWasLearned)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare (48000.0);
    Channels signal { sine (0.3, 440.0, 48000.0, 9600), sine (0.2, 440.0, 48000.0, 9600) };
    engine->knobTarget = 70.0f;
    runEngine (*engine, signal, 64);
    engine->matchDb = 2.5;
    const auto partLevel = engine->partLevelDb;
    const auto partSeconds = engine->partSeconds;
    ASSERT_GT (partSeconds, 0.0);

    engine->knobTarget = 20.0f;
    engine->prepare (96000.0);

    EXPECT_EQ (engine->knob, 20.0f);
    EXPECT_EQ (engine->partLevelDb, partLevel);
    EXPECT_EQ (engine->partSeconds, partSeconds);
    EXPECT_EQ (engine->matchDb, 2.5);
    for (const auto slot : engine->matchRing)
        EXPECT_EQ (slot, 2.5);
    EXPECT_EQ (engine->peakDb, -200.0);
    EXPECT_EQ (engine->grState, 0.0);
    EXPECT_EQ (engine->envFast, 0.0);
    EXPECT_EQ (engine->blockReductionDb, 0.0f);
    EXPECT_EQ (engine->blockLength, 4800);
    EXPECT_EQ (engine->delayPos, 0);
    for (const auto& row : engine->delayRing)
        for (const auto slot : row)
            EXPECT_EQ (slot, 0.0f);
    for (const auto& channel : engine->channels)
    {
        for (const auto x : channel.input)
            ASSERT_EQ (x, 0.0f);
        for (const auto x : channel.even2)
            ASSERT_EQ (x, 0.0f);
        EXPECT_EQ (channel.flux, 0.0);
    }
}

struct CurveCase
{
    float knob;
    double thresholdDb, slope, driveDb, outTrim, attackUs, releaseBase, releaseSpan, makeupDb;
};

// At the default part level of -18 dB. Makeup = table trim at (-18 dB, knob) + slope * (-18 - T);
// the trims at -18 dB for knobs 0, 60, 80, 100 are -0.00, 4.47, 0.32, -4.24.
TEST (EngineSetup, DeriveFollowsTheKnob)
{
    const auto root = std::sqrt (2.0 / 17.0);
    const CurveCase cases[] = {
        { 0.0f, -6.0, 0.75, 0.0, 1.0, 1700.0, 0.01, 1.0, 0.0 },
        { 30.0f, -21.0, 0.875, 0.0, 1.0, 1700.0, 0.01, 1.0, 3.39 + 0.875 * 3.0 },
        { 60.0f, -36.0, 1.0, 0.0, 1.0, 1700.0, 0.01, 1.0, 4.47 + 18.0 },
        { 80.0f, -36.0, 1.5, 9.0, std::pow (10.0, -0.45), 1700.0 * root, 0.01 * root, 0.5, 0.32 + 1.5 * 18.0 },
        { 100.0f, -36.0, 2.0, 18.0, std::pow (10.0, -0.9), 200.0, 0.01 * 2.0 / 17.0, 0.0, -4.24 + 2.0 * 18.0 },
        { -5.0f, -6.0, 0.75, 0.0, 1.0, 1700.0, 0.01, 1.0, 0.0 },
        { 130.0f, -36.0, 2.0, 18.0, std::pow (10.0, -0.9), 200.0, 0.01 * 2.0 / 17.0, 0.0, -4.24 + 2.0 * 18.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto engine = std::make_unique<Engine>();
        engine->knobTarget = c.knob;
        engine->prepare (48000.0);
        EXPECT_NEAR (engine->thresholdDb, c.thresholdDb, kCurveTolerance);
        EXPECT_NEAR (engine->slope, c.slope, kCurveTolerance);
        EXPECT_NEAR (engine->driveDb, c.driveDb, kCurveTolerance);
        EXPECT_NEAR (engine->makeupDb, c.makeupDb, kCurveTolerance);
        EXPECT_NEAR (engine->outTrim, c.outTrim, 1.0e-6);
        EXPECT_NEAR (engine->attackUs, c.attackUs, kCoefficientTolerance * 1000.0);
        EXPECT_NEAR (engine->releaseBase, c.releaseBase, kCoefficientTolerance);
        EXPECT_NEAR (engine->releaseSpan, c.releaseSpan, kCoefficientTolerance);

        // The attack coefficient is a one-pole at the 4x rate with time constant 23.5 ms * attackUs / 1700 us.
        const auto timeConstant = -engine->oversampledPeriod / std::log1p (-engine->attackCoef);
        EXPECT_NEAR (timeConstant, 0.0235 * c.attackUs / 1700.0, 1.0e-9);
    }
}

struct TrimCase
{
    float levelDb, knob, expected;
};

// Hand-worked from the table: (-18, 35) is halfway between 3.39 and 4.06 on the -18 dB row; (-21, 65)
// is the centre of rows -24/-18 and columns 60/70: (4.48 + 3.94 + 4.47 + 3.94) / 4.
TEST (EngineSetup, TrimInterpolatesTheTableAndClampsAtItsEdges)
{
    const TrimCase cases[] = {
        { -18.0f, 35.0f, 3.725f },  { -50.0f, 35.0f, -0.005f }, { -36.0f, 0.0f, 0.0f },    { 0.0f, 100.0f, 5.0f },
        { -36.0f, 100.0f, 2.64f },  { -6.0f, 0.0f, 2.78f },     { -40.0f, -5.0f, 0.0f },   { 10.0f, 150.0f, 5.0f },
        { -21.0f, 65.0f, 4.2075f }, { -30.0f, 50.0f, 3.48f },   { -33.0f, 60.0f, 3.865f }, { -18.0f, 150.0f, -4.24f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Engine::trim (c.levelDb, c.knob), c.expected, kCurveTolerance) << c.levelDb << " dB, " << c.knob;
}

struct RiseCase
{
    float from, to;
    double stateBefore, stateAfterDirect, riseReported;
};

// From 80 to 40 the threshold rises from -36 to -26 dB: the state gives up 10 dB (not below 0);
// a falling threshold leaves the state alone.
TEST (EngineSetup, AThresholdRiseIsTakenOffTheStateOnce)
{
    const RiseCase cases[] = {
        { 80.0f, 40.0f, 15.0, 5.0, 10.0 },
        { 80.0f, 40.0f, 4.0, 0.0, 10.0 },
        { 40.0f, 80.0f, 15.0, 15.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.from << " -> " << c.to << " at " << c.stateBefore);
        auto engine = std::make_unique<Engine>();
        engine->knobTarget = c.from;
        engine->prepare (48000.0);

        engine->grState = c.stateBefore;
        engine->knob = c.to;
        engine->derive (nullptr);
        EXPECT_NEAR (engine->grState, c.stateAfterDirect, kCurveTolerance);
        engine->derive (nullptr);
        EXPECT_NEAR (engine->grState, c.stateAfterDirect, kCurveTolerance);

        engine->knob = c.from;
        engine->derive (nullptr);
        engine->grState = c.stateBefore;
        engine->knob = c.to;
        auto rise = 0.0;
        engine->derive (&rise);
        EXPECT_NEAR (rise, c.riseReported, kCurveTolerance);
        EXPECT_EQ (engine->grState, c.stateBefore);
    }
}

} // namespace
} // namespace vorl::test

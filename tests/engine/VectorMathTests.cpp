#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// Only builds with vector loops have vector functions to check.
#if VORL_VECTOR_KERNELS

namespace vorl::test
{
namespace
{

using kernels::VectorFunction;

// The vector functions are held against the C library, which is correctly rounded or within an ulp.
// Polynomial evaluation and range reduction leave these many ulps on top.
constexpr double kExpUlps = 2.0;
constexpr double kOtherUlps = 3.0;
// The core's loss tanh(x) - x reaches the output amplified by 1 / (24 pi dt), so what counts is its
// absolute error, here in ulps of max(1, |x|): tanh from e^(-2|x|) loses a few ulps of 1 near |x| = 0.1.
constexpr double kDeviationAbsoluteUlps = 4.0;

double ulpsBetween (double actual, double expected)
{
    if (actual == expected)
        return 0.0;
    const auto ulp = std::nextafter (std::abs (expected), INFINITY) - std::abs (expected);
    return std::abs (actual - expected) / ulp;
}

double seriesDeviation (double v)
{
    const auto q = v * v;
    return v * q
           * ((((-0.008863235529902197 * q + 0.021869488536155203) * q - 0.05396825396825397) * q + 0.13333333333333333)
                  * q
              - 0.3333333333333333);
}

struct MathCase
{
    const char* name;
    VectorFunction function;
    std::function<double (double)> reference;
    double from, to;
    bool logarithmic; // spread the arguments evenly in log x rather than in x
    double ulps;
};

// Each vector build's functions, by the instruction set they need.
class VectorMath : public testing::TestWithParam<Engine::InstructionSet>
{
protected:
    void SetUp() override
    {
        if (const auto why = missing (GetParam()); ! why.empty())
            GTEST_SKIP() << why;
    }

    static void evaluate (VectorFunction f, const double* x, double* out, int count)
    {
        if (GetParam() == Engine::InstructionSet::avx512)
            kernels::avx512::evaluate (f, x, out, count);
        else
            kernels::avx2::evaluate (f, x, out, count);
    }
};

TEST_P (VectorMath, AgreesWithTheCLibraryOverTheWorkingRanges)
{

    const auto railsReference = [] (double y) {
        const auto q = y * y / 8.008899568176275;
        return y / std::sqrt (std::sqrt (q * q + 1.0));
    };
    const auto deviationReference = [] (double v) { return v * v >= 0.01 ? std::tanh (v) - v : seriesDeviation (v); };
    const MathCase cases[] = {
        { "exp of gains and release stretches", VectorFunction::exp, [] (double x) { return std::exp (x); }, -40.0,
          40.0, false, kExpUlps },
        { "exp near its limits", VectorFunction::exp, [] (double x) { return std::exp (x); }, -708.0, 709.0, false,
          kExpUlps },
        { "exp near zero", VectorFunction::exp, [] (double x) { return std::exp (x); }, -1.0e-3, 1.0e-3, false,
          kExpUlps },
        { "expm1 of release steps", VectorFunction::expm1, [] (double x) { return std::expm1 (-x); }, 1.0e-12, 1.0,
          true, kOtherUlps },
        { "expm1 across its switch", VectorFunction::expm1, [] (double x) { return std::expm1 (x); }, -40.0, 40.0,
          false, kOtherUlps },
        { "log10 of detector powers", VectorFunction::log10, [] (double x) { return std::log10 (x); }, 1.0e-20, 1.0e4,
          true, kOtherUlps },
        { "log10 of any normal number", VectorFunction::log10, [] (double x) { return std::log10 (x); }, 1.0e-300,
          1.0e300, true, kOtherUlps },
        { "rails", VectorFunction::rails, railsReference, -100.0, 100.0, false, kOtherUlps },
        { "rails far beyond any signal", VectorFunction::rails, railsReference, 1.0e-3, 1.0e30, true, kOtherUlps },
        { "rails by Newton steps", VectorFunction::railsWithoutDivider, railsReference, -100.0, 100.0, false,
          kOtherUlps },
        { "rails by Newton steps, far beyond any signal", VectorFunction::railsWithoutDivider, railsReference, 1.0e-3,
          1.0e30, true, kOtherUlps },
        { "core loss", VectorFunction::coreDeviation, deviationReference, -20.0, 20.0, false, kDeviationAbsoluteUlps },
        { "core loss near its switch", VectorFunction::coreDeviation, deviationReference, -0.3, 0.3, false,
          kDeviationAbsoluteUlps },
    };

    // Whole eights go through the widest registers, the last four through the narrower ones.
    constexpr int kCount = (1 << 16) + 4;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<double> x (kCount);
        std::uint32_t state = 12345u;
        for (auto& v : x)
        {
            state = state * 1664525u + 1013904223u;
            const auto u = static_cast<double> (state) / 4294967296.0;
            v = c.logarithmic ? std::exp (std::log (c.from) + u * (std::log (c.to) - std::log (c.from)))
                              : c.from + u * (c.to - c.from);
        }
        // The expm1 case of release steps takes -x, as the release coefficient does.
        if (c.function == VectorFunction::expm1 && c.logarithmic)
            for (auto& v : x)
                v = -v;

        std::vector<double> y (kCount);
        evaluate (c.function, x.data(), y.data(), kCount);

        auto worst = 0.0;
        auto worstAt = 0.0;
        for (auto i = 0; i < kCount; ++i)
        {
            const auto argument = c.function == VectorFunction::expm1 && c.logarithmic ? -x[static_cast<size_t> (i)]
                                                                                       : x[static_cast<size_t> (i)];
            const auto expected = c.reference (argument);
            const auto actual = y[static_cast<size_t> (i)];
            const auto scale = std::max (1.0, std::abs (argument));
            const auto error = c.function == VectorFunction::coreDeviation
                                   ? std::abs (actual - expected) / (std::nextafter (scale, INFINITY) - scale)
                                   : ulpsBetween (actual, expected);
            if (error > worst)
            {
                worst = error;
                worstAt = x[static_cast<size_t> (i)];
            }
        }
        EXPECT_LE (worst, c.ulps) << "at " << worstAt;
    }
}

TEST_P (VectorMath, KeepsTheFloorsAndNaN)
{
    // Each case three times over: twice in the widest registers, once in the narrower ones.
    constexpr int kTimes = 3;
    const auto run = [] (VectorFunction f, const double (&x)[4], double (&y)[4 * kTimes]) {
        double repeated[4 * kTimes];
        for (auto i = 0; i < 4 * kTimes; ++i)
            repeated[i] = x[i % 4];
        evaluate (f, repeated, y, 4 * kTimes);
    };

    // The detector's and the peak follower's floors must give exactly -200 dB, as the C library does.
    double levels[4 * kTimes] {};
    run (VectorFunction::log10, { 1.0e-20, 1.0e-10, 1.0, 10.0 }, levels);
    double results[4 * kTimes] {};
    run (VectorFunction::exp, { 0.0, -0.0, NAN, 1.0e6 }, results);
    double notNumbers[4 * kTimes] {};
    run (VectorFunction::log10, { NAN, NAN, NAN, NAN }, notNumbers);
    for (auto i = 0; i < 4 * kTimes; i += 4)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (levels[i], -20.0);
        EXPECT_EQ (levels[i + 1], -10.0);
        EXPECT_EQ (levels[i + 2], 0.0);
        EXPECT_EQ (levels[i + 3], 1.0);
        EXPECT_EQ (results[i], 1.0);
        EXPECT_EQ (results[i + 1], 1.0);
        EXPECT_TRUE (std::isnan (results[i + 2]));
        EXPECT_TRUE (std::isfinite (results[i + 3])); // clamped, not overflowing into the exponent field
        EXPECT_TRUE (std::isnan (notNumbers[i]));
    }
}

INSTANTIATE_TEST_SUITE_P (Sets, VectorMath,
                          testing::Values (Engine::InstructionSet::avx2, Engine::InstructionSet::avx512), NameOfSet());

} // namespace
} // namespace vorl::test

#endif

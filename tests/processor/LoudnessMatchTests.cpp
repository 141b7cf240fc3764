#include "ProcessorFixture.h"

#include <cmath>

namespace vorl::test
{
namespace
{

struct MatchCase
{
    float knob;
    double trimDb; // the static makeup table at -18 dB: the output's gain before the match has measured
};

class LoudnessMatch : public ProcessorFixture, public ::testing::WithParamInterface<MatchCase>
{
};

double rmsDb (const std::vector<float>& x, double fromSeconds, double toSeconds, double rate)
{
    const auto from = static_cast<size_t> (fromSeconds * rate);
    const auto to = static_cast<size_t> (toSeconds * rate);
    auto sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return 10.0 * std::log10 (sum / static_cast<double> (to - from));
}

// A steady 1 kHz sine at -18 dB mean square, in host blocks as a host sends them. For the first
// half second the match gate holds the match at 0 dB, so the output sits the table's trim above
// the input; once the shadows have measured, the output level equals the input level.
TEST_P (LoudnessMatch, OutputLevelFollowsInputLevelThroughTheProcessor)
{
    // A steady tone lands within a few tenths of a dB; at knob 100 the rails bend its peaks a little.
    constexpr double staticToleranceDb = 0.2;
    // What the product promises a guitarist once the match has measured.
    constexpr double matchedToleranceDb = 1.0;

    constexpr auto rate = 48000.0;
    constexpr auto blockSize = 256;
    const auto amplitude = std::sqrt (2.0 * std::pow (10.0, -1.8)); // -18 dB mean square
    const auto total = static_cast<int> (3.0 * rate);

    setKnob (GetParam().knob);
    processor.prepareToPlay (rate, blockSize);

    std::vector<float> input (static_cast<size_t> (total)), output (static_cast<size_t> (total));
    for (auto i = 0; i < total; ++i)
        input[(size_t) i] =
            static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        buffer.setSize (2, n, false, false, true);
        for (auto ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, n);
        process (buffer);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, output.begin() + start);
    }

    EXPECT_NEAR (rmsDb (output, 0.2, 0.45, rate) - rmsDb (input, 0.2, 0.45, rate), GetParam().trimDb,
                 staticToleranceDb);
    EXPECT_NEAR (rmsDb (output, 1.0, 3.0, rate) - rmsDb (input, 1.0, 3.0, rate), 0.0, matchedToleranceDb);
}

// Knobs on the shadow grid and between its points; the trims are the table's entries at -18 dB,
// 37.5 interpolated between the columns at 35 and 40.
INSTANTIATE_TEST_SUITE_P (GridAndOffGrid, LoudnessMatch,
                          ::testing::Values (MatchCase { 0.0f, 0.0 }, MatchCase { 35.0f, 3.725 },
                                             MatchCase { 37.5f, 3.39 + 0.67 * 0.75 }, MatchCase { 85.0f, -0.975 },
                                             MatchCase { 100.0f, -4.24 }),
                          [] (const auto& testInfo) {
                              return "knob" + std::to_string (static_cast<int> (testInfo.param.knob * 10.0f));
                          });

} // namespace
} // namespace vorl::test

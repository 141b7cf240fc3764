#include "ArtFixture.h"

#include <Pictures.h>

namespace vorl::test
{
namespace
{

// The committed art must be what the tool in art/tool draws: a drawing changed without running
// the tool again fails here. Redrawn on another machine, antialiased edges and gradients may
// round a little differently, so pictures are compared pixel by pixel with a small allowance.
constexpr int channelTolerance = 2;       // of 255, per channel, for nearly every pixel
constexpr double strayPixelShare = 0.001; // pixels allowed past that, as a share of all pixels
constexpr int strayTolerance = 24;        // and how far such a pixel may be off

TEST (ArtReproduction, ToolRedrawsEveryCommittedFile)
{
    const auto files = vorl::art::artFiles();
    ASSERT_EQ (files.size(), 127u);
    for (int i = 0; i < (int) files.size(); ++i)
    {
        const auto& file = files[(size_t) i];
        SCOPED_TRACE (file.fileName);
        EXPECT_STREQ (KQArt::originalFilenames[i], file.fileName.toRawUTF8());
        const auto committed = embedded (KQArt::namedResourceList[i]);
        const auto drawn = vorl::art::fileBytes (file);
        ASSERT_NE (committed.data, nullptr);

        if (file.fileName.endsWith (".json"))
        {
            EXPECT_EQ (juce::String::fromUTF8 (committed.data, committed.size),
                       juce::String::fromUTF8 ((const char*) drawn.getData(), (int) drawn.getSize()));
            continue;
        }
        const auto expected = committed.decode();
        const auto actual = juce::ImageFileFormat::loadFrom (drawn.getData(), drawn.getSize());
        ASSERT_TRUE (expected.isValid() && actual.isValid());
        ASSERT_EQ (actual.getBounds(), expected.getBounds());
        ASSERT_EQ (actual.hasAlphaChannel(), expected.hasAlphaChannel());

        const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
        int stray = 0, worst = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                const int off =
                    juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
                worst = juce::jmax (worst, off);
                stray += off > channelTolerance;
            }
        EXPECT_LE (stray, (int) (strayPixelShare * a.width * a.height));
        EXPECT_LE (worst, strayTolerance);
    }
}

} // namespace
} // namespace vorl::test

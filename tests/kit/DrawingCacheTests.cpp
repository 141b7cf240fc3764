// The kit's short cuts for drawing art again and again: Canvas (pictures blended into device
// pixels of our own), PixelCache (a picture resampled once, then copied in tiles) and SpriteDrawer
// (a sparse picture turned and scaled without JUCE's per-pixel cost). Each must give the picture
// JUCE's own drawing gives.
#include <Canvas.h>
#include <FixtureArt.h>
#include <JuceCompat.h>
#include <PixelCache.h>
#include <SpriteDrawer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{

// JUCE's resampling rounds in the last bit; a run of pixels stepped in one piece or in two may
// differ by a level.
constexpr int roundingLevels = 2;

class DrawingCacheTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

juce::Image backdrop (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkolivegreen, 0.0f, 0.0f, juce::Colours::wheat,
                                             (float) width, (float) height, false));
    g.fillAll();
    return image;
}

// A sprite as the art draws them: clear margins, shards of several opacities, most of it empty.
juce::Image shards (bool clearBorder, int width = 120)
{
    juce::Image image (juce::Image::ARGB, width, 90, true);
    juce::Graphics g (image);
    juce::Random random (7);

    for (int i = 0; i < 14 * width / 120; ++i)
    {
        g.setColour (juce::Colour::fromHSV (random.nextFloat(), 0.7f, 0.9f, 0.3f + 0.7f * random.nextFloat()));
        juce::Path shard;
        const float x = 8.0f + (float) (width - 20) * random.nextFloat(), y = 8.0f + 70.0f * random.nextFloat();
        shard.addTriangle (x, y, x + 12.0f * random.nextFloat(), y + 3.0f, x + 2.0f, y + 10.0f * random.nextFloat());
        g.fillPath (shard);
    }

    if (! clearBorder)
    {
        // Pixels on every edge and in a corner.
        g.setColour (juce::Colours::white);
        g.fillRect (0, 40, 1, 10);
        g.fillRect (50, 0, 20, 1);
        g.setColour (juce::Colours::orange.withAlpha (0.7f));
        g.fillRect (width - 1, 20, 1, 30);
        g.fillRect (width - 20, 89, 20, 1);
    }

    return image;
}

// Clear, opaque and half-transparent areas, so that every kind of tile is there: an opaque block,
// a half-transparent ellipse over its edge and clear space beside. The picture reads its encoded
// bytes in place, so png must outlive it.
bool addTiledPicture (kq::ArtImage& art, juce::MemoryOutputStream& png)
{
    juce::Image picture (juce::Image::ARGB, 200, 150, true);
    {
        juce::Graphics g (picture);
        g.setColour (juce::Colours::darkred);
        g.fillRect (0, 0, 120, 150);
        g.setColour (juce::Colours::steelblue.withAlpha (0.5f));
        g.fillEllipse (90.0f, 30.0f, 80.0f, 60.0f);
    }

    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        return false;

    art.addResource (1, png.getData(), (int) png.getDataSize());
    return true;
}

struct SpriteCase
{
    const char* what;
    juce::AffineTransform transform;
    float opacity;
    float displayScale;
    bool clearBorder;
    int width;
    std::uint64_t golden; // hash of what the drawer drew before it was made faster
};

// A picture whose edges show takes JUCE's clamped edges and its antialiased outline. Turns near a
// quarter, mirrors, shrinking below half and a wide picture step the samples every way, across
// long clear stretches and through the picture's edges.
const SpriteCase spriteCases[] = {
    { "grown and turned", juce::AffineTransform::scale (1.7f).rotated (0.3f).translated (60.3f, 20.6f), 1.0f, 1.0f,
      true, 120, 0xf551feb4a36f6423ull },
    { "shrunk, half seen", juce::AffineTransform::scale (0.45f, 0.5f).translated (101.25f, 77.8f), 0.5f, 1.0f, true,
      120, 0x52ebee858f152125ull },
    { "turned back, on a display at 1.5", juce::AffineTransform::rotation (-2.2f).translated (150.0f, 140.0f), 0.8f,
      1.5f, true, 120, 0x5061c06a1aa2a776ull },
    { "edges showing, swung a little", juce::AffineTransform::rotation (0.07f).translated (40.4f, 30.7f), 1.0f, 1.0f,
      false, 120, 0xd511920b72dfa442ull },
    { "edges showing, grown and turned", juce::AffineTransform::scale (1.3f).rotated (-0.5f).translated (60.2f, 90.9f),
      1.0f, 1.0f, false, 120, 0x9d95964cdf92d3dbull },
    { "edges showing, on a display at 1.5",
      juce::AffineTransform::scale (0.8f, 1.1f).rotated (0.2f).translated (50.6f, 20.3f), 1.0f, 1.5f, false, 120,
      0x387903302d9f182cull },
    { "wide, nearly a quarter turn", juce::AffineTransform::rotation (1.5703f).translated (190.4f, -60.2f), 1.0f, 1.0f,
      true, 420, 0x10fe51affdfa0d9ull },
    { "wide, shrunk below half and mirrored", juce::AffineTransform::scale (-0.35f, 0.42f).translated (220.7f, 60.1f),
      1.0f, 1.0f, true, 420, 0x5e4189b58fd8f8dbull },
    { "mirrored upside down, grown and turned",
      juce::AffineTransform::scale (1.4f, -1.4f).rotated (0.8f).translated (120.3f, 150.6f), 1.0f, 1.0f, true, 120,
      0x8591652579548d89ull },
    { "wide, on a display at 2", juce::AffineTransform::scale (0.9f).rotated (-0.25f).translated (10.2f, 120.7f), 0.9f,
      2.0f, true, 420, 0xd16ae6a2913689b8ull },
    { "edges showing, mirrored, nearly a quarter turn",
      juce::AffineTransform::scale (-1.0f, 1.0f).rotated (1.5697f).translated (150.5f, 30.3f), 1.0f, 1.0f, false, 120,
      0x7c96dd6b04f54bacull },
    { "edges showing, shrunk below half",
      juce::AffineTransform::scale (0.3f).rotated (0.4f).translated (100.1f, 100.4f), 1.0f, 1.0f, false, 120,
      0x18a567cf4df0e156ull },
};

// Draws a case on the backdrop, by JUCE or by the sprite drawer.
juce::Image drawSprite (const SpriteCase& c, bool byJuce)
{
    const auto sprite = shards (c.clearBorder, c.width);
    auto image = backdrop (300, 240);
    const juce::Rectangle<int> clip { 20, 10, 230, 200 };

    if (byJuce)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (c.displayScale));
        g.reduceClipRegion (clip);
        g.setOpacity (c.opacity);
        g.drawImageTransformed (sprite, c.transform, false);
    }
    else
    {
        const auto region = (clip.toFloat() * c.displayScale).getSmallestIntegerContainer();
        kq::Canvas canvas (image, juce::RectangleList<int> (region), c.displayScale);
        kq::SpriteDrawer drawer;
        EXPECT_TRUE (drawer.draw (canvas, sprite, sprite.getBounds(), c.transform, c.opacity)) << c.what;
    }

    return image;
}

std::uint64_t hashOf (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::uint64_t hash = 14695981039346656037ull;

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width * data.pixelStride; ++x)
            hash = (hash ^ data.getLinePointer (y)[x]) * 1099511628211ull;

    return hash;
}

} // namespace

// Every kind of pixel over every kind of pixel, opaque pictures copied or not, at the opacities
// where JUCE's image fill changes its arithmetic, through a region of parts whose rows leave every
// remainder of four after blocks of eight, one of them reaching past the picture: the same bytes
// as JUCE's.
TEST_F (DrawingCacheTest, CanvasBlendsAsJuceDoes)
{
    juce::Random random (11);
    juce::Image mixed (juce::Image::ARGB, 37, 23, false), opaque (juce::Image::ARGB, 37, 23, false);

    for (int y = 0; y < mixed.getHeight(); ++y)
    {
        for (int x = 0; x < mixed.getWidth(); ++x)
        {
            // Runs of clear and of opaque pixels, and premultiplied pixels of any alpha between.
            const int kind = (x / 5 + y) % 3;
            const auto alpha = (juce::uint8) (kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt (256));
            const juce::Colour colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                       (juce::uint8) random.nextInt (256), alpha);
            mixed.setPixelAt (x, y, colour);
            opaque.setPixelAt (x, y, colour.withAlpha ((juce::uint8) 255));
        }
    }

    // The picture lands on x 5 to 42, y 4 to 27.
    juce::RectangleList<int> region;

    for (const auto part : { juce::Rectangle<int> (5, 4, 14, 6), juce::Rectangle<int> (5, 10, 15, 6),
                             juce::Rectangle<int> (20, 16, 16, 6), juce::Rectangle<int> (10, 22, 17, 8),
                             juce::Rectangle<int> (30, 0, 25, 12), juce::Rectangle<int> (21, 5, 4, 3) })
        region.addWithoutMerging (part);

    for (const bool isOpaque : { false, true })
    {
        const auto& picture = isOpaque ? opaque : mixed;
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

        for (const float opacity : { 1.0f, 0.998f, 0.993f, 0.99f, 0.6f, 0.03f, 0.001f })
        {
            auto expected = backdrop (60, 50), drawn = backdrop (60, 50);
            {
                juce::Graphics g (expected);
                g.reduceClipRegion (region);
                g.setOpacity (opacity);
                g.drawImageAt (picture, 5, 4);
            }
            {
                kq::Canvas canvas (drawn, region, 1.0f);
                canvas.drawPicture (pixels, picture.getBounds(), { 5, 4 }, opacity, isOpaque);
            }

            EXPECT_EQ (kq::test::differingPixels (expected, drawn), 0)
                << "at opacity " << opacity << (isOpaque ? ", opaque" : "");
        }
    }
}

// An opaque scene of device pixels reaches the screen as a copy of memory wherever JUCE would
// have drawn it pixel for pixel, and is left to JUCE (false) where a copy would not be the same.
TEST_F (DrawingCacheTest, OpaquePixelsAreCopiedOnlyWhereTheCopyIsWhatJuceDraws)
{
    struct Case
    {
        const char* what;
        float scale;
        juce::Point<int> origin;
        float opacity;
        bool pathClip;
        bool rgbScreen;
        bool copied;
    };

    const Case cases[] = {
        { "at one pixel a pixel", 1.0f, {}, 1.0f, false, false, true },
        { "moved, through a clip of two parts", 1.0f, { 7, -3 }, 1.0f, false, false, true },
        { "on a display at 2", 2.0f, { 3, 4 }, 1.0f, false, false, true },
        { "faded", 1.0f, {}, 0.5f, false, false, false },
        { "through a round clip", 1.0f, {}, 1.0f, true, false, false },
        { "onto an RGB screen", 1.0f, {}, 1.0f, false, true, false },
    };

    for (const auto& c : cases)
    {
        const int width = juce::roundToInt (60.0f * c.scale), height = juce::roundToInt (40.0f * c.scale);
        const auto scene = backdrop (width, height);
        const auto format = c.rgbScreen ? juce::Image::RGB : juce::Image::ARGB;
        juce::Image expected (format, 140, 100, true), drawn (format, 140, 100, true);

        auto draw = [&] (juce::Image& screen, bool copy) {
            juce::Graphics g (screen);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.setOrigin (c.origin + juce::Point<int> (5, 6));
            g.reduceClipRegion ({ 2, 3, 20, 30 });
            g.excludeClipRegion ({ 10, 10, 4, 4 });

            if (c.pathClip)
            {
                juce::Path round;
                round.addEllipse (0.0f, 0.0f, 50.0f, 35.0f);
                g.reduceClipRegion (round);
            }

            g.setOpacity (c.opacity);

            if (! copy)
            {
                g.drawImageTransformed (scene, juce::AffineTransform::scale (1.0f / c.scale));
                return true;
            }

            return kq::compat::copyOpaquePixels (g, scene, c.scale);
        };

        draw (expected, false);
        EXPECT_EQ (draw (drawn, true), c.copied) << c.what;

        if (c.copied)
        {
            EXPECT_EQ (kq::test::differingPixels (expected, drawn), 0) << c.what;
        }
    }
}

TEST_F (DrawingCacheTest, SpriteDrawerDrawsWhatJuceDraws)
{
    for (const auto& c : spriteCases)
        EXPECT_LE (kq::test::largestLevelDifference (drawSprite (c, true), drawSprite (c, false)), roundingLevels)
            << c.what;
}

// Golden: the drawer's pixels are exactly those its plain per-pixel loop drew, on the path this
// processor takes (four pixels to a 256-bit register with AVX2, two to a 128-bit one without).
// VORL_REWRITE_GOLDEN=1 prints the hashes for the table instead.
TEST_F (DrawingCacheTest, SpriteDrawerDrawsExactlyAsItDid)
{
    const auto* flag = std::getenv ("VORL_REWRITE_GOLDEN");

    if (flag != nullptr && std::string (flag) == "1")
    {
        for (const auto& c : spriteCases)
            std::cout << c.what << ": 0x" << std::hex << hashOf (drawSprite (c, false)) << std::dec << "ull\n";

        GTEST_SKIP() << "printed the hashes instead of comparing";
    }

    for (const auto& c : spriteCases)
        EXPECT_EQ (hashOf (drawSprite (c, false)), c.golden) << c.what;
}

TEST_F (DrawingCacheTest, PixelCacheCopiesWhatOneResampledDrawWould)
{
    juce::MemoryOutputStream png;
    kq::ArtImage art;
    ASSERT_TRUE (addTiledPicture (art, png));

    const juce::Rectangle<float> area { 13.0f, 21.0f, 290.0f, 217.5f };
    juce::RectangleList<int> clip ({ 0, 0, 140, 300 });
    clip.add ({ 200, 100, 200, 40 });

    auto expected = backdrop (330, 260), drawn = backdrop (330, 260);
    {
        // What the cache did before it had tiles: one resampled copy, drawn whole at whole pixels.
        juce::Image resampled (juce::Image::ARGB, 290, 218, true);
        juce::Graphics r (resampled);
        r.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        r.drawImage (art.forScale (1.0f), resampled.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit,
                     false);

        juce::Graphics g (expected);
        g.reduceClipRegion (clip);
        g.drawImageAt (resampled, 13, 21);
    }

    // The second draw is the one that copies tiles from what the first one resampled.
    kq::PixelCache cache;
    {
        auto first = backdrop (330, 260);
        juce::Graphics g (first);
        ASSERT_TRUE (cache.draw (g, art, area, 1.0f));
    }
    {
        juce::Graphics g (drawn);
        g.reduceClipRegion (clip);
        ASSERT_TRUE (cache.draw (g, art, area, 1.0f));
    }

    EXPECT_EQ (kq::test::largestLevelDifference (expected, drawn), 0);
}

TEST_F (DrawingCacheTest, PixelCacheNamesOnlyPixelsItsCopyHides)
{
    juce::MemoryOutputStream png;
    kq::ArtImage art;
    ASSERT_TRUE (addTiledPicture (art, png));

    // At the display's own pixels and at a display scale, where a tile's edge may fall inside a pixel.
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const juce::Rectangle<float> area { 13.0f, 21.0f, 145.0f, 108.5f };
        kq::PixelCache cache;
        const int side = juce::roundToInt (260.0f * scale);
        auto overColour = backdrop (side, side), overBlack = juce::Image (juce::Image::ARGB, side, side, true);
        juce::RectangleList<int> hidden;

        for (auto* image : { &overColour, &overBlack })
        {
            juce::Graphics g (*image);
            g.addTransform (juce::AffineTransform::scale (scale));

            if (image == &overColour)
            {
                EXPECT_TRUE (cache.opaqueArea (scale, area).isEmpty()); // no copy yet
            }

            ASSERT_TRUE (cache.draw (g, art, area, scale));
            hidden = cache.opaqueArea (scale, area);
        }

        // Most of the block, and none of what lets the backdrop through.
        EXPECT_GT (hidden.getBounds().getWidth(), 60);
        const juce::Image::BitmapData a (overColour, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (overBlack, juce::Image::BitmapData::readOnly);
        int shown = 0;

        for (const auto& pixels : hidden)
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    shown += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;

        EXPECT_EQ (shown, 0);
    }
}

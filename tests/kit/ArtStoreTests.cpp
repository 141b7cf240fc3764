/*
 * Tests kq::ArtStore, which builds a layered manifest and a table of pictures from an ArtSource,
 * and kq::ArtStoreCache, which hands editors a shared store per source. Each picture is kept by
 * base name with an entry for each scale from 1 to 3. The tests expect decoding to happen only
 * when something is drawn. They expect forScale to pick the entry the display's pixel scale needs,
 * and releaseDecoded to report how many bytes it freed. Further tests cover makeSkin's roles,
 * damaged bytes, sources with no table, and pixel-for-pixel agreement between the kit's PNG
 * decoder and JUCE's reader.
 */
#include <ArtStore.h>
#include <FixtureArt.h>
#include <ShippedArt.h>

#include <gtest/gtest.h>

namespace
{

using kq::test::render;
using kq::test::shippedSource;

class ArtStoreTest : public ::testing::Test
{
protected:
    // Images and Graphics need JUCE's GUI side running. As a fixture member it is set up before
    // each test body and torn down after it.
    juce::ScopedJuceInitialiser_GUI juce;
};

} // namespace

TEST_F (ArtStoreTest, HoldsTheShippedLayersAndPictures)
{
    const kq::ArtStore store (shippedSource());

    EXPECT_EQ (store.manifest.layers.size(), 2u);
    EXPECT_EQ (store.manifest.frames ("lamp", 0), 3) << "common.json comes first";
    EXPECT_EQ (store.manifest.designSize ({}), juce::Point<int> (600, 450)) << "art.json second";

    // Tweens carry no 3x entry and stop at scale 2, while every other picture has all three. So 24
    // tweens plus 25 others make the 49.
    ASSERT_EQ (store.images.size(), 49u);
    int tweens = 0;

    for (const auto& [base, image] : store.images)
    {
        const bool tween = juce::String (base).startsWith ("tween");
        tweens += tween ? 1 : 0;
        EXPECT_EQ (image->maxScale, tween ? 2 : 3) << base;
        EXPECT_EQ (image->entries[3].data == nullptr, tween) << base;
    }

    EXPECT_EQ (tweens, 24);

    // With the shipped art only the panel role is filled. Other pictures are reached by exact base
    // name through art().
    const auto skin = store.makeSkin();
    EXPECT_NE (skin.panel, nullptr);

    for (const auto* role :
         { skin.knob, skin.toggle, skin.button, skin.lamp, skin.bezel, skin.glyphs, skin.lettering, skin.selector })
        EXPECT_EQ (role, nullptr);

    EXPECT_NE (skin.art ("logo"), nullptr);
    EXPECT_EQ (skin.art ("knob"), nullptr);
    EXPECT_EQ (skin.art ("Logo"), nullptr) << "base names are case-sensitive";
    EXPECT_EQ (skin.scale, 1.0f);
    EXPECT_EQ (skin.store, &store);
}

TEST_F (ArtStoreTest, DecodesLazilyAndReleasesWhatItDecoded)
{
    const kq::ArtStore store (shippedSource());
    const auto* face = store.find ("face0");
    ASSERT_NE (face, nullptr);

    // releaseDecoded returns the bytes it freed, so 0 here shows that constructing the store and
    // calling find decoded nothing.
    EXPECT_EQ (store.releaseDecoded(), 0) << "nothing is decoded before it is drawn";

    // A 157 x 275 design area at pixel scale 2 needs only the 2x entry, so entries 1 and 3 stay
    // undecoded.
    render (200, 300, [&] (juce::Graphics& g) { EXPECT_TRUE (face->draw (g, { 0, 0, 157, 275 }, 2.0f, {})); });
    EXPECT_FALSE (face->entries[1].decoded.isValid());
    EXPECT_TRUE (face->entries[2].decoded.isValid());
    EXPECT_FALSE (face->entries[3].decoded.isValid());

    // The 2x picture is 314 x 550 pixels at 4 bytes each, 690800 bytes. A second call finds
    // nothing left.
    EXPECT_EQ (store.releaseDecoded(), 314 * 550 * 4);
    EXPECT_EQ (store.releaseDecoded(), 0);

    EXPECT_EQ (face->designSize(), juce::Point<int> (157, 275)) << "from the 3x picture";
}

TEST_F (ArtStoreTest, PicksTheScaleTheDisplayNeeds)
{
    kq::test::FixtureArt art;
    // Each strip is made at the listed scales only. "outer" lacks 2x, and "single" has 1x alone.
    art.addStrip ("full", { 1, 2, 3 }, 1, 4, 4)
        .addStrip ("tween", { 1, 2 }, 1, 4, 4)
        .addStrip ("single", { 1 }, 1, 4, 4)
        .addStrip ("outer", { 1, 3 }, 1, 4, 4);
    const kq::ArtStore store (art.source());

    struct Case
    {
        const char* base;
        float pixelScale;
        int scale;
    };
    // A scale up to 1.001 still takes 1x, anything above takes 2x, and the same slack applies at
    // 2. The pick is capped at the largest entry the picture has. A missing 2x gives way to 3x,
    // not 1x, and NaN or negative scales take 1x.
    const Case cases[] = {
        { "full", 0.5f, 1 },
        { "full", 1.0f, 1 },
        { "full", 1.001f, 1 },
        { "full", 1.0011f, 2 },
        { "full", 1.5f, 2 },
        { "full", 2.0f, 2 },
        { "full", 2.001f, 2 },
        { "full", 2.0011f, 3 },
        { "full", 3.0f, 3 },
        { "full", 4.0f, 3 },
        { "full", std::numeric_limits<float>::quiet_NaN(), 1 },
        { "full", -7.0f, 1 },
        { "tween", 3.0f, 2 },
        { "single", 3.0f, 1 },
        { "single", 2.0f, 1 },
        { "outer", 2.0f, 3 },
        { "outer", 1.0f, 1 },
    };

    for (const auto& c : cases)
    {
        // whichCell reads back the fixture's colour coding, which marks each pixel with the scale
        // and cell it came from.
        const auto& image = store.find (c.base)->forScale (c.pixelScale);
        ASSERT_TRUE (image.isValid()) << c.base;
        EXPECT_EQ (kq::test::whichCell (image.getPixelAt (0, 0)).scale, c.scale) << c.base << " at " << c.pixelScale;
    }
}

TEST_F (ArtStoreTest, DrawsTheRightCellOrNothing)
{
    kq::test::FixtureArt art;
    art.addStrip ("strip", { 1, 2 }, 15, 4, 4);
    const kq::ArtStore store (art.source());
    const auto* strip = store.find ("strip");
    ASSERT_NE (strip, nullptr);

    struct Case
    {
        int frame, count;
        bool drawn;
        int cell;
    };
    // The frame is clamped into 0 to count - 1, so -5 draws cell 0 and 99 draws cell 14. A count
    // of zero or less draws nothing. So does a count over 60, since the strip is 15 cells of 4
    // pixels and cannot be split into more cells than it has pixels. Cell -1 means nothing was
    // painted.
    const Case cases[] = {
        { 0, 15, true, 0 },
        { 7, 15, true, 7 },
        { -5, 15, true, 0 },
        { 99, 15, true, 14 },
        { 0, 0, false, -1 },
        { 0, -1, false, -1 },
        { 0, 61, false, -1 } /* wider than the 60-pixel strip */,
    };

    for (const auto& c : cases)
    {
        bool drawn = false;
        const auto image = render (10, 10, [&] (juce::Graphics& g) {
            drawn = strip->drawFrame (g, { 0, 0, 10, 10 }, 1.0f, c.frame, c.count);
        });
        EXPECT_EQ (drawn, c.drawn) << c.frame << " of " << c.count;
        EXPECT_EQ (kq::test::whichCell (image.getPixelAt (5, 5)).cell, c.cell) << c.frame << " of " << c.count;
    }

    // At a pixel scale of 2 the 2x strip's cells are drawn, scaled down into the design area.
    const auto sharp = render (20, 20, [&] (juce::Graphics& g) {
        // Under a transform of 2 the 10 x 10 design area covers 20 x 20 pixels, so (10, 10) is its
        // centre.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        EXPECT_TRUE (strip->drawFrame (g, { 0, 0, 10, 10 }, 2.0f, 3, 15));
    });
    EXPECT_EQ (kq::test::whichCell (sharp.getPixelAt (10, 10)).scale, 2);
    EXPECT_EQ (kq::test::whichCell (sharp.getPixelAt (10, 10)).cell, 3);

    // Empty areas draw nothing and decode nothing.
    store.releaseDecoded();
    render (10, 10, [&] (juce::Graphics& g) {
        EXPECT_FALSE (strip->draw (g, { 0, 0, 0, 10 }, 1.0f, {}));
        EXPECT_FALSE (strip->drawFrame (g, { 0, 0, 10, -1 }, 1.0f, 0, 15));
        EXPECT_FALSE (strip->drawRotated (g, { 0, 0, 0, 0 }, 1.0f, 0.5f));
    });
    EXPECT_EQ (store.releaseDecoded(), 0);
}

TEST_F (ArtStoreTest, TurnsAPictureAboutTheAreasCentre)
{
    kq::test::FixtureArt art;
    art.addStrip ("bar", { 1 }, 2, 10, 40); // two cells: left half cell 0, right half cell 1
    const kq::ArtStore store (art.source());

    // A quarter turn clockwise moves the picture's left half to the top.
    const auto image = render (100, 100, [&] (juce::Graphics& g) {
        // The area spans 30 to 70 on both axes, so the turn is about (50, 50).
        EXPECT_TRUE (store.find ("bar")->drawRotated (g, { 30, 30, 40, 40 }, 1.0f, juce::MathConstants<float>::halfPi));
    });
    // y = 38 lies above the centre and y = 62 below it, so they sample the two halves after the
    // turn.
    EXPECT_EQ (kq::test::whichCell (image.getPixelAt (50, 38)).cell, 0);
    EXPECT_EQ (kq::test::whichCell (image.getPixelAt (50, 62)).cell, 1);
    EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 0) << "scaled to the area's width: 40 x 80 after the turn";
}

TEST_F (ArtStoreTest, BadPictureBytesDrawNothingAndAreTriedAgain)
{
    const auto good = kq::test::makeStrip (1, 1, 8, 8);
    auto flipped = good;

    // Every seventh byte from offset 40 onward is changed, and the first 40 bytes are left as they
    // were.
    for (size_t i = 40; i < flipped.getSize(); i += 7)
        flipped[i] = (char) (flipped[i] ^ 0x5a);

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock headerOnly (good.getData(), 16);
    const char garbageBytes[] = "not a picture at all";

    kq::test::FixtureArt art;
    // The entries are found by their base name, without the 1x_png ending.
    art.add ("flipped1x_png", flipped)
        .add ("truncated1x_png", truncated)
        .add ("header1x_png", headerOnly)
        .add ("garbage1x_png", juce::MemoryBlock (garbageBytes, sizeof (garbageBytes)))
        .add ("empty1x_png", {});
    const kq::ArtStore store (art.source());

    EXPECT_EQ (store.find ("empty"), nullptr) << "no bytes, no picture";

    for (const auto* base : { "flipped", "truncated", "header", "garbage" })
    {
        const auto* picture = store.find (base);
        ASSERT_NE (picture, nullptr) << base;

        // A decode that failed once is tried again on the next draw, and fails again without
        // painting anything.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto image = render (10, 10, [&] (juce::Graphics& g) {
                EXPECT_FALSE (picture->draw (g, { 0, 0, 10, 10 }, 1.0f, {})) << base;
                EXPECT_FALSE (picture->drawFrame (g, { 0, 0, 10, 10 }, 1.0f, 0, 1)) << base;
                EXPECT_FALSE (picture->drawRotated (g, { 0, 0, 10, 10 }, 1.0f, 1.0f)) << base;
            });
            EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0) << base;
        }

        // A picture that never decoded reports a zero design size.
        EXPECT_EQ (picture->designSize(), juce::Point<int>()) << base;
    }
}

TEST_F (ArtStoreTest, OneStorePerTableWhileAnEditorHoldsTheCache)
{
    kq::test::FixtureArt art;
    art.addStrip ("panel", { 1 }, 1, 4, 4);

    {
        // SharedResourcePointer keeps a single ArtStoreCache alive while any pointer to it exists,
        // so both pointers reach the same cache. The same source returns the same store, and an
        // empty source gets another store.
        juce::SharedResourcePointer<kq::ArtStoreCache> first, second;
        auto& store = first->forSource (art.source());
        EXPECT_EQ (&second->forSource (art.source()), &store) << "two editors share one store";
        EXPECT_NE (&first->forSource ({}), &store);

        render (4, 4, [&] (juce::Graphics& g) { store.find ("panel")->draw (g, { 0, 0, 4, 4 }, 1.0f, {}); });
        EXPECT_TRUE (store.find ("panel")->entries[1].decoded.isValid());
    }

    // The last editor took the cache with it: the next one builds the store anew, nothing decoded.
    juce::SharedResourcePointer<kq::ArtStoreCache> next;
    // Once every pointer has gone the cache is deleted, so this one starts with no stores and has
    // decoded nothing.
    EXPECT_EQ (next->stores.size(), 0u);
    EXPECT_EQ (next->forSource (art.source()).releaseDecoded(), 0);
}

TEST_F (ArtStoreTest, ASourceWithoutATableGivesAnEmptyStore)
{
    kq::test::FixtureArt art;
    art.addStrip ("panel", { 1 }, 1, 4, 4);
    const auto full = art.source();

    // Each source lacks one of its table's names, count or getResource, and any one gap empties
    // the whole store.
    for (const auto& source :
         { kq::ArtSource { nullptr, full.count, full.getResource }, kq::ArtSource { full.names, 0, full.getResource },
           kq::ArtSource { full.names, full.count, nullptr } })
    {
        const kq::ArtStore store (source);
        const auto skin = store.makeSkin();
        EXPECT_TRUE (store.images.empty());
        EXPECT_TRUE (store.manifest.layers.empty());
        EXPECT_EQ (skin.panel, nullptr);
        // An empty manifest still answers, with the caller's fallback.
        EXPECT_EQ (skin.manifest.frames ("button", 2), 2);
    }

    kq::Skin storeless;
    EXPECT_EQ (storeless.art ("panel"), nullptr);
}

// The kit reads PNG data itself (JUCE's reader crashes on damaged data, and is slow); on the shipped
// pictures, every scale of every one, it must give exactly the premultiplied pixels JUCE's reader gives.
TEST_F (ArtStoreTest, DecodesTheShippedPicturesAsJuceDoes)
{
    const kq::ArtStore store (shippedSource());
    int decoded = 0;

    // The loop covers every picture at every scale it carries. It releases each picture's decoded
    // images after checking it, so they do not pile up.
    for (const auto& [base, picture] : store.images)
    {
        for (int scale = 1; scale <= 3; ++scale)
        {
            const auto& entry = picture->entries[(size_t) scale];

            if (entry.data == nullptr)
                continue;

            const auto juces = juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
            ASSERT_TRUE (juces.isValid()) << base << " at " << scale;
            EXPECT_EQ (kq::test::differingPixels (picture->decode (scale), juces), 0) << base << " at " << scale;
            ++decoded;
        }

        picture->releaseDecoded();
    }

    // 25 pictures have three scales each and 24 tweens have two.
    EXPECT_EQ (decoded, 25 * 3 + 24 * 2);
}

/*
 * Checks the embedded art against fixed expectations: the PNG header and decoded size of each
 * picture at scales 1x to 3x, the filmstrip cells, the clear corners of pictures that turn or
 * scale, and the contents of the four JSON files. Every test reads its file through embedded() by
 * index name and parses JSON with juce::JSON. expectedLayout supplies the reference boxes that
 * LayoutHoldsTheSceneValues compares within a rounding allowance. expectComment is the shared
 * check that a JSON file carries a non-empty _comment array of non-empty strings.
 */
#include "ArtFixture.h"

#include <map>

namespace vorl::test
{
namespace
{

// One layout entry as four floats in file order; points leave w and h at zero, and entries such as
// faceTweens or knobAngle carry a single value in x with the rest zero.
struct Box
{
    float x, y, w, h;
};

// The face scene's layout, entry by entry as the editor's design fixes it.
std::map<juce::String, Box> expectedLayout()
{
    std::map<juce::String, Box> l;
    l["content"] = { 0, 0, 600, 450 };
    l["logo"] = { 550, 400, 44, 44 };
    l["rig"] = { 0, 0, 534, 450 };
    // The seven faces and the 24 tweens (6 groups with suffixes _1 to _4) share one box, the same
    // face area that FeaturesGiveEveryFaceTheSameMorphPoints checks its points against.
    for (int i = 0; i < 7; ++i)
        l["face" + juce::String (i)] = { 218, 0, 157, 275 };
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= 4; ++s)
            l["tween" + juce::String (k) + "_" + juce::String (s)] = { 218, 0, 157, 275 };
    l["faceTweens"] = { 4, 0, 0, 0 };
    l["bites"] = { 247, 154, 160, 75 };
    l["splintersL"] = { 0, 33, 250, 261 };
    l["splintersR"] = { 372, 48, 228, 205 };
    l["biteL"] = { 256.364f, 199.091f, 0, 0 };
    l["biteR"] = { 375.273f, 187.091f, 0, 0 };
    l["handle"] = { 50, 289, 41, 161 };
    l["handlePivot"] = { 72.545f, 351.818f, 0, 0 };
    // tunerN and tunerRootN are paired by index, so both arrays must stay in the same order and
    // hold exactly six entries for the loop below.
    const Box tuners[] = { { 194, 52, 57, 28 }, { 203, 93, 56, 36 }, { 206, 141, 57, 28 },
                           { 362, 46, 40, 32 }, { 360, 87, 39, 32 }, { 362, 132, 40, 24 } };
    const Box roots[] = { { 248.182f, 63.273f, 0, 0 }, { 255.818f, 109.636f, 0, 0 }, { 260.182f, 151.636f, 0, 0 },
                          { 364.909f, 58.909f, 0, 0 }, { 362.727f, 102.545f, 0, 0 }, { 364.909f, 144.545f, 0, 0 } };
    for (int i = 0; i < 6; ++i)
    {
        l["tuner" + juce::String (i)] = tuners[i];
        l["tunerRoot" + juce::String (i)] = roots[i];
    }
    l["knobMarks"] = { 201, 332, 53, 69 };
    l["knobFace"] = { 191.455f, 326.182f, 73.091f, 84.0f };
    l["knobAngle"] = { 46.64f, 0, 0, 0 };
    l["knobHit"] = { 166.909f, 318.0f, 100.364f, 100.364f };
    l["lampGlass"] = { 390, 318, 38, 38 };
    l["lampRays"] = { 350, 279, 116, 116 };
    l["lampCentre"] = { 408.545f, 336.545f, 0, 0 };
    // The sweat strip's 15 cells of 65 by 47 match the filmstrip test and pictureSizes, where 15 *
    // 65 gives the strip's 975 pixel width.
    l["sweatFrames"] = { 15, 0, 0, 0 };
    l["sweatCell"] = { 0, 0, 65, 47 };
    // One row per sweatAt entry; the loop reads exactly 15 rows, the same count as sweatFrames.
    const float sweat[][2] = { { 196.091f, 29.727f },  { 421.636f, 35.727f },  { 134.455f, 46.364f },
                               { 477.0f, 57.545f },    { 421.636f, 75.818f },  { 178.091f, 80.182f },
                               { 475.091f, 106.636f }, { 121.909f, 114.273f }, { 172.636f, 124.909f },
                               { 431.182f, 127.091f }, { 380.727f, 124.636f }, { 428.182f, 159.545f },
                               { 488.182f, 168.818f }, { 92.455f, 188.182f },  { 229.364f, 248.182f } };
    for (int i = 0; i < 15; ++i)
        l["sweatAt" + juce::String (i)] = { sweat[i][0], sweat[i][1], 0, 0 };
    // Thirty flake cells of 63 by 69 give the 1890 pixel strip width; the flake origins themselves
    // are checked apart from this table.
    l["flakesFrames"] = { 30, 0, 0, 0 };
    l["flakesCell"] = { 0, 0, 63, 69 };
    // Twelve vice tops, read by the loop below from the twelve rows of tops.
    l["viceTops"] = { 12, 0, 0, 0 };
    const float tops[][2] = { { 103.636f, 222.0f },   { 124.364f, 168.0f },   { 145.091f, 159.818f },
                              { 165.818f, 151.636f }, { 186.545f, 152.182f }, { 393.818f, 167.455f },
                              { 414.545f, 178.909f }, { 435.273f, 204.0f },   { 456.0f, 240.545f },
                              { 476.727f, 238.364f }, { 497.455f, 244.909f }, { 518.182f, 249.818f } };
    for (int i = 0; i < 12; ++i)
        l["viceTop" + juce::String (i)] = { tops[i][0], tops[i][1], 0, 0 };
    l["bench"] = { 441.818f, 357.273f, 95.455f, 81.818f };
    l["headCentre"] = { 308.727f, 111.818f, 0, 0 };
    return l;
}

// A var that is not an object, or has no layout, yields a void var, so the caller's
// getDynamicObject check fails instead of crashing.
juce::var layoutOf (const juce::var& art)
{
    return art.getProperty ("layout", {});
}

// Reads x, y, w, h in order; callers first assert that the entry is an array of exactly four.
Box boxOf (const juce::var& entry)
{
    return { (float) entry[0], (float) entry[1], (float) entry[2], (float) entry[3] };
}

// The ASSERTs here abort only this helper, not the calling test, so the caller's later checks
// still run after a missing _comment.
void expectComment (const juce::var& json)
{
    const auto* lines = json.getProperty ("_comment", {}).getArray();
    ASSERT_NE (lines, nullptr) << "every JSON file carries its _comment lines";
    ASSERT_FALSE (lines->isEmpty());
    for (const auto& line : *lines)
        EXPECT_TRUE (line.isString() && line.toString().isNotEmpty());
}

// For each base in pictureSizes, a scale above maxScale must be absent; otherwise the header size
// is the 1x size times the scale, e.g. a 157 by 275 face at 2x is 314 by 550.
TEST (ArtFiles, EveryPictureHasItsSizeAtEveryScaleAndNoOther)
{
    for (const auto& picture : pictureSizes())
    {
        for (int scale = 1; scale <= 3; ++scale)
        {
            SCOPED_TRACE (pictureName (picture.base, scale));
            const auto e = embedded (pictureName (picture.base, scale));
            if (scale > picture.maxScale)
            {
                EXPECT_EQ (e.data, nullptr) << "tweens have no 3x picture";
                continue;
            }
            ASSERT_TRUE (e.isPng());
            EXPECT_EQ (e.pngWidth(), picture.width * scale);
            EXPECT_EQ (e.pngHeight(), picture.height * scale);
            EXPECT_EQ (e.pngBitDepth(), 8);
            // Colour type 6 is RGBA and 2 is RGB; only the panel is RGB, and the decoded image's
            // alpha channel is checked below to agree.
            EXPECT_EQ (e.pngColourType(), picture.base == "panel" ? 2 : 6) << "RGBA, the panel RGB";
            const auto image = e.decode();
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), picture.width * scale);
            EXPECT_EQ (image.hasAlphaChannel(), picture.base != "panel");
        }
    }
}

TEST (ArtFiles, FilmstripsHoldTheirCellsSideBySide)
{
    // A strip's width is its cells times the cell width of the layout, and every cell holds a
    // sprite whose rim stays clear, so no cell bleeds into its neighbour when drawn turned.
    struct Strip
    {
        const char* base;
        int cells, cellWidth, cellHeight;
    };
    for (const auto& strip : { Strip { "sweat", 15, 65, 47 }, Strip { "flakes", 30, 63, 69 } })
        for (int scale = 1; scale <= 3; ++scale)
        {
            SCOPED_TRACE (pictureName (strip.base, scale));
            const auto image = embedded (pictureName (strip.base, scale)).decode();
            ASSERT_EQ (image.getWidth(), strip.cells * strip.cellWidth * scale);
            ASSERT_EQ (image.getHeight(), strip.cellHeight * scale);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            for (int cell = 0; cell < strip.cells; ++cell)
            {
                // Cell k starts at k times the scaled cell width: for sweat at 2x, cell 3 starts
                // at 3 * 65 * 2 = 390 and is 130 wide.
                const int x0 = cell * strip.cellWidth * scale, w = strip.cellWidth * scale, h = image.getHeight();
                int opaque = 0, rim = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        const auto alpha = pixels.getPixelColour (x0 + x, y).getAlpha();
                        opaque += alpha > 128;
                        // The rim is the outer scale pixels on each side, one design pixel wide;
                        // any non-zero alpha there counts.
                        if (x < scale || y < scale || x >= w - scale || y >= h - scale)
                            rim += alpha > 0;
                    }
                // More than 40 design pixels must be over half opaque, scaled by area, e.g. 360
                // pixels at 3x, so an empty or nearly empty cell fails.
                EXPECT_GT (opaque, 40 * scale * scale) << "cell " << cell << " is empty";
                EXPECT_EQ (rim, 0) << "cell " << cell << " touches its rim";
            }
        }
}

TEST (ArtFiles, PicturesThatTurnOrScaleKeepClearCorners)
{
    // Turned or scaled, a picture whose corner pixels are not clear shows its square edge.
    constexpr int corner = 3; // design pixels checked from each corner
    for (const auto* base : { "handle", "knobMarks", "lampGlass", "lampRays", "splintersL", "splintersR", "tuner0",
                              "tuner1", "tuner2", "tuner3", "tuner4", "tuner5", "logo" })
        for (int scale = 1; scale <= 3; ++scale)
        {
            SCOPED_TRACE (pictureName (base, scale));
            const auto image = embedded (pictureName (base, scale)).decode();
            // n is three design pixels at the scale, so at 3x a 9 by 9 square is checked in each
            // corner.
            const int w = image.getWidth(), h = image.getHeight(), n = corner * scale;
            int seen = 0;
            // Each (x, y) is mirrored into all four corners, so one pass over the square covers
            // every corner.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    for (auto [px, py] :
                         { std::pair { x, y }, { w - 1 - x, y }, { x, h - 1 - y }, { w - 1 - x, h - 1 - y } })
                        seen += image.getPixelAt (px, py).getAlpha() > 0;
            EXPECT_EQ (seen, 0);
        }
}

TEST (ArtFiles, LayoutHoldsTheSceneValues)
{
    const auto art = embedded ("art_json").parseJson();
    ASSERT_TRUE (art.isObject());
    auto* layout = layoutOf (art).getDynamicObject();
    ASSERT_NE (layout, nullptr);
    // expectedLayout holds 95 entries and the 30 flakesAt points below make up the rest, so 125
    // admits no extra entry.
    EXPECT_EQ (layout->getProperties().size(), 125);

    // Half of the third decimal, so an entry written as 256.364 matches 256.364f despite rounding.
    constexpr float written = 0.0005f; // values are written with three decimals
    for (const auto& [name, box] : expectedLayout())
    {
        SCOPED_TRACE (name);
        const auto entry = layout->getProperty (name);
        ASSERT_TRUE (entry.isArray());
        ASSERT_EQ (entry.size(), 4);
        const auto got = boxOf (entry);
        EXPECT_NEAR (got.x, box.x, written);
        EXPECT_NEAR (got.y, box.y, written);
        EXPECT_NEAR (got.w, box.w, written);
        EXPECT_NEAR (got.h, box.h, written);
    }
    // The 30 flake origins are the art's own: points on the design area.
    for (int i = 0; i < 30; ++i)
    {
        SCOPED_TRACE (i);
        // The flakesAt entries are absent from expectedLayout, so only their shape is checked: a
        // zero-size point.
        const auto entry = layout->getProperty ("flakesAt" + juce::String (i));
        ASSERT_TRUE (entry.isArray());
        ASSERT_EQ (entry.size(), 4);
        const auto p = boxOf (entry);
        // juce::Rectangle::contains excludes the right and bottom edges, so a point at x = 600 or
        // y = 450 fails.
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, 600, 450).contains (p.x, p.y));
        EXPECT_EQ (p.w, 0.0f);
        EXPECT_EQ (p.h, 0.0f);
    }
}

TEST (ArtFiles, ProductLayerHasDesignAndLayoutOnly)
{
    const auto art = embedded ("art_json").parseJson();
    expectComment (art);
    auto* object = art.getDynamicObject();
    ASSERT_NE (object, nullptr);
    // The three properties are design, layout and the _comment that expectComment has just
    // checked.
    EXPECT_EQ (object->getProperties().size(), 3);
    EXPECT_EQ ((int) art["design"]["width"], 600);
    EXPECT_EQ ((int) art["design"]["height"], 450);
    for (const auto* absent : { "frames", "glyphs", "knob" })
        EXPECT_FALSE (object->hasProperty (absent)) << absent << " comes from the kit's layer";
}

TEST (ArtFiles, SharedLayerHoldsTheKitDefaults)
{
    const auto common = embedded ("common_json").parseJson();
    expectComment (common);
    auto* object = common.getDynamicObject();
    ASSERT_NE (object, nullptr);
    // _comment plus frames, glyphs and knob make four.
    EXPECT_EQ (object->getProperties().size(), 4);
    const auto frames = common["frames"];
    ASSERT_NE (frames.getDynamicObject(), nullptr);
    EXPECT_EQ (frames.getDynamicObject()->getProperties().size(), 4);
    EXPECT_EQ ((int) frames["toggle"], 2);
    EXPECT_EQ ((int) frames["button"], 2);
    EXPECT_EQ ((int) frames["lamp"], 3);
    EXPECT_EQ ((int) frames["selector"], 3);
    EXPECT_EQ (common["glyphs"]["order"].toString(), "0123456789.-+% ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Forty-one characters, the same count that charset.json gives as its glyph frames.
    EXPECT_EQ (common["glyphs"]["order"].toString().length(), 41);
    EXPECT_EQ ((int) common["knob"]["startDegrees"], -150);
    EXPECT_EQ ((int) common["knob"]["endDegrees"], 150);
    // The int cast above would also read a numeric string, so this checks that the value is stored
    // as a number.
    EXPECT_TRUE (common["knob"]["startDegrees"].isInt() || common["knob"]["startDegrees"].isDouble());
}

TEST (ArtFiles, GlyphSheetDescriptionMatchesTheGlyphOrder)
{
    const auto charset = embedded ("charset_json").parseJson();
    expectComment (charset);
    const auto glyphs = charset["glyphs"];
    EXPECT_DOUBLE_EQ ((double) glyphs["aspect"], 0.62);
    EXPECT_EQ ((int) glyphs["mm"], 18);
    EXPECT_EQ ((int) glyphs["frames"], 41);
    // Ties the glyph sheet to the kit's order: both files must list the same characters in the
    // same order.
    EXPECT_EQ (glyphs["chars"].toString(), embedded ("common_json").parseJson()["glyphs"]["order"].toString());
}

TEST (ArtFiles, FeaturesGiveEveryFaceTheSameMorphPoints)
{
    const auto features = embedded ("features_json").parseJson();
    expectComment (features);
    const auto* names = features["names"].getArray();
    ASSERT_NE (names, nullptr);
    ASSERT_EQ (names->size(), 34);
    juce::StringArray all;
    // Duplicates are dropped here, so a repeated name leaves fewer than 34 and fails the check
    // below.
    for (const auto& n : *names)
        all.addIfNotAlreadyThere (n.toString());
    EXPECT_EQ (all.size(), 34) << "names are distinct";

    // mouth and brows name subsets of the features; each of their entries must be one of the 34
    // names.
    for (const auto* subset : { "mouth", "brows" })
    {
        SCOPED_TRACE (subset);
        const auto* list = features[subset].getArray();
        ASSERT_NE (list, nullptr);
        EXPECT_FALSE (list->isEmpty());
        for (const auto& n : *list)
            EXPECT_TRUE (all.contains (n.toString())) << n.toString();
    }

    auto* faces = features["faces"].getDynamicObject();
    ASSERT_NE (faces, nullptr);
    EXPECT_EQ (faces->getProperties().size(), 7);
    // The same box as the face entries in expectedLayout, so every morph point lies on the face
    // picture.
    const juce::Rectangle<float> faceArea (218, 0, 157, 275);
    for (const auto* face : { "calm", "grimace", "base", "glaring", "furious", "cracking", "wrecked" })
    {
        SCOPED_TRACE (face);
        const auto* points = faces->getProperty (face).getArray();
        ASSERT_NE (points, nullptr);
        // Each face holds as many points as there are names, so the faces line up point for point
        // by index.
        ASSERT_EQ (points->size(), 34);
        for (const auto& p : *points)
        {
            ASSERT_EQ (p.size(), 2);
            EXPECT_TRUE (faceArea.contains ((float) p[0], (float) p[1])) << "points lie on the face picture";
        }
    }
}

} // namespace
} // namespace vorl::test

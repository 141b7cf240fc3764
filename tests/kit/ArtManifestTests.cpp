/*
 * Checks kq::ArtManifest, a stack of JSON layers read by dotted path, against the shipped
 * resources and against hand-written layers. Layers go in through addLayer as raw bytes and a
 * length, in order. The tests expect lookup to take each path from the latest layer that holds a
 * non-null value there. The typed readers (rect, hasRect, frames, designSize, glyphOrder,
 * knobAngles) are expected to return the caller's fallback when a value is absent or unusable.
 * Layers that are not a JSON object, or are malformed or oversized, are expected to be dropped, so
 * layers.size() counts only accepted layers.
 */
#include <ArtManifest.h>
#include <KQArt.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

void addText (kq::ArtManifest& manifest, const juce::String& json)
{
    // addLayer takes a byte count, and getNumBytesAsUTF8 gives bytes rather than characters, so
    // the two only agree for ASCII text.
    manifest.addLayer (json.toRawUTF8(), (int) json.getNumBytesAsUTF8());
}

void addResource (kq::ArtManifest& manifest, const char* indexName)
{
    int size = 0;
    // getNamedResource reports the resource's length through size. An ASSERT in a void helper
    // returns only from the helper, so a missing resource leaves the manifest one layer short and
    // the later layer-count checks fail as well.
    const auto* bytes = KQArt::getNamedResource (indexName, size);
    ASSERT_NE (bytes, nullptr) << indexName;
    manifest.addLayer (bytes, size);
}

// The kit's shared layer and the product's, as every store of this product reads them.
kq::ArtManifest shippedManifest()
{
    kq::ArtManifest manifest;
    // The order is what lets the product's layer override the kit's: common_json is added first,
    // art_json second.
    addResource (manifest, "common_json");
    addResource (manifest, "art_json");
    return manifest;
}

// These values appear in no shipped layer, so a reader that returns them has fallen back rather
// than read something.
const juce::Rectangle<float> fallback { 1.0f, 2.0f, 3.0f, 4.0f };

} // namespace

TEST (ArtManifest, ReadsTheShippedLayersThroughEachOther)
{
    const auto manifest = shippedManifest();

    ASSERT_EQ (manifest.layers.size(), 2u);
    EXPECT_EQ (manifest.frames ("button", 0), 2);
    EXPECT_EQ (manifest.frames ("selector", 0), 3);
    // The empty fallback means a 600 x 450 result can only have come from the layers.
    EXPECT_EQ (manifest.designSize ({}), juce::Point<int> (600, 450));
    EXPECT_EQ (manifest.rect ("content", fallback), juce::Rectangle<float> (0, 0, 600, 450));
    EXPECT_EQ (manifest.glyphOrder ({}), "0123456789.-+% ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // common_json's knob angles are ±150 degrees (see the knob.endDegrees case below), and 150 × π
    // / 180 = 2.6179938 radians.
    EXPECT_FLOAT_EQ (manifest.knobAngles ({}).getStart(), -2.6179938f);
    EXPECT_FLOAT_EQ (manifest.knobAngles ({}).getEnd(), 2.6179938f);
    EXPECT_TRUE (manifest.lookup ("layout.content.x").isVoid()) << "an array has no keys";
}

TEST (ArtManifest, ALaterLayerOverridesPathByPathAndNullFallsThrough)
{
    struct Case
    {
        const char* productLayer;
        const char* path;
        juce::var expected;
    };
    // Each case stacks one product layer over common_json. A number under a key or a null both
    // fall through to the kit's 2. An object in the product layer hides only the keys it names, so
    // toggle and endDegrees still come from below.
    const Case cases[] = {
        { R"({"frames":{"button":4}})", "frames.button", 4 },
        { R"({"frames":{"button":4}})", "frames.toggle", 2 },
        { R"({"frames":{"button":null}})", "frames.button", 2 },
        { R"({"frames":7})", "frames.button", 2 },
        { R"({"knob":{"startDegrees":-10}})", "knob.endDegrees", 150 },
    };

    for (const auto& c : cases)
    {
        kq::ArtManifest manifest;
        addResource (manifest, "common_json");
        addText (manifest, c.productLayer);
        EXPECT_EQ (manifest.lookup (c.path), c.expected) << c.productLayer << " at " << c.path;
    }

    kq::ArtManifest manifest;
    addText (manifest, R"({"a":1})");
    addText (manifest, R"({"b":2})");
    EXPECT_EQ (manifest.lookup ("").getProperty ("b", {}), juce::var (2)) << "an empty path is the last layer";
}

TEST (ArtManifest, ReadersApplyTheirRulesAndFallbacks)
{
    kq::ArtManifest manifest;
    // One layer that exercises each reader's rules.
    addText (manifest, R"({
        "layout": { "three": [1, 2, 3], "five": [5, 6, 7, 8, 9], "point": [10, 20, 0, 0],
                    "text": ["a", "b", "c", "d"] },
        "frames": { "zero": 0, "negative": -3, "text": "5" },
        "knob": { "startDegrees": 30, "endDegrees": 10 }
    })");

    // A rect needs at least four entries. Three give the fallback and no hasRect, and of five only
    // the first four are used. A zero-sized rect still counts as present.
    EXPECT_EQ (manifest.rect ("three", fallback), fallback);
    EXPECT_FALSE (manifest.hasRect ("three"));
    EXPECT_EQ (manifest.rect ("five", fallback), juce::Rectangle<float> (5, 6, 7, 8));
    EXPECT_EQ (manifest.rect ("point", fallback), juce::Rectangle<float> (10, 20, 0, 0));
    EXPECT_TRUE (manifest.hasRect ("point"));
    EXPECT_EQ (manifest.rect ("text", fallback), juce::Rectangle<float> (0, 0, 0, 0)) << "var's conversion";

    // frames clamps 0 and -3 up to 1 and converts the text "5" to 5. An absent key returns the
    // fallback unclamped, here 0.
    EXPECT_EQ (manifest.frames ("zero", 9), 1);
    EXPECT_EQ (manifest.frames ("negative", 9), 1);
    EXPECT_EQ (manifest.frames ("text", 9), 5);
    EXPECT_EQ (manifest.frames ("absent", 0), 0);

    // The start converts to 30 × 0.017453292 ≈ 0.5236 radians. The end of 10 degrees lies below
    // it.
    const auto angles = manifest.knobAngles ({ -1.0f, 1.0f });
    EXPECT_FLOAT_EQ (angles.getStart(), 30.0f * 0.017453292f);
    EXPECT_TRUE (angles.isEmpty()) << "an end below the start gives an empty range at the start";

    kq::ArtManifest onlyStart;
    // With only startDegrees, or only a width, the reader has no pair and returns the caller's
    // whole fallback.
    addText (onlyStart, R"({"knob":{"startDegrees":30}, "design":{"width":600}})");
    EXPECT_EQ (onlyStart.knobAngles ({ -1.0f, 1.0f }), juce::Range<float> (-1.0f, 1.0f));
    EXPECT_EQ (onlyStart.designSize ({ 7, 8 }), juce::Point<int> (7, 8));
    EXPECT_EQ (onlyStart.glyphOrder ("fallback"), "fallback");
}

// Whatever a layer holds, nothing crashes or hangs, and nothing unusable reaches a reader: a bad
// layer is dropped, a bad value counts as absent and the caller's fallback holds.
TEST (ArtManifest, BadInputCountsAsAbsent)
{
    // The deep layer is 100000 nested arrays, and the huge one pads a valid frames.button with 5
    // << 20 = 5242880 bytes of text. Both must be rejected as a whole.
    const juce::String deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    const juce::String deepObject = "{\"a\":" + deep + "}";
    const juce::String huge =
        "{\"frames\":{\"button\":4}, \"pad\":\"" + juce::String::repeatedString ("x", 5 << 20) + "\"}";

    struct Case
    {
        const char* what;
        juce::String json;
        size_t layersAdded;
    };
    // Only an object at the root is accepted. Arrays, numbers and strings are valid JSON and still
    // add no layer.
    const Case layers[] = {
        { "not JSON", "{frames: button}", 0 },
        { "an array", "[1, 2, 3]", 0 },
        { "a number", "42", 0 },
        { "a text", "\"frames\"", 0 },
        { "truncated", "{\"frames\":{\"button\":", 0 },
        { "nested beyond reason", deepObject, 0 },
        { "larger than any manifest", huge, 0 },
        { "an object", "{\"frames\":{\"button\":4}}", 1 },
    };

    for (const auto& c : layers)
    {
        kq::ArtManifest manifest;
        addText (manifest, c.json);
        EXPECT_EQ (manifest.layers.size(), c.layersAdded) << c.what;
    }

    kq::ArtManifest invalidUtf8;
    // Bytes 0xff and 0xfe are never valid in UTF-8. Neither a null pointer with a non-zero length
    // nor a zero length adds a layer either.
    const char bytes[] = { '{', '"', 'a', '"', ':', '"', (char) 0xff, (char) 0xfe, '"', '}' };
    invalidUtf8.addLayer (bytes, (int) sizeof (bytes));
    invalidUtf8.addLayer (nullptr, 10);
    invalidUtf8.addLayer ("{}", 0);
    EXPECT_TRUE (invalidUtf8.layers.empty());

    kq::ArtManifest absurd;
    // 1e999 parses as infinity. Values such as 1e30 and 1e300 are finite but lie outside what a
    // drawing rect, an int frame count or a design size can hold.
    addText (absurd, R"({
        "layout": { "infinite": [1e999, 0, 10, 10], "huge": [-1e30, -1e30, 1e30, 1e30], "fine": [1, 2, 3, 4] },
        "frames": { "many": 1e300, "infinite": -1e999 },
        "knob": { "startDegrees": -1e999, "endDegrees": 1e300 },
        "design": { "width": 1e300, "height": 450 }
    })");
    ASSERT_EQ (absurd.layers.size(), 1u);
    // One unusable rect field makes the whole rect absent. "huge" fits a float, yet it is still
    // refused.
    EXPECT_EQ (absurd.rect ("infinite", fallback), fallback);
    EXPECT_EQ (absurd.rect ("huge", fallback), fallback);
    EXPECT_FALSE (absurd.hasRect ("huge"));
    EXPECT_EQ (absurd.rect ("fine", fallback), juce::Rectangle<float> (1, 2, 3, 4));
    EXPECT_EQ (absurd.frames ("many", 2), 2);
    EXPECT_EQ (absurd.frames ("infinite", 2), 2);
    EXPECT_EQ (absurd.knobAngles ({ -1.0f, 1.0f }), juce::Range<float> (-1.0f, 1.0f));
    // A width of 1e300 discards the design size as a whole, even though the height of 450 is fine.
    EXPECT_EQ (absurd.designSize ({ 600, 450 }), juce::Point<int> (600, 450));

    // A leading, trailing or doubled dot produces an empty key, and every such path gives void.
    for (const auto* path : { "layout.", ".x", "..", "layout..fine", "." })
        EXPECT_TRUE (absurd.lookup (path).isVoid()) << "an empty key is a key that is not there: " << path;
}

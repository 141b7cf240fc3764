/*
 * Checks kq::splitResourceName, which takes a name such as "rig3x_png" apart into a base, a pixel
 * scale and a lowered extension and reports whether it accepts the name. The first test traces
 * each split from a table, including a base that comes out empty; the second checks that names
 * rejected early write nothing into the outputs.
 */
#include <ResourceName.h>
#include <gtest/gtest.h>

namespace vorl::test
{
namespace
{

TEST (ResourceName, SplitsBaseScaleAndExtension)
{
    struct Case
    {
        const char* name;
        const char* base;
        int scale;
        const char* ext;
        bool accepted;
    };
    // In "tween0_12x_png" only the trailing "2x" is taken as the scale, so the base keeps
    // "tween0_1"; "_2x_png" fills all three outputs even though it is rejected.
    const Case cases[] = {
        { "face02x_png", "face0", 2, "png", true },
        { "tween0_12x_png", "tween0_1", 2, "png", true },
        { "tween5_42x_png", "tween5_4", 2, "png", true },
        { "rig3x_png", "rig", 3, "png", true },
        { "art_json", "art", 1, "json", true },
        { "common_json", "common", 1, "json", true },
        { "knob_3x_png", "knob", 3, "png", true },    // scale after its own underscore
        { "face_4x_png", "face_4x", 1, "png", true }, // 4 is no pixel scale
        { "b2x_png", "b", 2, "png", true },
        { "2x_png", "2x", 1, "png", true },     // a two-character stem is never split
        { "Logo_PNG", "Logo", 1, "png", true }, // extension lowered, base kept
        { "_2x_png", "", 2, "png", false },     // the base comes out empty
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String base, ext;
        // Every case expects a scale of 1 or more, so a call that never writes it fails here
        // instead of passing on a leftover value.
        int scale = -1;
        EXPECT_EQ (kq::splitResourceName (c.name, base, scale, ext), c.accepted);
        EXPECT_EQ (base, c.base);
        EXPECT_EQ (scale, c.scale);
        EXPECT_EQ (ext, c.ext);
    }
}

TEST (ResourceName, EarlyRejectionLeavesTheOutputsAlone)
{
    for (const char* name : { "_png", "png", "" })
    {
        SCOPED_TRACE (name);
        // The outputs start at values the split never produces, so any write to them shows.
        juce::String base ("untouched"), ext ("untouched");
        int scale = -7;
        EXPECT_FALSE (kq::splitResourceName (name, base, scale, ext));
        EXPECT_EQ (base, "untouched");
        EXPECT_EQ (ext, "untouched");
        EXPECT_EQ (scale, -7);
    }
}

} // namespace
} // namespace vorl::test

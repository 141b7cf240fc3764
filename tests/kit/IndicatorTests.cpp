/*
 * Tests for the Lamp, Lane and DevReadout indicators. They check how the indicators report to
 * accessibility, that they repaint and announce only on real changes, that they draw the right art
 * cell, and that they fall back to vector drawing without usable art. Geometry checks snapshot at
 * ten image pixels per logical one and read colours through at(), allowing a few steps per channel
 * where blending rounds. recordRepaints installs a RepaintRecorder as the component's cached
 * image, so each repaint request is counted and nothing is drawn through the usual path.
 */
#include <FixtureArt.h>
#include <Indicators.h>
#include <KitTestEditor.h>
#include <Readout.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using State = kq::Lamp::State;

// Ten image pixels to a logical one: a tenth of a pixel of geometry shows as a whole image pixel.
constexpr float fine = 10.0f;

// Blending a colour over itself, or a glow over nothing, may round each channel by a step or two.
constexpr int blendSteps = 3;

// True when every channel, alpha included, is within the given number of 8-bit steps of the
// expected colour.
bool near (juce::Colour actual, juce::Colour expected, int steps = blendSteps)
{
    return std::abs (actual.getAlpha() - expected.getAlpha()) <= steps
           && std::abs (actual.getRed() - expected.getRed()) <= steps
           && std::abs (actual.getGreen() - expected.getGreen()) <= steps
           && std::abs (actual.getBlue() - expected.getBlue()) <= steps;
}

// A component counts as clickable if either it or its children intercept mouse clicks.
bool takesClicks (const juce::Component& component)
{
    bool itself = false, children = false;
    component.getInterceptsMouseClicks (itself, children);
    return itself || children;
}

// The pixel under a logical point of a snapshot taken at the fine scale.
juce::Colour at (const juce::Image& image, float x, float y)
{
    // Flooring maps a logical point to the image pixel containing it, so probes a tenth of a pixel
    // either side of an edge fall on opposite sides.
    return image.getPixelAt ((int) std::floor (x * fine), (int) std::floor (y * fine));
}

class IndicatorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    static juce::Image snapshot (juce::Component& component, float scale = 1.0f)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    // Counts the component's repaints from here on; the component owns the recorder.
    static kq::test::RepaintRecorder& recordRepaints (juce::Component& component)
    {
        // setCachedComponentImage hands ownership to the component, so the returned reference is
        // valid only while the component lives. Making the component visible lets its repaint
        // requests reach the recorder, since JUCE skips repaints of hidden components.
        auto* recorder = new kq::test::RepaintRecorder();
        component.setCachedComponentImage (recorder);
        component.setVisible (true);
        return *recorder;
    }
};

// The colour drawn where no art covers a lane or value window: the background darkened by 0.4.
const juce::Colour trough = kq::colours::background.darker (0.4f);

} // namespace

// The lamp starts off, and an empty label reads as off. A step counts as a change when the state
// or the resulting description differs. Good with an empty label therefore changes, because the
// state moved. Off with the label off does not change, because off with an empty label already
// read "Power: off". Each change must post exactly one value notice and one repaint.
TEST_F (IndicatorTest, LampSaysItsStateAndChangesOnlyWhenThereIsAChange)
{
    kq::Lamp lamp ("Power");
    lamp.setSize (20, 20);
    auto& repaints = recordRepaints (lamp);

    EXPECT_EQ (lamp.getTitle(), "Power");
    EXPECT_EQ (lamp.getDescription(), "Power: off");
    EXPECT_FALSE (takesClicks (lamp));
    EXPECT_EQ (lamp.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::staticText);

    struct Step
    {
        State state;
        const char* label;
        const char* description;
        bool changes;
    };
    const Step steps[] = {
        { State::good, "", "Power: off", true }, // the empty label reads "off", but the state moved
        { State::good, "", "Power: off", false },  { State::good, "on", "Power: on", true },
        { State::good, "on", "Power: on", false }, { State::warn, "on", "Power: on", true },
        { State::off, "", "Power: off", true },    { State::off, "off", "Power: off", false },
    };

    for (const auto& step : steps)
    {
        const int noticesBefore = kq::valueNoticeCount (lamp);
        const int repaintsBefore = repaints.requests;
        lamp.setState (step.state, step.label);

        EXPECT_EQ (lamp.state, step.state) << step.description;
        EXPECT_EQ (lamp.getDescription(), step.description);
        EXPECT_EQ (kq::valueNoticeCount (lamp) - noticesBefore, step.changes ? 1 : 0) << step.description;
        EXPECT_EQ (repaints.requests - repaintsBefore, step.changes ? 1 : 0) << step.description;
    }
}

// Without a manifest, the strip has three cells and off, warn and good pick 0, 1 and 2, while
// accent shares good's cell. With two frames, off takes 0 and good and accent take 1. With five
// frames, accent takes cell 3. A frame count of 0 leaves one cell, which good draws.
TEST_F (IndicatorTest, LampDrawsTheCellOfItsStateFromItsArt)
{
    struct Case
    {
        const char* layer; // null: no manifest, the strip has the default three cells
        int cells;
        State state;
        int cell;
    };
    const Case cases[] = {
        { nullptr, 3, State::off, 0 },
        { nullptr, 3, State::warn, 1 },
        { nullptr, 3, State::good, 2 },
        { nullptr, 3, State::accent, 2 },
        { R"({"frames":{"lamp":2}})", 2, State::off, 0 },
        { R"({"frames":{"lamp":2}})", 2, State::good, 1 },
        { R"({"frames":{"lamp":2}})", 2, State::accent, 1 },
        { R"({"frames":{"lamp":5}})", 5, State::accent, 3 },
        { R"({"frames":{"lamp":0}})", 1, State::good, 0 },
    };

    for (const auto& c : cases)
    {
        const kq::test::FixtureSkin art (
            [&] (auto& table) { table.addManifest (c.layer).addStrip ("lamp", { 1 }, c.cells, 10, 10); });

        kq::Lamp lamp ("Power");
        lamp.setSize (30, 30);
        lamp.skin = &art.skin;
        lamp.setState (c.state, {});

        // The centre pixel of the lamp decodes to the fixture cell and scale it came from; the
        // snapshot is at 1x, so scale 1 is expected.
        const auto hit = kq::test::whichCell (snapshot (lamp).getPixelAt (15, 15));
        EXPECT_EQ (hit.cell, c.cell) << (c.layer != nullptr ? c.layer : "no manifest") << ", state " << (int) c.state;
        EXPECT_EQ (hit.scale, 1);
    }
}

TEST_F (IndicatorTest, LampWithoutUsableArtDrawsADiscThatGlowsUnlessOff)
{
    // Art that cannot be decoded must draw exactly as no skin does, so both run over the same
    // points and states.
    const kq::test::FixtureSkin brokenArt ([] (auto& table) { table.addUndecodable ("lamp"); });

    // 100 x 40: the disc is 30.4 across (0.12 of the 40-pixel side off each edge), centred at
    // (50, 20), outlined 2.4 wide, so the drawn disc reaches 16.4 from the centre; the glow 20.8
    // (0.14 of the side beyond the disc).
    struct Point
    {
        float x, y;
        enum
        {
            disc,
            glow,
            nothing
        } expected;
    };
    // Each point lies on a line through the centre. Points at 36.5 and 63.4, 13.5 and 13.4 out,
    // fall in the fill. 33.8, at 16.2, lies on the outline. 33.4, 66.6 and 3.4, at 16.6, are just
    // past the disc in the glow, and so is 29.5 at 20.5. 28.9 and 71.2, at 21.1 and 21.2, lie
    // beyond the glow.
    const Point points[] = {
        { 50.0f, 20.0f, Point::disc }, { 36.5f, 20.0f, Point::disc },    { 63.4f, 20.0f, Point::disc },
        { 50.0f, 6.5f, Point::disc },  { 50.0f, 33.4f, Point::disc },    { 33.8f, 20.0f, Point::disc },
        { 33.4f, 20.0f, Point::glow }, { 66.6f, 20.0f, Point::glow },    { 50.0f, 3.4f, Point::glow },
        { 29.5f, 20.0f, Point::glow }, { 28.9f, 20.0f, Point::nothing }, { 71.2f, 20.0f, Point::nothing },
    };

    for (const auto* skin : { (const kq::Skin*) nullptr, &brokenArt.skin })
    {
        for (const auto state : { State::off, State::warn, State::good, State::accent })
        {
            kq::Lamp lamp ("Power");
            lamp.setBounds (0, 0, 100, 40);
            lamp.skin = skin;
            lamp.setState (state, {});
            const auto image = snapshot (lamp, fine);
            const juce::Colour palette[] = { kq::colours::outline, kq::colours::warn, kq::colours::good,
                                             kq::colours::accent };
            // The palette is indexed by the state's value in the order off, warn, good, accent, so
            // off draws in the outline colour.
            const auto colour = palette[(int) state];

            for (const auto& point : points)
            {
                const auto pixel = at (image, point.x, point.y);
                const auto where =
                    juce::String (point.x) + ", " + juce::String (point.y) + " in state " + juce::String ((int) state);

                // Glow is the state colour at quarter alpha, with twice the tolerance because it
                // is blended over nothing. The outline point is antialiased and need only be
                // mostly opaque. Fill points must match the state colour.
                if (point.expected == Point::nothing || (point.expected == Point::glow && state == State::off))
                    EXPECT_EQ (pixel.getAlpha(), 0) << where;
                else if (point.expected == Point::glow)
                    EXPECT_TRUE (near (pixel, colour.withAlpha (0.25f), 2 * blendSteps))
                        << where << ": " << pixel.toString();
                else if (point.x == 33.8f)
                    EXPECT_GT (pixel.getAlpha(), 128) << where << ": the disc's outline";
                else
                    EXPECT_TRUE (near (pixel, colour)) << where << ": " << pixel.toString();
            }
        }
    }
}

TEST_F (IndicatorTest, LaneTakesValuesWithinRangeAndIgnoresMovesTooSmallToShow)
{
    kq::Lane lane ("Level");
    lane.setSize (100, 10);
    auto& repaints = recordRepaints (lane);

    EXPECT_EQ (lane.getTitle(), "Level");
    EXPECT_EQ (lane.getDescription(), "");
    EXPECT_EQ (lane.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::staticText);

    struct Step
    {
        float value;
        const char* label;
        float stored;
        const char* description;
        bool changes;
    };
    const Step steps[] = {
        { 0.3f, "", 0.3f, "", true },
        { 0.3005f, "", 0.3f, "", false },
        { 0.3005f, "30 %", 0.3005f, "Level: 30 %", true },
        { 0.3005f, "30 %", 0.3005f, "Level: 30 %", false },
        { 0.3005f, "thirty", 0.3005f, "Level: thirty", true },
        { -2.0f, "", 0.0f, "Level: thirty", true },
        { 0.0015f, "", 0.0f, "Level: thirty", false },
        { 7.0f, "", 1.0f, "Level: thirty", true },
        { std::numeric_limits<float>::quiet_NaN(), "", 0.0f, "Level: thirty", true },
        { std::numeric_limits<float>::infinity(), "", 1.0f, "Level: thirty", true },
    };

    for (const auto& step : steps)
    {
        const int repaintsBefore = repaints.requests;
        lane.setValue (step.value, step.label);

        EXPECT_EQ (lane.value, step.stored) << step.value << " '" << step.label << "'";
        EXPECT_EQ (lane.getDescription(), step.description) << step.value;
        EXPECT_EQ (repaints.requests - repaintsBefore, step.changes ? 1 : 0) << step.value << " '" << step.label << "'";
    }

    EXPECT_EQ (kq::valueNoticeCount (lane), 0) << "a meter's every move would flood a screen reader";

    const int repaintsBefore = repaints.requests;
    // Indices -1 and 4 fall outside the four marks: neither call repaints or activates anything.
    lane.setMark (-1, 0.5f, juce::Colours::red, "low");
    lane.setMark (4, 0.5f, juce::Colours::red, "high");
    EXPECT_EQ (repaints.requests, repaintsBefore) << "only marks 0 to 3";

    for (const auto& mark : lane.marks)
        EXPECT_FALSE (mark.active);

    // Mark positions are clamped like values, so 1.5 is stored as 1.
    lane.setMark (3, 1.5f, juce::Colours::red, "top");
    EXPECT_TRUE (lane.marks[3].active);
    EXPECT_EQ (lane.marks[3].position, 1.0f);
    EXPECT_EQ (lane.marks[3].label, "top");

    // Clearing resets more than the active flag: colour and label return to their defaults too.
    lane.clearMarks();
    EXPECT_FALSE (lane.marks[3].active);
    EXPECT_EQ (lane.marks[3].colour, juce::Colour());
    EXPECT_EQ (lane.marks[3].label, "");
}

TEST_F (IndicatorTest, LaneDrawsItsBarAndMarksInsideItsTrough)
{
    const auto bar = juce::Colours::lime;
    const auto markColour = juce::Colours::red;

    // A 100 x 10 lane: the bar area is {2.2, 2.2, 95.6, 5.6}; a mark at 1 is the strip {96.8, 0, 2, 10}.
    struct Point
    {
        float x, y;
        juce::Colour expected;
    };

    struct Case
    {
        const char* name;
        float value;
        bool bipolar;
        float markAt; // below 0: no mark
        std::vector<Point> points;
    };
    // Probes pair points a fifth of a pixel apart across each edge. A full bar spans 2.2 to 97.8
    // across and 2.2 to 7.8 down. A quarter ends at 2.2 + 0.25 x 95.6 = 26.1. Bipolar lanes grow
    // from the centre at 50, so 0.5 draws no bar, 0 fills the left half and 1 the right. A mark at
    // 0 spans 1.2 to 3.2, centred on the bar area's left edge, and is drawn over the bar and full
    // height.
    const Case cases[] = {
        { "full",
          1.0f,
          false,
          1.0f,
          { { 2.3f, 5.0f, bar },
            { 2.1f, 5.0f, trough },
            { 50.0f, 2.3f, bar },
            { 50.0f, 2.1f, trough },
            { 50.0f, 7.7f, bar },
            { 50.0f, 7.9f, trough },
            { 96.7f, 5.0f, bar },
            { 96.9f, 5.0f, markColour },
            { 98.7f, 5.0f, markColour },
            { 96.9f, 0.05f, markColour },
            { 96.9f, 9.95f, markColour },
            { 98.9f, 5.0f, trough } } },
        { "a quarter", 0.25f, false, -1.0f, { { 25.9f, 5.0f, bar }, { 26.2f, 5.0f, trough } } },
        { "empty", 0.0f, false, -1.0f, { { 2.3f, 5.0f, trough } } },
        { "centred", 0.5f, true, -1.0f, { { 49.9f, 5.0f, trough }, { 50.1f, 5.0f, trough } } },
        { "all the way down",
          0.0f,
          true,
          -1.0f,
          { { 2.3f, 5.0f, bar }, { 2.1f, 5.0f, trough }, { 49.9f, 5.0f, bar }, { 50.1f, 5.0f, trough } } },
        { "all the way up",
          1.0f,
          true,
          0.0f,
          { { 49.9f, 5.0f, trough },
            { 50.1f, 5.0f, bar },
            { 97.7f, 5.0f, bar },
            { 97.9f, 5.0f, trough },
            { 1.3f, 5.0f, markColour },
            { 3.1f, 5.0f, markColour } } },
    };

    for (const auto& c : cases)
    {
        kq::Lane lane ("Level");
        lane.setSize (100, 10);
        lane.barColour = bar;
        lane.bipolar = c.bipolar;
        lane.setValue (c.value, {});

        if (c.markAt >= 0.0f)
            lane.setMark (0, c.markAt, markColour, {});

        const auto image = snapshot (lane, fine);

        for (const auto& point : c.points)
            EXPECT_EQ (at (image, point.x, point.y), point.expected) << c.name << " at " << point.x << ", " << point.y;
    }

    // No room for a bar once the width is 0.44 of the height or less: the trough alone.
    kq::Lane narrow ("Level");
    narrow.setSize (4, 10);
    narrow.barColour = bar;
    narrow.setValue (1.0f, {});
    narrow.setMark (0, 0.5f, markColour, {});
    const auto image = snapshot (narrow, fine);

    // Red and green both below 200 everywhere rule out the lime bar and the red mark anywhere in
    // the image.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_TRUE (image.getPixelAt (x, y).getGreen() < 200 && image.getPixelAt (x, y).getRed() < 200)
                << "bar or mark at " << x << ", " << y;
}

// With a bezel, the lane's edge shows the bezel's cell. With panel art but no bezel, the edge is
// left transparent. Without a skin, the lane fills with the trough colour.
TEST_F (IndicatorTest, LaneSitsInTheSkinsBezelOrOnItsPanel)
{
    const kq::test::FixtureSkin art (
        [] (auto& table) { table.addStrip ("bezel", { 1 }, 1, 20, 5).addStrip ("panel", { 1 }, 1, 60, 45); });
    const auto& withBezel = art.skin;
    // A copy of the skin with its bezel cleared models art that has a panel but no bezel.
    auto panelOnly = withBezel;
    panelOnly.bezel = nullptr;

    kq::Lane lane ("Level");
    lane.setSize (100, 10);

    lane.skin = &withBezel;
    EXPECT_EQ (snapshot (lane).getPixelAt (1, 5), kq::test::cellColour (1, 0));
    lane.skin = &panelOnly;
    EXPECT_EQ (snapshot (lane).getPixelAt (1, 5).getAlpha(), 0);
    lane.skin = nullptr;
    EXPECT_EQ (snapshot (lane).getPixelAt (1, 5), trough);
}

// Even after setText, the readout stays hidden, outside the accessibility tree and deaf to clicks,
// its text stays empty, and every pixel of its snapshot is transparent.
TEST_F (IndicatorTest, DevReadoutStaysHiddenSilentAndInert)
{
    kq::DevReadout readout;
    readout.setSize (40, 10);
    readout.setText ("12.5 dB");

    EXPECT_FALSE (readout.isVisible());
    EXPECT_FALSE (readout.isAccessible());
    EXPECT_FALSE (takesClicks (readout));
    EXPECT_EQ (readout.text, "");

    const auto image = snapshot (readout);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

/*
 * Checks kq::LookAndFeel against rendered images: palette colour IDs, button, toggle and
 * rotary-slider drawing with and without skin art, glyph-strip value text, popup-menu parenting
 * and combo-box list options. The Art helper builds a fixture art table, then lazily an ArtStore
 * and its Skin; tests point lookAndFeel.skin at that skin and set it back to nullptr before the
 * Art goes out of scope. render draws a lambda into an image, and whichCell reads back which
 * fixture cell, and at what scale, a pixel came from. All strips must be added before an Art's
 * skin() is first called.
 */
#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <LookAndFeel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using kq::test::cellColour;
using kq::test::render;
using kq::test::whichCell;
namespace colours = kq::colours;

// JUCE's software renderer blends in 8-bit steps; a veil or a blend computed with floats lands
// within this many levels of what it draws.
constexpr int blendTolerance = 3;

// Compares each channel, alpha included, so a half-transparent pixel never matches an opaque
// colour. For example, (10, 10, 10, 255) and (13, 8, 10, 255) pass at the default tolerance of 3,
// while (14, 10, 10, 255) fails.
bool near (juce::Colour a, juce::Colour b, int tolerance = blendTolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Visits every pixel row by row and counts those the test accepts. The test is given coordinates
// so callers can restrict a count to, or keep it out of, a region.
int count (const juce::Image& image, std::function<bool (int x, int y, juce::Colour)> test)
{
    int found = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            found += test (x, y, image.getPixelAt (x, y)) ? 1 : 0;

    return found;
}

// Exact match on all four channels: antialiased edge pixels that only partly cover a pixel are not
// counted.
int countOf (const juce::Image& image, juce::Colour colour)
{
    return count (image, [&] (int, int, juce::Colour pixel) { return pixel == colour; });
}

// A fixture art table with a kit layer, its store and a skin on the store.
struct Art
{
    // The default layer is an empty JSON object, so frame counts and the glyph order stay whatever
    // the skin uses when nothing is set.
    explicit Art (const juce::String& commonLayer = "{}") { table.addJson ("common_json", commonLayer); }

    // Returns *this so calls can be chained, as in art.strip ("knob", 1).strip ("dial", 3). By
    // default each cell is 4 x 4 at scale 1.
    Art& strip (const std::string& base, int cells, int cellWidth = 4, int height = 4, std::vector<int> scales = { 1 })
    {
        table.addStrip (base, std::move (scales), cells, cellWidth, height);
        return *this;
    }

    // Built on first use, once every strip is in the table.
    const kq::Skin& skin()
    {
        // The store is made once. A strip added after the first call never reaches it, because
        // nothing rebuilds the store or the skin.
        if (store == nullptr)
        {
            store = std::make_unique<kq::ArtStore> (table.source());
            made = store->makeSkin();
        }

        // The reference stays valid only while this Art lives. Callers keep the Art in scope for
        // as long as lookAndFeel.skin points at it.
        return made;
    }

    kq::test::FixtureArt table;
    // Owned here so the store stays alive next to the skin it made.
    std::unique_ptr<kq::ArtStore> store;
    kq::Skin made;
};

// A concrete editor with no content, so tests can nest editors and components and ask which editor
// holds a target.
struct StubEditor : juce::AudioProcessorEditor
{
    explicit StubEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}
};

class LookAndFeelTest : public ::testing::Test
{
protected:
    // Declared before lookAndFeel, so JUCE is initialised before the look is built and shut down
    // only after the look is destroyed, because members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    kq::LookAndFeel lookAndFeel;
};

} // namespace

TEST_F (LookAndFeelTest, PutsThePaletteOnJucesColourIds)
{
    struct Case
    {
        int id;
        juce::Colour colour;
    };
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, colours::background },
        { juce::Slider::rotarySliderFillColourId, colours::accent },
        { juce::Slider::rotarySliderOutlineColourId, colours::accentSoft },
        { juce::Slider::thumbColourId, colours::text },
        { juce::Slider::textBoxTextColourId, colours::text },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Label::textColourId, colours::text },
        { juce::TextButton::buttonColourId, colours::panel },
        { juce::TextButton::buttonOnColourId, colours::accent },
        { juce::TextButton::textColourOffId, colours::text },
        { juce::TextButton::textColourOnId, colours::background },
        { juce::ToggleButton::textColourId, colours::text },
        { juce::ToggleButton::tickColourId, colours::accent },
        { juce::ComboBox::backgroundColourId, colours::panel },
        { juce::ComboBox::textColourId, colours::text },
        { juce::ComboBox::outlineColourId, colours::outline },
        { juce::PopupMenu::backgroundColourId, colours::panel },
        { juce::PopupMenu::textColourId, colours::text },
        { juce::PopupMenu::highlightedBackgroundColourId, colours::accent },
        { juce::PopupMenu::highlightedTextColourId, colours::background },
    };

    // A failure prints the colour ID in hex, which is how JUCE's colour IDs are written.
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id), c.colour) << std::hex << c.id;

    // Compares against a fresh LookAndFeel_V4 rather than a fixed colour, so the check holds
    // whatever the default scheme is.
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::backgroundColourId),
               juce::LookAndFeel_V4().findColour (juce::TextEditor::backgroundColourId))
        << "every other ID keeps the default scheme";
    // A newly built look draws from the palette alone until a skin is assigned.
    EXPECT_EQ (lookAndFeel.skin, nullptr);
}

TEST_F (LookAndFeelTest, ButtonArtShowsTheCellOfItsState)
{
    struct State
    {
        const char* name;
        bool on, highlighted, down;
    };
    const State off { "off", false, false, false }, on { "on", true, false, false },
        down { "down", false, false, true }, hover { "hover", false, true, false },
        onHover { "on and hovered", true, true, false };

    struct Case
    {
        const char* layer;
        int cells;
        State state;
        int cell;
    };
    // With the default two frames, cell 1 stands for on or pressed, and hovering changes nothing.
    // Three frames add a hover cell 2, and being on wins over hover. With one frame, every state
    // shows cell 0.
    const Case cases[] = {
        { "{}", 2, off, 0 },
        { "{}", 2, on, 1 },
        { "{}", 2, down, 1 },
        { "{}", 2, hover, 0 },
        { "{}", 2, onHover, 1 },
        { R"({"frames":{"button":3}})", 3, off, 0 },
        { R"({"frames":{"button":3}})", 3, on, 1 },
        { R"({"frames":{"button":3}})", 3, down, 1 },
        { R"({"frames":{"button":3}})", 3, hover, 2 },
        { R"({"frames":{"button":3}})", 3, onHover, 1 },
        { R"({"frames":{"button":1}})", 1, off, 0 },
        { R"({"frames":{"button":1}})", 1, on, 0 },
        { R"({"frames":{"button":1}})", 1, down, 0 },
        { R"({"frames":{"button":1}})", 1, hover, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh Art for each case, because the frame count lives in the layer that the store
        // reads when it is made.
        Art art (c.layer);
        art.strip ("button", c.cells);
        lookAndFeel.skin = &art.skin();

        juce::TextButton button ("go");
        button.setBounds (0, 0, 40, 20);
        button.setToggleState (c.state.on, juce::dontSendNotification);
        const auto image = render (40, 20, [&] (juce::Graphics& g) {
            // The green base colour is passed only to show that it is ignored when art is drawn.
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::green, c.state.highlighted, c.state.down);
        });

        // The centre pixel (20, 10) lies well inside the art, away from any edge blending.
        EXPECT_EQ (whichCell (image.getPixelAt (20, 10)).cell, c.cell) << c.layer << ", " << c.state.name;
        EXPECT_EQ (image.getPixelAt (0, 10).getAlpha(), 0) << "drawn inside a one-pixel margin";
    }

    // Cleared so the look keeps no pointer to an Art from the loop, which has gone out of scope.
    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, ButtonsWithoutArtTakeThePalette)
{
    struct Case
    {
        bool on, highlighted, down;
        juce::Colour fill;
    };
    // Pressing darkens by 0.2 and wins over hovering, which brightens by 0.08. Being on swaps the
    // panel colour for the accent colour.
    const Case cases[] = {
        { false, false, false, colours::panel },
        { false, true, false, colours::panel.brighter (0.08f) },
        { false, false, true, colours::panel.darker (0.2f) },
        { false, true, true, colours::panel.darker (0.2f) },
        { true, false, false, colours::accent },
        { true, true, false, colours::accent.brighter (0.08f) },
        { true, false, true, colours::accent.darker (0.2f) },
    };

    Art withoutButtonArt;
    withoutButtonArt.strip ("panel", 1);

    // The cast gives both elements one pointer type, so the initializer list can deduce its
    // element type.
    for (const auto* skin : { (const kq::Skin*) nullptr, &withoutButtonArt.skin() })
    {
        lookAndFeel.skin = skin;

        for (const auto& c : cases)
        {
            juce::TextButton button ("go");
            button.setBounds (0, 0, 40, 20);
            button.setToggleState (c.on, juce::dontSendNotification);
            const auto image = render (40, 20, [&] (juce::Graphics& g) {
                lookAndFeel.drawButtonBackground (g, button, juce::Colours::green, c.highlighted, c.down);
            });

            const auto where = juce::String (c.on ? "on" : "off") + (c.highlighted ? ", hovered" : "")
                               + (c.down ? ", down" : "") + (skin != nullptr ? ", skin without button art" : "");
            // This runs once with no skin and once with a skin that has only panel art: a skin
            // without button art falls back to the palette exactly as no skin does.
            EXPECT_EQ (image.getPixelAt (20, 10), c.fill) << where;
            // The outline straddles the edge of the area: half a pixel of it over the margin.
            EXPECT_TRUE (near (image.getPixelAt (0, 10).withAlpha ((juce::uint8) 255), colours::outline)) << where;
            // No green pixel anywhere: the base colour handed in by JUCE never reaches the image.
            EXPECT_EQ (countOf (image, juce::Colours::green), 0) << where;
        }
    }

    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, ToggleArtShowsItsStateAndALabelUnlessThePanelHasIt)
{
    juce::ToggleButton toggle ("HHHH");
    toggle.setBounds (0, 0, 60, 20);

    // The label is centred in a strip 2 pixels in from the sides and 0.3 x the height in from the
    // top and bottom: rows 6 to 13.
    const auto inLabelStrip = [] (int x, int y) { return x >= 2 && x < 58 && y >= 6 && y < 14; };
    // One pixel wider on every side than the label strip, to leave room for antialiased glyph
    // edges.
    const auto nearLabelStrip = [] (int x, int y) { return x >= 1 && x < 59 && y >= 5 && y < 15; };

    for (const bool withPanel : { false, true })
    {
        Art art;
        art.strip ("toggle", 2);

        if (withPanel)
            art.strip ("panel", 1);

        lookAndFeel.skin = &art.skin();

        for (const bool on : { false, true })
        {
            toggle.setToggleState (on, juce::dontSendNotification);
            // The colour of the toggle strip's cell 1 when on and cell 0 when off, as the fixture
            // paints it.
            const auto cell = cellColour (1, on ? 1 : 0);
            const auto image =
                render (60, 20, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, toggle, false, false); });
            const auto where = juce::String (on ? "on" : "off") + (withPanel ? ", panel art" : ", no panel art");

            // Row 2 lies above the label strip, so it shows the stretched cell and nothing else.
            EXPECT_EQ (image.getPixelAt (30, 2), cell) << where;
            // The stretched cell's last column comes out a level or two off at its edge: near is enough.
            const int labelPixels = count (
                image, [&] (int x, int y, juce::Colour pixel) { return inLabelStrip (x, y) && ! near (pixel, cell); });
            const int strayPixels = count (image, [&] (int x, int y, juce::Colour pixel) {
                return ! nearLabelStrip (x, y) && ! near (pixel, cell);
            });
            // Some label pixels must differ from the cell only when there is no panel art; with
            // panel art, the toggle draws no label of its own.
            EXPECT_EQ (labelPixels > 0, ! withPanel) << where;
            // Outside the widened strip, every pixel is the cell: the art fills the whole toggle.
            EXPECT_EQ (strayPixels, 0) << where;
        }

        // Hovering veils the toggle in the text colour; pressing takes the veil away.
        toggle.setToggleState (false, juce::dontSendNotification);
        const auto hovered =
            render (60, 20, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, toggle, true, false); });
        const auto pressed =
            render (60, 20, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, toggle, true, true); });
        EXPECT_TRUE (
            near (hovered.getPixelAt (30, 2), cellColour (1, 0).overlaidWith (colours::text.withAlpha (0.08f))));
        // Checked as well as near, so that a hover veil too faint to change the pixel would still
        // fail.
        EXPECT_NE (hovered.getPixelAt (30, 2), cellColour (1, 0));
        EXPECT_EQ (pressed.getPixelAt (30, 2), cellColour (1, 0));
    }

    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, TogglesWithoutArtLookLikeTextButtons)
{
    juce::ToggleButton toggle ("HH");
    toggle.setBounds (0, 0, 60, 24);

    Art withoutToggleArt;
    withoutToggleArt.strip ("panel", 1);

    for (const auto* skin : { (const kq::Skin*) nullptr, &withoutToggleArt.skin() })
    {
        lookAndFeel.skin = skin;

        for (const bool on : { false, true })
        {
            toggle.setToggleState (on, juce::dontSendNotification);
            const auto image =
                render (60, 24, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, toggle, false, false); });
            // The box takes the same colours as a text button: the accent colour when on, the
            // panel colour when off. The label takes the background colour on the accent and the
            // text colour on the panel.
            const auto box = on ? colours::accent : colours::panel;
            const auto label = on ? colours::background : colours::text;
            const auto where = juce::String (on ? "on" : "off") + (skin != nullptr ? ", skin without toggle art" : "");

            EXPECT_EQ (image.getPixelAt (4, 12), box) << where;

            // Inside the box every pixel is the box, the label or a blend of the two, and some are
            // mostly label: the label is drawn in its colour, whatever the glyphs look like.
            const auto onTheLine = [&] (juce::Colour pixel) {
                // t says how far the pixel's red channel lies from the box towards the label. For
                // example, with box red 40, label red 200 and pixel red 120, t is 0.5, and the
                // whole pixel must then be near the halfway blend of box and label.
                const float t = (float) (pixel.getRed() - box.getRed()) / (float) (label.getRed() - box.getRed());
                return t >= 0.0f && t <= 1.0f && near (pixel, box.interpolatedWith (label, t));
            };
            const int offLine = count (image, [&] (int x, int y, juce::Colour pixel) {
                // The box interior lies 4 pixels in from each edge of the 60 x 24 toggle.
                return x >= 4 && x < 56 && y >= 4 && y < 20 && ! onTheLine (pixel);
            });
            const int mostlyLabel = count (image, [&] (int, int, juce::Colour pixel) {
                // A pixel counts as mostly label when its red channel is closer to the label's
                // than to the box's.
                return onTheLine (pixel)
                       && std::abs (pixel.getRed() - label.getRed()) < std::abs (pixel.getRed() - box.getRed());
            });
            EXPECT_EQ (offLine, 0) << where;
            EXPECT_GT (mostlyLabel, 0) << where;
        }
    }

    // The box comes from the look's own button background, so a look derived from the kit's draws it.
    struct GreenButtons : kq::LookAndFeel
    {
        void drawButtonBackground (juce::Graphics& g, juce::Button&, const juce::Colour&, bool, bool) override
        {
            g.fillAll (juce::Colours::green);
        }
    } green;
    // The toggle keeps the on state left from the loop; the override fills the whole area green
    // whatever the state is.
    const auto image = render (60, 24, [&] (juce::Graphics& g) { green.drawToggleButton (g, toggle, false, false); });
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::green);

    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, RotarySliderWithoutArtDrawsTrackValueDiscAndPointer)
{
    // A 100 x 100 knob: radius 44 about (50, 50), track 6.16 wide on a radius of 40.92, disc of
    // radius 32.3. Angles run from -2.5 to 2.5 radians, so half way points straight up.
    constexpr float start = -2.5f, end = 2.5f;
    // The probes follow from the numbers above. (9, 50) and (91, 50) lie about 41 pixels left and
    // right of the centre, on the track at a quarter turn each side of upright. (50, 75) lies 25
    // below the centre, inside the disc. (50, 27) lies 23 above it, where the pointer points at
    // half way.
    const juce::Point<int> leftOfTrack { 9, 50 }, rightOfTrack { 91, 50 }, disc { 50, 75 }, pointerTip { 50, 27 };

    struct Case
    {
        float position;
        bool enabled;
        juce::Colour left, right;
    };
    // At half way, only the left half of the track carries the value colour. Enabled, the value is
    // the accent colour and the rest the soft accent; disabled, they are textDim and outline.
    const Case cases[] = {
        { 0.0f, true, colours::accentSoft, colours::accentSoft }, { 0.5f, true, colours::accent, colours::accentSoft },
        { 1.0f, true, colours::accent, colours::accent },         { 0.0f, false, colours::outline, colours::outline },
        { 0.5f, false, colours::textDim, colours::outline },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 100, 100);
        slider.setEnabled (c.enabled);
        const auto image = render (100, 100, [&] (juce::Graphics& g) {
            lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, c.position, start, end, slider);
        });
        const auto where = juce::String (c.position) + (c.enabled ? "" : ", disabled");

        EXPECT_EQ (image.getPixelAt (leftOfTrack.x, leftOfTrack.y), c.left) << where;
        EXPECT_EQ (image.getPixelAt (rightOfTrack.x, rightOfTrack.y), c.right) << where;
        EXPECT_EQ (image.getPixelAt (disc.x, disc.y), colours::panel) << where;

        if (c.position == 0.5f)
        {
            EXPECT_EQ (image.getPixelAt (pointerTip.x, pointerTip.y), colours::text) << where;
        }

        const auto valueColour = c.enabled ? colours::accent : colours::textDim;
        // No value-coloured pixel appears at position 0: the value arc is empty there.
        EXPECT_EQ (countOf (image, valueColour) > 0, c.position > 0.0f) << where << ": the value arc";
    }
}

TEST_F (LookAndFeelTest, RotarySliderTooSmallForItsTrackDrawsNothing)
{
    Art rotating;
    rotating.strip ("knob", 2, 10, 20);
    Art filmstrip (R"({"frames":{"knob":4}})");
    filmstrip.strip ("knob", 4);

    // A knob's bounds less 6 all round give its radius; the track is at least 3 wide and the disc
    // sits 1.4 track widths inside it. Where the arc or the disc would get a radius of 0 or less,
    // that part is left out (negative sizes would draw it mirrored). So a 16 x 16 knob is a track of
    // radius 0.5 alone, reaching 2 pixels from the centre: no disc, no pointer.
    struct Case
    {
        const kq::Skin* skin;
        int width, height;
        float reach; // how far from the centre drawing may go; 0: nothing drawn
    };
    // Traced: 12 x 12 less 6 all round is 0 x 0. 100 x 12 leaves a height of 0. 14 x 14 leaves a
    // radius of 1, so a track 3 wide gets an arc radius of -0.5 and is dropped. 16 x 16 leaves a
    // radius of 2, an arc radius of 0.5 and a reach of 2. The art cases show that knob art is
    // skipped by the same bounds.
    const Case cases[] = {
        { nullptr, 12, 12, 0.0f },
        { nullptr, 100, 12, 0.0f },
        { nullptr, 12, 100, 0.0f },
        { nullptr, 14, 14, 0.0f },
        { nullptr, 16, 16, 3.0f },
        { &rotating.skin(), 12, 12, 0.0f },
        { &filmstrip.skin(), 100, 12, 0.0f },
    };

    for (const auto& c : cases)
    {
        lookAndFeel.skin = c.skin;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, c.width, c.height);
        const auto image = render (c.width, c.height, [&] (juce::Graphics& g) {
            lookAndFeel.drawRotarySlider (g, 0, 0, c.width, c.height, 0.7f, -2.5f, 2.5f, slider);
        });
        const juce::Point<float> centre (0.5f * (float) c.width, 0.5f * (float) c.height);
        const auto where =
            juce::String (c.width) + " x " + juce::String (c.height) + (c.skin != nullptr ? " with knob art" : "");

        const int drawn = count (image, [] (int, int, juce::Colour pixel) { return pixel.getAlpha() > 0; });
        const int beyond = count (image, [&] (int x, int y, juce::Colour pixel) {
            // Distances are taken to pixel centres. A reach of 3 rather than 2 allows for
            // antialiased pixels whose centres lie just past the edge of the track.
            return pixel.getAlpha() > 0 && centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) > c.reach;
        });
        EXPECT_EQ (drawn > 0, c.reach > 0.0f) << where;
        EXPECT_EQ (beyond, 0) << where;
    }

    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, KnobArtTurnsOrStepsThroughItsFilmstrip)
{
    // A 100 x 60 knob: its bounds less 6 all round are (6, 6, 88, 48), the square of the turning
    // picture (26, 6, 48, 48). The turning picture's left half is cell 0, its right half cell 1.
    constexpr float start = -juce::MathConstants<float>::halfPi, end = juce::MathConstants<float>::halfPi;
    Art turning;
    turning.strip ("knob", 2, 10, 20);
    Art turningOneFrame (R"({"frames":{"knob":1}})");
    turningOneFrame.strip ("knob", 2, 10, 20);
    Art filmstrip (R"({"frames":{"knob":64}})");
    filmstrip.strip ("knob", 64, 2, 4);

    struct Probe
    {
        int x, y, cell;
    };
    struct Case
    {
        const char* name;
        Art& art;
        float position;
        std::vector<Probe> probes;
        juce::Rectangle<int> drawn;
    };
    // The square's side is the smaller of 88 and 48. Its left edge is 6 + (88 - 48) / 2 = 26,
    // centring it in the bounds.
    const juce::Rectangle<int> square { 26, 6, 48, 48 }, bounds { 6, 6, 88, 48 };
    // Angles run from -pi/2 to pi/2, so 0.5 is upright and 1.0 turns a quarter clockwise, taking
    // the left half (cell 0) to the top. One frame at 0 turns a quarter the other way, so cell 0
    // ends up at the bottom. The 64-frame filmstrip is stretched over all the bounds and picks a
    // frame: 0.5 x 63 = 31.5 gives cell 32, and 1.0 gives cell 63.
    Case cases[] = {
        { "turning, upright", turning, 0.5f, { { 40, 30, 0 }, { 60, 30, 1 }, { 20, 30, -1 } }, square },
        { "turning, a quarter turn", turning, 1.0f, { { 50, 15, 0 }, { 50, 45, 1 } }, square },
        { "one frame turns", turningOneFrame, 0.0f, { { 50, 15, 1 }, { 50, 45, 0 } }, square },
        { "filmstrip at 0", filmstrip, 0.0f, { { 50, 30, 0 }, { 10, 30, 0 } }, bounds },
        { "filmstrip at 0.5", filmstrip, 0.5f, { { 50, 30, 32 }, { 10, 30, 32 } }, bounds },
        { "filmstrip at 1", filmstrip, 1.0f, { { 50, 30, 63 } }, bounds },
    };

    for (auto& c : cases)
    {
        lookAndFeel.skin = &c.art.skin();
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 100, 60);
        const auto draw = [&] {
            return render (100, 60, [&] (juce::Graphics& g) {
                lookAndFeel.drawRotarySlider (g, 0, 0, 100, 60, c.position, start, end, slider);
            });
        };
        const auto enabled = draw();

        for (const auto& probe : c.probes)
            EXPECT_EQ (whichCell (enabled.getPixelAt (probe.x, probe.y)).cell, probe.cell)
                << c.name << " at " << probe.x << ", " << probe.y;

        EXPECT_EQ (
            count (enabled, [&] (int x, int y,
                                 juce::Colour pixel) { return ! c.drawn.contains (x, y) && pixel.getAlpha() > 0; }),
            0)
            << c.name << ": drawn only into its rectangle";

        // Disabled, exactly the drawn rectangle is veiled in the background colour.
        slider.setEnabled (false);
        const auto disabled = draw();
        const auto veil = colours::background.withAlpha (0.55f);
        const int wrong = count (disabled, [&] (int x, int y, juce::Colour pixel) {
            const auto shown = enabled.getPixelAt (x, y);
            // Inside the drawn rectangle, each pixel must be the enabled pixel with the veil
            // blended over it. Outside it, pixels must match the enabled image exactly, so the
            // veil may not spill past the art.
            return c.drawn.contains (x, y) ? ! near (pixel, shown.overlaidWith (veil)) : pixel != shown;
        });
        EXPECT_EQ (wrong, 0) << c.name;
    }

    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, ASlidersKnobArtPropertyChoosesItsPicture)
{
    Art art (R"({"frames":{"dial":3}})");
    art.strip ("knob", 1).strip ("dial", 3);
    const auto& skin = art.skin();

    struct Case
    {
        const char* property; // null: not set
        const kq::Skin* skin;
        int cell; // -1: drawn in vector form
    };
    const kq::Skin storeless;
    // With no property, the "knob" strip is used. "dial" picks the dial strip, whose three frames
    // put position 1 on cell 2. An unknown name falls back to vector drawing. So does a
    // default-constructed skin with no store, even when the name is valid.
    const Case cases[] = {
        { nullptr, &skin, 0 },    { "dial", &skin, 2 },       { "knob", &skin, 0 },
        { "missing", &skin, -1 }, { "dial", &storeless, -1 },
    };

    for (const auto& c : cases)
    {
        lookAndFeel.skin = c.skin;
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 100, 100);

        if (c.property != nullptr)
            slider.getProperties().set (kq::LookAndFeel::knobArtProperty, c.property);

        const auto image = render (100, 100, [&] (juce::Graphics& g) {
            lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, 1.0f, -2.5f, 2.5f, slider);
        });
        const auto where = juce::String (c.property != nullptr ? c.property : "no property")
                           + (c.skin == &storeless ? ", no store" : "");
        EXPECT_EQ (whichCell (image.getPixelAt (50, 50)).cell, c.cell) << where;
        // An accent colour shows up only when the knob is drawn in vector form, so art and vector
        // drawing never mix.
        EXPECT_EQ (countOf (image, colours::accentSoft) > 0 || countOf (image, colours::accent) > 0, c.cell < 0)
            << where;
    }

    // Pins the identifier's text, since it is stored in component properties.
    EXPECT_EQ (kq::LookAndFeel::knobArtProperty.toString(), "kqKnobArt");
    lookAndFeel.skin = nullptr;
}

TEST_F (LookAndFeelTest, ValueTextTakesEachCharactersGlyphCell)
{
    // Cells 4 x 8 pixels at 1x, 8 x 16 at 2x; drawn 16 high, so each glyph is 8 wide.
    Art digits;
    digits.strip ("glyphs", 14, 4, 8, { 1, 2 });
    Art common (R"({"glyphs":{"order":"0123456789.-+% ABCDEFGHIJKLMNOPQRSTUVWXYZ"}})");
    common.strip ("glyphs", 41, 4, 8);

    struct Case
    {
        const char* name;
        const kq::Skin& skin;
        float scale;
        std::vector<int> cells; // per character of "1.2 d3"; -1 a gap
        int pixelScale;
    };
    // In the default order, '.' is cell 10 and a space is cell 13, and 'd' has no glyph, so it
    // leaves a transparent gap of full width. The kit's order puts a space at 14 and 'D' at 18;
    // the lower-case 'd' draws that upper-case cell.
    const Case cases[] = {
        { "the default order", digits.skin(), 1.0f, { 1, 10, 2, 13, -1, 3 }, 1 },
        { "the default order at 2x", digits.skin(), 2.0f, { 1, 10, 2, 13, -1, 3 }, 2 },
        { "the kit's order", common.skin(), 1.0f, { 1, 10, 2, 14, 18, 3 }, 1 },
    };

    for (const auto& c : cases)
    {
        float width = 0.0f;
        const auto image = render (100, 40, [&] (juce::Graphics& g) {
            width = kq::drawValueText (g, c.skin, "1.2 d3", { 20.0f, 10.0f, 48.0f, 16.0f },
                                       juce::Justification::centredLeft, c.scale, juce::Colours::green);
        });

        // Every character advances by one glyph width, gaps included: 6 characters x 8 pixels.
        EXPECT_FLOAT_EQ (width, 6 * 8.0f) << c.name;

        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            // Each probe lies 4 pixels into its glyph (x = 20 + 8i + 4) and on the middle row of
            // the 16-high line (y = 10 + 8).
            const auto hit = whichCell (image.getPixelAt (24 + 8 * (int) i, 18));
            EXPECT_EQ (hit.cell, c.cells[i]) << c.name << ", character " << i;

            if (c.cells[i] < 0)
            {
                EXPECT_EQ (image.getPixelAt (24 + 8 * (int) i, 18).getAlpha(), 0) << c.name << ", character " << i;
            }
            else
            {
                // At scale 2, the 2x cells are drawn rather than enlarged 1x cells.
                EXPECT_EQ (hit.scale, c.pixelScale) << c.name << ", character " << i;
            }
        }

        // The colour argument does not tint glyph art.
        EXPECT_EQ (countOf (image, juce::Colours::green), 0) << c.name << ": glyphs keep their own colours";
    }
}

TEST_F (LookAndFeelTest, ValueTextPlacesItsLineAndOverflowsEvenly)
{
    Art digits;
    digits.strip ("glyphs", 14, 4, 8);
    const auto& skin = digits.skin();

    // "123456" is 48 wide in an area 20 wide at x = 50: centred it runs from 36 to 84.
    struct Case
    {
        const char* name;
        juce::Justification justification;
        int left;
    };
    // The line overflows its area evenly: centred, 50 + (20 - 48) / 2 = 36. Right-justified, it
    // ends at the area's right edge: 70 - 48 = 22. Vertical justification changes nothing, because
    // the glyphs are as tall as the area.
    const Case cases[] = {
        { "centred", juce::Justification::centred, 36 },
        { "centred at the top", juce::Justification::centredTop, 36 },
        { "left", juce::Justification::left, 50 },
        { "right", juce::Justification::right, 22 },
        { "bottom right", juce::Justification::bottomRight, 22 },
    };

    for (const auto& c : cases)
    {
        const auto image = render (120, 40, [&] (juce::Graphics& g) {
            EXPECT_FLOAT_EQ (
                kq::drawValueText (g, skin, "123456", { 50.0f, 10.0f, 20.0f, 16.0f }, c.justification, 1.0f, {}),
                48.0f);
        });
        const auto drawn = [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; };

        EXPECT_FALSE (drawn (c.left - 1, 18)) << c.name;
        EXPECT_TRUE (drawn (c.left, 18)) << c.name;
        EXPECT_TRUE (drawn (c.left + 47, 18)) << c.name;
        EXPECT_FALSE (drawn (c.left + 48, 18)) << c.name;
        // Rows 10 to 25 are drawn and rows 9 and 26 are not: the glyphs fill exactly the area's 16
        // rows.
        EXPECT_TRUE (drawn (c.left + 4, 10) && drawn (c.left + 4, 25))
            << c.name << ": from the area's top to its bottom";
        EXPECT_FALSE (drawn (c.left + 4, 9) || drawn (c.left + 4, 26)) << c.name;
    }

    const auto empty = render (120, 40, [&] (juce::Graphics& g) {
        // An empty text reports the area's full width, 20, just as the plain-text path does below.
        EXPECT_FLOAT_EQ (kq::drawValueText (g, skin, {}, { 50.0f, 10.0f, 20.0f, 16.0f }, juce::Justification::centred,
                                            1.0f, juce::Colours::green),
                         20.0f);
    });
    EXPECT_EQ (count (empty, [] (int, int, juce::Colour pixel) { return pixel.getAlpha() > 0; }), 0)
        << "an empty text draws nothing";
}

TEST_F (LookAndFeelTest, ValueTextWithoutUsableGlyphsIsPlainText)
{
    Art none;
    none.strip ("panel", 1);
    Art emptyOrder (R"({"glyphs":{"order":""}})");
    emptyOrder.strip ("glyphs", 14, 4, 8);
    Art narrowStrip; // 14 pixels wide: the 14-character order gets cells one pixel wide, 20 characters none
    narrowStrip.strip ("glyphs", 1, 14, 8);
    Art tooLongOrder (R"({"glyphs":{"order":"0123456789.-+ ABCDEF"}})");
    tooLongOrder.strip ("glyphs", 1, 14, 8);

    // These three skins cannot draw glyphs: one has no glyph strip, one has an empty order, and
    // one has an order of 20 characters on a strip 14 pixels wide, which leaves no whole pixel per
    // character.
    for (auto* art : { &none, &emptyOrder, &tooLongOrder })
    {
        const auto& skin = art->skin();
        float width = 0.0f;
        const auto image = render (120, 40, [&] (juce::Graphics& g) {
            width = kq::drawValueText (g, skin, "88", { 10.0f, 5.0f, 100.0f, 30.0f }, juce::Justification::centred,
                                       1.0f, juce::Colours::green);
        });

        // The plain-text path reports the area's full width, not the text's.
        EXPECT_FLOAT_EQ (width, 100.0f);
        // Only pixels over half opaque are checked, so the faint edges of antialiased text are
        // left out.
        EXPECT_GT (count (image, [] (int, int, juce::Colour pixel) { return pixel.getAlpha() > 128; }), 0);
        EXPECT_EQ (count (image,
                          [] (int, int, juce::Colour pixel) {
                              return pixel.getAlpha() > 128
                                     && ! near (pixel.withAlpha ((juce::uint8) 255), juce::Colours::green, 8);
                          }),
                   0)
            << "drawn in the colour asked for";
    }

    // A strip exactly as wide as its order still counts as glyphs.
    const auto glyphs = render (120, 40, [&] (juce::Graphics& g) {
        // Each of the 14 characters gets a cell one pixel wide, drawn 8 high at scale 1, so "88"
        // is 2 pixels wide.
        EXPECT_FLOAT_EQ (kq::drawValueText (g, narrowStrip.skin(), "88", { 10.0f, 5.0f, 100.0f, 8.0f },
                                            juce::Justification::left, 1.0f, {}),
                         2.0f);
    });
    // whichCell reports the strip's only fixture cell, 0, showing that the pixel came from the
    // glyph art.
    EXPECT_EQ (whichCell (glyphs.getPixelAt (10, 8)).cell, 0);
}

TEST_F (LookAndFeelTest, MenusOpenInsideTheInnermostEditor)
{
    kq::test::StubProcessor processor;
    StubEditor outer (processor), inner (processor);
    juce::Component panel, target, outside, parent;
    outer.addAndMakeVisible (inner);
    inner.addAndMakeVisible (panel);
    panel.addAndMakeVisible (target);

    struct Case
    {
        const char* name;
        juce::PopupMenu::Options options;
        juce::Component* expected;
    };
    // A named parent always wins. Otherwise the innermost editor holding the target is used, and a
    // target that is itself an editor counts. A target outside every editor, or no target at all,
    // gives nullptr.
    const Case cases[] = {
        { "a named parent", juce::PopupMenu::Options().withParentComponent (&parent).withTargetComponent (&target),
          &parent },
        { "a target inside two editors", juce::PopupMenu::Options().withTargetComponent (&target), &inner },
        { "the editor itself", juce::PopupMenu::Options().withTargetComponent (&inner), &inner },
        { "a target outside any editor", juce::PopupMenu::Options().withTargetComponent (&outside), nullptr },
        { "neither", juce::PopupMenu::Options(), nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getParentComponentForMenuOptions (c.options), c.expected) << c.name;
}

TEST_F (LookAndFeelTest, AComboBoxListThatFitsItsEditorNeedsNoItemScrolledIntoView)
{
    struct BorderLook : kq::LookAndFeel
    {
        // A border of 0 defers to the kit's own border size, so a case can test the default.
        int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options& options) override
        {
            return border > 0 ? border : kq::LookAndFeel::getPopupMenuBorderSizeWithOptions (options);
        }

        int border = 0;
    } look;

    // Ten items in rows of the label's height: the list needs 10 x 20 + 2 x border + 8, and the
    // editor offers its height less 31.
    struct Case
    {
        int editorHeight, border, labelHeight;
        bool inEditor;
        int mustBeVisible;
    };
    // Traced: border 30 needs 200 + 60 + 8 = 268 and is offered 269, so it fits and 0 is returned.
    // With a 299-high editor, 268 is offered and 268 needed, and that does not fit. When the list
    // does not fit, the selected item, 5, must be kept in view.
    const Case cases[] = {
        { 300, 0, 20, true, 0 } /* JUCE's border of 2: 212 needed */,
        { 300, 30, 20, true, 0 } /* 268 */,
        { 300, 31, 20, true, 5 } /* 270 */,
        { 299, 30, 20, true, 5 } /* 268 offered, 268 needed */,
        { 300, 0, 20, false, 5 },
        { 50, 0, 0, true, 5 } /* an empty label counts as one pixel a row: 22 needed, 19 offered */,
    };

    for (const auto& c : cases)
    {
        kq::test::StubProcessor processor;
        StubEditor editor (processor);
        juce::Component holder;
        editor.setSize (400, c.editorHeight);
        editor.addAndMakeVisible (holder);
        look.border = c.border;

        juce::ComboBox box;
        juce::Label label;

        for (int id = 1; id <= 10; ++id)
            box.addItem ("item " + juce::String (id), id);

        // The selected ID is what comes back as the item that must be visible when the list does
        // not fit.
        box.setSelectedId (5, juce::dontSendNotification);
        box.setBounds (0, 0, 100, 20);
        label.setBounds (0, 0, 100, c.labelHeight);

        if (c.inEditor)
            holder.addAndMakeVisible (box);

        const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getItemThatMustBeVisible(), c.mustBeVisible)
            << c.editorHeight << " high, border " << c.border << ", label " << c.labelHeight
            << (c.inEditor ? "" : ", no editor");
        // Whatever the result, the options always target the box itself.
        EXPECT_EQ (options.getTargetComponent(), &box);
    }
}

TEST_F (LookAndFeelTest, SliderTextBoxesAndFontsUseJucesTypeface)
{
    juce::Slider slider;
    // The caller owns the returned label, so it is held in a unique_ptr.
    const std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 14.0f);
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    // The text box uses JUCE's default typeface, compared by name.
    EXPECT_EQ (box->getFont().getTypefaceName(), juce::Font().getTypefaceName());

    EXPECT_FLOAT_EQ (kq::LookAndFeel::bodyFont (20.0f).getHeight(), 20.0f);
    // bodyFont and titleFont keep the requested height and differ only in weight: the title is
    // bold.
    EXPECT_FALSE (kq::LookAndFeel::bodyFont (20.0f).isBold());
    EXPECT_FLOAT_EQ (kq::LookAndFeel::titleFont (11.0f).getHeight(), 11.0f);
    EXPECT_TRUE (kq::LookAndFeel::titleFont (11.0f).isBold());
}

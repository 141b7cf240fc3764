/*
 * Tests for Knob, a named rotary slider bound to the gain parameter of a StubProcessor's state,
 * and for its ValueWindow read-out. Without art, the knob is a plain slider with an editable text
 * box below. setSkin with knob art switches it to art mode: the manifest's start and end degrees
 * set the rotary range, the value shows in the window while hovered, and panel art hides the name.
 * mouseEvent builds the event handed to mouseEnter and mouseExit.
 */
#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <Knob.h>

#include <gtest/gtest.h>

namespace
{

class KnobTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    kq::test::StubProcessor processor;
    // Declared after the processor, so the state it binds to exists first and is destroyed last.
    kq::Knob knob { processor.state, "gain", "Gain" };

    // A store with knob art, and a manifest layer with the given JSON.
    static void addKnobArt (kq::test::FixtureArt& art, const juce::String& layer, bool withPanel)
    {
        // The JSON is added as the common_json entry next to a knob strip; panel art is added only
        // on request, because the tests check whether it hides the name.
        art.addJson ("common_json", layer).addStrip ("knob", { 1 }, 1, 40, 40);

        if (withPanel)
            art.addStrip ("panel", { 1 }, 1, 60, 45);
    }

    juce::MouseEvent mouseEvent()
    {
        auto& source = *juce::Desktop::getInstance().getMouseSource (0);
        // An event from the first mouse source at the origin, with the slider as both event and
        // originating component, and no modifiers or clicks.
        return { source,       {},           {},           0.0f, 0.0f,         0.0f, 0.0f, 0.0f,
                 &knob.slider, &knob.slider, juce::Time(), {},   juce::Time(), 0,    false };
    }
};

} // namespace

// The name takes an 18-pixel top row and the slider takes the rest. The window, about 0.62 of the
// width, is centred over the slider's lower part: (100 - 62) / 2 = 19 and (160 - 99) / 2 = 30.
// With the name hidden, the slider fills the knob. With only 12 pixels of height, the name takes
// them all and the slider and window collapse to zero height.
TEST_F (KnobTest, LaysOutNameSliderAndValueWindow)
{
    struct Case
    {
        int width, height;
        bool nameVisible;
        juce::Rectangle<int> label, slider, window;
    };
    const Case cases[] = {
        { 100, 120, true, { 0, 0, 100, 18 }, { 0, 18, 100, 102 }, { 19, 79, 62, 24 } },
        { 160, 200, true, { 0, 0, 160, 18 }, { 0, 18, 160, 182 }, { 30, 127, 99, 44 } },
        { 100, 120, false, {}, { 0, 0, 100, 120 }, { 19, 72, 62, 29 } },
        { 100, 12, true, { 0, 0, 100, 12 }, { 0, 12, 100, 0 }, { 19, 12, 62, 0 } },
    };

    for (const auto& c : cases)
    {
        knob.setNameVisible (c.nameVisible);
        knob.setSize (c.width, c.height);
        // Called explicitly because JUCE's setSize calls resized only when the size changes. The
        // third case repeats the first size and would otherwise keep the old layout.
        knob.resized();

        if (c.nameVisible)
        {
            EXPECT_EQ (knob.nameLabel.getBounds(), c.label) << c.width << " x " << c.height;
        }

        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.width << " x " << c.height;
        EXPECT_EQ (knob.valueWindow.getBounds(), c.window) << c.width << " x " << c.height;
    }
}

TEST_F (KnobTest, WithoutArtItIsAPlainBoundSlider)
{
    EXPECT_FALSE (knob.artMode());
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 18);
    // The text box must be editable.
    EXPECT_FALSE (knob.slider.isTextBoxEditable() == false);
    EXPECT_EQ (knob.slider.getTitle(), "Gain");
    EXPECT_EQ (knob.slider.getDescription(), "Gain");
    EXPECT_EQ (knob.nameLabel.getText(), "Gain");
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 35.0);

    // The host sets the normalised value 0.5, and the slider reads 50 only after pending messages
    // are delivered.
    processor.state.getParameter ("gain")->setValueNotifyingHost (0.5f);
    kq::test::deliverPendingMessages();
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 50.0) << "the host's change reaches the slider";

    knob.mouseEnter (mouseEvent());
    EXPECT_FALSE (knob.valueWindow.isVisible()) << "no read-out without art";
}

TEST_F (KnobTest, ArtModeTakesTheArtsRangeAndShowsTheValueOnHover)
{
    kq::test::FixtureArt art;
    addKnobArt (art, R"({"knob":{"startDegrees":-150,"endDegrees":150}})", false);
    const kq::ArtStore store (art.source());
    const auto skin = store.makeSkin();

    knob.setSize (100, 120);
    knob.setSkin (&skin, "knob");
    ASSERT_TRUE (knob.artMode());
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (knob.nameLabel.isVisible()) << "no panel art: the name stays";

    const auto range = knob.slider.getRotaryParameters();
    // The art's -150 and 150 degrees are both moved up a full turn to 210 and 510 degrees, which
    // are 3.665 and 8.901 radians.
    EXPECT_FLOAT_EQ (range.startAngleRadians, 3.6651917f);
    EXPECT_FLOAT_EQ (range.endAngleRadians, 8.901179f);
    EXPECT_TRUE (range.stopAtEnd);

    auto& recorder = *new kq::test::RepaintRecorder(); // owned by the window from here on
    knob.valueWindow.setCachedComponentImage (&recorder);

    knob.mouseEnter (mouseEvent());
    EXPECT_TRUE (knob.valueWindow.isVisible());
    EXPECT_EQ (knob.valueWindow.text, "35.0") << "the parameter's own text";
    EXPECT_EQ (knob.valueWindow.getDescription(), "Gain: 35.0");

    // Setting the slider reaches the hovered window only after pending messages are delivered.
    knob.slider.setValue (60.0);
    kq::test::deliverPendingMessages();
    EXPECT_EQ (knob.valueWindow.text, "60.0") << "turning while hovering updates the read-out";

    const int before = recorder.requests;
    // setText with unchanged text repaints nothing, and setDimmed repaints only when the flag
    // flips.
    knob.valueWindow.setText ("60.0", "60.0");
    EXPECT_EQ (recorder.requests, before) << "the same text again repaints nothing";
    knob.valueWindow.setDimmed (true);
    knob.valueWindow.setDimmed (true);
    EXPECT_EQ (recorder.requests, before + 1) << "dimming twice repaints once";

    knob.mouseExit (mouseEvent());
    EXPECT_FALSE (knob.valueWindow.isVisible());

    // With the window disabled, later hovers leave it hidden; removing the skin restores the plain
    // slider with its text box.
    knob.setValueWindowEnabled (false);
    knob.mouseEnter (mouseEvent());
    EXPECT_FALSE (knob.valueWindow.isVisible());

    knob.setSkin (nullptr, "knob");
    EXPECT_FALSE (knob.artMode());
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
}

// Whatever degrees the manifest gives, the range after setSkin must start at 0 or above, below 2
// pi past the default start, and end after it. -500000 to -499700 is a 300-degree span far below
// zero, and the test expects that span kept. A start of -1e999 or -1e30, or equal start and end,
// leaves the slider's own span.
TEST_F (KnobTest, ArtAnglesOfAnySizeEndInOneStep)
{
    struct Case
    {
        const char* layer;
        bool artRange;
    };
    const Case cases[] = {
        { R"({"knob":{"startDegrees":-500000,"endDegrees":-499700}})", true },
        { R"({"knob":{"startDegrees":-1e999,"endDegrees":150}})", false },
        { R"({"knob":{"startDegrees":-1e30,"endDegrees":150}})", false },
        { R"({"knob":{"startDegrees":40,"endDegrees":40}})", false },
    };

    for (const auto& c : cases)
    {
        kq::test::FixtureArt art;
        addKnobArt (art, c.layer, true);
        const kq::ArtStore store (art.source());
        const auto skin = store.makeSkin();

        kq::Knob fresh (processor.state, "gain", "Gain");
        const auto before = fresh.slider.getRotaryParameters();
        fresh.setSkin (&skin, "knob");
        const auto after = fresh.slider.getRotaryParameters();

        EXPECT_FALSE (fresh.nameLabel.isVisible()) << "panel art hides the name";
        EXPECT_GE (after.startAngleRadians, 0.0f) << c.layer;
        EXPECT_LT (after.startAngleRadians, 6.2831855f + before.startAngleRadians) << c.layer;
        EXPECT_GT (after.endAngleRadians, after.startAngleRadians) << c.layer;

        const float expectedSpan =
            c.artRange ? 300.0f * 0.017453292f : before.endAngleRadians - before.startAngleRadians;
        EXPECT_NEAR (after.endAngleRadians - after.startAngleRadians, expectedSpan, 0.01f) << c.layer;
    }
}

// With a bezel, the window's edge shows the bezel cell. Over panel art without a bezel, no frame
// is drawn. With no skin, the window fills with the darkened background and its top row is
// outlined. In every case it reads as static text.
TEST_F (KnobTest, TheValueWindowFramesItselfByTheArtThereIs)
{
    kq::test::FixtureArt art;
    art.addStrip ("bezel", { 1 }, 1, 20, 10).addStrip ("panel", { 1 }, 1, 60, 45);
    const kq::ArtStore store (art.source());
    auto withBezel = store.makeSkin();
    auto panelOnly = withBezel;
    panelOnly.bezel = nullptr;

    kq::ValueWindow window ("Value");
    window.setSize (60, 30);

    auto render = [&] (const kq::Skin* skin) {
        window.skin = skin;
        return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    };

    EXPECT_EQ (render (&withBezel).getPixelAt (2, 15), kq::test::cellColour (1, 0));
    EXPECT_EQ (render (&panelOnly).getPixelAt (2, 15).getAlpha(), 0) << "over panel art, no frame";
    EXPECT_EQ (render (nullptr).getPixelAt (10, 15), kq::colours::background.darker (0.4f));
    EXPECT_EQ (render (nullptr).getPixelAt (30, 0), kq::colours::outline);
    EXPECT_EQ (window.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::staticText);
}

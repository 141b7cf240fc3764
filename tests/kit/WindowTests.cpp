// The kit's editor in real windows on an X server: run by run_in_xvfb.sh on a screen of its own.
#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <Knob.h>
#include <ScreenGrab.h>
#include <ShippedArt.h>

#include <gtest/gtest.h>

namespace
{

using kq::test::shippedSource;

class WindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    kq::test::StubProcessor processor;

    static void show (juce::Component& component)
    {
        kq::test::tolerateXErrors();
        component.setTopLeftPosition (0, 0);
        component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible (true);
        ASSERT_TRUE (kq::test::waitFor ([&] { return component.isShowing() && component.getPeer() != nullptr; }));
    }
};

} // namespace

TEST_F (WindowTest, OpensAtTheSizeTheScreenAllows)
{
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (primary, nullptr);
    ASSERT_EQ (primary->userArea.getWidth(), VORL_TEST_SCREEN_WIDTH) << "run by run_in_xvfb.sh";

    kq::test::TestEditor editor (processor, shippedSource());
    EXPECT_EQ (editor.getWidth(), VORL_TEST_EDITOR_WIDTH);
    EXPECT_EQ (editor.getHeight(), VORL_TEST_EDITOR_HEIGHT);

    show (editor);
    editor.repaint();
    const auto panelColour = [&] { return kq::test::grabScreen ({ 0, 0, editor.getWidth(), editor.getHeight() }); };
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return panelColour().getPixelAt (editor.getWidth() / 2, editor.getHeight() / 2) != juce::Colours::black;
    }));
    kq::test::keepScreenshot (panelColour(), "kit_editor_opening");

    // Wider than the design: letter-box bars left and right of the panel.
    editor.setSize (1200, 600);
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (20, 300) == kq::colours::background;
    }));
    const auto letterBoxed = kq::test::grabScreen ({ 0, 0, 1200, 600 });
    EXPECT_NE (letterBoxed.getPixelAt (600, 300), kq::colours::background) << "the panel in the middle";
    kq::test::keepScreenshot (letterBoxed, "kit_editor_letterboxed");

    editor.logoClicked();
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return editor.aboutPanel != nullptr && editor.aboutPanel->hasKeyboardFocus (true);
    })) << "the About panel takes the keyboard focus";
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (20, 300) == kq::colours::background
               && kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (600, 1) == kq::colours::accentSoft;
    }));
    kq::test::keepScreenshot (kq::test::grabScreen ({ 0, 0, 1200, 600 }), "kit_about_panel");
}

TEST_F (WindowTest, HoverShowsAndHidesTheValueWindow)
{
    kq::test::FixtureArt art;
    art.addStrip ("knob", { 1, 2, 3 }, 1, 40, 40);
    const kq::ArtStore store (art.source());
    const auto skin = store.makeSkin();

    kq::Knob knob (processor.state, "gain", "Gain");
    knob.setSkin (&skin, "knob");
    knob.setSize (160, 200);
    show (knob);

    // The pointer moves on the X server, and the window's peer hears of it as it would from there.
    auto moveTo = [&knob] (juce::Point<int> local) {
        juce::Desktop::setMousePosition (knob.localPointToGlobal (local));
        kq::test::waitFor ([&] { return juce::Desktop::getMousePosition() == knob.localPointToGlobal (local); });
        knob.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), {},
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    moveTo (knob.slider.getBounds().getCentre());
    EXPECT_TRUE (kq::test::waitFor ([&] { return knob.valueWindow.isVisible(); })) << "the pointer entered the knob";
    EXPECT_EQ (knob.valueWindow.getDescription(), "Gain: 35.0");

    struct VisibilityCount : juce::ComponentListener
    {
        void componentVisibilityChanged (juce::Component&) override { ++changes; }
        int changes = 0;
    } flickers;
    knob.valueWindow.addComponentListener (&flickers);

    moveTo ({ knob.getWidth() / 2, 8 });
    EXPECT_TRUE (kq::test::waitFor ([&] { return knob.isMouseOver (true) && ! knob.slider.isMouseOver (true); }));
    EXPECT_TRUE (knob.valueWindow.isVisible());
    EXPECT_EQ (flickers.changes, 0) << "moving onto the knob's name keeps the window up";
    knob.valueWindow.removeComponentListener (&flickers);

    moveTo ({ knob.getWidth() + 50, knob.getHeight() + 50 });
    EXPECT_TRUE (kq::test::waitFor ([&] { return ! knob.valueWindow.isVisible(); })) << "the pointer left the knob";
}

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

// Each test gets its own JUCE GUI initialiser and a stub processor for the editor or knob under
// test.
class WindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    kq::test::StubProcessor processor;

    // X errors are tolerated first, and the component is placed at the screen's top-left so that a
    // screen grab of a rectangle in its own coordinates shows exactly it; show returns once the
    // component is showing and has a peer.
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
    // The editor's expected size below comes from build constants that match this screen width.
    ASSERT_EQ (primary->userArea.getWidth(), VORL_TEST_SCREEN_WIDTH) << "run by run_in_xvfb.sh";

    kq::test::TestEditor editor (processor, shippedSource());
    EXPECT_EQ (editor.getWidth(), VORL_TEST_EDITOR_WIDTH);
    EXPECT_EQ (editor.getHeight(), VORL_TEST_EDITOR_HEIGHT);

    show (editor);
    editor.repaint();
    // With the editor at 0, 0, this grab covers just the editor's bounds.
    const auto panelColour = [&] { return kq::test::grabScreen ({ 0, 0, editor.getWidth(), editor.getHeight() }); };
    // A black centre pixel means the X server has not painted the panel yet.
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return panelColour().getPixelAt (editor.getWidth() / 2, editor.getHeight() / 2) != juce::Colours::black;
    }));
    kq::test::keepScreenshot (panelColour(), "kit_editor_opening");

    // Wider than the design: letter-box bars left and right of the panel.
    editor.setSize (1200, 600);
    // At 1200 x 600, x = 20 lies in the left bar and must show the background colour, while x =
    // 600 is the middle of the panel.
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (20, 300) == kq::colours::background;
    }));
    const auto letterBoxed = kq::test::grabScreen ({ 0, 0, 1200, 600 });
    EXPECT_NE (letterBoxed.getPixelAt (600, 300), kq::colours::background) << "the panel in the middle";
    kq::test::keepScreenshot (letterBoxed, "kit_editor_letterboxed");

    editor.logoClicked();
    // The About panel appears and takes the focus after the click, so the test waits for both.
    ASSERT_TRUE (kq::test::waitFor ([&] {
        return editor.aboutPanel != nullptr && editor.aboutPanel->hasKeyboardFocus (true);
    })) << "the About panel takes the keyboard focus";
    ASSERT_TRUE (kq::test::waitFor ([&] {
        // The bar keeps the background while the top-middle pixel turns accentSoft.
        return kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (20, 300) == kq::colours::background
               && kq::test::grabScreen ({ 0, 0, 1200, 600 }).getPixelAt (600, 1) == kq::colours::accentSoft;
    }));
    kq::test::keepScreenshot (kq::test::grabScreen ({ 0, 0, 1200, 600 }), "kit_about_panel");
}

// A click anywhere in the editor leaves the keyboard focus with the editor itself, so the logo
// badge shows no focus ring; Tab takes the focus on to the badge, and the ring shows.
TEST_F (WindowTest, TheLogoShowsItsFocusRingForTheKeyboardOnly)
{
    kq::test::TestEditor editor (processor, shippedSource());
    show (editor);
    auto& badge = editor.logoBadge;
    // Counts the badge's pixels whose red, green and blue each lie within 24 of the accent colour;
    // zero means no ring was painted.
    const auto ringPixels = [&] {
        // Painted on the spot, with the focus the window gave it.
        const auto shot = badge.createComponentSnapshot (badge.getLocalBounds());
        auto count = 0;
        for (auto y = 0; y < shot.getHeight(); ++y)
            for (auto x = 0; x < shot.getWidth(); ++x)
            {
                const auto pixel = shot.getPixelAt (x, y);
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs (a - b) <= 24; };
                count += near (pixel.getRed(), kq::colours::accent.getRed())
                                 && near (pixel.getGreen(), kq::colours::accent.getGreen())
                                 && near (pixel.getBlue(), kq::colours::accent.getBlue())
                             ? 1
                             : 0;
            }
        return count;
    };

    // The click lands on the editor at mid width and 60% of its height.
    const auto background = juce::Point<float> (editor.getWidth() * 0.5f, editor.getHeight() * 0.6f);
    // A press and then a release go through the peer, as the X server would deliver them, making
    // one whole click.
    for (const auto down : { true, false })
        editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, background,
                                            down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
    ASSERT_TRUE (kq::test::waitFor ([&] { return editor.hasKeyboardFocus (false); })) << "the click moved the focus";
    EXPECT_FALSE (badge.hasKeyboardFocus (false)) << "the click left the badge alone";
    EXPECT_EQ (ringPixels(), 0) << "no ring after a click";

    // Tab, sent through the peer, moves the focus from the editor on to the badge.
    editor.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (kq::test::waitFor ([&] { return badge.hasKeyboardFocus (false); })) << "Tab moved the focus";
    EXPECT_GT (ringPixels(), 0) << "the ring for the keyboard's focus";
}

TEST_F (WindowTest, HoverShowsAndHidesTheValueWindow)
{
    kq::test::FixtureArt art;
    art.addStrip ("knob", { 1, 2, 3 }, 1, 40, 40);
    const kq::ArtStore store (art.source());
    const auto skin = store.makeSkin();

    // The description checked below reads the gain parameter's value from the stub processor's
    // state.
    kq::Knob knob (processor.state, "gain", "Gain");
    knob.setSkin (&skin, "knob");
    knob.setSize (160, 200);
    show (knob);

    // The pointer moves on the X server, and the window's peer hears of it as it would from there.
    auto moveTo = [&knob] (juce::Point<int> local) {
        // The real pointer moves first and the test waits for the X server to report it, so hover
        // checks that ask the desktop agree with the event then given to the peer.
        juce::Desktop::setMousePosition (knob.localPointToGlobal (local));
        kq::test::waitFor ([&] { return juce::Desktop::getMousePosition() == knob.localPointToGlobal (local); });
        knob.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), {},
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    moveTo (knob.slider.getBounds().getCentre());
    EXPECT_TRUE (kq::test::waitFor ([&] { return knob.valueWindow.isVisible(); })) << "the pointer entered the knob";
    EXPECT_EQ (knob.valueWindow.getDescription(), "Gain: 35.0");

    // Counts every hide and every show, so a window that blinks while the pointer moves shows up
    // as changes.
    struct VisibilityCount : juce::ComponentListener
    {
        void componentVisibilityChanged (juce::Component&) override { ++changes; }
        int changes = 0;
    } flickers;
    knob.valueWindow.addComponentListener (&flickers);

    // y = 8 lies inside the knob but, as the next check confirms, outside the slider.
    moveTo ({ knob.getWidth() / 2, 8 });
    EXPECT_TRUE (kq::test::waitFor ([&] { return knob.isMouseOver (true) && ! knob.slider.isMouseOver (true); }));
    EXPECT_TRUE (knob.valueWindow.isVisible());
    EXPECT_EQ (flickers.changes, 0) << "moving onto the knob's name keeps the window up";
    // Removed before the pointer leaves, so the expected hide is not counted.
    knob.valueWindow.removeComponentListener (&flickers);

    // 50 pixels past the bottom-right corner is outside the knob.
    moveTo ({ knob.getWidth() + 50, knob.getHeight() + 50 });
    EXPECT_TRUE (kq::test::waitFor ([&] { return ! knob.valueWindow.isVisible(); })) << "the pointer left the knob";
}

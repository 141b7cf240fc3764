/*
 * Tests for the editor base class, run through TestEditor and a StubProcessor. They cover the
 * opening scale chosen from display areas and the letterboxing of the 600 x 450 design onto whole
 * pixels. They also cover the resize limits, where the content and logo go with and without art,
 * and what the title strip, panel art, logo badge and about panel paint. The last test checks how
 * editors share a store of decoded art. The fixture tests hold a JUCE GUI initialiser so that
 * components and the desktop exist, and the pixel checks compare snapshots with kq::colours values
 * or with the fixture art's cell colours.
 */
#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <ShippedArt.h>

#include <gtest/gtest.h>

#include <random>

namespace
{

using kq::test::shippedSource;
using kq::test::TestEditor;

// The initialiser is declared before the processor, so it is built first and destroyed last, since
// members are destroyed in reverse order.
class EditorBaseTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    kq::test::StubProcessor processor;

    // Renders the component with its children at the given scale, so a scale of 2 yields an image
    // twice the logical size and callers index it in image pixels.
    static juce::Image snapshot (juce::Component& component, float scale = 1.0f)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    // Whether anything but the background was painted inside a region.
    static bool paintedIn (const juce::Image& image, juce::Rectangle<int> region)
    {
        // Scans row by row and returns at the first pixel that is not the background colour; an
        // empty region never enters the loop and counts as unpainted.
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (image.getPixelAt (x, y) != kq::colours::background)
                    return true;

        return false;
    }
};

} // namespace

// Each case gives the primary display's area, the area of the display under the mouse, and the
// window size expected for the 600 x 450 design. For 1920 x 1050 the expected 900 x 675 is a scale
// of 1.5. An 800 x 600 display gets the design size itself. With only the mouse display known,
// 1280 x 690 gives the same 644 x 483 as when it is primary. With both areas empty, the expected
// size is 900 x 675.
TEST (EditorBaseSizing, OpensAtTheDesignSizeScaledToTheDisplay)
{
    struct Case
    {
        juce::Rectangle<int> primary, mouse;
        int width, height;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1050 }, {}, 900, 675 },
        { { 0, 0, 1280, 690 }, {}, 644, 483 },
        { { 0, 0, 1366, 728 }, {}, 679, 510 },
        { { 0, 0, 800, 600 }, {}, 600, 450 },
        { { 0, 0, 2560, 1400 }, { 2560, 0, 1920, 1050 }, 900, 675 },
        { {}, { 0, 0, 1280, 690 }, 644, 483 },
        { {}, {}, 900, 675 },
    };

    for (const auto& c : cases)
    {
        const float scale = kq::EditorBase::openingScaleFor (c.primary, c.mouse, 600, 450);
        // Sizes are compared after rounding scale times design size, so the scale only has to land
        // within half a pixel; 644 / 600 and 483 / 450 both give about 1.073.
        EXPECT_EQ (juce::roundToInt (scale * 600.0f), c.width) << c.primary.toString() << " / " << c.mouse.toString();
        EXPECT_EQ (juce::roundToInt (scale * 450.0f), c.height) << c.primary.toString() << " / " << c.mouse.toString();
    }

    // A zero design width must not divide into anything: the scale comes back as exactly 1.
    EXPECT_EQ (kq::EditorBase::openingScaleFor ({ 0, 0, 1920, 1050 }, {}, 0, 450), 1.0f);
}

// Each case sets a window size and expects the design rectangle and the scale. A 1000 x 450 window
// keeps 600 x 450 with 200-pixel bars each side. A 900 x 700 window gets a 900 x 675 design 13
// down, which is half of the 25 spare rows rounded down. A 757 x 700 window gets 757 x 568, so the
// scale is the whole-pixel width over 600 rather than a round value. Likewise 1001 x 749 gives a
// 999-wide design starting at x 1.
TEST_F (EditorBaseTest, LetterBoxesTheDesignOnWholePixels)
{
    TestEditor editor (processor, {});

    struct Case
    {
        int width, height;
        juce::Rectangle<int> design;
        float uiScale;
    };
    const Case cases[] = {
        { 600, 450, { 0, 0, 600, 450 }, 1.0f },
        { 1000, 450, { 200, 0, 600, 450 }, 1.0f },
        { 900, 700, { 0, 13, 900, 675 }, 1.5f },
        { 757, 700, { 0, 66, 757, 568 }, 757.0f / 600.0f },
        { 1000, 601, { 100, 0, 801, 601 }, 801.0f / 600.0f },
        { 1001, 749, { 1, 0, 999, 749 }, 999.0f / 600.0f },
    };

    for (const auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (editor.getDesignArea(), c.design) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (editor.getUiScale(), c.uiScale) << c.width << " x " << c.height;
        // The skin's scale has to follow the editor's, or art drawn through the skin would not
        // line up with the layout.
        EXPECT_FLOAT_EQ (editor.skin.scale, c.uiScale) << c.width << " x " << c.height;
    }
}

// A 100 x 100 request rises to the 600 x 450 minimum and 9000 x 9000 is cut to 6000 x 6000. A 700
// x 8000 request keeps its width and is held to 6000 tall, so each side is limited on its own with
// no fixed aspect ratio.
TEST_F (EditorBaseTest, ResizesOnlyWithinItsLimits)
{
    TestEditor editor (processor, {});
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    const juce::Rectangle<int> requests[] = { { 0, 0, 100, 100 }, { 0, 0, 9000, 9000 }, { 0, 0, 700, 8000 } };
    const juce::Rectangle<int> results[] = { { 0, 0, 600, 450 }, { 0, 0, 6000, 6000 }, { 0, 0, 700, 6000 } };

    for (size_t i = 0; i < std::size (requests); ++i)
    {
        auto bounds = requests[i];
        // The four flags follow JUCE's order of top, left, bottom and right, so only the bottom
        // and right edges stretch, as with a corner drag; the limits are the union of all
        // displays.
        constrainer->checkBounds (bounds, editor.getBounds(),
                                  juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true,
                                  true);
        EXPECT_EQ (bounds, results[i]) << requests[i].toString();
    }

    EXPECT_TRUE (editor.isResizable());
}

// Whatever sizes a host or the user tries, the design maps onto whole pixels and no child of the
// editor ever reaches outside the window.
TEST_F (EditorBaseTest, NoResizeLeavesAFractionalDesignOrAChildOutside)
{
    // logoClicked shows the about panel first, so the random sizes also test it as a child that
    // must stay inside. Seed 7 makes the 300 sizes, each side from 600 to 3000, the same on every
    // run, so a failure can be replayed.
    TestEditor editor (processor, shippedSource());
    editor.logoClicked();
    std::mt19937 random (7);
    std::uniform_int_distribution<int> side (600, 3000);

    for (int i = 0; i < 300; ++i)
    {
        editor.setSize (side (random), side (random));
        const auto bounds = editor.getLocalBounds();
        const auto design = editor.getDesignArea();

        // The design width must equal scale times 600 within a thousandth, which holds only if the
        // scale was taken from a whole-pixel width.
        ASSERT_NEAR ((float) design.getWidth(), editor.getUiScale() * 600.0f, 1.0e-3f) << bounds.toString();
        ASSERT_TRUE (bounds.contains (design)) << bounds.toString();
        ASSERT_TRUE (bounds.contains (editor.lastContent)) << bounds.toString();

        // Hidden children are exempt, while each visible child, the about panel included, must fit
        // inside the window.
        for (auto* child : editor.getChildren())
            ASSERT_TRUE (! child->isVisible() || bounds.contains (child->getBounds())) << bounds.toString();
    }
}

// Without art, the content area is the design inset by 12 at the sides and bottom and by 42 at the
// top, which gives 576 x 396. The logo is a 24-pixel square 3 down whose right edge at 588 matches
// the content's. With the shipped art at 900 x 675, the content fills the design and the badge
// shows. place maps design units through the 1.5 scale even for a name the art lacks, turning 10,
// 10, 20, 20 into 15, 15, 30, 30.
TEST_F (EditorBaseTest, PlacesContentAndLogoFromTheArtOrTheTitleStrip)
{
    {
        TestEditor plain (processor, {});
        plain.setSize (600, 450);
        EXPECT_EQ (plain.getContentArea(), juce::Rectangle<int> (12, 42, 576, 396));
        EXPECT_EQ (plain.lastContent, plain.getContentArea());
        EXPECT_EQ (plain.logoBounds(), juce::Rectangle<int> (564, 3, 24, 24));
        EXPECT_FALSE (plain.logoBadge.isVisible());
        plain.setSize (1200, 900);
        EXPECT_FALSE (plain.logoBadge.isVisible()) << "an editor without art never shows the badge";
    }

    TestEditor product (processor, shippedSource());
    product.setSize (900, 675);
    EXPECT_EQ (product.getContentArea(), juce::Rectangle<int> (0, 0, 900, 675));
    EXPECT_TRUE (product.logoBadge.isVisible());
    EXPECT_EQ (product.logoBadge.getBounds(), juce::Rectangle<int> (825, 600, 66, 66));
    EXPECT_EQ (product.place ("missing", { 10.0f, 10.0f, 20.0f, 20.0f }), juce::Rectangle<int> (15, 15, 30, 30));
}

// Each case names the rule's row and its two ends. Outline colour is expected 2 pixels inside each
// end, and some other colour 2 outside and on the row below, so the rule is one pixel high. With
// only a logo, the rule stops at 558 rather than 588. At 900 x 700 the design starts at 13, so the
// rule lies at 13 + 30 x 1.5 = 58 and spans 18 to 882.
TEST_F (EditorBaseTest, PaintsTheTitleStripWithoutPanelArt)
{
    kq::test::FixtureArt logoOnly;
    // Art that holds a logo but no panel, so the strip is still drawn.
    logoOnly.addStrip ("logo", { 1, 2 }, 1, 44, 44);

    struct Case
    {
        const char* what;
        kq::ArtSource source;
        int width, height, ruleY, ruleLeft, ruleRight;
    };
    const Case cases[] = {
        { "no art", {}, 600, 450, 30, 12, 588 },
        { "a logo", logoOnly.source(), 600, 450, 30, 12, 558 },
        { "no art, 900 x 700", {}, 900, 700, 58, 18, 882 },
    };

    for (const auto& c : cases)
    {
        TestEditor editor (processor, c.source);
        editor.setSize (c.width, c.height);
        const auto image = snapshot (editor);

        EXPECT_EQ (image.getPixelAt (c.ruleLeft + 2, c.ruleY), kq::colours::outline) << c.what;
        EXPECT_EQ (image.getPixelAt (c.ruleRight - 2, c.ruleY), kq::colours::outline) << c.what;
        EXPECT_NE (image.getPixelAt (c.ruleRight + 2, c.ruleY), kq::colours::outline) << c.what;
        EXPECT_NE (image.getPixelAt (c.ruleLeft - 2, c.ruleY), kq::colours::outline) << c.what;
        EXPECT_NE (image.getPixelAt (c.ruleLeft + 2, c.ruleY + 1), kq::colours::outline) << c.what;

        // The name stands at the strip's left, the version ends at the rule's right end.
        const int top = editor.getDesignArea().getY();
        EXPECT_TRUE (paintedIn (image, { c.ruleLeft, top, 40, c.ruleY - top })) << c.what;
        EXPECT_TRUE (paintedIn (image, { c.ruleRight - 40, top, 40, c.ruleY - top })) << c.what;
        EXPECT_FALSE (paintedIn (image, { c.ruleRight + 1, top + 1, 4, c.ruleY - top - 1 })) << c.what;
        // The strip's middle must stay bare, and so must the left half of the area below it, since
        // nothing paints there without panel art.
        EXPECT_FALSE (paintedIn (image, { c.width / 2 - 20, top, 40, c.ruleY - top })) << c.what;
        EXPECT_FALSE (paintedIn (image, { 0, c.ruleY + 2, c.width / 2, c.height / 2 })) << c.what;
    }
}

// At snapshot scale 2, the panel must be drawn from its 2x cell. At width 620 the side bars are 10
// wide and their corner is expected darker than the backdrop tile. At 615 and 600 the corner shows
// the backdrop unchanged, or there is no bar to check.
TEST_F (EditorBaseTest, PaintsPanelArtOverTheDesignAndAVignetteOnlyInWideBars)
{
    kq::test::FixtureArt art;
    art.addStrip ("panel", { 1, 2, 3 }, 1, 60, 45).addStrip ("backdrop", { 1 }, 1, 8, 8);
    const auto backdrop = kq::test::cellColour (1, 0);

    struct Case
    {
        int width;
        bool vignette;
    };

    for (const auto& c : { Case { 620, true }, Case { 615, false }, Case { 600, false } })
    {
        TestEditor editor (processor, art.source());
        editor.setSize (c.width, 450);
        const auto image = snapshot (editor, 2.0f);

        EXPECT_EQ (kq::test::whichCell (image.getPixelAt (image.getWidth() / 2, 300)).scale, 2) << "the 2x panel";
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 300), kq::test::cellColour (2, 0));

        if (c.width > 600)
        {
            const auto corner = image.getPixelAt (1, 1);
            EXPECT_EQ (corner != backdrop, c.vignette) << c.width << ": the bar's corner";
            // Whether vignetted or not, the corner is never brighter than the backdrop; the small
            // margin absorbs brightness rounding.
            EXPECT_LT (corner.getBrightness(), backdrop.getBrightness() + 0.001f);
        }
    }
}

// paintButton is called directly on a 44 x 44 image, so the badge's drawing is checked without the
// editor around it. At rest the logo reaches the edge. Pressed, it shrinks inward so column 0 is
// clear while column 3 shows the logo, and its centre stays unveiled. Hovered, the centre gets a
// brighter veil. Without a skin nothing is drawn.
TEST_F (EditorBaseTest, TheLogoBadgeSinksVeilsAndRings)
{
    kq::test::FixtureArt art;
    art.addStrip ("logo", { 1 }, 1, 44, 44);
    TestEditor editor (processor, art.source());
    editor.setSize (600, 450);
    auto& badge = editor.logoBadge;
    // Set after the editor's layout so that the badge matches the image it is painted into.
    badge.setBounds (0, 0, 44, 44);
    const auto logo = kq::test::cellColour (1, 0);

    auto paintBadge = [&] (bool highlighted, bool down) {
        juce::Image image (juce::Image::ARGB, 44, 44, true);
        juce::Graphics g (image);
        badge.paintButton (g, highlighted, down);
        return image;
    };

    const auto resting = paintBadge (false, false);
    EXPECT_EQ (resting.getPixelAt (1, 22), logo);

    const auto pressed = paintBadge (false, true); // inset 1.76 on each side
    EXPECT_EQ (pressed.getPixelAt (0, 22).getAlpha(), 0);
    EXPECT_EQ (pressed.getPixelAt (3, 22), logo);
    EXPECT_EQ (pressed.getPixelAt (22, 22), logo) << "no veil while pressed";

    const auto hovered = paintBadge (true, false);
    EXPECT_NE (hovered.getPixelAt (22, 22), logo);
    EXPECT_GT (hovered.getPixelAt (22, 22).getBrightness(), logo.getBrightness());

    badge.skin = nullptr;
    EXPECT_EQ (paintBadge (false, false).getPixelAt (22, 22).getAlpha(), 0) << "no skin, nothing drawn";
}

TEST_F (EditorBaseTest, TheAboutPanelCoversTheEditorAndComesBack)
{
    TestEditor editor (processor, shippedSource());
    editor.setSize (600, 450);
    // JUCE's triggerClick posts the click as a message, so pending messages are delivered before
    // the panel is looked for.
    editor.logoBadge.triggerClick();
    kq::test::deliverPendingMessages();

    auto* panel = editor.aboutPanel.get();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), editor.getLocalBounds());
    const auto& children = editor.getChildren();

    // Every child after the panel in z-order must be always-on-top, so the panel sits in front of
    // all the others.
    for (int i = children.indexOf (panel) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << "in front of every child but the corner resizer";

    // The five rows form a 300-wide column centred at x 150, and the whole stack from 142 to 308
    // is 166 tall and centred: (450 - 166) / 2 = 142.
    EXPECT_EQ (panel->nameLabel.getBounds(), juce::Rectangle<int> (150, 142, 300, 38));
    EXPECT_EQ (panel->versionLabel.getBounds(), juce::Rectangle<int> (150, 180, 300, 28));
    EXPECT_EQ (panel->taglineLabel.getBounds(), juce::Rectangle<int> (150, 208, 300, 28));
    EXPECT_EQ (panel->linkButton.getBounds(), juce::Rectangle<int> (150, 248, 300, 28));
    EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (150, 280, 300, 28));

    EXPECT_EQ (panel->nameLabel.getText(), KQ_TEST_PRODUCT_NAME);
    EXPECT_EQ (panel->versionLabel.getText(), "Version " KQ_TEST_PRODUCT_VERSION);
    EXPECT_EQ (panel->taglineLabel.getText(), "Free, from Plumwick.");
    EXPECT_EQ (panel->linkButton.getButtonText(), KQ_TEST_MAKER_HOST);
    EXPECT_EQ (panel->linkButton.getTitle(), "Open " KQ_TEST_MAKER_HOST);
    EXPECT_EQ (editor.logoBadge.getTitle(), "Plumwick");

    const auto image = snapshot (*panel);
    // Row 1 shows the soft accent edge, while row 4 is already plain background.
    EXPECT_EQ (image.getPixelAt (300, 1), kq::colours::accentSoft);
    EXPECT_EQ (image.getPixelAt (300, 4), kq::colours::background);

    // Closing is also delivered as a message; it hides the panel without destroying it.
    panel->closeButton.triggerClick();
    kq::test::deliverPendingMessages();
    EXPECT_FALSE (panel->isVisible());

    editor.setSize (900, 675);
    EXPECT_EQ (panel->getBounds(), editor.getLocalBounds()) << "kept the editor's size while hidden";
    editor.logoClicked();
    EXPECT_EQ (editor.aboutPanel.get(), panel) << "one panel per editor";
    EXPECT_TRUE (panel->isVisible());
    // The reused panel lays out again for 900 x 675: (900 - 300) / 2 = 300 and (675 - 166) / 2 =
    // 254, rounded down.
    EXPECT_EQ (panel->nameLabel.getPosition(), juce::Point<int> (300, 254));
}

// Two editors alive together hold one store, and pictures decoded while snapshotting the first are
// counted when releasing through the second. After both are destroyed, a new editor's store has
// nothing decoded, so the store lives only as long as some editor holds it.
TEST_F (EditorBaseTest, EditorsShareTheCacheAndTheLastOneTakesItAlong)
{
    {
        TestEditor first (processor, shippedSource());
        TestEditor second (processor, shippedSource());
        EXPECT_EQ (first.skin.store, second.skin.store);
        snapshot (first, 2.0f);
        EXPECT_GT (second.skin.store->releaseDecoded(), 0) << "pictures decoded by one editor serve the other";
    }

    TestEditor next (processor, shippedSource());
    EXPECT_EQ (next.skin.store->releaseDecoded(), 0) << "a new editor starts with a new store";
}

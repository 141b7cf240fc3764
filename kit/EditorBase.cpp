/*
 * Hosts a plug-in editor's frame: a design of fixed size letter-boxed into a resizable window,
 * with the product's panel art or a drawn title strip, a logo badge and an About panel. The
 * constructor builds a Skin from the process-wide art cache and hands it to the look-and-feel and
 * the badge. resized sets the skin's scale, places the badge and passes the content area to the
 * product's layoutContent. getDesignArea is the base of every other rectangle: getUiScale, place,
 * getContentArea and logoBounds all derive from it. paint fills only the letter-box bars when an
 * opaque panel covers the design.
 */
#include "EditorBase.h"

#include <cmath>

namespace kq
{

namespace
{

// These strings come from build definitions, so every product built from this kit shows its own
// name, version and address.
const juce::String productName { KQ_PRODUCT_NAME };
const juce::String productVersion { KQ_PRODUCT_VERSION };
const juce::String makerHost { KQ_MAKER_HOST };
const juce::String makerUrl { KQ_MAKER_URL };

// Upper bound of both resize limits in setDefaultSize, in editor pixels.
constexpr int maxEditorSide = 6000;

} // namespace

//==============================================================================
EditorBase::EditorBase (juce::AudioProcessor& owner, const ArtSource& source, int width, int height)
    : juce::AudioProcessorEditor (owner),
      skin (artCache->forSource (source).makeSkin()),
      designWidth (width),
      designHeight (height)
{
    // Points at the member skin, which is declared before lookAndFeel and so is already built and
    // outlives it.
    lookAndFeel.skin = &skin;
    setLookAndFeel (&lookAndFeel);

    logoBadge.skin = &skin;
    logoBadge.setTitle ("Plumwick");
    logoBadge.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoBadge.onClick = [this] { logoClicked(); };
    // Added hidden: resized shows it only once the skin holds logo art.
    addChildComponent (logoBadge);

    setOpaque (true);

    // A click anywhere in the editor, or the host's window taking the focus, hands the keyboard
    // focus to the first component that wants it. The editor takes it itself, so that the logo
    // badge (the one stop inside) gets it, ring and all, only when Tab moves on to it.
    setWantsKeyboardFocus (true);

    // Only LV2 builds need this; for other wrappers hostArea stays null.
    if (owner.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        hostArea = std::make_unique<compat::HostAreaFollower> (*this);
}

// No art source gives an empty skin, so the editor paints the title strip instead of a panel.
EditorBase::EditorBase (juce::AudioProcessor& owner, int width, int height)
    : EditorBase (owner, ArtSource {}, width, height)
{
}

EditorBase::~EditorBase()
{
    // Cleared before the lookAndFeel member is destroyed, so no component is left pointing at a
    // deleted look-and-feel.
    setLookAndFeel (nullptr);
}

void EditorBase::visibilityChanged()
{
}

// Every key other than an unshifted Tab on the editor itself returns false, so the key keeps
// travelling to other listeners.
bool EditorBase::keyPressed (const juce::KeyPress& key)
{
    // Tab from the editor itself goes on to its first stop inside, also in a window where the
    // editor has no parent for JUCE to move the focus on in.
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! key.getModifiers().isShiftDown() && hasKeyboardFocus (false))
        if (auto traverser = createKeyboardFocusTraverser())
            if (auto* first = traverser->getDefaultComponent (this))
            {
                first->grabKeyboardFocus();
                return true;
            }

    return false;
}

void EditorBase::layoutContent (juce::Rectangle<int>)
{
}

void EditorBase::artReleased()
{
}

void EditorBase::timerCallback()
{
    stopTimer();
}

bool EditorBase::hasPanelArt() const
{
    return usable (skin.panel);
}

//==============================================================================
void EditorBase::setDefaultSize()
{
    setResizable (true, true);
    // The design size is the minimum, so the design can never be shrunk below one editor pixel per
    // design pixel.
    setResizeLimits (designWidth, designHeight, maxEditorSide, maxEditorSide);
    const float scale = openingScale (designWidth, designHeight);
    setSize (juce::roundToInt (scale * (float) designWidth), juce::roundToInt (scale * (float) designHeight));
}

float EditorBase::openingScale (int width, int height)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    const auto* underMouse = displays.getDisplayForPoint (juce::Desktop::getMousePosition(), false);

    return openingScaleFor (primary != nullptr ? primary->userArea : juce::Rectangle<int>(),
                            underMouse != nullptr ? underMouse->userArea : juce::Rectangle<int>(), width, height);
}

float EditorBase::openingScaleFor (juce::Rectangle<int> primaryArea, juce::Rectangle<int> mouseArea, int width,
                                   int height)
{
    // A design with no size has no ratio to fit, so it opens unscaled.
    if (width <= 0 || height <= 0)
        return 1.0f;

    const bool primaryUsable = primaryArea.getWidth() > 0 && primaryArea.getHeight() > 0;
    const bool mouseUsable = mouseArea.getWidth() > 0 && mouseArea.getHeight() > 0;
    int usableWidth = 0, usableHeight = 0;

    // With two displays, each dimension is taken from the smaller one: the window must fit either.
    if (primaryUsable)
    {
        usableWidth = primaryArea.getWidth();
        usableHeight = primaryArea.getHeight();

        if (mouseUsable)
        {
            usableWidth = juce::jmin (usableWidth, mouseArea.getWidth());
            usableHeight = juce::jmin (usableHeight, mouseArea.getHeight());
        }
    }
    else if (mouseUsable)
    {
        usableWidth = mouseArea.getWidth();
        usableHeight = mouseArea.getHeight();
    }
    else
    {
        // With no display reported at all, the largest opening scale is used.
        return 1.5f;
    }

    // The design may fill 70% of the usable height and 90% of the width. For a 1280 x 720 area and
    // an 800 x 500 design: min (720 * 0.7 / 500 = 1.008, 1280 * 0.9 / 800 = 1.44) gives 1.008. A
    // 1920 x 1040 area with a 600 x 400 design gives 1.82, clamped to 1.5.
    const float scale =
        juce::jmin ((float) usableHeight * 0.7f / (float) height, (float) usableWidth * 0.9f / (float) width);
    return juce::jlimit (1.0f, 1.5f, scale);
}

//==============================================================================
juce::Rectangle<int> EditorBase::getDesignArea() const
{
    const auto bounds = getLocalBounds();

    if (designWidth <= 0 || designHeight <= 0)
        return bounds;

    // The smaller ratio keeps the whole design visible. In a 1000 x 500 window a 600 x 400 design
    // takes min (1.25, 1.667) = 1.25, so it is 750 x 500 at x = 500 - 375 = 125, y = 0.
    const float scale =
        juce::jmin ((float) bounds.getHeight() / (float) designHeight, (float) bounds.getWidth() / (float) designWidth);
    const int width = juce::roundToInt ((float) designWidth * scale);
    const int height = juce::roundToInt ((float) designHeight * scale);

    // Each half on its own: a 1001-wide window centres a 999-wide design at x = 500 - 499.
    return { bounds.getX() + bounds.getWidth() / 2 - width / 2, bounds.getY() + bounds.getHeight() / 2 - height / 2,
             width, height };
}

float EditorBase::getUiScale() const
{
    if (designWidth <= 0)
        return 1.0f;

    // Measured from the rounded design width rather than the raw ratio, so scaled positions line
    // up with the design area's whole pixels: 750 / 600 gives 1.25.
    return (float) getDesignArea().getWidth() / (float) designWidth;
}

juce::Rectangle<int> EditorBase::place (const juce::String& name, juce::Rectangle<float> fallback) const
{
    const auto origin = getDesignArea().getPosition();
    const float k = getUiScale();
    // The manifest rectangle is in design pixels. At k = 1.25 with origin (125, 0), a rectangle
    // (100, 40, 40, 20) lands at (250, 50, 50, 25).
    const auto r = skin.manifest.rect (name, fallback);

    return { origin.x + juce::roundToInt (r.getX() * k), origin.y + juce::roundToInt (r.getY() * k),
             juce::roundToInt (r.getWidth() * k), juce::roundToInt (r.getHeight() * k) };
}

juce::Rectangle<int> EditorBase::getContentArea() const
{
    // A panel, or a manifest that names the area, takes the rectangle from the manifest; the
    // fallback starts below a 30-pixel strip with a 12-pixel margin on the other three sides.
    if (hasPanelArt() || skin.manifest.hasRect ("content"))
        return place ("content", { 12.0f, 30.0f, (float) designWidth - 24.0f, (float) designHeight - 42.0f });

    const auto design = getDesignArea();
    const float k = getUiScale();
    const int strip = juce::roundToInt (30.0f * k);
    const int margin = juce::roundToInt (12.0f * k);

    // Without a panel the area sits a margin below the title strip: a 600 x 400 design at k = 1
    // gives (12, 42, 576, 346) from the design's corner. The jmax calls keep a tiny window from
    // giving negative sizes.
    return { design.getX() + margin, design.getY() + strip + margin, juce::jmax (0, design.getWidth() - 2 * margin),
             juce::jmax (0, juce::jmax (0, design.getHeight() - strip) - 2 * margin) };
}

juce::Rectangle<int> EditorBase::logoBounds() const
{
    if (hasPanelArt() && skin.manifest.hasRect ("logo"))
        return place ("logo", {});

    const auto design = getDesignArea();
    const float k = getUiScale();
    const int side = juce::roundToInt (24.0f * k);

    // A 24-pixel badge is placed 12 design pixels from the design's right edge and 3 from its top:
    // at width 600 and k = 1 it spans x 564 to 588.
    return { design.getX() + juce::roundToInt ((float) (designWidth - 12 - 24) * k),
             design.getY() + juce::roundToInt (3.0f * k), side, side };
}

void EditorBase::resized()
{
    // Set first, so the skin carries the scale of this size before the badge is placed and the
    // product's layout runs.
    skin.scale = getUiScale();

    // An open About panel keeps covering the whole editor as it resizes.
    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());

    const bool hasLogo = usable (skin.art ("logo"));
    logoBadge.setVisible (hasLogo);

    if (hasLogo)
        logoBadge.setBounds (logoBounds());

    layoutContent (getContentArea());
}

void EditorBase::releaseArtMemory()
{
    if (skin.store != nullptr)
        skin.store->releaseDecoded();

    // The caches hold pixels resampled from the released pictures, so they are emptied too and
    // rebuilt on the next paint.
    panelPixels.clear();
    letteringPixels.clear();

    artReleased();

    // A hidden editor is not repainted; its next paint after showing redraws from the store.
    if (isShowing())
        repaint();
}

//==============================================================================
void EditorBase::paint (juce::Graphics& g)
{
    const auto design = getDesignArea();
    {
        // Inside its outermost pixels an opaque panel hides the background: it is filled only where it shows.
        juce::Graphics::ScopedSaveState state (g);

        // Reduced by one pixel so the panel's possibly soft outer edge still has the background
        // under it.
        if (hasPanelArt() && panelPixels.isOpaqueInside())
            g.excludeClipRegion (design.reduced (1));

        g.fillAll (colours::background);
    }

    if (hasPanelArt())
    {
        const float pixelScale = skin.pixelScale (g);
        paintBackdrop (g);

        // A zero-size design has nothing to resample, so the panel caches are left alone.
        if (design.getWidth() > 0 && design.getHeight() > 0)
        {
            panelPixels.draw (g, *skin.panel, design.toFloat(), pixelScale);

            if (usable (skin.lettering))
                letteringPixels.draw (g, *skin.lettering, design.toFloat(), pixelScale);
        }

        return;
    }

    const float k = getUiScale();
    const int margin = juce::roundToInt (12.0f * k);
    // Clamped to the design height so the strip and its line never fall below a very short design.
    const int strip = juce::jmax (0, juce::jmin (juce::roundToInt (30.0f * k), design.getHeight()));
    const juce::Rectangle<int> textArea { design.getX() + margin, design.getY(),
                                          juce::jmax (0, design.getWidth() - 2 * margin), strip };

    g.setColour (colours::text);
    g.setFont (LookAndFeel::titleFont (16.0f * k));
    g.drawText (productName, textArea, juce::Justification::centredLeft, true);

    auto versionArea = textArea;

    if (logoBadge.isVisible())
    {
        // The version text ends 6 design pixels left of the badge. left never exceeds limit, so
        // the width stays zero or more even when the badge overlaps the margin.
        const int limit = logoBadge.getX() - juce::roundToInt (6.0f * k);
        const int left = juce::jmin (textArea.getX(), limit);
        versionArea = { left, textArea.getY(), limit - left, textArea.getHeight() };
    }

    g.setColour (colours::textDim);
    g.setFont (LookAndFeel::bodyFont (12.0f * k));
    g.drawText ("v" + productVersion, versionArea, juce::Justification::centredRight, true);

    g.setColour (colours::outline);
    // The rule spans the version area, which stops short of the badge when it is visible.
    g.drawHorizontalLine (design.getY() + strip, (float) versionArea.getX(), (float) versionArea.getRight());
}

void EditorBase::paintBackdrop (juce::Graphics& g)
{
    const auto* backdrop = skin.art ("backdrop");

    if (! usable (backdrop))
        return;

    const auto& picture = backdrop->forScale (skin.pixelScale (g));

    if (! picture.isValid())
        return;

    // Tiled from the window's origin, so the pattern stays fixed as the window grows instead of
    // moving with the design.
    g.setTiledImageFill (picture, 0, 0, 1.0f);
    g.fillAll();

    const auto bounds = getLocalBounds().toFloat();
    const auto design = getDesignArea().toFloat();
    const float designRadius = 0.5f * std::hypot (design.getWidth(), design.getHeight());
    const float windowRadius = 0.5f * std::hypot (bounds.getWidth(), bounds.getHeight());

    // Only a window noticeably larger than the design gets the bars darkened towards its corners.
    if (designRadius * 1.02f < windowRadius)
    {
        const auto centre = bounds.getCentre();
        // A radial gradient from the centre out to the window's corner distance, 0x4d black at the
        // rim.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, centre, juce::Colour (0x4d000000),
                                       centre.translated (0.0f, windowRadius), true);
        // The added stop keeps the inside of the design's circle clear: design radius 500 in a
        // window of radius 600 puts it at 0.833. jlimit keeps the stop strictly between the two
        // end colours.
        vignette.addColour (juce::jlimit (0.001, 0.999, (double) (designRadius / windowRadius)),
                            juce::Colours::transparentBlack);
        g.setGradientFill (vignette);
        g.fillAll();
    }
}

void EditorBase::logoClicked()
{
    // Built on first use and reused afterwards, so its labels are set up only once.
    if (aboutPanel == nullptr)
    {
        aboutPanel = std::make_unique<AboutPanel>();
        addChildComponent (*aboutPanel);
    }

    aboutPanel->setBounds (getLocalBounds());
    aboutPanel->setVisible (true);
    // Passing true also gives the panel keyboard focus, which moves it off the controls beneath.
    aboutPanel->toFront (true);
}

//==============================================================================
EditorBase::LogoBadge::LogoBadge() : juce::Button ("Plumwick")
{
}

EditorBase::LogoBadge::~LogoBadge() = default;

void EditorBase::LogoBadge::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto* logo = skin != nullptr ? skin->art ("logo") : nullptr;

    if (! usable (logo))
        return;

    // An empty artArea means the logo fills the whole button.
    auto area = artArea.getWidth() > 0.0f && artArea.getHeight() > 0.0f ? artArea : getLocalBounds().toFloat();

    if (down)
    {
        // Pressed, the logo sinks in by the same inset on both axes.
        const float inset = 0.04f * area.getWidth();
        // The inset is taken from the width and applied to both axes, so a round logo stays round;
        // for a 24-pixel badge it is 0.96 pixels on each side.
        area = { area.getX() + inset, area.getY() + inset, juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
                 juce::jmax (0.0f, area.getHeight() - 2.0f * inset) };
    }

    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
    {
        const auto& picture = logo->forScale (skin->pixelScale (g));

        if (picture.isValid())
            g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit, false);
    }

    // The hover wash is skipped while pressed, when the sunken logo alone shows the press.
    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillEllipse (area);
    }

    if (showsFocusRing && hasKeyboardFocus (false))
    {
        g.setColour (colours::accent);
        g.drawEllipse (area.reduced (1.0f), 1.5f);
    }
}

void EditorBase::LogoBadge::focusGained (FocusChangeType cause)
{
    // Any focus change other than a mouse click counts as keyboard focus and shows the ring.
    showsFocusRing = cause != focusChangedByMouseClick;
    repaint();
}

void EditorBase::LogoBadge::focusLost (FocusChangeType)
{
    showsFocusRing = false;
    repaint();
}

//==============================================================================
EditorBase::AboutPanel::AboutPanel() : linkButton (makerHost), closeButton ("Close")
{
    setOpaque (true);
    // The panel has its own look-and-feel, separate from the editor's skinned one; the destructor
    // clears it before the member goes.
    setLookAndFeel (&lookAndFeel);

    nameLabel.setText (productName, juce::dontSendNotification);
    nameLabel.setFont (LookAndFeel::titleFont (26.0f));
    nameLabel.setColour (juce::Label::textColourId, colours::text);

    versionLabel.setText ("Version " + productVersion, juce::dontSendNotification);
    versionLabel.setFont (LookAndFeel::bodyFont (13.0f));
    versionLabel.setColour (juce::Label::textColourId, colours::textDim);

    taglineLabel.setText ("Free, from Plumwick.", juce::dontSendNotification);
    taglineLabel.setFont (LookAndFeel::bodyFont (14.0f));
    taglineLabel.setColour (juce::Label::textColourId, colours::textDim);

    for (auto* label : { &nameLabel, &versionLabel, &taglineLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    // Closing only hides the panel; logoClicked shows the same object again.
    closeButton.onClick = [this] { setVisible (false); };

    // The address is a build constant, checked when the build is configured to be a plain https
    // address that no shell would read as more than one word.
    linkButton.onClick = [] { juce::URL (makerUrl).launchInDefaultBrowser(); };
    linkButton.setTitle ("Open " + makerHost);

    addAndMakeVisible (linkButton);
    addAndMakeVisible (closeButton);
}

EditorBase::AboutPanel::~AboutPanel()
{
    setLookAndFeel (nullptr);
}

void EditorBase::AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
    g.setColour (colours::accentSoft);
    // A thin accent bar along the top edge, no taller than the panel itself.
    g.fillRect (0, 0, getWidth(), juce::jmin (3, getHeight()));
}

void EditorBase::AboutPanel::resized()
{
    const auto bounds = getLocalBounds();
    // The column is at most 300 pixels wide with at least 12 pixels of margin on each side.
    const int column = juce::jmin (getWidth() - 24, 300);
    const int left = bounds.getX() + (bounds.getWidth() - column) / 2;
    // 166 is the block's full height: 38 + 28 + 28 for the labels, a 12-pixel gap, then two
    // 28-pixel buttons 4 pixels apart, ending at top + 166.
    const int top = bounds.getY() + (bounds.getHeight() - 166) / 2;

    nameLabel.setBounds (left, top, column, 38);
    versionLabel.setBounds (left, top + 38, column, 28);
    taglineLabel.setBounds (left, top + 66, column, 28);
    linkButton.setBounds (left, top + 106, column, 28);
    closeButton.setBounds (left, top + 138, column, 28);
}

} // namespace kq

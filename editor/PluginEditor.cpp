/*
 * Draws either a plain amber knob with a lamp and a spring, or a layered face scene whose control
 * is an invisible rotary slider over the painted knob; the face is chosen only when every layer in
 * faceLayers and the panel are usable. In face mode a FaceScene keeps the composed pixels:
 * layoutContent calls forgetBase, animation goes through repaintDesign, which marks changed areas,
 * and paint lets the scene call composeScene for them. Layers are placed in design coordinates and
 * carried to the screen by designToScreen. drawLayer tries cached translated pixels in layerPixels
 * first, then the sprites drawer, then a clipped Graphics draw. A timer drives onTimer at 60 Hz
 * with a face and 30 Hz without.
 */
#include "PluginEditor.h"

#include <KQArt.h>

#include <cmath>

namespace
{

// The amber palette for the plain knob, the spring and the lamp's halo, bulb and core.
const juce::Colour amber { 0xffffb020 };
const juce::Colour amberSoft { 0xff6e4c16 };
const juce::Colour amberDark { 0xff2e1f08 };
const juce::Colour amberCore { 0xfffff0c8 };

// Degrees to radians, for the angle fields that AffineTransform::rotation needs in radians.
constexpr float radiansPerDegree = 0.017453292f;

// The knob values that separate faces 0..6.
constexpr float faceEdges[] = { 8.5f, 26.0f, 45.0f, 65.0f, 81.0f, 93.5f };

// The four characters of "vorl", the first in the most significant byte.
constexpr juce::int64 randomSeed = ('v' << 24) | ('o' << 16) | ('r' << 8) | 'l';

// Each of these must be usable, as must the panel, before the face scene is used. Tweens are not
// listed because frameName falls back to a neighbouring face when one is missing.
const char* const faceLayers[] = { "rig",      "handle",     "face0",      "face1",  "face2",     "face3",
                                   "face4",    "face5",      "face6",      "bites",  "knobMarks", "lampGlass",
                                   "lampRays", "splintersL", "splintersR", "sweat",  "flakes",    "tuner0",
                                   "tuner1",   "tuner2",     "tuner3",     "tuner4", "tuner5" };

// Given to the plain slider. setupFace copies it onto the dial and appends dialHelp, which is why
// dialHelp starts with a space.
const juce::String knobHelp {
    "One knob. Up to 60 it is a clean studio compressor squeezing a guitar harder and harder, "
    "with the level held where it was. Past 60 it goes beyond what the hardware could: louder "
    "notes come out quieter, the gain starts to follow the waveform, and the output stage is "
    "driven into its rails and its transformer. Double-click to reset."
};

const juce::String dialHelp {
    " On the face it is the big cream knob on the vice: drag up or down. The face in the vice "
    "gets angrier as it goes up."
};

// Packs the compiled resource table, its size and its lookup function into the source the
// one-argument constructor passes on.
kq::ArtSource productArt()
{
    return { KQArt::namedResourceList, KQArt::namedResourceListSize, &KQArt::getNamedResource };
}

} // namespace

//==============================================================================
VorlEditor::VorlEditor (VorlProcessor& owner) : VorlEditor (owner, productArt())
{
}

// The initialisers set the timer's clock, the parameter-bound plain knob and a fixed-seed random,
// so particles follow the same sequence each time. They also build a scene whose base is the
// editor base's own paint and whose changing part is composeScene.
VorlEditor::VorlEditor (VorlProcessor& owner, const kq::ArtSource& source)
    : kq::EditorBase (owner, source, 600, 450),
      clockMs ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      processor (owner),
      knob (owner.apvts, "vorl", "Vorl"),
      random (randomSeed),
      scene ([this] (juce::Graphics& g) { kq::EditorBase::paint (g); },
             [this] (kq::Canvas& canvas) { composeScene (canvas); })
{
    // Evaluated once, in an immediately invoked lambda: it is false at the first unusable layer,
    // and otherwise the panel decides.
    faceArt = [this] {
        for (const auto* name : faceLayers)
            if (! usable (skin.art (name)))
                return false;

        return usable (skin.panel);
    }();

    knob.slider.setHelpText (knobHelp);
    // The lamp component exists in both modes. In face mode its paint does nothing and the scene
    // draws the lamp, but it still carries the accessible description.
    addAndMakeVisible (glow);

    if (hasFace())
    {
        setupFace();
    }
    else
    {
        // Only the plain knob uses amberLook. The destructor detaches it again, so the slider
        // never refers to a look-and-feel that is already gone.
        knob.slider.setLookAndFeel (&amberLook);
        addAndMakeVisible (knob);
    }

    lastBlockCount = processor.blockCount.load();
    timer.callback = [this] { onTimer(); };
    timer.startTimerHz (hasFace() ? 60 : 30);

    setDefaultSize();
}

VorlEditor::~VorlEditor()
{
    // Stopped first, so that no tick runs while members are being destroyed.
    timer.stopTimer();
    knob.slider.setLookAndFeel (nullptr);
    dial.setLookAndFeel (nullptr);
}

bool VorlEditor::hasFace() const
{
    return faceArt;
}

void VorlEditor::artReleased()
{
    // Cached layer pixels, sprites and both scene images were all made from the released art, so
    // each is dropped.
    layerPixels.clear();
    sprites.clear();
    scene.release();
}

void VorlEditor::forgetScene()
{
    // Keeps the base but has the next paint compose the whole scene again.
    scene.forget();
}

void VorlEditor::layoutContent (juce::Rectangle<int> area)
{
    if (hasFace())
    {
        // A name missing from the manifest gives an empty rectangle, and so empty bounds rather
        // than a rectangle at the origin.
        auto placed = [this] (const char* name) {
            const auto r = rect (name);
            return r.isEmpty() ? juce::Rectangle<int>()
                               : r.transformedBy (designToScreen()).getSmallestIntegerContainer();
        };

        dial.setBounds (placed ("knobHit"));
        glow.setBounds (placed ("lampGlass"));
        // The base was drawn for the old layout, and the new design area or UI scale makes it
        // stale.
        scene.forgetBase();
        return;
    }

    // The lamp takes the top quarter and the spring a strip at the bottom; the knob is the largest
    // square left between them. Example: a 600x400 area gives band 100, rest 300, lamp 64, spring
    // max(33, 18) = 33, middle 267 and a 267 square knob.
    const int band = juce::jmin (area.getHeight() / 4, area.getHeight());
    const int rest = area.getHeight() - band;

    const int lampSide = juce::jmin (band, 64);
    glow.setBounds (area.getX() + (area.getWidth() - lampSide) / 2, area.getY() + (band - lampSide) / 2, lampSide,
                    lampSide);

    const int spring = juce::jmin (juce::jmax (rest / 9, 18), rest);
    springArea = { area.getX(), area.getY() + area.getHeight() - spring, area.getWidth(), spring };

    const int middle = rest - spring;
    const int knobSide = juce::jmin (middle, area.getWidth());
    knob.setBounds (area.getX() + (area.getWidth() - knobSide) / 2, area.getY() + band + (middle - knobSide) / 2,
                    knobSide, knobSide);
}

//==============================================================================
// The plain knob.

void VorlEditor::paintSpring (juce::Graphics& g) const
{
    // An empty strip, for instance before the first layout, draws nothing.
    const auto area = springArea.toFloat();

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // Example: a 600x33 strip gives coil 20.46, length min(231, 204) = 204, wire 2.66 and step
    // 22.67 per coil.
    const float coil = 0.62f * area.getHeight();
    const float length = juce::jmin (7.0f * area.getHeight(), 0.34f * area.getWidth());
    const float x0 = area.getX() + area.getWidth() / 2.0f - length / 2.0f;
    const float y0 = area.getY() + area.getHeight() / 2.0f - coil / 2.0f;
    const float wire = juce::jmax (0.13f * coil, 1.5f);
    const float step = length / 9.0f;

    juce::Path spring;
    spring.startNewSubPath (x0, y0 + coil / 2.0f);

    for (int i = 0; i < 9; ++i)
    {
        // Each coil rises at a quarter of its step and falls at three quarters. The peaks are
        // inset by half the wire so the stroke stays within the coil's height.
        spring.lineTo (x0 + (float) i * step + 0.25f * step, y0 + wire / 2.0f);
        spring.lineTo (x0 + (float) i * step + 0.75f * step, y0 + coil - wire / 2.0f);
    }

    spring.lineTo (x0 + length, y0 + coil / 2.0f);
    g.setColour (amber);
    g.strokePath (spring, juce::PathStrokeType (wire, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

    // Two thin plates just outside the coil, each overhanging 6 % of the length on both sides.
    const float plate = juce::jmax (0.45f * wire, 1.0f);
    const float overhang = 0.06f * length;
    g.setColour (kq::colours::textDim.withAlpha (0.6f));
    g.drawLine (x0 - overhang, y0 - plate, x0 + length + overhang, y0 - plate, plate);
    g.drawLine (x0 - overhang, y0 + coil + plate, x0 + length + overhang, y0 + coil + plate, plate);
}

VorlEditor::AmberLook::~AmberLook() = default;

void VorlEditor::AmberLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // A 6 px margin keeps the knob clear of the slider's edges. The disabled knob swaps its amber
    // rim and pointer colours for the outline and dim text colours.
    drawVectorKnob (g, juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f), sliderPos, rotaryStartAngle,
                    rotaryEndAngle,
                    { enabled ? amberSoft : kq::colours::outline, enabled ? amber : kq::colours::textDim,
                      kq::colours::panel, amberSoft, kq::colours::text });
}

VorlEditor::Glow::Glow()
{
    setTitle ("Gain reduction light");
    setDescription ("Gain reduction light: dark");
    setHelpText ("Glows brighter the harder Vorl is pressing the level down.");
    // Clicks pass through, so the lamp placed over the scene never blocks the dial or the editor.
    setInterceptsMouseClicks (false, false);
}

VorlEditor::Glow::~Glow() = default;

void VorlEditor::Glow::setLevel (float newLevel, float reductionDb)
{
    // Changes under 0.004 are ignored to save repaints. A fall to exactly zero is always taken, so
    // the lamp can go fully dark.
    if (std::abs (newLevel - level) > 0.004f || (newLevel == 0.0f && level != 0.0f))
    {
        level = newLevel;

        if (! faceMode)
            repaint();
    }

    static const char* const words[] = { "dark", "glowing", "bright", "blazing" };
    // Example: 4 dB of reduction is band 1, "glowing"; 20 dB is band 3, "blazing". The description
    // and its accessibility event change only when the band does.
    const int newBand = reductionDb < 0.5f ? 0 : reductionDb < 6.0f ? 1 : reductionDb < 18.0f ? 2 : 3;

    if (newBand != band)
    {
        band = newBand;
        setDescription (juce::String ("Gain reduction light: ") + words[newBand]);

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

void VorlEditor::Glow::paint (juce::Graphics& g)
{
    if (faceMode)
        return;

    const auto bounds = getLocalBounds().toFloat();
    const auto centre = bounds.getCentre();
    const float side = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const float bulb = 0.42f * side;
    auto circle = [centre] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre (centre); };

    // The halo fades from 55 % of the level's alpha at the centre to nothing at half the side.
    if (level > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (amber.withAlpha (0.55f * level), centre, amber.withAlpha (0.0f),
                                                 { centre.x + side / 2.0f, centre.y }, true));
        g.fillEllipse (circle (side));
    }

    g.setColour (kq::colours::outline);
    // A dark rim 0.1 of the side wider than the bulb.
    g.fillEllipse (circle (juce::jmax (0.0f, bulb + 0.1f * side)));

    // The bulb's centre moves from dark toward the cream core (90 % of the way at full level), and
    // its edge moves toward plain amber.
    g.setGradientFill (juce::ColourGradient (amberDark.interpolatedWith (amberCore, 0.9f * level), centre,
                                             amberDark.interpolatedWith (amber, level),
                                             { centre.x + bulb / 2.0f, centre.y }, true));
    g.fillEllipse (circle (bulb));

    // A small fixed highlight up and to the left of the centre.
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.fillEllipse (juce::Rectangle<float> (0.22f * bulb, 0.16f * bulb)
                       .withCentre ({ centre.x - 0.14f * bulb, centre.y - 0.2f * bulb }));
}

std::unique_ptr<juce::AccessibilityHandler> VorlEditor::Glow::createAccessibilityHandler()
{
    // A static-text role, so assistive tools read the changing description.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::staticText);
}

//==============================================================================
// The face scene's set-up and drawing.

VorlEditor::Blank::~Blank() = default;

// Draws nothing: the dial only takes the mouse, and the scene's knobMarks layer shows its
// position.
void VorlEditor::Blank::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
}

bool VorlEditor::RoundDial::hitTest (int x, int y)
{
    const int width = getWidth();
    const int height = getHeight();

    if (width <= 0 || height <= 0)
        return false;

    // Only the pixels whose centres lie in the inscribed ellipse: the corners belong to the vice.
    const float rx = (float) width / 2.0f;
    const float ry = (float) height / 2.0f;
    // Example: at 100x60, pixel (99, 30) gives dx 0.99 and dy 0.017, so it is inside. The corner
    // pixel (0, 0) gives about 0.99² + 0.98² ≈ 1.95, so it is outside.
    const float dx = ((float) x + 0.5f - rx) / rx;
    const float dy = ((float) y + 0.5f - ry) / ry;
    return dx * dx + dy * dy <= 1.0f;
}

VorlEditor::Timed::~Timed()
{
    stopTimer();
}

void VorlEditor::Timed::timerCallback()
{
    // A tick before the callback is assigned does nothing.
    if (callback)
        callback();
}

void VorlEditor::setupFace()
{
    dial.setLookAndFeel (&blank);
    dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    dial.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    dial.setTitle ("Vorl");
    dial.setDescription (knob.slider.getDescription());
    dial.setHelpText (knob.slider.getHelpText() + dialHelp);
    dial.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // From 225° to 495°, a 270° sweep that stops at the ends, matching the ±135° of knobDegrees.
    dial.setRotaryParameters (5.0f * juce::MathConstants<float>::pi / 4.0f,
                              11.0f * juce::MathConstants<float>::pi / 4.0f, true);

    auto& parameter = *processor.apvts.getParameter ("vorl");
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, dial, nullptr);
    // The default is stored normalised, so it is converted back to the slider's range.
    dial.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    addAndMakeVisible (dial);

    glow.faceMode = true;

    // These counts live in the manifest as the x of named rectangles. A missing name gives an
    // empty rectangle and so a count of 0.
    sweatFrames = juce::roundToInt (rect ("sweatFrames").getX());
    flakesFrames = juce::roundToInt (rect ("flakesFrames").getX());
    viceTops = juce::roundToInt (rect ("viceTops").getX());
    sweatCell = rect ("sweatCell");
    flakesCell = rect ("flakesCell");
    bench = rect ("bench");

    const float value = processor.apvts.getRawParameterValue ("vorl")->load();
    // Face 2 is taken as the current face, so a value within 0.75 past an edge next to face 2
    // starts on face 2.
    face = targetFace = faceFor (value, 2);
    knobDegreesPainted = knobDegrees();
    // The handle leans 0 to 3 degrees across a 0 to 100 value.
    handleDegrees = 3.0f * value / 100.0f;
    bitesFade = bitesPainted = value >= 75.0f ? 1.0f : 0.0f;
    faceTweens = juce::jmax (0, juce::roundToInt (rect ("faceTweens").getX()));
    tweenPos = tweenFrom = (float) targetFace;
    // Each face owns faceTweens + 1 frames. Example: 3 tweens and face 2 give frame 8, which
    // frameName turns back into "face2".
    frame = juce::roundToInt ((float) (faceTweens + 1) * (float) targetFace);
}

// raw counts the edges reached. Example: 27 with current 1 gives raw 2, and 27 ≥ 26.75, so the
// result is 2; 26.5 stays 1. Going down from 2, 25.5 is above 25.25 and stays 2.
int VorlEditor::faceFor (float value, int current)
{
    int raw = 0;

    for (const float edge : faceEdges)
        raw += value >= edge ? 1 : 0;

    // Hysteresis: a face changes only 0.75 past the edge it crosses, measured from the farthest edge.
    if (raw > current)
        return value < faceEdges[raw - 1] + 0.75f ? current : raw;

    if (raw < current)
        return value > faceEdges[current - 1] - 0.75f ? current : raw;

    return raw;
}

int VorlEditor::frameAt (float position) const
{
    // position is in faces. Example: 3 tweens and 2.6 give 4 × 2.6 = 10.4, so frame 10.
    return (int) std::nearbyint ((float) (faceTweens + 1) * position);
}

juce::String VorlEditor::frameName (int index) const
{
    const int perFace = faceTweens + 1;
    const int base = index / perFace;
    const int step = index % perFace;

    // Example with 3 tweens: frame 10 is base 2, step 2, which is "tween2_2" if usable. Otherwise
    // 2 × 2 ≥ 4 picks "face3", while step 1 falls back to "face2".
    if (step == 0)
        return "face" + juce::String (base);

    const auto tween = "tween" + juce::String (base) + "_" + juce::String (step);
    if (kq::usable (skin.art (tween)))
        return tween;

    return "face" + juce::String (2 * step >= perFace ? base + 1 : base);
}

juce::AffineTransform VorlEditor::designToScreen() const
{
    const auto area = getDesignArea();
    // Design units are scaled by the UI scale, then moved to the design area's corner in the
    // editor.
    return juce::AffineTransform::scale (getUiScale()).translated ((float) area.getX(), (float) area.getY());
}

juce::Rectangle<float> VorlEditor::rect (const juce::String& name) const
{
    // An unknown name gives an empty rectangle, which the callers test for width or height.
    return skin.manifest.rect (name, {});
}

juce::Point<float> VorlEditor::point (const juce::String& name) const
{
    return rect (name).getPosition();
}

void VorlEditor::drawLayer (kq::Canvas& canvas, const juce::String& name, juce::AffineTransform transform,
                            float opacity) const
{
    const auto* image = skin.art (name);
    const auto area = rect (name);

    // The negated test also skips a NaN opacity.
    if (! usable (image) || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || ! (opacity > 0.0f))
        return;

    // The art's own pixel density times the device's, so pictures are resampled once to device
    // pixels.
    const float pixelScale = skin.scale * canvas.getDeviceScale();

    // A layer that only moves is copied from its resampled pixels: the rig alone would otherwise
    // cost a resampling of most of the window on every shaken tick.
    if (transform.isOnlyTranslation())
    {
        // The stamp orders entries for eviction. The layer just stamped is the newest, so
        // forgetOldFaceFrames never lets it go.
        auto& slot = layerPixels[name];
        slot.lastUse = ++layerUses;
        forgetOldFaceFrames();

        // When the cache cannot serve the draw, the sprite path below is tried.
        if (slot.pixels.draw (canvas, *image, shakenArea (name, transform), pixelScale, juce::jmin (opacity, 1.0f)))
            return;
    }

    // A layer that its transform enlarges takes a larger picture, so the rays and bursts stay sharp.
    const float determinant = transform.mat00 * transform.mat11 - transform.mat01 * transform.mat10;
    // The square root of the area factor is the linear enlargement. Example: rays scaled 1.5 give
    // a determinant of 2.25, so the picture is taken at 1.5 times the pixel scale. A pure rotation
    // leaves it unchanged.
    const float enlargedScale = pixelScale * std::sqrt (std::abs (determinant));
    const auto toScreen = transform.followedBy (designToScreen());

    if (const auto& picture = image->forScale (enlargedScale); picture.isValid())
    {
        // Maps the picture's pixel bounds onto the layer's design rectangle, then the transform
        // carries that to the screen.
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                .getTransformToFit (picture.getBounds().toFloat(), area);

        if (sprites.draw (canvas, picture, picture.getBounds(), placed.followedBy (toScreen), opacity))
            return;
    }

    // JUCE turns a picture within the whole clip region; cut the clip to the picture first.
    auto& g = canvas.getGraphics();
    juce::Graphics::ScopedSaveState state (g);
    // The clip is widened by a pixel, so the edges that resampling touches are not cut off.
    g.reduceClipRegion (area.transformedBy (toScreen).getSmallestIntegerContainer().expanded (1));

    if (g.isClipEmpty())
        return;

    g.addTransform (toScreen);
    g.setOpacity (juce::jmin (opacity, 1.0f));
    // Last resort: the art draws itself under the clip, transform and opacity set above.
    image->draw (g, area, enlargedScale, juce::RectanglePlacement::stretchToFit);
}

juce::Rectangle<float> VorlEditor::shakenArea (const juce::String& name, juce::AffineTransform shift) const
{
    // Only the transform's translation is used, which suffices because drawLayer's cache path
    // calls this only for translations.
    return rect (name).translated (shift.getTranslationX(), shift.getTranslationY()).transformedBy (designToScreen());
}

void VorlEditor::forgetOldFaceFrames() const
{
    // A loud passage at one knob shows a face, its neighbour and the tweens between: a dozen
    // frames. More are let go, the one used longest ago first.
    constexpr size_t keptSlots = 16;

    // Only face and tween entries are let go. When more than 16 others remain, the loop stops with
    // none to remove.
    while (layerPixels.size() > keptSlots)
    {
        auto oldest = layerPixels.end();

        for (auto it = layerPixels.begin(); it != layerPixels.end(); ++it)
            if ((it->first.startsWith ("face") || it->first.startsWith ("tween"))
                && (oldest == layerPixels.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;

        if (oldest == layerPixels.end())
            return;

        layerPixels.erase (oldest);
    }
}

void VorlEditor::repaintDesign (juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // Widened by 2 px and kept inside the design area. scene.changed makes the next paint compose
    // those pixels again, and repaint makes JUCE call paint at all.
    const auto screen = area.transformedBy (designToScreen())
                            .getSmallestIntegerContainer()
                            .expanded (2)
                            .getIntersection (getDesignArea());

    if (! screen.isEmpty())
    {
        scene.changed (screen);
        repaint (screen);
    }
}

juce::AffineTransform VorlEditor::shudderTransform() const
{
    // Applied after each layer's own transform, so the whole rig shakes together.
    return juce::AffineTransform::translation (shakeX, shakeY);
}

float VorlEditor::knobDegrees() const
{
    const float normalised = processor.apvts.getParameter ("vorl")->getValue();
    // Example: a normalised 0.5 gives 0°, 0 gives -135° and 1 gives 135°.
    return (normalised * 2.0f - 1.0f) * 135.0f;
}

juce::AffineTransform VorlEditor::knobTransform (float degrees) const
{
    // The printed scale is a circle drawn on the knob's ellipse: squash it round, turn it, stretch it back.
    const auto knobFace = rect ("knobFace");
    // Example: a 120x80 knob face gives aspect 1.5. x is divided by 1.5 to make the ellipse round,
    // turned by the offset from the angle the art shows (the x of "knobAngle"), and then stretched
    // back.
    const float aspect = knobFace.getWidth() / juce::jmax (knobFace.getHeight(), 1.0f);
    const auto centre = knobFace.getCentre();
    const float drawnAt = rect ("knobAngle").getX();

    return juce::AffineTransform::translation (-centre.x, -centre.y)
        .scaled (1.0f / aspect, 1.0f)
        .rotated ((degrees - drawnAt) * radiansPerDegree)
        .scaled (aspect, 1.0f)
        .translated (centre.x, centre.y);
}

juce::AffineTransform VorlEditor::handleTransform (float degrees) const
{
    const auto pivot = point ("handlePivot");
    // Turns about the pivot given in the manifest, in design coordinates.
    return juce::AffineTransform::rotation (degrees * radiansPerDegree, pivot.x, pivot.y);
}

juce::AffineTransform VorlEditor::tunerTransform (int peg, float degrees) const
{
    // A swinging peg also shortens, by 3 % a degree.
    const auto root = point ("tunerRoot" + juce::String (peg));
    // 0.12 × 0.25 is 0.03 a degree. Example: a 10° swing scales the peg to 0.7 of its height about
    // its root.
    return juce::AffineTransform::rotation (degrees * radiansPerDegree, root.x, root.y)
        .followedBy (juce::AffineTransform::scale (1.0f, 1.0f - std::abs (degrees) * 0.12f * 0.25f, root.x, root.y));
}

juce::AffineTransform VorlEditor::burstTransform (int side, float progress) const
{
    const auto centre = point (side == 0 ? "biteL" : "biteR");
    float scale = 1.25f, eased = 1.0f;

    // Before the burst starts it sits small and fully turned.
    if (progress < 0.0f)
    {
        scale = 0.35f;
        eased = 0.0f;
    }
    else if (progress <= 1.0f)
    {
        // An ease-out. Example: progress 0.5 gives eased 0.75, scale 1.025 and a quarter of
        // burstAngle's turn. Past 1 it rests at 1.25, unturned.
        eased = 1.0f - (1.0f - progress) * (1.0f - progress);
        scale = 0.9f * eased + 0.35f;
    }

    return juce::AffineTransform::scale (scale, scale, centre.x, centre.y)
        .followedBy (
            juce::AffineTransform::rotation (burstAngle[side] * (1.0f - eased) * radiansPerDegree, centre.x, centre.y));
}

juce::Rectangle<float> VorlEditor::burstBounds (int side, float progress) const
{
    const auto box = rect (side == 0 ? "splintersL" : "splintersR").transformedBy (burstTransform (side, progress));
    // Widened by 2 so that antialiased edges fall inside the area.
    return box.expanded (2.0f);
}

juce::AffineTransform VorlEditor::raysTransform (float scale) const
{
    const auto centre = point ("lampCentre");
    return juce::AffineTransform::scale (scale, scale, centre.x, centre.y);
}

juce::Rectangle<float> VorlEditor::particleBounds (const Particle& particle, juce::Rectangle<float> cell) const
{
    // Half the scaled cell's diagonal plus a pixel, which holds the cell at any rotation.
    const float radius = std::hypot (cell.getWidth(), cell.getHeight()) * 0.5f * particle.scale + 1.0f;
    return { particle.x - radius, particle.y - radius, 2.0f * radius, 2.0f * radius };
}

void VorlEditor::paintParticles (kq::Canvas& canvas, const std::array<Particle, 48>& particles,
                                 const juce::String& name, int cells, juce::Rectangle<float> cell) const
{
    const auto* image = skin.art (name);

    if (! usable (image) || cells <= 0)
        return;

    const float pixelScale = skin.scale * canvas.getDeviceScale();

    for (const auto& particle : particles)
    {
        // Dead or fully transparent particles are skipped.
        if (! particle.alive || ! (particle.alpha > 0.0f))
            continue;

        const auto toScreen = juce::AffineTransform::scale (particle.scale, particle.scale, particle.x, particle.y)
                                  .followedBy (juce::AffineTransform::rotation (particle.angle * radiansPerDegree,
                                                                                particle.x, particle.y))
                                  .followedBy (designToScreen());
        const juce::Rectangle<float> area { particle.x - cell.getWidth() / 2.0f, particle.y - cell.getHeight() / 2.0f,
                                            cell.getWidth(), cell.getHeight() };

        // The strip needs at least one pixel per cell. Example: 400 px and 8 cells give 50 px
        // cells, and frame 3 starts at x 150. The frame is clamped to 0..cells-1.
        if (const auto& strip = image->forScale (pixelScale * particle.scale); strip.getWidth() >= cells)
        {
            // The cell as ArtImage::drawFrame cuts it from the strip.
            const int cellWidth = strip.getWidth() / cells;
            const juce::Rectangle<int> source { juce::jlimit (0, cells - 1, particle.frame) * cellWidth, 0, cellWidth,
                                                strip.getHeight() };
            const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                    .getTransformToFit (source.withZeroOrigin().toFloat(), area);

            if (sprites.draw (canvas, strip, source, placed.followedBy (toScreen), particle.alpha))
                continue;
        }

        auto& g = canvas.getGraphics();
        juce::Graphics::ScopedSaveState state (g);
        // Fallback as in drawLayer: the clip is cut to the particle before drawFrame.
        g.reduceClipRegion (
            particleBounds (particle, cell).transformedBy (designToScreen()).getSmallestIntegerContainer());

        if (g.isClipEmpty())
            continue;

        g.addTransform (juce::AffineTransform::scale (particle.scale, particle.scale, particle.x, particle.y)
                            .followedBy (juce::AffineTransform::rotation (particle.angle * radiansPerDegree, particle.x,
                                                                          particle.y))
                            .followedBy (designToScreen()));
        g.setOpacity (juce::jmin (particle.alpha, 1.0f));
        image->drawFrame (g,
                          { particle.x - cell.getWidth() / 2.0f, particle.y - cell.getHeight() / 2.0f, cell.getWidth(),
                            cell.getHeight() },
                          pixelScale * particle.scale, particle.frame, cells);
    }
}

void VorlEditor::paint (juce::Graphics& g)
{
    if (! hasFace())
    {
        kq::EditorBase::paint (g);
        paintSpring (g);
        return;
    }

    // In face mode the scene composes what changed and copies it to g.
    scene.paint (g, getWidth(), getHeight());
}

void VorlEditor::composeScene (kq::Canvas& canvas)
{
    // The rig covers most of the window and the face most of the rig's middle: nothing is drawn
    // where their opaque tiles will hide it.
    const auto shake = shudderTransform();
    const auto faceFrame = frameName (frame);
    // A layer not yet in the cache hides nothing, so on the first compose everything under it is
    // drawn.
    const auto hiddenBy = [this, &canvas, shake] (const juce::String& layer) {
        const auto slot = layerPixels.find (layer);
        return slot == layerPixels.end()
                   ? juce::RectangleList<int>()
                   : slot->second.pixels.opaqueArea (canvas.getDeviceScale(), shakenArea (layer, shake));
    };

    const auto underFace = hiddenBy (faceFrame);
    auto rigShows = canvas.getRegion();
    rigShows.subtract (underFace);
    auto baseShows = rigShows;
    baseShows.subtract (hiddenBy ("rig"));

    // The base and the handle lie under the rig, so their canvas is limited to what neither the
    // face nor the rig will cover.
    auto base = scene.canvas (baseShows);
    scene.copyBase (base);
    drawLayer (base, "handle", handleTransform (handleDegrees).followedBy (shake), 1.0f);

    auto rig = scene.canvas (rigShows);
    drawLayer (rig, "rig", shake, 1.0f);
    // From here on, layers draw on the whole changed region, in order from back to front.
    drawLayer (canvas, faceFrame, shake, 1.0f);
    drawLayer (canvas, "bites", shake, bitesPainted);

    for (int peg = 0; peg < 6; ++peg)
        drawLayer (canvas, "tuner" + juce::String (peg),
                   tunerTransform (peg, tunerDegreesPainted[peg]).followedBy (shake), 1.0f);

    // Without the painted knob's size there is no ellipse to turn the scale on.
    if (rect ("knobFace").getWidth() > 0.0f)
        drawLayer (canvas, "knobMarks", knobTransform (knobDegreesPainted).followedBy (shake), 1.0f);

    // The glass and rays are drawn only while the rays are visible, and both take their alpha.
    if (raysAlphaPainted > 0.0f)
    {
        drawLayer (canvas, "lampGlass", shake, raysAlphaPainted);
        drawLayer (canvas, "lampRays", raysTransform (raysScalePainted).followedBy (shake), raysAlphaPainted);
    }

    for (int side = 0; side < 2; ++side)
    {
        const float progress = burstPainted[side];

        if (progress >= 1.0f)
            continue;

        // A fast fade-in over the first tenth of the burst, then a fade-out.
        const float opacity = progress < 0.1f ? progress / 0.1f : std::pow (1.0f - (progress - 0.1f) / 0.9f, 1.3f);
        drawLayer (canvas, side == 0 ? "splintersL" : "splintersR", burstTransform (side, progress).followedBy (shake),
                   opacity);
    }

    // Flakes first, so sweat drops are drawn over them.
    paintParticles (canvas, flakes, "flakes", flakesFrames, flakesCell);
    paintParticles (canvas, drops, "sweat", sweatFrames, sweatCell);
}

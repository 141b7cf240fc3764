/*
 * Checks the editor's two modes: the animated face, chosen only when the art it needs is present,
 * and the plain amber knob used otherwise. The tests cover layout, accessibility texts, dial mouse
 * handling, frame timing, rendering and the gain-reduction lamp. Art variants come from ArtWithout
 * tables that drop files by name prefix, or from a getter that rewrites the manifest. Rendering
 * tests compare regions given in design coordinates, mapped into render pixels through inRender.
 */
#include "EditorFixture.h"
#include "MouseEvents.h"

namespace vorl::test
{
namespace
{

using FaceEditor = EditorFixture;

// The product's art with the layer "knobFace" taken out of its manifest.
const char* artWithoutKnobFace (const char* name, int& size)
{
    // Built once, on first use: the product manifest is parsed, its "knobFace" entry is removed
    // from "layout", and the result is serialised again. Being static, the returned pointer stays
    // valid for the whole run.
    static const juce::MemoryBlock json = [] {
        int length = 0;
        const auto* bytes = KQArt::getNamedResource ("art_json", length);
        auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes, length));
        parsed["layout"].getDynamicObject()->removeProperty ("knobFace");
        const auto text = juce::JSON::toString (parsed);
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }();

    // Only the manifest is replaced. Null and every other name go to the product's getter.
    if (name != nullptr && std::strcmp (name, "art_json") == 0)
    {
        size = (int) json.getSize();
        return static_cast<const char*> (json.getData());
    }

    return KQArt::getNamedResource (name, size);
}

} // namespace

TEST_F (FaceEditor, ChoosesTheFaceWhenAllItsArtIsThere)
{
    VorlEditor editor (processor);
    EXPECT_TRUE (editor.hasFace());
    EXPECT_EQ (editor.dial.getParentComponent(), &editor);
    EXPECT_TRUE (editor.dial.isVisible());
    EXPECT_EQ (editor.knob.getParentComponent(), nullptr);
    EXPECT_EQ (editor.glow.getParentComponent(), &editor);
    // Integer division gives 16 ms here and 33 ms for the plain mode below.
    EXPECT_EQ (editor.timer.getTimerInterval(), 1000 / 60);

    // Dropping any one of these prefixes removes art the face needs, so the editor shows the plain
    // knob instead.
    for (const auto* missing : { "sweat", "tuner3", "panel", "rig" })
    {
        VorlEditor plain (processor, ArtWithout::get (missing).source());
        EXPECT_FALSE (plain.hasFace()) << missing;
        EXPECT_EQ (plain.knob.getParentComponent(), &plain) << missing;
        EXPECT_EQ (&plain.knob.slider.getLookAndFeel(), &plain.amberLook) << missing;
        EXPECT_EQ (plain.dial.getParentComponent(), nullptr) << missing;
        EXPECT_EQ (plain.timer.getTimerInterval(), 1000 / 30) << missing;
    }

    // Even with every "tween" file gone, the face is still chosen.
    EXPECT_TRUE (VorlEditor (processor, ArtWithout::get ("tween").source()).hasFace())
        << "the in-between faces are not required";
}

TEST_F (FaceEditor, OpensAtNineHundredWithoutADisplayAndPlacesDialAndLamp)
{
    VorlEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 675);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> dial, lamp;
    };
    // Each case gives the editor size and the expected dial and lamp rectangles at that size.
    for (const auto& c : { Case { 600, 450, { 166, 318, 102, 101 }, { 390, 318, 38, 38 } },
                           Case { 900, 675, { 250, 477, 151, 151 }, { 585, 477, 57, 57 } } })
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (editor.dial.getBounds(), c.dial) << c.width;
        EXPECT_EQ (editor.glow.getBounds(), c.lamp) << c.width;
    }
}

TEST_F (FaceEditor, TheDialIsRoundBoundAndResetsTo35)
{
    VorlEditor editor (processor);
    editor.setSize (600, 450);
    editor.setVisible (true);
    auto& dial = editor.dial;
    const auto bounds = dial.getBounds();

    EXPECT_EQ (editor.getComponentAt (bounds.getCentre()), &dial);
    // The dial's hit area is round, so the corners of its square bounds fall through to the
    // editor.
    EXPECT_NE (editor.getComponentAt (bounds.getTopLeft() + juce::Point<int> (2, 2)), &dial)
        << "a corner belongs to the vice";
    EXPECT_NE (editor.getComponentAt (bounds.getBottomRight() - juce::Point<int> (3, 3)), &dial);
    EXPECT_FALSE (dial.hitTest (0, 0));
    // Top-centre (w/2, 0) is on the circle, while the (0, 0) corner is outside it.
    EXPECT_TRUE (dial.hitTest (bounds.getWidth() / 2, 0));
    EXPECT_TRUE (dial.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Synchronous notification pushes the value to the parameter before the check.
    dial.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (knobValue(), 80.0f) << "the dial drives the parameter";

    // The event is at the dial's local centre, with a click count of 2.
    dial.mouseDoubleClick (mouseAt (dial, bounds.getCentre().toFloat() - bounds.getPosition().toFloat(), {}, 2));
    EXPECT_FLOAT_EQ (knobValue(), 35.0f) << "double-click";

    dial.setValue (90.0, juce::sendNotificationSync);
    // Alt with the left button down. The reset is checked after the full press and release.
    const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    dial.mouseDown (mouseAt (dial, { 50.0f, 50.0f }, altClick, 1));
    dial.mouseUp (mouseAt (dial, { 50.0f, 50.0f }, altClick, 1));
    EXPECT_FLOAT_EQ (knobValue(), 35.0f) << "alt-click";

    setKnob (12.0f);
    // The host's change reaches the dial through the message queue, so pending messages are
    // delivered first.
    kq::test::deliverPendingMessages();
    EXPECT_DOUBLE_EQ (dial.getValue(), 12.0) << "the host's change reaches the dial";
}

TEST_F (FaceEditor, SpeaksTheTextsOfTheDialAndTheLamp)
{
    VorlEditor editor (processor);
    // Both knob modes share this text, and the face's dial appends two sentences of its own.
    const juce::String knobHelp =
        "One knob. Up to 60 it is a clean studio compressor squeezing a guitar harder and harder, "
        "with the level held where it was. Past 60 it goes beyond what the hardware could: louder "
        "notes come out quieter, the gain starts to follow the waveform, and the output stage is "
        "driven into its rails and its transformer. Double-click to reset.";

    EXPECT_EQ (editor.dial.getTitle(), "Vorl");
    EXPECT_EQ (editor.dial.getDescription(), "Vorl");
    EXPECT_EQ (editor.dial.getHelpText(), knobHelp
                                              + " On the face it is the big cream knob on the vice: drag up or down. "
                                                "The face in the vice gets angrier as it goes up.");
    EXPECT_EQ (editor.knob.slider.getHelpText(), knobHelp);
    EXPECT_EQ (editor.glow.getTitle(), "Gain reduction light");
    EXPECT_EQ (editor.glow.getDescription(), "Gain reduction light: dark");
    EXPECT_EQ (editor.glow.getHelpText(), "Glows brighter the harder Vorl is pressing the level down.");
    EXPECT_EQ (editor.glow.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::staticText);
    // Starting both flags at true makes the check fail unless the lamp clears them.
    bool clicks = true, childClicks = true;
    editor.glow.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks) << "the lamp lets clicks through";
}

// Frame times come from the timer's clock: 1/60 s on the first tick, then the real gap within 1 ms .. 100 ms.
TEST_F (FaceEditor, TakesFrameTimesFromItsClock)
{
    VorlEditor editor (processor);
    double now = 5000.0;
    // The clock is replaced by one the test moves by hand.
    editor.clockMs = [&now] { return now; };

    struct Step
    {
        double advanceMs, expectedSeconds;
    };
    // The first tick always counts as 1/60 s. 250 ms is clamped to 0.1 s, 0.2 ms is raised to
    // 0.001 s, and 20 ms passes through as 0.02 s.
    const Step steps[] = { { 0.0, 1.0 / 60.0 }, { 250.0, 0.1 }, { 0.2, 0.001 }, { 20.0, 0.02 } };

    for (const auto& step : steps)
    {
        now += step.advanceMs;
        const double before = editor.clock;
        // The callback is called directly, as the timer would call it.
        editor.timer.callback();
        EXPECT_NEAR (editor.clock - before, step.expectedSeconds, 1.0e-6) << step.advanceMs;
    }
}

TEST_F (FaceEditor, DrawsItsLayersAsTheKnobTurns)
{
    VorlEditor editor (processor);
    editor.setSize (600, 450);

    // The knob is set and messages delivered, then 20 steps of 0.05 s (1 s in all) let the
    // animation settle before the snapshot.
    auto renderAt = [&] (float value, float scale) {
        setKnob (value);
        kq::test::deliverPendingMessages();

        for (int i = 0; i < 20; ++i)
            editor.stepForTool (0.05f);

        return render (editor, scale);
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto at0 = renderAt (0.0f, scale);
        const auto at35 = renderAt (35.0f, scale);
        const auto at75 = renderAt (75.0f, scale);
        const auto at100 = renderAt (100.0f, scale);
        // Manifest rectangles are mapped into render pixels for this scale. The bench region is a
        // fixed design rectangle.
        const auto face = inRender (editor, editor.rect ("face0"), scale);
        const auto marks = inRender (editor, editor.rect ("knobFace"), scale);
        const auto bites = inRender (editor, editor.rect ("bites"), scale);
        const auto bench = inRender (editor, { 440.0f, 400.0f, 90.0f, 40.0f }, scale);

        EXPECT_GT (differences (at0, at35, face), 0) << "faces 0 and 2 differ";
        EXPECT_GT (differences (at35, at75, face), 0) << "faces 2 and 4 differ";
        EXPECT_GT (differences (at75, at100, face), 0) << "faces 4 and 6 differ";
        EXPECT_GT (differences (at0, at100, marks), 0) << "the knob's scale turns";
        EXPECT_GT (differences (at35, at75, bites), 0) << "the bites come at 75";
        EXPECT_EQ (differences (at0, at100, bench), 0) << "the bench stays as it is";
        // After knob 100 has settled, the current frame is face6.
        EXPECT_EQ (editor.frameName (editor.frame), "face6");
    }

    // The editor's own picture at 600 x 450: the panel's wood outside the rig, the rig over it.
    const auto at100 = render (editor);
    // (580, 20) lies near the top-right corner, outside the rig.
    EXPECT_NE (at100.getPixelAt (580, 20), kq::colours::background);
}

TEST_F (FaceEditor, SkipsTheKnobScaleWhenTheArtSaysNothingOfTheKnob)
{
    // A table of its own: the cache knows tables by their names, and the product's has knobFace.
    VorlEditor editor (processor, ArtWithout::get ("").source (&artWithoutKnobFace));
    ASSERT_TRUE (editor.hasFace());
    ASSERT_FALSE (editor.skin.manifest.hasRect ("knobFace"));
    editor.setSize (600, 450);

    const auto image = render (editor);
    EXPECT_TRUE (image.isValid());

    VorlEditor complete (processor);
    complete.setSize (600, 450);
    // The scale's region comes from the complete editor, because the other editor's manifest lacks
    // the knob entry.
    const auto marks = inRender (complete, complete.rect ("knobMarks"));
    EXPECT_GT (differences (image, render (complete), marks), 0) << "no knob scale without the knob's ellipse";
}

//==============================================================================
// The plain knob.

class PlainKnob : public EditorFixture
{
protected:
    // Without the "sweat" files the face is not chosen, so these editors show the plain knob.
    const ArtWithout& art = ArtWithout::get ("sweat");
};

TEST_F (PlainKnob, LaysOutLampKnobAndSpring)
{
    VorlEditor editor (processor, art.source());

    struct Case
    {
        juce::Rectangle<int> area, lamp, knob, spring;
    };
    // Each case maps a content area to the expected lamp, knob and spring rectangles. The second
    // case is a tiny 40 px high area.
    const Case cases[] = {
        { { 0, 0, 300, 400 }, { 118, 18, 64, 64 }, { 16, 100, 267, 267 }, { 0, 367, 300, 33 } },
        { { 0, 0, 300, 40 }, { 145, 0, 10, 10 }, { 144, 10, 12, 12 }, { 0, 22, 300, 18 } },
        { { 12, 42, 576, 396 }, { 268, 59, 64, 64 }, { 168, 141, 264, 264 }, { 12, 405, 576, 33 } },
    };

    for (const auto& c : cases)
    {
        // Layout is run directly on the given area, not on the editor's bounds.
        editor.layoutContent (c.area);
        EXPECT_EQ (editor.glow.getBounds(), c.lamp) << c.area.toString();
        EXPECT_EQ (editor.knob.getBounds(), c.knob) << c.area.toString();
        EXPECT_EQ (editor.springArea, c.spring) << c.area.toString();
    }
}

TEST_F (PlainKnob, TheLampHoldsAndFallsInBands)
{
    VorlEditor editor (processor, art.source());
    auto& glow = editor.glow;

    processor.reductionDb.store (3.0f);
    editor.tick (1.0f / 30.0f);
    // One 1/30 s tick at 3 dB is expected to give 1 - exp(-0.5) ≈ 0.393.
    EXPECT_NEAR (glow.level, 1.0f - std::exp (-0.5f), 1.0e-6f);
    EXPECT_EQ (glow.getDescription(), "Gain reduction light: glowing");

    processor.reductionDb.store (12.0f);
    editor.tick (1.0f / 30.0f);
    EXPECT_EQ (glow.getDescription(), "Gain reduction light: bright");

    // After a drop to 0 the held value falls by 0.85 a tick.
    processor.reductionDb.store (0.0f);
    juce::StringArray words;
    int zeroAt = 0;

    // words[i] holds the description after tick i + 1.
    for (int tick = 1; tick <= 40; ++tick)
    {
        editor.tick (1.0f / 30.0f);
        words.add (glow.getDescription().fromLastOccurrenceOf (" ", false, false));

        if (zeroAt == 0 && editor.heldReductionDb == 0.0f)
            zeroAt = tick;
    }

    // The fall matches a factor of 0.85 per tick from 12 dB. Tick 4 gives 12·0.85⁴ ≈ 6.26 (bright)
    // and tick 5 gives ≈ 5.32 (glowing). Tick 19 gives ≈ 0.55 and tick 20 gives ≈ 0.47, below 0.5.
    // Tick 34 gives ≈ 0.048 and is the first exact zero.
    EXPECT_EQ (words[3], "bright");
    EXPECT_EQ (words[4], "glowing") << "the 5th tick is below 6 dB";
    EXPECT_EQ (words[18], "glowing");
    EXPECT_EQ (words[19], "dark") << "the 20th tick is below 0.5 dB";
    EXPECT_EQ (zeroAt, 34);

    struct Band
    {
        float db;
        const char* word;
    };
    // Each band's lower edge belongs to that band: 0.5 is already glowing, 6 bright and 18
    // blazing.
    for (const auto& band :
         { Band { 0.49f, "dark" }, Band { 0.5f, "glowing" }, Band { 6.0f, "bright" }, Band { 18.0f, "blazing" } })
    {
        glow.setLevel (0.5f, band.db);
        EXPECT_EQ (glow.getDescription(), juce::String ("Gain reduction light: ") + band.word);
    }
}

TEST_F (PlainKnob, TheLampRepaintsOnlyVisibleChanges)
{
    VorlEditor editor (processor, art.source());
    auto& glow = editor.glow;
    auto& recorder = *new kq::test::RepaintRecorder(); // owned by the lamp from here on
    glow.setCachedComponentImage (&recorder);

    glow.setLevel (0.5f, 3.0f);
    const int afterFirst = recorder.requests;
    // A change of 0.003 neither repaints nor updates the stored level.
    glow.setLevel (0.503f, 3.0f);
    EXPECT_EQ (recorder.requests, afterFirst);
    EXPECT_EQ (glow.level, 0.5f);

    glow.setLevel (0.003f, 0.1f);
    const int beforeZero = recorder.requests;
    glow.setLevel (0.0f, 0.0f);
    EXPECT_EQ (recorder.requests, beforeZero + 1) << "going dark always shows";
}

TEST_F (PlainKnob, PaintsTheAmberKnobAndTheSpring)
{
    VorlEditor editor (processor, art.source());
    editor.setSize (600, 450);
    // At 18 dB the lamp is lit well into its bright range.
    processor.reductionDb.store (18.0f);
    editor.tick (1.0f / 30.0f);
    const auto image = render (editor);

    const auto spring = editor.springArea;
    EXPECT_EQ (image.getPixelAt (spring.getCentreX(), spring.getCentreY()), juce::Colour (0xffffb020))
        << "the amber spring";

    const auto knob = editor.knob.getBounds();
    int amberPixels = 0;

    // A row one third of the way down the knob is scanned for the amber track colour.
    for (int x = knob.getX(); x < knob.getRight(); ++x)
        amberPixels += image.getPixelAt (x, knob.getY() + knob.getHeight() / 3) == juce::Colour (0xff6e4c16) ? 1 : 0;

    EXPECT_GT (amberPixels, 0) << "the knob's amber track";
    const auto lamp = editor.glow.getBounds();
    EXPECT_GT (image.getPixelAt (lamp.getCentreX(), lamp.getCentreY()).getBrightness(), 0.8f) << "a lit bulb";
}

} // namespace vorl::test

/*
 * Drives the editor's face animation by hand: the processor is fed either bare peaks through
 * reportBlock or a plucked-guitar signal through processBlock, and the editor is stepped with tick
 * at fixed frame times while the tests read its public state. The cases cover face choice with a
 * held band, frame naming with fallback when in-between art is missing, silence after stale
 * blocks, spacing limits on hits, bursts and boosts, the particle pools, and repeatable drawing.
 * They also check that repaint requests cover every changed pixel. Within a test, values are
 * always reported before the tick that reads them.
 */
#include "EditorFixture.h"

#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <PluckedGuitar.h>

namespace vorl::test
{
namespace
{

// One animation step at 60 frames per second, about 16.7 ms.
constexpr float frameSeconds = 1.0f / 60.0f;

// Runs the editors on real audio, so the processor itself publishes the peaks and block count that
// the editor reads.
class FaceAnimation : public EditorFixture
{
protected:
    // A loud guitar-like passage through the real processor, one host block per animation step.
    void playStep (float seconds)
    {
        // At 48 kHz a 1/60 s step rounds to 800 samples per channel.
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * (float) sampleRate));
        guitar.fill (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // A 4096-sample maximum block leaves room for every step used here.
    void SetUp() override { processor.prepareToPlay (sampleRate, 4096); }

    PluckedGuitar guitar { sampleRate };
};

} // namespace

TEST (FaceChoice, HoldsTheFaceNearItsEdges)
{
    struct Case
    {
        float value;
        int current, expected;
    };
    // Each case gives the knob value, the face shown now and the face expected. Around 25.2 to
    // 26.75 the current face is held. From face 2, 25.3 keeps face 2 but 25.2 drops to face 1.
    // From face 0, 26.5 keeps face 0 but 26.75 jumps straight to face 2. NaN with face 0 shown
    // keeps face 0.
    const Case cases[] = {
        { 0.0f, 2, 0 },  { 100.0f, 0, 6 }, { 35.0f, 2, 2 },  { 25.3f, 2, 2 },
        { 25.2f, 2, 1 }, { 26.5f, 0, 0 },  { 26.75f, 0, 2 }, { 8.5f, 0, 0 },
        { 9.25f, 0, 1 }, { 93.5f, 5, 5 },  { 94.25f, 5, 6 }, { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VorlEditor::faceFor (c.value, c.current), c.expected) << c.value << " from " << c.current;
}

TEST_F (FaceAnimation, NamesFramesAndFallsBackToTheNearerFace)
{
    VorlEditor editor (processor);
    // This art table lacks every file starting with "tween2_", so the frames between faces 2 and 3
    // must fall back.
    VorlEditor sparse (processor, ArtWithout::get ("tween2_").source());
    // With four in-between frames, face n sits at frame 5n: face2 is frame 10 and face6 is frame
    // 30.
    ASSERT_EQ (editor.faceTweens, 4);

    struct Case
    {
        float position;
        int frame;
        const char* name;
        const char* sparseName;
    };
    // The sparse editor falls back to the nearer face. Frame 12 is two from face2 (10) and three
    // from face3 (15), so it shows face2. Frames 13 and 14 are nearer face3. "tween0_1" survives
    // because only the "tween2_" files were dropped.
    const Case cases[] = {
        { 2.0f, 10, "face2", "face2" },    { 2.4f, 12, "tween2_2", "face2" }, { 2.6f, 13, "tween2_3", "face3" },
        { 2.1f, 10, "face2", "face2" },    { 6.0f, 30, "face6", "face6" },    { 0.2f, 1, "tween0_1", "tween0_1" },
        { 2.8f, 14, "tween2_4", "face3" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (editor.frameAt (c.position), c.frame) << c.position;
        EXPECT_EQ (editor.frameName (c.frame), c.name) << c.position;
        EXPECT_EQ (sparse.frameName (c.frame), c.sparseName) << c.position;
    }
}

TEST_F (FaceAnimation, FallsSilentOnTheEleventhStaleStepAndBelowMinus60)
{
    VorlEditor editor (processor);

    // Nothing has been reported yet, so this tick has no block to read.
    editor.tick (frameSeconds);
    EXPECT_EQ (editor.grPeakDb, 0.0f) << "a new editor's first step is silent";
    EXPECT_FALSE (editor.baselinesValid);

    // reportBlock also bumps blockCount, which is how the next tick knows the block is new.
    reportBlock (10.0f, 0.5f);
    editor.tick (frameSeconds);
    EXPECT_EQ (editor.grPeakDb, 10.0f);
    // 20·log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR (editor.inputLevelDb, 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_TRUE (editor.baselinesValid);
    // The tick is expected to consume the peaks, leaving zeros in the processor.
    EXPECT_EQ (processor.reductionPeakDb.load(), 0.0f) << "the peaks are taken";
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);

    // Ten ticks without a new block count still hold the last peaks.
    for (int stale = 1; stale <= 10; ++stale)
    {
        editor.tick (frameSeconds);
        EXPECT_EQ (editor.grPeakDb, 10.0f) << "stale step " << stale << " keeps the last peaks";
    }

    editor.tick (frameSeconds);
    EXPECT_EQ (editor.grPeakDb, 0.0f) << "the 11th stale step is silent";
    // On silence the input level is pinned at -100 dB.
    EXPECT_EQ (editor.inputLevelDb, -100.0f);
    EXPECT_FALSE (editor.baselinesValid);

    // A new block arrives, but its input level is below the silence floor.
    reportBlock (10.0f, 0.0009f); // -60.9 dB
    editor.tick (frameSeconds);
    EXPECT_FALSE (editor.baselinesValid) << "-60 dB or below is silence";

    // This editor is built before the block is reported, so the block counts as new for its first
    // tick.
    VorlEditor late (processor);
    reportBlock (10.0f, 0.5f);
    late.tick (frameSeconds);
    EXPECT_TRUE (late.baselinesValid) << "a block after the editor was built makes its first step active";
}

TEST_F (FaceAnimation, ALoudAttackShakesBurstsBoostsAndShedsFlakes)
{
    setKnob (60.0f);
    VorlEditor editor (processor);
    editor.setSize (600, 450);

    // A quiet, steady start lays the baselines; then a 20 dB hit at -3 dB input.
    for (int i = 0; i < 30; ++i)
    {
        // The quiet lead-in is 2 dB of reduction at 0.01 input (-40 dB). That is above the -60 dB
        // floor, so the baselines become valid.
        reportBlock (2.0f, 0.01f);
        editor.tick (frameSeconds);
    }

    EXPECT_EQ (editor.shudder, 0.0f);
    // The hit is 20 dB of reduction at 0.7 input (about -3.1 dB).
    reportBlock (20.0f, 0.7f);
    editor.tick (frameSeconds);

    // exp(-0.0167 / 0.09) ≈ 0.831.
    EXPECT_NEAR (editor.shudder, std::exp (-frameSeconds / 0.09f), 1.0e-5f) << "raised to 1, decayed in the same step";
    EXPECT_EQ (std::count_if (editor.flakes.begin(), editor.flakes.end(), [] (auto& f) { return f.alive; }), 2);
    EXPECT_GT (editor.burstProgress[0], 0.0f);
    EXPECT_LT (editor.burstProgress[0], 0.1f);
    EXPECT_EQ (editor.bitesFlash, 1.0f);
    // Boost 3 is added to the face for knob 60 and capped at face 6.
    EXPECT_EQ (editor.boost, 3);
    EXPECT_EQ (editor.targetFace, juce::jmin (VorlEditor::faceFor (60.0f, 2) + 3, 6));
    EXPECT_EQ (editor.tweenDuration, 0.08f);

    // However loud it stays, level hits come at most every 0.12 s, bursts every 0.35 s and boosts
    // every 0.45 s.
    std::vector<double> levelHits, bursts, boosts;
    // These hold the time of the previous hit of each kind. A change after a tick marks a new hit,
    // and the difference is its gap.
    double lastLevel = editor.lastLevelHit, lastBurst = editor.lastBurst, lastGr = editor.lastGrHit;

    for (int i = 0; i < 180; ++i)
    {
        // Loud blocks (30 dB at full scale) alternate with quiet ones (1 dB at 0.02), so every
        // other step could trigger. The 180 steps last 3 s.
        reportBlock (i % 2 == 0 ? 30.0f : 1.0f, i % 2 == 0 ? 1.0f : 0.02f);
        editor.tick (frameSeconds);

        if (editor.lastLevelHit != lastLevel)
            levelHits.push_back (editor.lastLevelHit - std::exchange (lastLevel, editor.lastLevelHit));
        if (editor.lastBurst != lastBurst)
            bursts.push_back (editor.lastBurst - std::exchange (lastBurst, editor.lastBurst));
        if (editor.lastGrHit != lastGr)
            boosts.push_back (editor.lastGrHit - std::exchange (lastGr, editor.lastGrHit));
    }

    ASSERT_FALSE (levelHits.empty());
    ASSERT_FALSE (bursts.empty());
    ASSERT_FALSE (boosts.empty());
    EXPECT_GT (*std::min_element (levelHits.begin(), levelHits.end()), 0.12);
    EXPECT_GT (*std::min_element (bursts.begin(), bursts.end()), 0.35);
    EXPECT_GT (*std::min_element (boosts.begin(), boosts.end()), 0.45);
}

TEST_F (FaceAnimation, NoBurstsBelow58AndBitesFromSeventyFive)
{
    struct Case
    {
        float knob;
        bool bursts, bites;
    };
    // 57, 58 and 75 sit on either side of the thresholds for bursts (58) and bites (75).
    for (const auto& c : { Case { 57.0f, false, false }, Case { 58.0f, true, false }, Case { 75.0f, true, true } })
    {
        setKnob (c.knob);
        VorlEditor editor (processor);

        for (int i = 0; i < 30; ++i)
        {
            reportBlock (2.0f, 0.01f);
            editor.tick (frameSeconds);
        }

        reportBlock (12.0f, 0.7f);
        editor.tick (frameSeconds);
        // The test treats burstProgress[0] below 1 as a burst under way.
        EXPECT_EQ (editor.burstProgress[0] < 1.0f, c.bursts) << c.knob;
        EXPECT_EQ (editor.bitesFade == 1.0f, c.bites) << c.knob;
    }

    // Between 74 and 75 the bites keep what they were.
    setKnob (74.5f);
    // At 74.5 the knob is inside the held band, and a new editor starts with the bites hidden.
    VorlEditor shown (processor);
    EXPECT_EQ (shown.bitesFade, 0.0f);
    // One second at 80 fades the bites fully in. Returning to 74.5 must then keep them at 1.
    setKnob (80.0f);
    for (int i = 0; i < 60; ++i)
        shown.tick (frameSeconds);
    setKnob (74.5f);
    for (int i = 0; i < 60; ++i)
        shown.tick (frameSeconds);
    EXPECT_EQ (shown.bitesFade, 1.0f);
}

TEST_F (FaceAnimation, DropsLiveTheirLifeAndFlakesSettleOnTheBench)
{
    VorlEditor editor (processor);

    editor.spawnDrop();
    auto& drop = editor.drops[0];
    ASSERT_TRUE (drop.alive);
    // A life of 1 s is set so the checkpoints below can time the fade.
    drop.life = 1.0f;

    struct Moment
    {
        float age, alpha;
        bool alive;
    };
    float age = 0.0f;

    for (const auto& m : { Moment { 0.5f, 1.0f, true }, Moment { 0.8f, 0.5f, true }, Moment { 1.01f, 0.0f, false } })
    {
        // Steps of 0.01 s until the checkpoint. The 1e-4 slack stops float rounding of the summed
        // steps from adding one extra tick.
        while (age < m.age - 1.0e-4f)
        {
            editor.tick (0.01f);
            age += 0.01f;
        }

        EXPECT_NEAR (drop.alpha, m.alpha, 0.03f) << m.age;
        EXPECT_EQ (drop.alive, m.alive) << m.age;
    }

    // A flake at the bench's left edge settles; one beside the bench falls out past 510.
    auto& onBench = editor.flakes[0];
    auto& beside = editor.flakes[1];
    onBench = {};
    onBench.alive = true;
    onBench.x = editor.bench.getX();
    onBench.y = editor.bench.getY() - 5.0f;
    onBench.benchY = editor.bench.getY() + 10.0f;
    beside = onBench;
    // This copy is moved 30 px left of the bench, so it has nothing under it.
    beside.x = editor.bench.getX() - 30.0f;

    for (int i = 0; i < 60 && ! onBench.landed; ++i)
        editor.tick (0.01f);

    EXPECT_TRUE (onBench.landed);
    // A landed flake sits exactly on its bench line.
    EXPECT_EQ (onBench.y, onBench.benchY);

    for (int i = 0; i < 200 && beside.alive; ++i)
        editor.tick (0.01f);

    EXPECT_FALSE (beside.alive);
    EXPECT_FALSE (beside.landed);
}

TEST_F (FaceAnimation, FullPoolsIgnoreSpawns)
{
    VorlEditor editor (processor);

    // Sixty spawns of each are more than enough to fill both pools, so the extra calls must leave
    // them as they are.
    for (int i = 0; i < 60; ++i)
    {
        editor.spawnDrop();
        editor.spawnFlake (1.0f);
    }

    EXPECT_TRUE (std::all_of (editor.drops.begin(), editor.drops.end(), [] (auto& p) { return p.alive; }));
    EXPECT_TRUE (std::all_of (editor.flakes.begin(), editor.flakes.end(), [] (auto& p) { return p.alive; }));

    // With every other slot still alive, the next spawn has exactly one slot it can take.
    editor.drops[7].alive = false;
    editor.spawnDrop();
    EXPECT_TRUE (editor.drops[7].alive) << "the lowest free slot is taken";

    for (auto& flake : editor.flakes)
        EXPECT_LT (flake.vy, 0.0f) << "flakes start upward";
}

TEST_F (FaceAnimation, TwoEditorsFedAlikeDrawAlike)
{
    setKnob (85.0f);
    // Each tick consumes the processor's peaks, so they are read after the audio step and stored
    // again before the second editor's tick.
    VorlEditor first (processor), second (processor);
    first.setSize (600, 450);
    second.setSize (600, 450);

    for (int i = 0; i < 120; ++i)
    {
        playStep (frameSeconds);
        const float gr = processor.reductionPeakDb.load();
        const float peak = processor.inputPeak.load();
        first.tick (frameSeconds);
        processor.reductionPeakDb.store (gr);
        processor.inputPeak.store (peak);
        second.tick (frameSeconds);
    }

    // Whatever variation the particles have, two editors given the same input must draw the same
    // pixels.
    EXPECT_EQ (differences (render (first), render (second), first.getLocalBounds()), 0);
    EXPECT_GT (std::count_if (first.drops.begin(), first.drops.end(), [] (auto& p) { return p.alive; }), 0)
        << "it sweats";
}

// The editor asks for the repaint of every pixel that changes: a screen that takes the new picture
// only where the editor asked for it always equals a full render. (Copied, not painted again: a
// turned picture resampled in parts may land a few levels apart at some pixels.) And the scene it
// keeps between paints is composed again wherever it changed: painting only there shows, within
// those levels, what a full render of the state alone shows; a stale area is off by a hundred.
TEST_F (FaceAnimation, LeavesNoStalePixelsThroughALoudPassage)
{
    setKnob (85.0f);

    // This is the largest per-channel level gap allowed between the incrementally painted picture
    // and a fresh full render.
    constexpr int roundingLevels = 4;

    // The second size is the editor's default of 900 × 675.
    for (const auto& size : { juce::Point<int> (600, 450), juce::Point<int> (900, 675) })
    {
        VorlEditor editor (processor);
        editor.setSize (size.x, size.y);
        editor.setVisible (true);
        // The recorder, installed as the cached image, collects every area the editor asks to
        // repaint. JUCE deletes it when the cache is replaced with nullptr at the end.
        auto& recorder = *new kq::test::RepaintRecorder(); // owned by the editor from here on
        editor.setCachedComponentImage (&recorder);

        auto screen = render (editor);
        // screen models a display, while painted is repainted by the editor itself only inside the
        // requested areas.
        auto painted = screen.createCopy();
        int steps = 0, changedSteps = 0;

        for (float seconds = 0.0f; seconds < 4.0f; seconds += frameSeconds, ++steps)
        {
            // The knob moves too, now and then, as a player would turn it.
            if (steps == 90)
                setKnob (62.0f);
            if (steps == 150)
                setKnob (96.0f);

            playStep (frameSeconds);
            // The areas are cleared before each tick, so they hold only this step's requests.
            recorder.areas.clear();
            editor.tick (frameSeconds);

            if (! recorder.areas.isEmpty())
            {
                juce::Graphics g (painted);
                g.reduceClipRegion (recorder.areas);
                editor.paintEntireComponent (g, true);
            }

            // Dropping the kept scene makes the following render build everything from state
            // alone, which is the reference.
            editor.forgetScene();
            const auto full = render (editor);

            // The screen takes the new picture only where the editor asked for it.
            if (! recorder.areas.isEmpty())
            {
                ++changedSteps;
                juce::Graphics g (screen);
                g.reduceClipRegion (recorder.areas);
                g.drawImageAt (full, 0, 0);
            }

            juce::Rectangle<int> stale;

            // This gathers the bounding box of every pixel where screen and reference disagree.
            for (int y = 0; y < full.getHeight(); ++y)
                for (int x = 0; x < full.getWidth(); ++x)
                    if (screen.getPixelAt (x, y) != full.getPixelAt (x, y))
                        stale = stale.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : stale.getUnion ({ x, y, 1, 1 });

            ASSERT_TRUE (stale.isEmpty())
                << "stale pixels in " << stale.toString() << " at step " << steps << ", " << size.x;
            ASSERT_LE (kq::test::largestLevelDifference (painted, full), roundingLevels)
                << "the kept scene differs at step " << steps << ", " << size.x;
        }

        // More than half of the steps must ask for a repaint, or the comparisons would prove
        // little.
        EXPECT_GT (changedSteps, steps / 2) << "the passage keeps the scene moving";
        editor.setCachedComponentImage (nullptr);
    }
}

TEST_F (FaceAnimation, ASettledSilentSceneAsksForNoRepaint)
{
    setKnob (85.0f);
    VorlEditor editor (processor);
    editor.setSize (600, 450);
    editor.setVisible (true);

    // Two seconds of guitar at knob 85 set the face and particles moving.
    for (float seconds = 0.0f; seconds < 2.0f; seconds += frameSeconds)
    {
        playStep (frameSeconds);
        editor.tick (frameSeconds);
    }

    // The playing stops: the scene settles, then stays still.
    for (float seconds = 0.0f; seconds < 3.0f; seconds += frameSeconds)
        editor.tick (frameSeconds);

    auto& recorder = *new kq::test::RepaintRecorder(); // owned by the editor from here on
    editor.setCachedComponentImage (&recorder);
    const int whenSet = recorder.requests; // JUCE repaints a component when it gets a new cache

    // Five more seconds of ticks must produce no repaint request at all.
    for (float seconds = 0.0f; seconds < 5.0f; seconds += frameSeconds)
        editor.tick (frameSeconds);

    EXPECT_EQ (recorder.requests, whenSet) << recorder.areas.getBounds().toString();
    editor.setCachedComponentImage (nullptr);
}

} // namespace vorl::test

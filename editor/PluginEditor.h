#pragma once

#include "FaceScene.h"
#include "PluginProcessor.h"

#include <Canvas.h>
#include <EditorBase.h>
#include <Knob.h>
#include <SpriteDrawer.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

/** Vorl's editor: the face in the vice, animated from the processor's meters at 60 Hz, or, when any
    of the face's art is missing, the plain amber knob with its gain-reduction lamp at 30 Hz. It
    reads the processor only through its parameter state and its atomic meters. */
class VorlEditor : public kq::EditorBase
{
public:
    explicit VorlEditor (VorlProcessor&);

    /** The same editor over another resource table, for tests that take art away. */
    VorlEditor (VorlProcessor&, const kq::ArtSource&);

    ~VorlEditor() override;

    void paint (juce::Graphics&) override;
    void layoutContent (juce::Rectangle<int> area) override;
    void artReleased() override;

    /** Whether every face layer and the kit's panel art are there. */
    bool hasFace() const;

    /** One step of the editor's animation by dt seconds, as the timer takes it. */
    void tick (float dt);

    /** Stops the animation timer and takes one step: for tools that render the editor frame by frame. */
    void stepForTool (float dt);

    /** Lets go of the composed scene, so that the next paint composes all of it from the state alone. */
    void forgetScene();

    /** The face (0..6) for a knob value, with hysteresis against the face shown. */
    static int faceFor (float value, int current);

    /** The frame index for a continuous face position. */
    int frameAt (float position) const;

    /** The art name of a frame: a face, a tween picture, or the nearer face where a tween is missing. */
    juce::String frameName (int frame) const;

    /** The clock the timer reads frame times from, in milliseconds; tests replace it. */
    std::function<double()> clockMs;

    //==============================================================================
    /** The plain knob's look: an amber rotary slider. */
    class AmberLook : public kq::LookAndFeel
    {
    public:
        ~AmberLook() override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    /** The gain-reduction lamp: painted in the plain knob, and in both presentations the carrier of
        the lamp's accessible texts. */
    class Glow : public juce::Component
    {
    public:
        Glow();
        ~Glow() override;

        /** The lamp's brightness (0..1) and the gain reduction (dB) its description names. */
        void setLevel (float newLevel, float reductionDb);

        void paint (juce::Graphics&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        float level = 0.0f;
        int band = -1;
        bool faceMode = false;
    };

    /** The dial's look: nothing at all, so the painted knob shows through. */
    class Blank : public juce::LookAndFeel_V4
    {
    public:
        ~Blank() override;
        void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override;
    };

    /** The face's dial: answers clicks only inside the ellipse its square encloses. */
    class RoundDial : public juce::Slider
    {
    public:
        bool hitTest (int x, int y) override;
    };

    /** One sweat drop or flake. */
    struct Particle
    {
        bool alive = false;
        bool landed = false;
        int frame = 0;
        float x = 0.0f, y = 0.0f;
        float vx = 0.0f, vy = 0.0f;
        float angle = 0.0f;
        float spin = 0.0f;
        float age = 0.0f;
        float life = 1.0f;
        float benchY = 0.0f;
        float landedFor = 0.0f;
        float alpha = 1.0f;
        float scale = 1.0f;
        juce::Rectangle<float> painted;
    };

    /** The animation timer: calls back on the message thread. */
    class Timed : public juce::Timer
    {
    public:
        ~Timed() override;
        void timerCallback() override;

        std::function<void()> callback;
    };

    //==============================================================================
    // The face scene's drawing, in design pixels of the 600 x 450 design.
    void setupFace();
    juce::AffineTransform designToScreen() const;
    juce::Rectangle<float> rect (const juce::String& name) const;
    juce::Point<float> point (const juce::String& name) const;
    void drawLayer (kq::Canvas&, const juce::String& name, juce::AffineTransform, float opacity) const;
    juce::Rectangle<float> shakenArea (const juce::String& name, juce::AffineTransform shift) const;
    void repaintDesign (juce::Rectangle<float> area);
    juce::AffineTransform shudderTransform() const;
    float knobDegrees() const;
    juce::AffineTransform knobTransform (float degrees) const;
    juce::AffineTransform handleTransform (float degrees) const;
    juce::AffineTransform tunerTransform (int peg, float degrees) const;
    juce::AffineTransform burstTransform (int side, float progress) const;
    juce::Rectangle<float> burstBounds (int side, float progress) const;
    juce::AffineTransform raysTransform (float scale) const;
    juce::Rectangle<float> particleBounds (const Particle&, juce::Rectangle<float> cell) const;
    void paintParticles (kq::Canvas&, const std::array<Particle, 48>&, const juce::String& name, int cells,
                         juce::Rectangle<float> cell) const;
    void composeScene (kq::Canvas&);

    // The face scene's animation and particles.
    void tickFace (float dt);
    void spawnDrop();
    void spawnFlake (float strength);

    //==============================================================================
    VorlProcessor& processor;
    AmberLook amberLook;
    kq::Knob knob;
    Glow glow;
    juce::Rectangle<int> springArea;
    float heldReductionDb = 0.0f;
    Blank blank;
    RoundDial dial;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    double clock = 0.0;
    int lastBlockCount = 0;
    int staleFrames = 1000;
    bool baselinesValid = false;
    float grPeakDb = 0.0f;
    float inputLevelDb = -100.0f;
    float grDisplayDb = 0.0f;
    float grBaselineDb = 0.0f;
    float levelBaselineDb = -100.0f;
    double lastLevelHit = -100.0;
    double lastGrHit = -100.0;
    double lastBurst = -100.0;
    float knobDegreesPainted = 0.0f;
    int face = 2;
    int targetFace = 2;
    float tweenProgress = 1.0f;
    float tweenDuration = 0.3f;
    float tweenPos = 2.0f;
    float tweenFrom = 2.0f;
    int faceTweens = 0;
    int frame = 0;
    double boostUntil = -100.0;
    int boost = 0;
    bool boostedUp = false;
    float shudder = 0.0f;
    float shakeX = 0.0f;
    float shakeY = 0.0f;
    float handleJitter = 0.0f;
    float handleDegrees = 0.0f;
    float raysAlphaPainted = 0.0f;
    float raysScalePainted = 1.0f;
    float bitesFade = 0.0f;
    float bitesFlash = 0.0f;
    float bitesPainted = 0.0f;
    float burstProgress[2] = { 1.0f, 1.0f };
    float burstPainted[2] = { 1.0f, 1.0f };
    float burstAngle[2] = { 0.0f, 0.0f };
    float tunerLevel[6] = {};
    float tunerSwing[6] = {};
    float tunerDegrees[6] = {};
    float tunerDegreesPainted[6] = {};
    std::array<Particle, 48> drops {};
    std::array<Particle, 48> flakes {};
    float dropAccumulator = 0.0f;
    int sweatFrames = 0;
    int flakesFrames = 0;
    int viceTops = 0;
    juce::Rectangle<float> sweatCell;
    juce::Rectangle<float> flakesCell;
    juce::Rectangle<float> bench;
    juce::Random random;
    double lastTickMs = 0.0;
    Timed timer;

private:
    /** What one step of the face scene reads from the meters and hands from element to element. */
    struct FaceStep
    {
        float dt = 0.0f;
        bool silent = false;
        float reductionDb = 0.0f; // the block's peak gain reduction, 0 in silence
        float value = 0.0f;       // the knob
        bool levelHit = false;
        bool grHit = false;
        juce::AffineTransform shakeBefore, shake;
        bool rigRepainted = false; // the whole rig is repainted: so is everything shaken with it
    };

    // The steps of tickFace, one per element of the scene, each repainting what it changed.
    FaceStep readMeters (float dt);
    void stepLamp (const FaceStep&);
    void findHits (FaceStep&);
    void strikeLevelHit (const FaceStep&);
    void startBoost (const FaceStep&);
    void stepShake (FaceStep&);
    void stepKnobScale (const FaceStep&);
    void stepTween (const FaceStep&);
    void stepBites (const FaceStep&);
    void stepBursts (const FaceStep&);
    void stepRays (const FaceStep&);
    void stepHandle (const FaceStep&);
    void stepTunerPegs (const FaceStep&);
    void stepSweatRate (const FaceStep&);
    void stepDrops (float dt);
    void stepFlakes (float dt);
    void repaintShaken (const FaceStep&, juce::Rectangle<float> region);
    void repaintParticles (std::array<Particle, 48>&, juce::Rectangle<float> cell);

    void plainStep (float dt);
    void paintSpring (juce::Graphics&) const;
    void onTimer();
    void forgetOldFaceFrames() const;

    // The answer never changes while the editor lives: its art and manifest are fixed.
    bool faceArt = false;

    // The layers that only ever move with the shake, resampled once to the window's pixels: the
    // rig, the bites, the lamp's glass and the face frames shown last, each frame in a slot of its
    // own, so that a passage going back and forth between a few frames copies them instead of
    // resampling a face on every change.
    struct LayerSlot
    {
        kq::PixelCache pixels;
        juce::uint64 lastUse = 0;
    };

    mutable std::map<juce::String, LayerSlot> layerPixels;
    mutable juce::uint64 layerUses = 0;

    // The sparse layers that turn or grow (bursts, rays, knob scale) and the particles.
    mutable kq::SpriteDrawer sprites;

    // The face scene kept between paints: a paint composes again only what the steps asked to
    // repaint since the last one.
    FaceScene scene;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlEditor)
};

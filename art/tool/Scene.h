#pragma once

#include "Draw.h"

namespace vorl::art
{

// Every drawing works in design pixels of the 600 x 450 scene: a picture is the drawing seen
// through its layout rectangle, so the layout's points (pivots, roots, centres) are where the
// drawing puts them. Strips draw their cells side by side from the origin.

/** The head in the vice at a face position from 0 (calm) to 6 (wrecked); between faces it morphs. */
void drawFace (juce::Graphics& g, float position);

/** The outline of the head, shared by every face. */
juce::Path headShape();

/** The vice on the bench, with the cream knob and the unlit lamp. */
void drawRig (juce::Graphics& g);

/** The outline of the vice in design pixels, for the shadow it throws on the wall. */
juce::Path rigSilhouette();

/** The turned handle through the screw's hub, upright; it turns about the handle pivot. */
void drawHandle (juce::Graphics& g);

/** The pointer painted on the knob, drawn at the layout's knob angle. */
void drawKnobMarks (juce::Graphics& g);

/** The lamp's glass, lit. */
void drawLampGlass (juce::Graphics& g);

/** The glow and rays round the lit lamp, centred on the lamp. */
void drawLampRays (juce::Graphics& g);

/** Tuner peg 0 to 5 (three on the left, three on the right), hanging from its root. */
void drawTuner (juce::Graphics& g, int index);

/** The jaws' bite marks on the head's cheeks. */
void drawBites (juce::Graphics& g);

/** The splinter burst thrown from the left (side 0) or right (side 1) bite point. */
void drawSplinters (juce::Graphics& g, int side);

/** The sweat drops, one cell per sweat point. */
void drawSweatStrip (juce::Graphics& g);

/** The flakes of enamel, one cell each. */
void drawFlakeStrip (juce::Graphics& g);

/** The wall behind the scene, the whole design area, opaque. */
void drawPanel (juce::Graphics& g);

/** The maker's badge. */
void drawLogo (juce::Graphics& g);

} // namespace vorl::art

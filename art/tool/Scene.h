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

void drawRig (juce::Graphics& g);

/** The outline of the vice, for the shadow it throws on the wall. */
juce::Path rigSilhouette();
void drawHandle (juce::Graphics& g);
void drawKnobMarks (juce::Graphics& g);
void drawLampGlass (juce::Graphics& g);
void drawLampRays (juce::Graphics& g);
void drawTuner (juce::Graphics& g, int index);
void drawBites (juce::Graphics& g);
void drawSplinters (juce::Graphics& g, int side);
void drawSweatStrip (juce::Graphics& g);
void drawFlakeStrip (juce::Graphics& g);
void drawPanel (juce::Graphics& g);
void drawLogo (juce::Graphics& g);

} // namespace vorl::art

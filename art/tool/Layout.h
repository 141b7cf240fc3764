#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vorl::art
{

/** One entry of the editor's layout: a rectangle [x, y, width, height], a point [x, y, 0, 0] or a
    count [n, 0, 0, 0], in design pixels of the 600 x 450 scene. */
struct LayoutEntry
{
    juce::String name;
    double x, y, width, height;
};

/** The scene's layout in the order art.json lists it; the drawings are placed by the same values. */
const std::vector<LayoutEntry>& layout();

/** The layout rectangle of that name, in design pixels; empty when there is none. */
juce::Rectangle<float> rect (const juce::String& name);

/** The x and y of the layout entry of that name, in design pixels; the origin when there is none. */
juce::Point<float> point (const juce::String& name);

/** The rounded x of a count entry ("sweatFrames", "viceTops" ...); 0 when there is none. */
int count (const juce::String& name);

} // namespace vorl::art

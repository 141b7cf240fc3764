#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace kq
{

/** The art's layout, read from a stack of JSON layers: the kit's shared defaults first, the
    product's layer last. A dotted path is looked up from the last layer to the first, so the
    product overrides the defaults key by key. Copies are cheap: the parsed layers are shared. */
class ArtManifest
{
public:
    /** Parses size bytes of UTF-8 JSON and appends them as the last layer when they hold an object;
        anything else is dropped without a report. */
    void addLayer (const void* data, int size);

    /** The value at a dotted path ("frames.button"), last layer first; void when no layer has one. */
    juce::var lookup (const juce::String& path) const;

    /** layout.<name> as a rectangle in design pixels, or the fallback. */
    juce::Rectangle<float> rect (const juce::String& name, juce::Rectangle<float> fallback) const;

    /** Whether layout.<name> holds a usable rectangle. */
    bool hasRect (const juce::String& name) const;

    /** frames.<name>, the cell count of a filmstrip, at least 1; the fallback when absent. */
    int frames (const juce::String& name, int fallback) const;

    /** glyphs.order, the characters of the glyph sheet in cell order. */
    juce::String glyphOrder (const juce::String& fallback) const;

    /** knob.startDegrees to knob.endDegrees, in radians; the fallback unless both are there. */
    juce::Range<float> knobAngles (juce::Range<float> fallback) const;

    /** design.width by design.height in design pixels; the fallback unless both are there. */
    juce::Point<int> designSize (juce::Point<int> fallback) const;

    std::vector<juce::var> layers;

private:
    // layout.<name> when it is an array of four or more usable numbers.
    std::optional<juce::Rectangle<float>> layoutRect (const juce::String& name) const;

    // Two numbers read together: true only when both paths hold usable numbers.
    bool usablePair (const char* firstPath, const char* secondPath, double& first, double& second) const;
};

} // namespace kq

#pragma once

#include "ArtStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kq
{

// What the kit's read-outs (the value window, the lamp, the lane) share: how they tell
// accessibility clients their value, and the frame they sit in.

/** The accessible description of a read-out: its title, ": " and the word for its value. */
juce::String readoutDescription (const juce::Component&, const juce::String& word);

/** Tells accessibility clients that a read-out's value changed. JUCE 7 hands such events to no
    client on Linux, so every notice is also counted on the component, where tests can see it. */
void notifyValueChanged (juce::Component&);

/** How many value notices a component has sent. */
int valueNoticeCount (const juce::Component&);

/** A plain handler that reads a read-out as static text: its title and its description. */
std::unique_ptr<juce::AccessibilityHandler> makeReadoutHandler (juce::Component&);

/** The frame of a read-out: the skin's bezel art stretched over the bounds; nothing over panel
    art; else a dark rounded box with an outline (corner size in logical pixels). */
void drawReadoutFrame (juce::Graphics&, const Skin*, juce::Rectangle<float> bounds, float pixelScale, float cornerSize);

} // namespace kq

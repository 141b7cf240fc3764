#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorl::test
{

// A mouse event on a component at a point of its own, as JUCE hands one to it, for driving a
// control's mouse handlers directly without a display. downAt is where the button went down.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                 int clicks, juce::Point<float> downAt, juce::Time when = juce::Time::getCurrentTime())
{
    auto& source = *juce::Desktop::getInstance().getMouseSource (0);
    return { source,     position,   mods, 0.0f,   0.0f, 0.0f,   0.0f, 0.0f,
             &component, &component, when, downAt, when, clicks, false };
}

// The same for an event where the button went down.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                 int clicks)
{
    return mouseAt (component, position, mods, clicks, position);
}

} // namespace vorl::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kq::test
{

/** Pumps the message loop until a condition holds or the time (milliseconds) is up; returns whether
    it held. Windows appear, move and repaint when the X server gets to them, never at a fixed time. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Lets X errors pass as a window manager's absence causes them (JUCE asks for properties that only
    a window manager sets); the default handler would end the program. */
void tolerateXErrors();

/** What the X server shows in a rectangle of the screen, as a screenshot would have it. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** Keeps a screenshot beside the tests' output, for a person to look at. */
void keepScreenshot (const juce::Image& image, const juce::String& name);

} // namespace kq::test

// Implements the display helpers on JUCE's own X connection; this define, set before JUCE's
// header, makes it expose its X window system and Xlib types here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceDisplay.h"

namespace vorl::test::juceDisplay
{

int paintsInFlight (unsigned long window)
{
    return juce::XWindowSystem::getInstance()->getNumPaintsPendingForWindow (static_cast<::Window> (window));
}

void sync()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        XSync (display, False);
}

void exposeIntoXlibsQueue (unsigned long window)
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        // A width and height of 0 cover the whole window, and True has the server send the Expose
        // events.
        XClearArea (display, static_cast<::Window> (window), 0, 0, 0, 0, True);
        XSync (display, False);
    }
}

} // namespace vorl::test::juceDisplay

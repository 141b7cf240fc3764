#pragma once

// What a test needs of JUCE's own X server connection, behind plain functions: JUCE shows its X
// headers and window system only to a file that asks for them, and their macros must not reach
// GoogleTest's headers. Message thread only.

namespace vorl::test::juceDisplay
{

// Paints of a JUCE window handed to the X server and not yet reported done: JUCE paints that
// window again only once there are none.
int paintsInFlight (unsigned long window);

// Sends what JUCE's connection holds and waits until the X server has carried it out.
void sync();

// Has the X server expose a JUCE window whole, then waits on JUCE's connection until the expose
// event has come: it sits in Xlib's queue, and nothing is left to read on the connection itself.
void exposeIntoXlibsQueue (unsigned long window);

} // namespace vorl::test::juceDisplay

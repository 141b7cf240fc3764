/*
 * Helpers for tests that put real windows on an X11 display: pumping JUCE's message loop until a
 * condition holds, muting X errors, copying root-window pixels into a juce::Image and saving PNGs
 * under ./screenshots.
 */
#include "ScreenGrab.h"

// After JUCE: X11's macros (None, Bool, Status) must not reach JUCE's or GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// JUCE's own step of its message loop on Linux.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kq::test
{

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // With nothing pending, sleeping 5 ms keeps the loop from spinning at full speed.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }

    return true;
}

void tolerateXErrors()
{
    // The handler is process-wide and swallows every X error, not only those from a missing window
    // manager.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    juce::Image result;

    if (auto* display = XOpenDisplay (nullptr))
    {
        if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                     (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    result.setPixelAt (x, y, juce::Colour ((juce::uint32) (XGetPixel (image, x, y) | 0xff000000u)));

            XDestroyImage (image);
        }

        XCloseDisplay (display);
    }

    return result;
}

void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the old one is removed first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

} // namespace kq::test

#pragma once

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace vorl::test
{

// True when an X server answers on DISPLAY, to open windows on. ctest runs these programs with a
// display name that no server answers, and the cases that need one once more on a screen of their own.
inline bool haveDisplay()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}

// X protocol errors seen since the test host took over error handling.
inline int& xErrorCount()
{
    static int count = 0;
    return count;
}

// A top-level window on the test display, standing in for the host's window around the editor.
// Like a real host (and its toolkit) it keeps an X error handler of its own: JUCE installs none in
// a plug-in, and Xlib's default handler ends the process, which a window manager's missing hint
// atoms on a bare Xvfb would otherwise do.
class HostWindow
{
public:
    HostWindow (unsigned width, unsigned height) : display (XOpenDisplay (nullptr))
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return ++xErrorCount(); });
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // Resizes the window, as a host does to the size the editor asks for.
    void resize (unsigned width, unsigned height)
    {
        XResizeWindow (display, window, width, height);
        XSync (display, False);
    }

    // Resizes the first embedded window, as a host that sizes the window we gave it does.
    void resizeChild (unsigned width, unsigned height)
    {
        const auto windows = children();
        if (windows.empty())
            return;
        XResizeWindow (display, windows.front(), width, height);
        XSync (display, False);
    }

    // Fills this window and the screen behind it with a colour (0xRRGGBB): whatever part of an
    // embedded window its owner leaves unpainted shows it, until the owner paints there.
    void paintBehind (unsigned long colour)
    {
        XSetWindowBackground (display, DefaultRootWindow (display), colour);
        XClearWindow (display, DefaultRootWindow (display));
        XSetWindowBackground (display, window, colour);
        XClearWindow (display, window);
        XSync (display, False);
    }

    // The first window embedded into this one, or 0 when there is none.
    unsigned long firstChild() const
    {
        const auto windows = children();
        return windows.empty() ? 0 : windows.front();
    }

    // Paints the first embedded window over in a colour (0xRRGGBB), as something drawn there before.
    void paintOverChild (unsigned long colour)
    {
        const auto windows = children();
        if (windows.empty())
            return;
        const auto [width, height] = childSize();
        auto* context = XCreateGC (display, windows.front(), 0, nullptr);
        XSetForeground (display, context, colour);
        XFillRectangle (display, windows.front(), context, 0, 0, width, height);
        XFreeGC (display, context);
        XSync (display, False);
    }

    // The windows that have been embedded into this one.
    std::vector<Window> children() const
    {
        XSync (display, False);
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0 && list != nullptr)
        {
            result.assign (list, list + count);
            XFree (list);
        }
        return result;
    }

    // Size of the first embedded window, or 0 x 0 when there is none.
    std::pair<unsigned, unsigned> childSize() const
    {
        const auto windows = children();
        if (windows.empty())
            return { 0, 0 };
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, windows.front(), &attributes);
        return { static_cast<unsigned> (attributes.width), static_cast<unsigned> (attributes.height) };
    }

    Display* display = nullptr;
    Window window = 0;
};

} // namespace vorl::test

#pragma once

// The editor as a user sees it: screenshots of X windows, kept as PNG files, and a check that a
// screenshot shows the face in the vice where the layout puts it. Plain C++ on Xlib and libpng, so
// that a test host loading a plug-in with dlopen carries no JUCE of its own. No X header here: its
// macros would reach JUCE's and GoogleTest's headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorl::test
{

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

class Screenshot
{
public:
    Screenshot() = default;
    Screenshot (int width, int height);

    int width() const noexcept { return w; }
    int height() const noexcept { return h; }
    bool empty() const noexcept { return w <= 0 || h <= 0; }

    Rgb at (int x, int y) const;
    void set (int x, int y, Rgb colour);

    // Writes the picture as an 8-bit RGB PNG, making the folders it needs; returns whether it worked.
    bool writePng (const std::string& path) const;

    // A picture kept by writePng, or any PNG; empty when the file is missing or not a PNG.
    static Screenshot readPng (const std::string& path);

private:
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};

// What the screen shows where a window is, its children and anything over it included, clipped to
// the screen; empty when the window or the display is not there. The window is an X window id.
Screenshot grabWindow (unsigned long window);

// How many of a window's pixels the screen shows in a colour (0xRRGGBB); the most a size_t holds when the
// screen does not show the whole window (a part of it off the screen, or no such window), so that a
// check for none cannot pass on pixels it never saw.
std::size_t pixelsShowing (unsigned long window, unsigned long colour);

// Where a window is on the screen and how big: x, y, width, height, or zeros when it is not there.
std::vector<int> windowGeometry (unsigned long window);

// Asks a top-level window to close as a window manager's close button does (WM_DELETE_WINDOW);
// returns whether the request was sent.
bool askToClose (unsigned long window);

// Moves the pointer to a point of a window and clicks the left button there, as a user does, through
// the X server's XTEST extension; returns whether the server took the click.
bool clickAt (unsigned long window, int x, int y);

// Presses the left button at a point of a window and moves the pointer from there by (dx, dy) in a
// number of even steps, as a user drags, through XTEST; the button stays down until releaseButton.
// Returns whether the server took it all.
bool pressAndDrag (unsigned long window, int x, int y, int dx, int dy, int steps);

// Lets the left button go wherever the pointer is, as a user ends a drag.
bool releaseButton();

// The face scene found in a screenshot at a given UI scale (editor pixels per design pixel).
struct FaceSighting
{
    bool seen = false;
    int x = 0, y = 0;        // where the design's top left corner is in the screenshot
    double knobCream = 0.0;  // share of the painted knob's middle that is cream
    double knobEdge = 0.0;   // how sharply cream ends at the knob's outline, 0 to 1
    double viceOrange = 0.0; // share of the vice's jaws beside the knob that is orange
    double logoPurple = 0.0; // share of the maker's badge middle that is purple

    std::string describe() const;
};

// Looks for the face scene at every position where it fits in the screenshot and reports the best
// match; seen is true only when every part is where the layout puts it, in its own colour.
FaceSighting findFace (const Screenshot&, double uiScale);

// A part the check looks at and its rectangle in design pixels: tests paint each over in turn to see
// that the check misses it.
struct CheckedPart
{
    std::string name;
    double x, y, w, h;
};
std::vector<CheckedPart> checkedParts();

// How far the panel's strip beside the vice (the spanner hanging on the wood, which nothing covers
// while the face rests) in a screenshot is from the same strip of a panel picture of the art drawn
// at the screenshot's size: the share of its pixels, 0 to 1, that differ visibly. The design's top
// left corner is near (x, y), within two design pixels (the best match there counts), and a design
// pixel is pixelScale device pixels wide; the panel picture's own scale is its width over the
// design's. Negative when the strip does not fit in the screenshot.
double panelDifference (const Screenshot&, int x, int y, double pixelScale, const Screenshot& panel);

// The largest panelDifference of a strip drawn from that picture: where the renderer and the
// resampling here round apart. Drawn from the picture at its own scale it is 0; the 1x picture
// drawn over three times the pixels misses by over 3 %, for the spanner's edges and the grain of
// the wood come out blurred.
constexpr double panelTolerance = 0.01;

// Pixel classes the check counts, exposed for the pixel queries of the command-line probe.
bool isCream (Rgb);
bool isOrange (Rgb);
bool isPurple (Rgb);

} // namespace vorl::test

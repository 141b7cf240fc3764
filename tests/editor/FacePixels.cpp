#include "FacePixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

namespace vorl::test
{

Screenshot::Screenshot (int width, int height)
    : w (std::max (width, 0)),
      h (std::max (height, 0)),
      rgb (static_cast<std::size_t> (w) * static_cast<std::size_t> (h) * 3, 0)
{
}

Rgb Screenshot::at (int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {};
    const auto* p =
        &rgb[(static_cast<std::size_t> (y) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)) * 3];
    return { p[0], p[1], p[2] };
}

void Screenshot::set (int x, int y, Rgb colour)
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    auto* p = &rgb[(static_cast<std::size_t> (y) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)) * 3];
    p[0] = static_cast<std::uint8_t> (colour.r);
    p[1] = static_cast<std::uint8_t> (colour.g);
    p[2] = static_cast<std::uint8_t> (colour.b);
}

bool Screenshot::writePng (const std::string& path) const
{
    if (empty())
        return false;

    std::error_code ignored;
    std::filesystem::create_directories (std::filesystem::path (path).parent_path(), ignored);

    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;
    auto written = false;

    if (info != nullptr && setjmp (png_jmpbuf (png)) == 0)
    {
        png_init_io (png, file);
        png_set_IHDR (png, info, static_cast<png_uint_32> (w), static_cast<png_uint_32> (h), 8, PNG_COLOR_TYPE_RGB,
                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info (png, info);
        for (auto y = 0; y < h; ++y)
            png_write_row (png, &rgb[static_cast<std::size_t> (y) * static_cast<std::size_t> (w) * 3]);
        png_write_end (png, nullptr);
        written = true;
    }

    png_destroy_write_struct (&png, info != nullptr ? &info : nullptr);
    return std::fclose (file) == 0 && written;
}

Screenshot Screenshot::readPng (const std::string& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file (&image, path.c_str()) == 0)
        return {};

    image.format = PNG_FORMAT_RGB;
    Screenshot shot (static_cast<int> (image.width), static_cast<int> (image.height));
    if (png_image_finish_read (&image, nullptr, shot.rgb.data(), 0, nullptr) == 0)
    {
        png_image_free (&image);
        return {};
    }
    return shot;
}

namespace
{

// The program's own X connection, kept open: with a connection per question, a test host on a busy
// machine once could not open its own. Used from one thread at a time.
// A window that goes while it is looked at is an answer, not a reason to end the program: X
// errors are ignored while the connection is in use.
class Connection
{
public:
    Connection() : display (shared())
    {
        previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    ~Connection()
    {
        if (display != nullptr)
            XSync (display, False);
        XSetErrorHandler (previous);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    Display* display;

private:
    static Display* shared()
    {
        static Display* open = nullptr;
        if (open == nullptr)
            open = XOpenDisplay (nullptr);
        return open;
    }

    int (*previous) (Display*, XErrorEvent*) = nullptr;
};

// The window's rectangle in root coordinates, clipped to the screen; empty when it is not viewable.
std::vector<int> viewableArea (Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return { 0, 0, 0, 0 };

    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
        return { 0, 0, 0, 0 };

    const auto left = std::max (x, 0);
    const auto top = std::max (y, 0);
    const auto right = std::min (x + attributes.width, DisplayWidth (display, DefaultScreen (display)));
    const auto bottom = std::min (y + attributes.height, DisplayHeight (display, DefaultScreen (display)));
    if (right <= left || bottom <= top)
        return { 0, 0, 0, 0 };
    return { left, top, right - left, bottom - top };
}

// The lowest bit set in a colour mask and the mask's width, to take a channel out of a pixel.
int channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    auto shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const auto range = mask >> shift;
    return static_cast<int> (((pixel & mask) >> shift) * 255u / range);
}

} // namespace

std::vector<int> windowGeometry (unsigned long window)
{
    Connection x;
    if (x.display == nullptr)
        return { 0, 0, 0, 0 };
    return viewableArea (x.display, static_cast<Window> (window));
}

Screenshot grabWindow (unsigned long window)
{
    Connection x;
    if (x.display == nullptr)
        return {};

    const auto area = viewableArea (x.display, static_cast<Window> (window));
    if (area[2] <= 0 || area[3] <= 0)
        return {};

    // From the root window, as the screen shows it: a window's own contents would leave out what
    // the X server keeps for its children, and an unviewable part would come back undefined.
    auto* image = XGetImage (x.display, DefaultRootWindow (x.display), area[0], area[1],
                             static_cast<unsigned> (area[2]), static_cast<unsigned> (area[3]), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    Screenshot shot (area[2], area[3]);
    for (auto py = 0; py < area[3]; ++py)
        for (auto px = 0; px < area[2]; ++px)
        {
            const auto pixel = XGetPixel (image, px, py);
            shot.set (px, py,
                      { channel (pixel, image->red_mask), channel (pixel, image->green_mask),
                        channel (pixel, image->blue_mask) });
        }
    XDestroyImage (image);
    return shot;
}

std::size_t pixelsShowing (unsigned long window, unsigned long colour)
{
    constexpr auto unseen = std::numeric_limits<std::size_t>::max();
    Connection server;
    XWindowAttributes attributes {};
    if (server.display == nullptr || window == 0
        || XGetWindowAttributes (server.display, static_cast<Window> (window), &attributes) == 0)
        return unseen;

    const auto shot = grabWindow (window);
    if (shot.width() != attributes.width || shot.height() != attributes.height)
        return unseen;

    const auto r = static_cast<int> ((colour >> 16) & 0xff), g = static_cast<int> ((colour >> 8) & 0xff),
               b = static_cast<int> (colour & 0xff);
    std::size_t count = 0;
    for (auto y = 0; y < shot.height(); ++y)
        for (auto x = 0; x < shot.width(); ++x)
        {
            const auto pixel = shot.at (x, y);
            count += pixel.r == r && pixel.g == g && pixel.b == b ? 1 : 0;
        }
    return count;
}

bool askToClose (unsigned long window)
{
    Connection x;
    if (x.display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window> (window);
    event.xclient.message_type = XInternAtom (x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const auto sent = XSendEvent (x.display, static_cast<Window> (window), False, NoEventMask, &event) != 0;
    XSync (x.display, False);
    return sent;
}

namespace
{

// Where a point of a window is on the screen, for the pointer: false when the server has no XTEST
// or no such window.
bool pointerTarget (Display* display, unsigned long window, int x, int y, int& rootX, int& rootY)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    Window child = 0;
    return display != nullptr && XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor)
           && XTranslateCoordinates (display, static_cast<Window> (window), DefaultRootWindow (display), x, y, &rootX,
                                     &rootY, &child)
                  != 0;
}

bool movePointer (Display* display, int rootX, int rootY)
{
    return XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime) != 0;
}

bool leftButton (Display* display, bool down)
{
    return XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime) != 0;
}

} // namespace

bool clickAt (unsigned long window, int x, int y)
{
    Connection x11;
    int rootX = 0, rootY = 0;
    if (! pointerTarget (x11.display, window, x, y, rootX, rootY))
        return false;

    const auto done =
        movePointer (x11.display, rootX, rootY) && leftButton (x11.display, true) && leftButton (x11.display, false);
    XSync (x11.display, False);
    return done;
}

bool pressAndDrag (unsigned long window, int x, int y, int dx, int dy, int steps)
{
    Connection x11;
    int rootX = 0, rootY = 0;
    if (steps < 1 || ! pointerTarget (x11.display, window, x, y, rootX, rootY))
        return false;

    auto done = movePointer (x11.display, rootX, rootY) && leftButton (x11.display, true);
    for (auto step = 1; done && step <= steps; ++step)
        done = movePointer (x11.display, rootX + dx * step / steps, rootY + dy * step / steps);
    XSync (x11.display, False);
    return done;
}

bool releaseButton()
{
    Connection x11;
    if (x11.display == nullptr)
        return false;

    const auto done = leftButton (x11.display, false);
    XSync (x11.display, False);
    return done;
}

bool isCream (Rgb c)
{
    // The painted knob's face: a warm white with its shading.
    return c.r >= 215 && c.g >= 200 && c.b >= 170 && c.r - c.b <= 60;
}

bool isOrange (Rgb c)
{
    // The vice's paint (210, 85, 44) with its shading, never the plain knob's amber.
    return c.r >= 160 && c.g >= 45 && c.g <= 130 && c.b <= 90 && c.r - c.g >= 90;
}

bool isPurple (Rgb c)
{
    // The plum on the maker's badge.
    return c.r >= 90 && c.r <= 190 && c.b >= c.g + 30 && c.r >= c.g + 40;
}

namespace
{

struct Area
{
    double x, y, w, h;
};

// Layout rectangles of art/vorl/art.json, in design pixels, put here by the build.
constexpr Area knobFace VORL_LAYOUT_KNOB_FACE;
constexpr Area logo VORL_LAYOUT_LOGO;

// The middle of an ellipse's or badge's box: inside the ellipse whatever its shape.
constexpr Area middle (Area a, double share)
{
    return { a.x + a.w * (1.0 - share) / 2.0, a.y + a.h * (1.0 - share) / 2.0, a.w * share, a.h * share };
}

// Thin strips just inside and just outside the middle of each side of an ellipse's box, clear of
// its dark outline (drawn on the box's edge, about 3 design pixels wide): a match of the knob's
// outline, which pins the design's origin to a pixel or so.
constexpr double edgeDepth = 4.0;
constexpr double edgeGap = 2.5;

struct EdgeStrips
{
    Area inside[4], outside[4];
};

constexpr EdgeStrips edges (Area a)
{
    const auto cx = a.x + a.w * 0.4, cw = a.w * 0.2, cy = a.y + a.h * 0.4, ch = a.h * 0.2;
    const auto d = edgeDepth, gap = edgeGap;
    return { { { cx, a.y + gap, cw, d },
               { cx, a.y + a.h - gap - d, cw, d },
               { a.x + gap, cy, d, ch },
               { a.x + a.w - gap - d, cy, d, ch } },
             { { cx, a.y - gap - d, cw, d },
               { cx, a.y + a.h + gap, cw, d },
               { a.x - gap - d, cy, d, ch },
               { a.x + a.w + gap, cy, d, ch } } };
}

// Solid paint of the vice in the rig picture: the left jaw beside the knob and the right jaw above
// the lamp, clear of the highlight stripe and below most of the splinters' burst; what flies
// past covers little of them.
constexpr Area leftJaw { 122.0, 318.0, 38.0, 72.0 };
constexpr Area rightJaw { 400.0, 255.0, 50.0, 40.0 };

// Shares each part must show in its own colour: the knob's pointer and screw, the jaws' shading,
// the badge's rim and whatever flies past take the rest.
constexpr double knobShare = 0.6;
constexpr double knobEdgeShare = 0.6;
constexpr double viceShare = 0.8;
constexpr double logoShare = 0.4;

// Counts of one pixel class over any rectangle in constant time.
class Tally
{
public:
    Tally (const Screenshot& shot, bool (*inClass) (Rgb))
        : w (shot.width() + 1), sums (static_cast<std::size_t> (w) * static_cast<std::size_t> (shot.height() + 1), 0)
    {
        for (auto y = 0; y < shot.height(); ++y)
            for (auto x = 0; x < shot.width(); ++x)
                sum (x + 1, y + 1) = sum (x, y + 1) + sum (x + 1, y) - sum (x, y) + (inClass (shot.at (x, y)) ? 1 : 0);
    }

    // The share of the pixels in [x0, x1) x [y0, y1) that are in the class.
    double share (int x0, int y0, int x1, int y1) const
    {
        if (x1 <= x0 || y1 <= y0)
            return 0.0;
        const auto count = sum (x1, y1) - sum (x0, y1) - sum (x1, y0) + sum (x0, y0);
        return static_cast<double> (count) / static_cast<double> ((x1 - x0) * (y1 - y0));
    }

private:
    int& sum (int x, int y)
    {
        return sums[static_cast<std::size_t> (y) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)];
    }
    int sum (int x, int y) const
    {
        return sums[static_cast<std::size_t> (y) * static_cast<std::size_t> (w) + static_cast<std::size_t> (x)];
    }

    int w;
    std::vector<int> sums;
};

} // namespace

std::vector<CheckedPart> checkedParts()
{
    const auto part = [] (const char* name, Area a) { return CheckedPart { name, a.x, a.y, a.w, a.h }; };
    return { part ("the cream knob", knobFace), part ("the vice's left jaw", leftJaw),
             part ("the vice's right jaw", rightJaw), part ("the maker's badge", logo) };
}

FaceSighting findFace (const Screenshot& shot, double uiScale)
{
    FaceSighting best;
    const auto designWidth = static_cast<int> (600.0 * uiScale + 0.5);
    const auto designHeight = static_cast<int> (450.0 * uiScale + 0.5);
    if (shot.empty() || ! (uiScale > 0.0) || designWidth > shot.width() || designHeight > shot.height())
        return best;

    const Tally cream (shot, isCream), orange (shot, isOrange), purple (shot, isPurple);
    constexpr auto knobEdges = edges (knobFace);

    // A design rectangle's whole pixels at an origin, its edges rounded inwards.
    const auto share = [uiScale] (const Tally& tally, Area a, int ox, int oy) {
        return tally.share (ox + static_cast<int> (std::ceil (a.x * uiScale)),
                            oy + static_cast<int> (std::ceil (a.y * uiScale)),
                            ox + static_cast<int> (std::floor ((a.x + a.w) * uiScale)),
                            oy + static_cast<int> (std::floor ((a.y + a.h) * uiScale)));
    };

    const auto look = [&] (int ox, int oy) {
        FaceSighting here;
        here.x = ox;
        here.y = oy;
        here.knobCream = share (cream, middle (knobFace, 0.6), ox, oy);
        for (auto side = 0; side < 4; ++side)
            here.knobEdge +=
                0.25 * (share (cream, knobEdges.inside[side], ox, oy) - share (cream, knobEdges.outside[side], ox, oy));
        here.viceOrange = std::min (share (orange, leftJaw, ox, oy), share (orange, rightJaw, ox, oy));
        here.logoPurple = share (purple, middle (logo, 0.5), ox, oy);
        return here;
    };
    const auto score = [] (const FaceSighting& s) { return s.knobCream + s.knobEdge + s.viceOrange + s.logoPurple; };

    std::vector<FaceSighting> all;
    for (auto oy = 0; oy + designHeight <= shot.height(); ++oy)
        for (auto ox = 0; ox + designWidth <= shot.width(); ++ox)
            all.push_back (look (ox, oy));
    auto bestScore = 0.0;
    for (const auto& here : all)
        bestScore = std::max (bestScore, score (here));

    // The strips clear the outline by a margin, so a pixel or two either way matches as well:
    // the middle of the best matches is the origin.
    constexpr double sameMatch = 0.02;
    double sumX = 0.0, sumY = 0.0, count = 0.0;
    for (const auto& here : all)
        if (score (here) >= bestScore - sameMatch)
        {
            sumX += here.x;
            sumY += here.y;
            count += 1.0;
        }
    best = look (static_cast<int> (std::lround (sumX / count)), static_cast<int> (std::lround (sumY / count)));
    best.seen = best.knobCream >= knobShare && best.knobEdge >= knobEdgeShare && best.viceOrange >= viceShare
                && best.logoPurple >= logoShare;
    return best;
}

// The spanner hanging right of the vice, with the wood around it: clear of the rig, the logo and
// the bench, and covered only by the splinters of a burst.
constexpr Area panelStrip { 542.0, 48.0, 54.0, 252.0 };

// A level difference the eye sees on the dark wood and the spanner's edges.
constexpr int visibleLevels = 12;

// findFace pins the design's corner to a design pixel or so; the strip is compared at every corner
// this many design pixels either way and the best is taken.
constexpr double panelSearch = 2.0;

double panelDifference (const Screenshot& shot, int x, int y, double pixelScale, const Screenshot& panel)
{
    if (panel.empty() || ! (pixelScale > 0.0))
        return -1.0;

    // Each device pixel's centre taken to the panel picture and read between its four nearest
    // pixels: where the scales match, exactly one of them.
    const auto artPerDevice = static_cast<double> (panel.width()) / 600.0 / pixelScale;
    const auto sample = [&] (double u, double v) {
        const auto u0 = static_cast<int> (std::floor (u)), v0 = static_cast<int> (std::floor (v));
        const auto fu = u - u0, fv = v - v0;
        const auto mix = [&] (int Rgb::*channel) {
            const auto level = [&] (int i, int j) { return panel.at (i, j).*channel; };
            return static_cast<int> (
                std::lround ((1.0 - fv) * ((1.0 - fu) * level (u0, v0) + fu * level (u0 + 1, v0))
                             + fv * ((1.0 - fu) * level (u0, v0 + 1) + fu * level (u0 + 1, v0 + 1))));
        };
        return Rgb { mix (&Rgb::r), mix (&Rgb::g), mix (&Rgb::b) };
    };

    const auto stripWidth = static_cast<int> (std::floor (panelStrip.w * pixelScale));
    const auto stripHeight = static_cast<int> (std::floor (panelStrip.h * pixelScale));
    const auto stripLeft = static_cast<int> (std::ceil (panelStrip.x * pixelScale));
    const auto stripTop = static_cast<int> (std::ceil (panelStrip.y * pixelScale));
    std::vector<Rgb> expected;
    expected.reserve (static_cast<std::size_t> (stripWidth) * static_cast<std::size_t> (stripHeight));
    for (auto j = 0; j < stripHeight; ++j)
        for (auto i = 0; i < stripWidth; ++i)
            expected.push_back (
                sample ((stripLeft + i + 0.5) * artPerDevice - 0.5, (stripTop + j + 0.5) * artPerDevice - 0.5));

    const auto apart = [] (Rgb p, Rgb q) {
        return std::abs (p.r - q.r) > visibleLevels || std::abs (p.g - q.g) > visibleLevels
               || std::abs (p.b - q.b) > visibleLevels;
    };
    const auto search = static_cast<int> (std::ceil (panelSearch * pixelScale));
    auto best = -1.0;
    for (auto oy = y - search; oy <= y + search; ++oy)
        for (auto ox = x - search; ox <= x + search; ++ox)
        {
            if (ox + stripLeft < 0 || oy + stripTop < 0 || ox + stripLeft + stripWidth > shot.width()
                || oy + stripTop + stripHeight > shot.height())
                continue;
            auto differing = 0;
            for (auto j = 0; j < stripHeight; ++j)
                for (auto i = 0; i < stripWidth; ++i)
                    differing += apart (shot.at (ox + stripLeft + i, oy + stripTop + j),
                                        expected[static_cast<std::size_t> (j * stripWidth + i)])
                                     ? 1
                                     : 0;
            const auto share = static_cast<double> (differing) / static_cast<double> (expected.size());
            if (best < 0.0 || share < best)
                best = share;
        }
    return best;
}

std::string FaceSighting::describe() const
{
    std::ostringstream text;
    text.precision (2);
    text << (seen ? "the face in the vice" : "no face in the vice") << ": best match with the design at (" << x << ", "
         << y << "); cream knob " << knobCream << " (needs " << knobShare << ") within its outline " << knobEdge
         << " (needs " << knobEdgeShare << "), orange jaws " << viceOrange << " (needs " << viceShare
         << "), purple badge " << logoPurple << " (needs " << logoShare << ")";
    return text.str();
}

} // namespace vorl::test

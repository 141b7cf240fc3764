#include "JuceCompat.h"

#include "PngReader.h"

#include <png.h>

#include <cstring>
#include <optional>
#include <utility>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace kq::compat
{

namespace
{

juce::Image decodePng (const void* data, size_t size)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    if (! png_image_begin_read_from_memory (&png, data, size))
        return {};

    if (png.width == 0 || png.height == 0 || png.width > maxPngSide || png.height > maxPngSide
        || (std::uint64_t) png.width * png.height > maxPngPixels)
    {
        png_image_free (&png);
        return {};
    }

    // JUCE keeps ARGB pixels as B, G, R, A bytes, premultiplied.
    png.format = PNG_FORMAT_BGRA;
    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);

    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelStride != 4
            || ! png_image_finish_read (&png, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr))
        {
            png_image_free (&png);
            return {};
        }

        for (int y = 0; y < pixels.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < pixels.width; ++x)
                pixel[x].premultiply();
        }
    }

    return image;
}

} // namespace

juce::Image decodeImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    // The art tool's files take the quick way; any other PNG data, damaged or not, goes to libpng.
    if (isPng (data, size))
    {
        if (auto image = readPlainPng (data, size); image.isValid())
            return image;

        return decodePng (data, size);
    }

    return juce::ImageFileFormat::loadFrom (data, size);
}

#if JUCE_LINUX
// The few Xlib calls the host's window is read with, on a connection of our own that lives as long
// as the editor: a plug-in that keeps one open after its editor closes holds a client slot of the
// user's X server for nothing. JUCE loads Xlib at run time and so do we, so the plug-in asks nothing
// more of the system than JUCE does.
class HostAreaFollower::HostWindowReader
{
public:
    HostWindowReader()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
        queryTree = reinterpret_cast<decltype (queryTree)> (dlsym (library, "XQueryTree"));
        getGeometry = reinterpret_cast<decltype (getGeometry)> (dlsym (library, "XGetGeometry"));
        freeData = reinterpret_cast<decltype (freeData)> (dlsym (library, "XFree"));

        if (openDisplay != nullptr && closeDisplay != nullptr && queryTree != nullptr && getGeometry != nullptr
            && freeData != nullptr)
            display = openDisplay (nullptr);
    }

    ~HostWindowReader()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    // The sizes, in physical pixels, of an X11 window and of the window it is embedded in; nothing
    // when either cannot be read.
    std::optional<std::pair<juce::Point<int>, juce::Point<int>>> sizes (void* nativeWindow) const
    {
        const auto window = reinterpret_cast<::Window> (nativeWindow);
        if (display == nullptr || window == 0)
            return {};

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (queryTree (display, window, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            freeData (children);
        if (parent == 0 || parent == root)
            return {};

        const auto own = size (window);
        const auto host = size (parent);
        if (! own || ! host)
            return {};
        return std::make_pair (*own, *host);
    }

    HostWindowReader (const HostWindowReader&) = delete;
    HostWindowReader& operator= (const HostWindowReader&) = delete;

private:
    std::optional<juce::Point<int>> size (::Window window) const
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (getGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        return juce::Point<int> ((int) width, (int) height);
    }

    void* library = nullptr;
    ::Display* display = nullptr;
    ::Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (::Display*) = nullptr;
    Status (*queryTree) (::Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    Status (*getGeometry) (::Display*, ::Drawable, ::Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                           unsigned int*) = nullptr;
    int (*freeData) (void*) = nullptr;
};
#else
// Off X11 there is no host window to read.
class HostAreaFollower::HostWindowReader
{
public:
    bool isOpen() const noexcept { return false; }
    std::optional<std::pair<juce::Point<int>, juce::Point<int>>> sizes (void*) const { return {}; }
};
#endif

namespace
{

// The whole factor k, 2 or more, by which the host's window is k times ours on both sides (to k
// pixels, what rounding logical pixels leaves); 1 when there is none.
int wholeMultiple (juce::Point<int> own, juce::Point<int> host)
{
    constexpr int largestDesktopScale = 4;
    for (int k = 2; k <= largestDesktopScale; ++k)
        if (std::abs (host.x - k * own.x) <= k && std::abs (host.y - k * own.y) <= k)
            return k;
    return 1;
}

// Often enough that the host's resize shows within a few frames, rarely enough to cost nothing.
constexpr int hostAreaCheckMs = 200;

} // namespace

HostAreaFollower::HostAreaFollower (juce::Component& editorIn)
    : editor (editorIn), reader (std::make_unique<HostWindowReader>())
{
    // Without a connection of its own there is nothing to look at, so no timer either.
    if (reader->isOpen())
        startTimer (hostAreaCheckMs);
}

HostAreaFollower::~HostAreaFollower() = default;

void HostAreaFollower::timerCallback()
{
    check();
}

void HostAreaFollower::check()
{
    auto* top = editor.getTopLevelComponent();
    auto* peer = top != nullptr && top != &editor ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return;

    const auto sizes = reader->sizes (peer->getNativeHandle());
    if (! sizes)
        return;

    auto& desktop = juce::Desktop::getInstance();
    if (juce::approximatelyEqual (desktop.getGlobalScaleFactor(), 1.0f))
    {
        const int multiple = wholeMultiple (sizes->first, sizes->second);
        if (multiple < 2)
            return;
        desktop.setGlobalScaleFactor ((float) multiple);
    }

    // The host sizes our window in its logical pixels: grow it to the host's whole window. Never
    // shrink it, for the host takes a while to follow when the editor grows itself.
    const auto scale = desktop.getGlobalScaleFactor();
    const auto wanted = (sizes->second.toFloat() / scale).toInt();
    if (wanted.x > top->getWidth() || wanted.y > top->getHeight())
        top->setSize (wanted.x, wanted.y);
}

namespace
{

// The software renderer keeps the image it draws into and its clip in a stack of states that only
// classes derived from it may name; a pointer to that member, taken in such a class, reads it from
// any renderer.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;
    using RectangleClip = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

    static State* of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return (renderer.*(&RendererState::stack)).operator->();
    }
};

} // namespace

bool copyOpaquePixels (juce::Graphics& g, const juce::Image& picture, float deviceScale)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());

    if (renderer == nullptr || picture.getFormat() != juce::Image::ARGB || ! (deviceScale > 0.0f))
        return false;

    auto* state = RendererState::of (*renderer);

    if (state == nullptr || state->clip == nullptr || state->fillType.colour.getAlpha() != 255
        || state->image.getFormat() != juce::Image::ARGB)
        return false;

    const auto* clip = dynamic_cast<const RendererState::RectangleClip*> (state->clip.get());
    const auto toDevice = state->transform.getTransformWith (juce::AffineTransform::scale (1.0f / deviceScale));
    const auto corner = juce::Point<float> (toDevice.getTranslationX(), toDevice.getTranslationY());
    const auto whole = corner.roundToInt();

    // The tolerance JUCE allows a transform it draws as a translation.
    constexpr float tolerance = 0.002f;

    if (clip == nullptr || std::abs (toDevice.mat00 - 1.0f) > tolerance || std::abs (toDevice.mat11 - 1.0f) > tolerance
        || std::abs (toDevice.mat01) > tolerance || std::abs (toDevice.mat10) > tolerance
        || std::abs (corner.x - (float) whole.x) > 0.01f || std::abs (corner.y - (float) whole.y) > 0.01f)
        return false;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (state->image, juce::Image::BitmapData::readWrite);
    const auto placed = picture.getBounds().translated (whole.x, whole.y).getIntersection (state->image.getBounds());

    for (const auto& part : clip->clip)
    {
        const auto copied = part.getIntersection (placed);

        for (int y = copied.getY(); y < copied.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (copied.getX(), y),
                         source.getPixelPointer (copied.getX() - whole.x, y - whole.y),
                         (size_t) copied.getWidth() * sizeof (juce::uint32));
    }

    return true;
}

} // namespace kq::compat

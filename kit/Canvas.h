#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace kq
{

/** Device pixels that a scene is composed into before it goes to the screen: an ARGB image, the
    region of it that is drawn now, and the display's scale from the scene's user space to the
    image. Pictures are blended into it with the arithmetic of JUCE's software renderer, so a scene
    composed here and then copied to the screen shows the pixels it would show drawn straight to
    the screen, at a fraction of the cost: opaque runs are copied as memory, and the rest is blended
    four pixels at a time. A Graphics on it serves whatever else is drawn. */
class Canvas
{
public:
    /** A canvas on image (ARGB) that may change only inside region, in the image's pixels. */
    Canvas (juce::Image& image, const juce::RectangleList<int>& region, float deviceScale);
    ~Canvas();

    float getDeviceScale() const { return deviceScale; }

    /** The pixels that may change, all of them inside the image. */
    const juce::RectangleList<int>& getRegion() const { return region; }

    /** A context on the canvas, clipped to the region, its user space the scene's. */
    juce::Graphics& getGraphics();

    /** Draws the area of picture (ARGB) with its top left at corner, in device pixels, as
        juce::Graphics::drawImageAt draws it at opacity. An opaque area (alpha 255 throughout) is
        copied where the opacity is whole. */
    void drawPicture (const juce::Image::BitmapData& picture, juce::Rectangle<int> area, juce::Point<int> corner,
                      float opacity, bool opaque = false);

private:
    juce::Image image;
    juce::RectangleList<int> region;
    float deviceScale;
    juce::Image::BitmapData pixels;
    std::unique_ptr<juce::Graphics> graphics;

    JUCE_DECLARE_NON_COPYABLE (Canvas)
};

} // namespace kq

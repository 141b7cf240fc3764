#include "PixelCache.h"

#include <cmath>

namespace kq
{

bool PixelCache::draw (juce::Graphics& g, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale)
{
    if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f) || ! area.isFinite())
        return false;

    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<int> size { juce::roundToInt (area.getWidth() * deviceScale),
                                  juce::roundToInt (area.getHeight() * deviceScale) };

    if (size.x <= 0 || size.y <= 0)
        return false;

    if (source != &picture || size != deviceSize || ! pixels.isValid())
    {
        const auto& original = picture.forScale (pixelScale);

        if (! original.isValid())
            return false;

        juce::Image resampled (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics target (resampled);
            target.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            target.drawImage (original, resampled.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
        }

        source = &picture;
        deviceSize = size;
        pixels = resampled;
    }

    // Whole device pixels: the copy lands 1:1, and JUCE draws it without resampling.
    const float left = std::round (area.getX() * deviceScale);
    const float top = std::round (area.getY() * deviceScale);
    g.drawImageTransformed (pixels, juce::AffineTransform::translation (left, top).scaled (1.0f / deviceScale), false);
    return true;
}

void PixelCache::clear()
{
    source = nullptr;
    deviceSize = {};
    pixels = {};
}

} // namespace kq

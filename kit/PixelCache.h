#pragma once

#include "ArtStore.h"

#include <juce_graphics/juce_graphics.h>

namespace kq
{

/** One picture resampled once to the device pixels it is shown at, so that drawing it again is a
    plain copy instead of a resampling of the whole picture. It keeps one size at a time: a new
    window size or display scale resamples it again, at the same high quality. */
class PixelCache
{
public:
    /** Draws the picture over a rectangle of the context's user space (which must be unturned and
        unscaled but for the display's scale), its corner on a whole device pixel. pixelScale chooses
        the source picture, as for ArtImage::draw. Returns false when the picture cannot be drawn. */
    bool draw (juce::Graphics&, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale);

    /** Drops the resampled copy. */
    void clear();

private:
    const ArtImage* source = nullptr;
    juce::Point<int> deviceSize;
    juce::Image pixels;
};

} // namespace kq

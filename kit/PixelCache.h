#pragma once

#include "ArtStore.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kq
{

class Canvas;

/** One picture resampled once to the device pixels it is shown at, so that drawing it again is a
    plain copy instead of a resampling of the whole picture. It keeps four sizes: a layer whose
    width and height in device pixels end in a half rounds each to one or the other as it shakes,
    and must not be resampled at each turn; a fifth size (a new window size or display scale)
    resamples again, at the same high quality, in place of the one used longest ago. */
class PixelCache
{
public:
    /** Draws the picture over a rectangle of the context's user space (which must be unturned and
        unscaled but for the display's scale), its corner on a whole device pixel. pixelScale chooses
        the source picture, as for ArtImage::draw. Returns false when the picture cannot be drawn. */
    bool draw (juce::Graphics&, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale);

    /** The same into a canvas, at opacity, within the canvas's region. */
    bool draw (Canvas&, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale, float opacity);

    /** Where a draw of the picture over area would cover the target wholly, in its device pixels:
        the opaque tiles of the copy that draw would use, or nothing when that copy is not made yet.
        What lies under it need not be drawn. */
    juce::RectangleList<int> opaqueArea (float deviceScale, juce::Rectangle<float> area) const;

    /** Whether the copy drawn last is opaque but for its outermost ring of pixels, where the
        resampling may leave the edge of the picture partly transparent. */
    bool isOpaqueInside() const;

    /** Drops the resampled copies. */
    void clear();

private:
    // The copy in tiles: clear ones are not drawn, opaque ones are copied (into a canvas as memory,
    // through a Graphics from an RGB twin of the copy, which JUCE sets instead of blending), the
    // rest are blended. A run of tiles of one kind in a row is drawn at once.
    enum class Tile : std::uint8_t
    {
        clear,
        opaque,
        mixed
    };

    struct Copy
    {
        juce::Point<int> size;
        juce::Image pixels;
        juce::Image opaquePixels; // an RGB twin, made when a Graphics first draws the copy
        std::vector<Tile> tiles;
        int tilesWide = 0;
        bool hasOpaqueTiles = false;
        bool opaqueInside = false;
        std::uint64_t lastUse = 0;

        void sortTiles();

        /** Calls drawRun (kind, run) for each run of tiles of one kind in a row, but clear ones,
            cut to the wanted pixels of the copy. */
        template <typename DrawRun>
        void forEachRun (juce::Rectangle<int> wanted, DrawRun&& drawRun) const;

        void drawRun (juce::Graphics&, juce::Point<int> corner, float deviceScale, Tile,
                      juce::Rectangle<int> run) const;
    };

    const Copy* copyOfSize (juce::Point<int> size) const;

    /** The copy of picture for area at the display's scale, made now if it is not there yet. */
    Copy* prepare (const ArtImage& picture, juce::Rectangle<float> area, float pixelScale, float deviceScale);

    const ArtImage* source = nullptr;
    std::array<Copy, 4> copies;
    std::uint64_t uses = 0;
};

} // namespace kq

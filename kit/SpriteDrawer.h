#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace kq
{

class Canvas;

/** Draws a mostly transparent picture turned and scaled, with the result JUCE's software renderer
    gives for the same drawImageTransformed at its default quality (the same bilinear weights, the
    same sub-pixel steps), at a fraction of the cost: the picture is resampled into a scratch image
    of device pixels, where transparent source pixels cost a test instead of a blend, and only the
    box of what came out is blended into the canvas at whole pixels. */
class SpriteDrawer
{
public:
    /** Draws the part cell of picture (picture pixels) mapped by transform (from the cell's own
        pixels, its top left at 0, 0, to the canvas's user space) at opacity, within the canvas's
        region. A cell with visible pixels on its border gets JUCE's clamped edges and its
        antialiased outline of the turned cell. Returns false, drawing nothing, when it cannot be
        drawn this way: a picture that is not ARGB, or a transform that does not invert. */
    bool draw (Canvas&, const juce::Image& picture, juce::Rectangle<int> cell, juce::AffineTransform transform,
               float opacity);

    /** Drops the scratch image. */
    void clear();

private:
    // Which two-by-two blocks of a cell hold a visible pixel, found once per picture and cell; the
    // entry keeps the picture, so its pixels cannot be freed and their address taken by another.
    struct Coverage
    {
        juce::Image picture;
        juce::Rectangle<int> cell;
        bool clearBorder = false;
        std::vector<std::uint8_t> visible;
        std::vector<int> blockSums; // counts of small squares of visible with any set, above and left
        int sumsWide = 0;

        /** Whether any block between the two corners (inclusive, in either order) is visible. */
        bool anyVisible (int x1, int x2, int y1, int y2) const;
    };

    const Coverage& coverageOf (const juce::Image&, juce::Rectangle<int> cell);

    // What a draw works out before its first row: the part of the picture, the canvas area it
    // reaches and how that area's device pixels map back onto the picture.
    struct Placement;

    /** Fills placement for drawing the cell of picture by transform at opacity: clips the cell,
        finds the area (device pixels) of the canvas's region it reaches, and readies the scratch
        image, the tile marks and, for a picture with visible edges, the outline's levels. False when
        it cannot be drawn this way; true with an empty area when nothing would show. */
    bool prepare (Placement&, Canvas&, const juce::Image& picture, juce::Rectangle<int> cell,
                  juce::AffineTransform transform, float opacity);

    /** Resamples every row of the placement's area into the scratch image, marking the tiles that
        got a pixel. */
    void resampleRows (const Placement&);

    /** Blends the marked tiles of the scratch image into the canvas at opacity (0 to 1). */
    void blendWrittenTiles (Canvas&, const Placement&, float opacity);

    std::vector<Coverage> coverages;
    juce::Image scratch;
    std::vector<std::uint8_t> written, levels;
};

} // namespace kq

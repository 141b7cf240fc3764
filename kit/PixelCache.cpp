/*
 * Resamples a picture once into a copy sized to the device pixels it covers, sorts that copy into
 * 32-pixel tiles by alpha, and then draws it by copying runs of tiles instead of resampling.
 * prepare finds or makes the copy for a size, replacing the slot used longest ago, and sortTiles
 * classifies its tiles. Both draw overloads then walk forEachRun over the part of the copy inside
 * the clip or the canvas region. opaqueArea and isOpaqueInside only read copies that earlier draws
 * made. The cache holds one source picture at a time; passing prepare another one drops every
 * copy.
 */
#include "PixelCache.h"

#include "Canvas.h"

#include <cmath>

namespace kq
{

namespace
{

constexpr int tileSide = 32;

// Where a copy of a picture drawn over area lands: its size and its corner in device pixels.
struct Placement
{
    // The size comes from the width and height alone, so an area that moves by a fraction keeps
    // its size and its copy; e.g. at scale 1.5, x 10.2 and width 40 give corner 15 and size 60.
    Placement (float scale, juce::Rectangle<float> area)
        : deviceScale (scale),
          size { juce::roundToInt (area.getWidth() * deviceScale), juce::roundToInt (area.getHeight() * deviceScale) },
          corner { juce::roundToInt (std::round (area.getX() * deviceScale)),
                   juce::roundToInt (std::round (area.getY() * deviceScale)) }
    {
    }

    Placement (juce::Graphics& g, juce::Rectangle<float> area)
        : Placement (g.getInternalContext().getPhysicalPixelScaleFactor(), area)
    {
    }

    bool isDrawable() const { return size.x > 0 && size.y > 0; }

    float deviceScale;
    juce::Point<int> size, corner;
};

// Rejects empty, negative or non-finite areas before they are scaled and rounded into pixel
// counts.
bool isDrawableArea (juce::Rectangle<float> area)
{
    return area.getWidth() > 0.0f && area.getHeight() > 0.0f && area.isFinite();
}

} // namespace

PixelCache::Copy* PixelCache::prepare (const ArtImage& picture, juce::Rectangle<float> area, float pixelScale,
                                       float deviceScale)
{
    if (! isDrawableArea (area))
        return nullptr;

    const Placement placement (deviceScale, area);
    const auto size = placement.size;

    if (! placement.isDrawable())
        return nullptr;

    // A new picture makes every cached copy stale, since those copies were resampled from the old
    // one.
    if (source != &picture)
    {
        clear();
        source = &picture;
    }

    // The first slot is only a starting point; the loop replaces it with any valid copy of the
    // same size.
    auto* copy = &copies[0];

    for (auto& candidate : copies)
        if (candidate.pixels.isValid() && candidate.size == size)
            copy = &candidate;

    if (copy->size != size || ! copy->pixels.isValid())
    {
        // The source is fetched only on a miss, so a cache hit never asks the ArtImage for pixels.
        const auto& original = picture.forScale (pixelScale);

        if (! original.isValid())
            return nullptr;

        // Eviction prefers an empty slot, and otherwise the copy with the smallest lastUse; with
        // four slots, a fifth distinct size replaces the size drawn longest ago.
        for (auto& candidate : copies)
            if (candidate.lastUse < copy->lastUse || ! candidate.pixels.isValid())
                copy = &candidate;

        // The image starts cleared because drawImage blends, so transparent parts of the picture
        // stay zero, which lets sortTiles mark them as clear tiles.
        juce::Image resampled (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics target (resampled);
            target.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            target.drawImage (original, resampled.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
        }

        copy->size = size;
        copy->pixels = resampled;
        copy->sortTiles();
    }

    // Each successful prepare bumps the shared counter, so lastUse orders the copies by most
    // recent use, both for eviction and for isOpaqueInside.
    copy->lastUse = ++uses;
    return copy;
}

template <typename DrawRun>
void PixelCache::Copy::forEachRun (juce::Rectangle<int> wanted, DrawRun&& drawRun) const
{
    wanted = wanted.getIntersection (pixels.getBounds());

    if (wanted.isEmpty())
        return;

    // Covers the tile rows from the one holding the top wanted pixel to the one holding the bottom
    // one; e.g. rows 40 to 99 give tile rows 1 to 3, since 99 / 32 is 3.
    for (int ty = wanted.getY() / tileSide; ty <= (wanted.getBottom() - 1) / tileSide; ++ty)
    {
        const int lastTile = (wanted.getRight() - 1) / tileSide;

        for (int tx = wanted.getX() / tileSide; tx <= lastTile;)
        {
            const auto kind = tiles[(size_t) (ty * tilesWide + tx)];
            int end = tx + 1;

            // Extends the run while the next tile in the row has the same kind, so eight opaque
            // tiles side by side cost one draw call.
            while (end <= lastTile && tiles[(size_t) (ty * tilesWide + end)] == kind)
                ++end;

            // Each run is cut back to wanted, so a partial tile at an edge draws only its wanted
            // pixels.
            if (kind != Tile::clear)
                drawRun (kind, juce::Rectangle<int>::leftTopRightBottom (tx * tileSide, ty * tileSide, end * tileSide,
                                                                         (ty + 1) * tileSide)
                                   .getIntersection (wanted));

            tx = end;
        }
    }
}

bool PixelCache::draw (juce::Graphics& g, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale)
{
    const Placement placement (g, area);
    auto* copy = prepare (picture, area, pixelScale, placement.deviceScale);

    if (copy == nullptr)
        return false;

    // JUCE copies an RGB picture's pixels into an ARGB context without blending them.
    if (copy->hasOpaqueTiles && ! copy->opaquePixels.isValid())
        copy->opaquePixels = copy->pixels.convertedToFormat (juce::Image::RGB);

    // Whole device pixels: the copy lands 1:1, and JUCE draws it without resampling.
    const auto corner = placement.corner;
    // The clip is converted to device pixels, widened to whole pixels, and moved into the copy's
    // own coordinates by subtracting the corner.
    const auto wanted = (g.getClipBounds().toFloat() * placement.deviceScale)
                            .getSmallestIntegerContainer()
                            .translated (-corner.x, -corner.y);

    copy->forEachRun (wanted, [&] (Tile kind, juce::Rectangle<int> run) {
        copy->drawRun (g, corner, placement.deviceScale, kind, run);
    });

    return true;
}

bool PixelCache::draw (Canvas& canvas, const ArtImage& picture, juce::Rectangle<float> area, float pixelScale,
                       float opacity)
{
    const Placement placement (canvas.getDeviceScale(), area);
    const auto* copy = prepare (picture, area, pixelScale, placement.deviceScale);

    if (copy == nullptr)
        return false;

    const auto corner = placement.corner;
    const juce::Image::BitmapData pixels (copy->pixels, juce::Image::BitmapData::readOnly);

    // The canvas region's bounds are moved into copy coordinates; the destination of each run adds
    // the corner back.
    copy->forEachRun (canvas.getRegion().getBounds().translated (-corner.x, -corner.y),
                      [&] (Tile kind, juce::Rectangle<int> run) {
                          canvas.drawPicture (pixels, run, corner + run.getPosition(), opacity, kind == Tile::opaque);
                      });

    return true;
}

void PixelCache::Copy::drawRun (juce::Graphics& g, juce::Point<int> corner, float deviceScale, Tile kind,
                                juce::Rectangle<int> run) const
{
    // Opaque runs come from the RGB twin, which draw builds before walking the runs whenever the
    // copy has opaque tiles.
    const auto& from = kind == Tile::opaque ? opaquePixels : pixels;
    // Translating to the device position and then scaling by 1 / deviceScale maps the copy's
    // pixels one to one onto device pixels.
    g.drawImageTransformed (
        from.getClippedImage (run),
        juce::AffineTransform::translation ((float) (corner.x + run.getX()), (float) (corner.y + run.getY()))
            .scaled (1.0f / deviceScale),
        false);
}

void PixelCache::Copy::sortTiles()
{
    // Uses ceiling division: a width of 70 gives 3 tiles, the last covering only pixels 64 to 69.
    tilesWide = (pixels.getWidth() + tileSide - 1) / tileSide;
    const int tilesHigh = (pixels.getHeight() + tileSide - 1) / tileSide;
    tiles.assign ((size_t) (tilesWide * tilesHigh), Tile::clear);
    bool anyOpaque = false;

    const juce::Image::BitmapData data (pixels, juce::Image::BitmapData::readOnly);

    for (int ty = 0; ty < tilesHigh; ++ty)
    {
        for (int tx = 0; tx < tilesWide; ++tx)
        {
            bool allClear = true, allOpaque = true;

            for (int y = ty * tileSide; y < juce::jmin ((ty + 1) * tileSide, data.height); ++y)
            {
                for (int x = tx * tileSide; x < juce::jmin ((tx + 1) * tileSide, data.width); ++x)
                {
                    const auto alpha = data.getPixelPointer (x, y)[juce::PixelARGB::indexA];
                    allClear = allClear && alpha == 0;
                    allOpaque = allOpaque && alpha == 255;
                }
            }

            // A clear pixel of premultiplied ARGB is zero through and through: blending it changes nothing.
            const auto kind = allClear ? Tile::clear : allOpaque ? Tile::opaque : Tile::mixed;
            tiles[(size_t) (ty * tilesWide + tx)] = kind;
            anyOpaque = anyOpaque || kind == Tile::opaque;
        }
    }

    // Checks every pixel except the outer ring; a copy two pixels or fewer across has no inside
    // and stays true.
    opaqueInside = true;

    for (int y = 1; y < data.height - 1 && opaqueInside; ++y)
        for (int x = 1; x < data.width - 1 && opaqueInside; ++x)
            opaqueInside = data.getPixelPointer (x, y)[juce::PixelARGB::indexA] == 255;

    hasOpaqueTiles = anyOpaque;
    // Drops any RGB twin of earlier pixels so that draw rebuilds it from these.
    opaquePixels = {};
}

const PixelCache::Copy* PixelCache::copyOfSize (juce::Point<int> size) const
{
    for (const auto& copy : copies)
        if (copy.pixels.isValid() && copy.size == size)
            return &copy;

    return nullptr;
}

juce::RectangleList<int> PixelCache::opaqueArea (float deviceScale, juce::Rectangle<float> area) const
{
    juce::RectangleList<int> opaque;

    if (! isDrawableArea (area))
        return opaque;

    const Placement placement (deviceScale, area);
    // Only looks up an existing copy and never resamples, so a size not drawn yet yields an empty
    // list.
    const auto* copy = placement.isDrawable() ? copyOfSize (placement.size) : nullptr;

    if (copy == nullptr || ! copy->hasOpaqueTiles)
        return opaque;

    // Runs are in copy pixels; adding the corner puts them in the target's device pixels, and
    // consolidate merges runs that touch.
    copy->forEachRun (copy->pixels.getBounds(), [&] (Tile kind, juce::Rectangle<int> run) {
        if (kind == Tile::opaque)
            opaque.addWithoutMerging (run + placement.corner);
    });

    opaque.consolidate();
    return opaque;
}

bool PixelCache::isOpaqueInside() const
{
    const Copy* last = nullptr;

    // Picks the valid copy with the greatest lastUse, which is the one prepare returned last.
    for (const auto& copy : copies)
        if (copy.pixels.isValid() && (last == nullptr || copy.lastUse > last->lastUse))
            last = &copy;

    return last != nullptr && last->opaqueInside;
}

void PixelCache::clear()
{
    source = nullptr;
    // Assigning a fresh array also resets every lastUse to zero.
    copies = {};
}

} // namespace kq

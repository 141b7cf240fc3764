#pragma once

#include <ArtStore.h>

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <vector>

namespace kq::test
{

/** The colour of one filmstrip cell at one pixel scale: every cell of every scale is a solid,
    distinct colour, so a rendered pixel tells which cell and which scale were drawn. */
juce::Colour cellColour (int scale, int cell);

/** The cell and scale a rendered pixel came from, or -1 for both when it matches none. Cells up to
    63 are told apart (a knob's filmstrip has 64). */
struct CellHit
{
    int scale = -1;
    int cell = -1;
};
CellHit whichCell (juce::Colour);

/** Renders one drawing call into a fresh transparent ARGB image of the given size. */
template <typename Draw>
juce::Image render (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** How many pixels of two pictures differ as premultiplied ARGB (an RGB picture counts as opaque);
    -1 when either is invalid or their sizes differ. */
int differingPixels (const juce::Image& a, const juce::Image& b);

/** The largest difference of a red, green or blue level between two pictures of one size. */
int largestLevelDifference (const juce::Image& a, const juce::Image& b);

/** A PNG filmstrip of cells side by side, each cellWidth x height design pixels, at a pixel scale. */
juce::MemoryBlock makeStrip (int scale, int cells, int cellWidth, int height);

/** A resource table made at run time, shaped as the embedded index: index names such as
    "button2x_png" and "common_json", a static names table and a plain getter. A handful of tables
    can live at once; each keeps its slot, and its names table its address, until destroyed. */
class FixtureArt
{
public:
    FixtureArt();
    ~FixtureArt();

    /** Adds a resource under its index name. Call before source() is first used. */
    FixtureArt& add (const std::string& indexName, juce::MemoryBlock bytes);
    FixtureArt& addJson (const std::string& indexName, const juce::String& json);

    /** Adds a filmstrip picture (one cell for a single picture) at each of the given scales. */
    FixtureArt& addStrip (const std::string& base, std::vector<int> scales, int cells, int cellWidth, int height);

    /** Adds the shared manifest layer "common_json", unless the JSON is null. */
    FixtureArt& addManifest (const char* json);

    /** Adds a 1x picture whose bytes do not decode: the art is there, but never draws. */
    FixtureArt& addUndecodable (const std::string& base);

    kq::ArtSource source() const;

    const char* get (const char* name, int& size) const;

private:
    std::vector<std::string> names;
    std::vector<const char*> namePointers;
    std::vector<juce::MemoryBlock> contents;
    int slot = -1;
};

/** A fixture table, the store built from it and a skin on that store, living together. */
struct FixtureSkin
{
    /** fill adds the table's resources before the store is built. */
    template <typename Fill>
    explicit FixtureSkin (Fill&& fill)
    {
        fill (art);
        store = std::make_unique<kq::ArtStore> (art.source());
        skin = store->makeSkin();
    }

    FixtureArt art;
    std::unique_ptr<kq::ArtStore> store;
    kq::Skin skin;
};

} // namespace kq::test

#pragma once

#include <KQArt.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace vorl::test
{

/** One embedded file as the index serves it. */
struct Embedded
{
    const char* data = nullptr;
    int size = 0;

    bool isPng() const { return size > 26 && std::string (data + 1, 3) == "PNG"; }

    /** PNG header fields: width and height in pixels, bits per channel, colour type (2 RGB, 6 RGBA). */
    int pngWidth() const { return bigEndian (16); }
    int pngHeight() const { return bigEndian (20); }
    int pngBitDepth() const { return (unsigned char) data[24]; }
    int pngColourType() const { return (unsigned char) data[25]; }

    juce::Image decode() const { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }

    juce::var parseJson() const { return juce::JSON::parse (juce::String::fromUTF8 (data, size)); }

private:
    int bigEndian (int offset) const
    {
        const auto* b = reinterpret_cast<const unsigned char*> (data + offset);
        return (int) ((unsigned) b[0] << 24 | (unsigned) b[1] << 16 | (unsigned) b[2] << 8 | (unsigned) b[3]);
    }
};

inline Embedded embedded (const juce::String& indexName)
{
    Embedded e;
    e.data = KQArt::getNamedResource (indexName.toRawUTF8(), e.size);
    return e;
}

/** The index name of a picture at a pixel scale: "face0", 2 gives "face02x_png". */
inline juce::String pictureName (const juce::String& base, int scale)
{
    return base + juce::String (scale) + "x_png";
}

/** Every picture base with its 1x size in design pixels and its largest pixel scale. */
struct PictureSize
{
    juce::String base;
    int width, height, maxScale;
};

inline std::vector<PictureSize> pictureSizes()
{
    std::vector<PictureSize> sizes {
        { "bites", 160, 75, 3 },       { "flakes", 1890, 69, 3 },  { "sweat", 975, 47, 3 },
        { "handle", 41, 161, 3 },      { "knobMarks", 53, 69, 3 }, { "lampGlass", 38, 38, 3 },
        { "lampRays", 116, 116, 3 },   { "rig", 534, 450, 3 },     { "splintersL", 250, 261, 3 },
        { "splintersR", 228, 205, 3 }, { "tuner0", 57, 28, 3 },    { "tuner1", 56, 36, 3 },
        { "tuner2", 57, 28, 3 },       { "tuner3", 40, 32, 3 },    { "tuner4", 39, 32, 3 },
        { "tuner5", 40, 24, 3 },       { "panel", 600, 450, 3 },   { "logo", 44, 44, 3 }
    };
    for (int i = 0; i < 7; ++i)
        sizes.push_back ({ "face" + juce::String (i), 157, 275, 3 });
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= 4; ++s)
            sizes.push_back ({ "tween" + juce::String (k) + "_" + juce::String (s), 157, 275, 2 });
    return sizes;
}

} // namespace vorl::test

#pragma once

#include "ArtManifest.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kq
{

struct Skin;

/** A resource table handed to the kit by a product's editor: the index names, their count and the
    getter from name to bytes. The names table's address identifies the table, so it must be static. */
struct ArtSource
{
    const char* const* names = nullptr;
    int count = 0;
    const char* (*getResource) (const char* name, int& size) = nullptr;
};

/** One picture at up to three pixel scales. Each scale keeps the embedded bytes and is decoded the
    first time it is drawn; a decode that fails is tried again at the next use. */
class ArtImage
{
public:
    struct Entry
    {
        const void* data = nullptr;
        int size = 0;
        mutable juce::Image decoded;
    };

    /** Records the encoded bytes of one pixel scale (1 to 3); the bytes are used in place. */
    void addResource (int scale, const void* data, int size);

    /** The picture at one pixel scale, decoded first when needed; invalid when it does not decode. */
    juce::Image decode (int scale) const;

    /** The picture to draw at a physical pixel scale: the nearest scale at or above it that exists,
        else the nearest below. Invalid when there is none or it does not decode. */
    const juce::Image& forScale (float pixelScale) const;

    /** Draws the picture into an area of the context; false when nothing was drawn. */
    bool draw (juce::Graphics&, juce::Rectangle<float> area, float pixelScale, juce::RectanglePlacement) const;

    /** Draws one cell of a filmstrip of count equal cells, stretched over the area. */
    bool drawFrame (juce::Graphics&, juce::Rectangle<float> area, float pixelScale, int frame, int count) const;

    /** Draws the picture turned by an angle (radians, clockwise) about the area's centre, scaled to the
        area's width. */
    bool drawRotated (juce::Graphics&, juce::Rectangle<float> area, float pixelScale, float angleRadians) const;

    /** The picture's size in design pixels (its size at 1x); 0 x 0 when it cannot be decoded. */
    juce::Point<int> designSize() const;

    /** Frees the decoded scales; returns the bytes they held (4 a pixel). */
    std::int64_t releaseDecoded() const;

    std::array<Entry, 4> entries;
    int maxScale = 0;
};

/** The art of one resource table: its manifest and its pictures by base name. */
class ArtStore
{
public:
    explicit ArtStore (const ArtSource&);

    /** The picture of a base name, or null when there is none. */
    const ArtImage* find (const juce::String& base) const;

    /** A skin on this store, at a UI scale of 1. */
    Skin makeSkin() const;

    /** Frees every decoded picture, for every editor that shares the store; returns the bytes freed. */
    std::int64_t releaseDecoded() const;

    std::map<std::string, std::unique_ptr<ArtImage>> images;
    ArtManifest manifest;

private:
    JUCE_DECLARE_NON_COPYABLE (ArtStore)
};

/** Whether a picture is there with at least one pixel scale (null is not). */
inline bool usable (const ArtImage* image)
{
    return image != nullptr && image->maxScale > 0;
}

/** One store per resource table, shared by every open editor of a loaded deliverable. Reached only
    through juce::SharedResourcePointer, so it lives exactly as long as some editor holds it. */
class ArtStoreCache
{
public:
    /** The store for a table, built on the first request. */
    ArtStore& forSource (const ArtSource&);

    juce::CriticalSection lock;
    std::map<const void*, std::unique_ptr<ArtStore>> stores;
};

/** What an editor's widgets draw with: the kit's art roles resolved to pictures, a copy of the
    manifest and the editor's UI scale. A null role means that art is not there. */
struct Skin
{
    /** The store's picture of that name, or null. */
    const ArtImage* art (const juce::String& name) const;

    /** The physical pixel scale to draw art at in this context: the UI scale times the display's. */
    float pixelScale (juce::Graphics&) const;

    const ArtImage* knob = nullptr;
    const ArtImage* toggle = nullptr;
    const ArtImage* button = nullptr;
    const ArtImage* lamp = nullptr;
    const ArtImage* bezel = nullptr;
    const ArtImage* glyphs = nullptr;
    const ArtImage* panel = nullptr;
    const ArtImage* lettering = nullptr;
    const ArtImage* selector = nullptr;
    ArtManifest manifest;
    const ArtStore* store = nullptr;
    float scale = 1.0f;
};

} // namespace kq

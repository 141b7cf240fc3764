/*
 * Builds the art of a product's resource table and draws it. The ArtStore constructor walks the
 * table's names three times: once for the "common" JSON layer, once for the "art" layer, then once
 * for PNGs. Each PNG goes into an ArtImage for its base name at its pixel scale. An ArtImage keeps
 * the embedded bytes and decodes each scale into its mutable entries only when that scale is asked
 * for, so its const methods double as a cache. ArtStoreCache hands out one store per names table
 * under a lock. A Skin holds raw pointers into a store, so the store must outlive every skin made
 * from it.
 */
#include "ArtStore.h"

#include "JuceCompat.h"
#include "ResourceName.h"

#include <cmath>

namespace kq
{

namespace
{

bool drawableArea (juce::Rectangle<float> area)
{
    // Zero, negative and non-finite sizes all fail here, so no drawing call below sees them.
    return area.getWidth() > 0.0f && area.getHeight() > 0.0f && area.isFinite();
}

} // namespace

//==============================================================================
void ArtImage::addResource (int scale, const void* data, int size)
{
    if (scale < 1 || scale > 3 || data == nullptr || size <= 0)
        return;

    // Scales index entries directly, leaving slot 0 unused; a second resource at the same scale
    // replaces the first, and its bytes are not copied.
    entries[(size_t) scale].data = data;
    entries[(size_t) scale].size = size;
    maxScale = juce::jmax (maxScale, scale);
}

juce::Image ArtImage::decode (int scale) const
{
    if (scale < 1 || scale > 3)
        return {};

    const auto& entry = entries[(size_t) scale];

    // A failed decode leaves decoded invalid, so the next call tries again rather than caching the
    // failure.
    if (! entry.decoded.isValid() && entry.data != nullptr)
        entry.decoded = compat::decodeImage (entry.data, (size_t) entry.size);

    return entry.decoded;
}

const juce::Image& ArtImage::forScale (float pixelScale) const
{
    static const juce::Image nothing;

    if (maxScale == 0)
        return nothing;

    // A hair above a whole scale still takes that scale: 1.0005 on a display that rounds its factor
    // wants the 1x picture, not one scaled down from 2x.
    float wanted = std::ceil (pixelScale - 0.001f);

    // Written as a negation so that NaN also falls to 1. For example, 1.5 gives ceil(1.499) = 2,
    // 0.5 gives 1, and 3.7 gives 4, clamped to 3.
    if (! (wanted >= 1.0f))
        wanted = 1.0f;
    else if (wanted > 3.0f)
        wanted = 3.0f;

    // One row for each wanted scale, 1 to 3: the wanted scale first, then larger ones, then
    // smaller ones.
    static constexpr int preferences[3][3] = { { 1, 2, 3 }, { 2, 3, 1 }, { 3, 2, 1 } };

    for (const int scale : preferences[(int) wanted - 1])
    {
        const auto& entry = entries[(size_t) scale];

        if (entry.data != nullptr)
        {
            decode (scale);
            // The reference points into the entry, so it stays valid until releaseDecoded clears
            // it; it may be invalid when decoding failed, and callers check that.
            return entry.decoded;
        }
    }

    return nothing;
}

bool ArtImage::draw (juce::Graphics& g, juce::Rectangle<float> area, float pixelScale,
                     juce::RectanglePlacement placement) const
{
    if (! drawableArea (area))
        return false;

    const auto& image = forScale (pixelScale);

    if (! image.isValid())
        return false;

    // JUCE scales a picture within the whole clip region; cut the clip to the picture first.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.drawImage (image, area, placement, false);
    return true;
}

bool ArtImage::drawFrame (juce::Graphics& g, juce::Rectangle<float> area, float pixelScale, int frame, int count) const
{
    if (! drawableArea (area) || count <= 0)
        return false;

    const auto& image = forScale (pixelScale);

    if (! image.isValid())
        return false;

    // Pixels left over on the right of a strip that does not divide evenly are never drawn.
    const int cellWidth = image.getWidth() / count;

    if (cellWidth == 0)
        return false;

    // Out-of-range frames are clamped to the first or last cell instead of failing.
    const int cell = frame < 0 ? 0 : juce::jmin (frame, count - 1);
    const auto cellImage = image.getClippedImage ({ cell * cellWidth, 0, cellWidth, image.getHeight() });
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.drawImage (cellImage, area, juce::RectanglePlacement::stretchToFit, false);
    return true;
}

bool ArtImage::drawRotated (juce::Graphics& g, juce::Rectangle<float> area, float pixelScale, float angleRadians) const
{
    if (! drawableArea (area) || ! std::isfinite (angleRadians))
        return false;

    const auto& image = forScale (pixelScale);

    if (! image.isValid() || image.getWidth() == 0)
        return false;

    // The picture keeps its aspect ratio: the area's width sets its size, the area's centre its place.
    const float k = area.getWidth() / (float) image.getWidth();
    // Applied in order: the picture's centre is moved to the origin, scaled by k, turned, then
    // moved to the area's centre. A 100-pixel-wide picture in a 50-wide area gets k = 0.5, and its
    // height may then exceed the area's.
    const auto transform =
        juce::AffineTransform::translation (-0.5f * (float) image.getWidth(), -0.5f * (float) image.getHeight())
            .scaled (k)
            .rotated (angleRadians)
            .translated (area.getCentreX(), area.getCentreY());

    juce::Graphics::ScopedSaveState state (g);
    // The clip is the turned picture's bounding box, so pixels outside it stay untouched.
    g.reduceClipRegion (image.getBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, transform, false);
    return true;
}

juce::Point<int> ArtImage::designSize() const
{
    if (maxScale == 0)
        return {};

    const auto image = decode (maxScale);

    if (! image.isValid())
        return {};

    // For example, a 2x picture of 200 by 100 is 100 by 50 design pixels; odd sizes are truncated.
    return { image.getWidth() / maxScale, image.getHeight() / maxScale };
}

std::int64_t ArtImage::releaseDecoded() const
{
    std::int64_t bytes = 0;

    for (const auto& entry : entries)
    {
        if (entry.decoded.isValid())
            bytes += (std::int64_t) entry.decoded.getWidth() * entry.decoded.getHeight() * 4;

        entry.decoded = {};
    }

    return bytes;
}

//==============================================================================
ArtStore::ArtStore (const ArtSource& source)
{
    // An incomplete table leaves the store with no layers and no pictures, so find returns null
    // for every name.
    if (source.names == nullptr || source.count <= 0 || source.getResource == nullptr)
        return;

    auto forEachName = [&source] (auto&& visit) {
        for (int i = 0; i < source.count; ++i)
        {
            juce::String base, ext;
            int scale = 1;

            // Null names and names that splitResourceName rejects are skipped.
            if (source.names[i] != nullptr && splitResourceName (source.names[i], base, scale, ext))
                visit (source.names[i], base, scale, ext);
        }
    };

    // The kit's shared layer first, then the product's, whatever order the table lists them in.
    for (const auto* layer : { "common", "art" })
    {
        // Every matching name is added in table order, so the later of two files with the same
        // base overrides the earlier one.
        forEachName ([&] (const char* name, const juce::String& base, int, const juce::String& ext) {
            if (ext != "json" || base != layer)
                return;

            int size = 0;

            if (const auto* bytes = source.getResource (name, size))
                manifest.addLayer (bytes, size);
        });
    }

    forEachName ([&] (const char* name, const juce::String& base, int scale, const juce::String& ext) {
        if (ext != "png")
            return;

        int size = 0;
        const auto* bytes = source.getResource (name, size);

        if (bytes == nullptr || size <= 0)
            return;

        // All scales of one base name land in the same ArtImage, which operator[] creates on first
        // sight.
        auto& image = images[base.toStdString()];

        if (image == nullptr)
            image = std::make_unique<ArtImage>();

        image->addResource (scale, bytes, size);
    });
}

const ArtImage* ArtStore::find (const juce::String& base) const
{
    const auto found = images.find (base.toStdString());

    // Hides entries whose scales were all rejected by addResource.
    if (found == images.end() || ! usable (found->second.get()))
        return nullptr;

    return found->second.get();
}

Skin ArtStore::makeSkin() const
{
    Skin skin;
    skin.knob = find ("knob");
    skin.toggle = find ("toggle");
    skin.button = find ("button");
    skin.lamp = find ("lamp");
    skin.bezel = find ("bezel");
    skin.glyphs = find ("glyphs");
    skin.panel = find ("panel");
    skin.lettering = find ("lettering");
    skin.selector = find ("selector");
    skin.manifest = manifest;
    skin.store = this;
    return skin;
}

std::int64_t ArtStore::releaseDecoded() const
{
    std::int64_t bytes = 0;

    for (const auto& [base, image] : images)
        bytes += image->releaseDecoded();

    return bytes;
}

//==============================================================================
ArtStore& ArtStoreCache::forSource (const ArtSource& source)
{
    // A second editor asking for the same table meanwhile waits here and then finds the finished store.
    const juce::ScopedLock scope (lock);
    // Keyed on the names array's address alone, so a later request with the same table reuses the
    // store whatever its count or getter.
    auto& store = stores[source.names];

    if (store == nullptr)
        store = std::make_unique<ArtStore> (source);

    return *store;
}

//==============================================================================
const ArtImage* Skin::art (const juce::String& name) const
{
    return store != nullptr ? store->find (name) : nullptr;
}

float Skin::pixelScale (juce::Graphics& g) const
{
    // For example, a UI scale of 1.5 on a 2x display gives 3, which makes forScale pick the 3x
    // picture.
    return scale * g.getInternalContext().getPhysicalPixelScaleFactor();
}

} // namespace kq

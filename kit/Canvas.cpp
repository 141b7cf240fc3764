#include "Canvas.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kq
{

namespace
{

// The alpha byte JUCE's renderer draws an image with at an opacity, as its fill colour takes it.
int alphaOf (float opacity)
{
    return opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
}

// JUCE's image fill blends each pixel onto the one below, premultiplied, with 8-bit products
// rounded down and the sums clamped at 255; below an extra alpha of 254 it first scales the source
// by extraAlpha / 256. These do the same, four pixels at a time, with the same integer results.
#if defined(__SSE2__)
__m128i overPair (__m128i below, __m128i above)
{
    // Two pixels in 16-bit lanes: each lane of the pixel below times 256 minus the alpha above.
    const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (above, 0xff), 0xff);
    const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    return _mm_add_epi16 (above, _mm_srli_epi16 (_mm_mullo_epi16 (below, keep), 8));
}

__m128i overQuad (__m128i below, __m128i above, __m128i scale, bool scaled)
{
    const auto zero = _mm_setzero_si128();
    auto aboveLow = _mm_unpacklo_epi8 (above, zero);
    auto aboveHigh = _mm_unpackhi_epi8 (above, zero);

    if (scaled)
    {
        aboveLow = _mm_srli_epi16 (_mm_mullo_epi16 (aboveLow, scale), 8);
        aboveHigh = _mm_srli_epi16 (_mm_mullo_epi16 (aboveHigh, scale), 8);
    }

    return _mm_packus_epi16 (overPair (_mm_unpacklo_epi8 (below, zero), aboveLow),
                             overPair (_mm_unpackhi_epi8 (below, zero), aboveHigh));
}
#endif

void blendRow (juce::uint32* below, const juce::uint32* above, int width, int extraAlpha)
{
    const bool scaled = extraAlpha < 0xfe;
    int x = 0;

#if defined(__SSE2__)
    const auto scale = _mm_set1_epi16 ((short) extraAlpha);
    const auto alphaBytes = _mm_set1_epi32 ((int) 0xff000000u);

    for (; x + 4 <= width; x += 4)
    {
        const auto source = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (above + x));

        // Clear pixels change nothing; opaque ones at whole opacity replace what is below.
        if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (source, _mm_setzero_si128())) == 0xffff)
            continue;

        auto* target = reinterpret_cast<__m128i*> (below + x);

        if (! scaled && _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (source, alphaBytes), alphaBytes)) == 0xffff)
            _mm_storeu_si128 (target, source);
        else
            _mm_storeu_si128 (target, overQuad (_mm_loadu_si128 (target), source, scale, scaled));
    }
#endif

    for (; x < width; ++x)
    {
        auto& pixel = reinterpret_cast<juce::PixelARGB&> (below[x]);
        const auto& source = reinterpret_cast<const juce::PixelARGB&> (above[x]);

        if (scaled)
            pixel.blend (source, (juce::uint32) extraAlpha);
        else
            pixel.blend (source);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KQ_CANVAS_AVX2 1
#define KQ_AVX2 __attribute__ ((target ("avx2")))

// The same as overPair and blendRow, eight pixels at a time; 256-bit unpacking and packing work
// within each 128-bit half, so the pixels come back in their order.
KQ_AVX2 __m256i overPairs (__m256i below, __m256i above)
{
    const auto alpha = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (above, 0xff), 0xff);
    const auto keep = _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha);
    return _mm256_add_epi16 (above, _mm256_srli_epi16 (_mm256_mullo_epi16 (below, keep), 8));
}

KQ_AVX2 void blendRowAvx2 (juce::uint32* below, const juce::uint32* above, int width, int extraAlpha)
{
    const bool scaled = extraAlpha < 0xfe;
    const auto scale = _mm256_set1_epi16 ((short) extraAlpha);
    const auto alphaBytes = _mm256_set1_epi32 ((int) 0xff000000u);
    const auto zero = _mm256_setzero_si256();
    int x = 0;

    for (; x + 8 <= width; x += 8)
    {
        const auto source = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (above + x));

        if (_mm256_testz_si256 (source, source))
            continue;

        auto* target = reinterpret_cast<__m256i*> (below + x);

        if (! scaled && _mm256_testc_si256 (source, alphaBytes))
        {
            _mm256_storeu_si256 (target, source);
            continue;
        }

        auto aboveLow = _mm256_unpacklo_epi8 (source, zero);
        auto aboveHigh = _mm256_unpackhi_epi8 (source, zero);

        if (scaled)
        {
            aboveLow = _mm256_srli_epi16 (_mm256_mullo_epi16 (aboveLow, scale), 8);
            aboveHigh = _mm256_srli_epi16 (_mm256_mullo_epi16 (aboveHigh, scale), 8);
        }

        const auto pixels = _mm256_loadu_si256 (target);
        _mm256_storeu_si256 (target, _mm256_packus_epi16 (overPairs (_mm256_unpacklo_epi8 (pixels, zero), aboveLow),
                                                          overPairs (_mm256_unpackhi_epi8 (pixels, zero), aboveHigh)));
    }

    blendRow (below + x, above + x, width - x, extraAlpha);
}
#endif

void blendPixels (juce::uint32* below, const juce::uint32* above, int width, int extraAlpha)
{
#if KQ_CANVAS_AVX2
    static const bool avx2 = __builtin_cpu_supports ("avx2");

    if (avx2)
    {
        blendRowAvx2 (below, above, width, extraAlpha);
        return;
    }
#endif

    blendRow (below, above, width, extraAlpha);
}

} // namespace

Canvas::Canvas (juce::Image& target, const juce::RectangleList<int>& area, float scale)
    : image (target), region (area), deviceScale (scale), pixels (image, juce::Image::BitmapData::readWrite)
{
    jassert (image.getFormat() == juce::Image::ARGB);
    region.clipTo (image.getBounds());
}

Canvas::~Canvas() = default;

juce::Graphics& Canvas::getGraphics()
{
    if (graphics == nullptr)
    {
        graphics = std::make_unique<juce::Graphics> (image);
        graphics->reduceClipRegion (region);
        graphics->addTransform (juce::AffineTransform::scale (deviceScale));
    }

    return *graphics;
}

void Canvas::drawPicture (const juce::Image::BitmapData& picture, juce::Rectangle<int> area, juce::Point<int> corner,
                          float opacity, bool opaque)
{
    jassert (picture.pixelFormat == juce::Image::ARGB && picture.pixelStride == 4);
    const int alpha = alphaOf (opacity);
    area = area.getIntersection ({ picture.width, picture.height });

    if (alpha == 0 || area.isEmpty())
        return;

    // JUCE draws each run of a row through its edge table: the first pixel at alpha + 1, the rest
    // at 255 / 256 of that, so that only an opacity of 253 / 255 or more copies them whole. At full
    // opacity both come to a plain blend, and the first pixel needs no blend of its own.
    const int firstAlpha = alpha + 1;
    const int restAlpha = (255 * firstAlpha) >> 8;
    const int firstApart = alpha == 255 ? 0 : 1;
    const bool copied = opaque && restAlpha >= 0xfe;
    const auto placed = area.withPosition (corner);
    const auto offset = area.getPosition() - corner;

    for (const auto& part : region)
    {
        const auto drawn = part.getIntersection (placed);

        if (drawn.isEmpty())
            continue;

        for (int y = drawn.getY(); y < drawn.getBottom(); ++y)
        {
            auto* below = reinterpret_cast<juce::uint32*> (pixels.getPixelPointer (drawn.getX(), y));
            const auto* above =
                reinterpret_cast<const juce::uint32*> (picture.getPixelPointer (drawn.getX() + offset.x, y + offset.y));

            if (firstApart != 0)
                reinterpret_cast<juce::PixelARGB*> (below)->blend (*reinterpret_cast<const juce::PixelARGB*> (above),
                                                                   (juce::uint32) firstAlpha);

            if (copied)
                std::memcpy (below + firstApart, above + firstApart,
                             (size_t) (drawn.getWidth() - firstApart) * sizeof (juce::uint32));
            else
                blendPixels (below + firstApart, above + firstApart, drawn.getWidth() - firstApart, restAlpha);
        }
    }
}

} // namespace kq

#include "SpriteDrawer.h"

#include "Canvas.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kq
{

namespace
{

// JUCE's stepping along a run of pixels: from n1 to n2 (1/256 pixel) in steps spread as evenly as
// whole numbers allow, so that our samples land where its software renderer puts them.
struct RunStepper
{
    RunStepper (int n1, int n2, int steps, int offset) : numSteps (steps)
    {
        step = (n2 - n1) / numSteps;
        remainder = modulo = (n2 - n1) % numSteps;
        n = n1 + offset;

        if (modulo <= 0)
        {
            modulo += numSteps;
            remainder += numSteps;
            --step;
        }

        modulo -= numSteps;
    }

    void next()
    {
        modulo += remainder;
        n += step;

        if (modulo > 0)
        {
            modulo -= numSteps;
            ++n;
        }
    }

    /** What count calls of next() do, at once. */
    void advance (int count)
    {
        n += count * step;
        modulo += count * remainder;

        if (modulo > 0)
        {
            const int wraps = (modulo + numSteps - 1) / numSteps;
            n += wraps;
            modulo -= wraps * numSteps;
        }
    }

    int n = 0;
    int numSteps, step = 0, modulo = 0, remainder = 0;
};

constexpr int tileShift = 4;
constexpr int runLength = 16;

juce::uint32 pixelAt (const juce::Image::BitmapData& data, int x, int y)
{
    juce::uint32 pixel;
    std::memcpy (&pixel, data.getPixelPointer (x, y), sizeof (pixel));
    return pixel;
}

bool hasClearBorder (const juce::Image::BitmapData& data)
{
    for (int x = 0; x < data.width; ++x)
        if (pixelAt (data, x, 0) != 0 || pixelAt (data, x, data.height - 1) != 0)
            return false;

    for (int y = 0; y < data.height; ++y)
        if (pixelAt (data, 0, y) != 0 || pixelAt (data, data.width - 1, y) != 0)
            return false;

    return true;
}

void clearTile (const juce::Image::BitmapData& data, int tileX, int tileY)
{
    const int left = tileX << tileShift, top = tileY << tileShift;
    const int width = juce::jmin (1 << tileShift, data.width - left);

    for (int y = top; y < juce::jmin (top + (1 << tileShift), data.height); ++y)
        std::memset (data.getPixelPointer (left, y), 0, (size_t) width * sizeof (juce::uint32));
}

// The bilinear average of four premultiplied pixels with JUCE's weights and rounding: each byte is
// (128 * 256 + the weighted sum) / 65536, the weights (256 - fx) (256 - fy), fx (256 - fy),
// (256 - fx) fy and fx fy.
#if defined(__SSE2__)
juce::uint32 average (juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d, juce::uint32 fx, juce::uint32 fy)
{
    // Across first: a (256 - fx) + b fx for each byte of the top pair and of the bottom pair, from
    // interleaved 16-bit lanes. Then down: every product and sum stays below 2^24, so single floats
    // hold them exactly and the result is the integer one.
    const auto zero = _mm_setzero_si128();
    const auto left = _mm_cvtsi64_si128 ((long long) ((juce::uint64) a | ((juce::uint64) c << 32)));
    const auto right = _mm_cvtsi64_si128 ((long long) ((juce::uint64) b | ((juce::uint64) d << 32)));
    const auto pairs = _mm_unpacklo_epi8 (left, right);
    const auto across = _mm_set1_epi32 ((int) ((fx << 16) | (256 - fx)));
    const auto top = _mm_cvtepi32_ps (_mm_madd_epi16 (_mm_unpacklo_epi8 (pairs, zero), across));
    const auto bottom = _mm_cvtepi32_ps (_mm_madd_epi16 (_mm_unpackhi_epi8 (pairs, zero), across));
    const auto sum = _mm_add_ps (
        _mm_add_ps (_mm_mul_ps (top, _mm_set1_ps ((float) (256 - fy))), _mm_mul_ps (bottom, _mm_set1_ps ((float) fy))),
        _mm_set1_ps (32768.0f));
    const auto bytes = _mm_srli_epi32 (_mm_cvttps_epi32 (sum), 16);
    const auto words = _mm_packs_epi32 (bytes, zero);
    return (juce::uint32) _mm_cvtsi128_si32 (_mm_packus_epi16 (words, zero));
}
#else
juce::uint32 average (juce::uint32 a, juce::uint32 b, juce::uint32 c, juce::uint32 d, juce::uint32 fx, juce::uint32 fy)
{
    // Two bytes at a time, each in a 32-bit lane of its own.
    auto spread = [] (juce::uint32 p) {
        return (juce::uint64) (p & 0xffu) | ((juce::uint64) ((p >> 16) & 0xffu) << 32);
    };
    const juce::uint64 wa = (256 - fx) * (256 - fy), wb = fx * (256 - fy), wc = (256 - fx) * fy, wd = fx * fy;
    const juce::uint64 half = 0x0000800000008000ull;

    const auto even = half + wa * spread (a) + wb * spread (b) + wc * spread (c) + wd * spread (d);
    const auto odd = half + wa * spread (a >> 8) + wb * spread (b >> 8) + wc * spread (c >> 8) + wd * spread (d >> 8);

    return (juce::uint32) ((even >> 16) & 0xffu) | (juce::uint32) (((even >> 48) & 0xffu) << 16)
           | (juce::uint32) (((odd >> 16) & 0xffu) << 8) | (juce::uint32) (((odd >> 48) & 0xffu) << 24);
}
#endif

// Writes the levels of an edge table into one byte a pixel of an area, as JUCE's image fill takes
// them: a run at 254 or more blends whole.
struct LevelWriter
{
    std::uint8_t* levels;
    juce::Rectangle<int> area;
    std::uint8_t* line = nullptr;

    void setEdgeTableYPos (int y) { line = levels + (y - area.getY()) * area.getWidth() - area.getX(); }
    void handleEdgeTablePixel (int x, int level) { line[x] = (std::uint8_t) level; }
    void handleEdgeTablePixelFull (int x) { line[x] = 255; }
    void handleEdgeTableLine (int x, int width, int level)
    {
        std::memset (line + x, level >= 0xfe ? 255 : level, (size_t) width);
    }
    void handleEdgeTableLineFull (int x, int width) { std::memset (line + x, 255, (size_t) width); }
};

} // namespace

bool SpriteDrawer::draw (Canvas& canvas, const juce::Image& picture, juce::Rectangle<int> cell,
                         juce::AffineTransform transform, float opacity)
{
    if (! picture.isValid() || picture.getFormat() != juce::Image::ARGB)
        return false;

    cell = cell.getIntersection (picture.getBounds());

    if (cell.getWidth() < 2 || cell.getHeight() < 2)
        return false;

    const juce::Image::BitmapData source (picture, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight());
    const auto& coverage = coverageOf (picture, cell);

    if (source.pixelStride != 4)
        return false;

    const float deviceScale = canvas.getDeviceScale();
    const auto toDevice = transform.scaled (deviceScale);
    const float determinant = toDevice.getDeterminant();

    if (! std::isfinite (determinant) || std::abs (determinant) < 1.0e-6f)
        return false;

    if (! (opacity > 0.0f))
        return true;

    const auto inverse = toDevice.inverted();
    const auto bounds =
        juce::Rectangle<float> ((float) cell.getWidth(), (float) cell.getHeight()).transformedBy (toDevice);
    const auto area = bounds.getIntersection (canvas.getRegion().getBounds().toFloat()).getSmallestIntegerContainer();

    if (area.isEmpty())
        return true;

    if (! scratch.isValid() || scratch.getWidth() < area.getWidth() || scratch.getHeight() < area.getHeight())
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (area.getWidth(), scratch.getWidth()),
                               juce::jmax (area.getHeight(), scratch.getHeight()), false);

    const juce::Image::BitmapData out (scratch, 0, 0, area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
    // A picture with pixels on its border shows JUCE's antialiased outline of the picture there:
    // the coverage of each pixel by the turned rectangle, as its clip to the rectangle's path gives it.
    const bool outlined = ! coverage.clearBorder;

    if (outlined)
    {
        juce::Path outline;
        outline.addRectangle (0.0f, 0.0f, (float) cell.getWidth(), (float) cell.getHeight());
        levels.assign ((size_t) (area.getWidth() * area.getHeight()), 0);
        LevelWriter writer { levels.data(), area };
        juce::EdgeTable (area, outline, toDevice).iterate (writer);
    }

    const auto* visible = coverage.visible.data();
    const auto* sourceBase = source.data;
    const int sourceStride = source.lineStride;
    const int lastX = cell.getWidth() - 1;
    const int lastY = cell.getHeight() - 1;
    // Which tiles of the scratch image got a pixel: only those are blended into the context.
    const int tilesWide = ((area.getWidth() - 1) >> tileShift) + 1;
    const int tilesHigh = ((area.getHeight() - 1) >> tileShift) + 1;
    written.assign ((size_t) (tilesWide * tilesHigh), 0);

    for (int row = 0; row < area.getHeight(); ++row)
    {
        auto* line = reinterpret_cast<juce::uint32*> (out.getLinePointer (row));

        // As JUCE samples a run: pixel centres, the run's two ends mapped back, -128 for the centre.
        float x1 = (float) area.getX() + 0.5f, y1 = (float) (area.getY() + row) + 0.5f;
        float x2 = x1 + (float) area.getWidth(), y2 = y1;
        inverse.transformPoints (x1, y1, x2, y2);
        RunStepper stepX ((int) (x1 * 256.0f), (int) (x2 * 256.0f), area.getWidth(), -128);
        RunStepper stepY ((int) (y1 * 256.0f), (int) (y2 * 256.0f), area.getWidth(), -128);

        for (int x = 0; x < area.getWidth();)
        {
            // A run of pixels whose samples all fall on clear tiles of the picture is skipped whole.
            const int count = juce::jmin (runLength, area.getWidth() - x);
            auto endX = stepX, endY = stepY;
            endX.advance (count - 1);
            endY.advance (count - 1);

            if (! coverage.anyVisible (stepX.n >> 8, endX.n >> 8, stepY.n >> 8, endY.n >> 8))
            {
                stepX = endX;
                stepY = endY;
                stepX.next();
                stepY.next();
                x += count;
                continue;
            }

            for (const int end = x + count; x < end; ++x, stepX.next(), stepY.next())
            {
                const int sx = stepX.n >> 8;
                const int sy = stepY.n >> 8;
                const auto fx = (juce::uint32) (stepX.n & 255), fy = (juce::uint32) (stepY.n & 255);
                juce::uint32 pixel = 0;

                if ((unsigned) sx < (unsigned) lastX && (unsigned) sy < (unsigned) lastY)
                {
                    if (visible[sy * cell.getWidth() + sx] == 0)
                        continue;

                    const auto* corner = sourceBase + sy * sourceStride + sx * 4;
                    juce::uint32 a, b, c, d;
                    std::memcpy (&a, corner, sizeof (a));
                    std::memcpy (&b, corner + 4, sizeof (b));
                    std::memcpy (&c, corner + sourceStride, sizeof (c));
                    std::memcpy (&d, corner + sourceStride + 4, sizeof (d));

                    // Four equal pixels average to themselves: the weights sum to 65536 and the half
                    // added for rounding is dropped again, so the inside of a solid shape skips the sum.
                    pixel = (a == b && a == c && a == d) ? a : average (a, b, c, d, fx, fy);
                }
                else if (! outlined)
                {
                    // Outside the inner pixels JUCE blends only border pixels, which are clear.
                    continue;
                }
                else if ((unsigned) sx < (unsigned) lastX)
                {
                    // Above or below the picture JUCE averages along its top or bottom row.
                    const int edge = sy < 0 ? 0 : lastY;
                    const auto a = pixelAt (source, sx, edge), b = pixelAt (source, sx + 1, edge);
                    pixel = average (a, b, a, b, fx, 0);
                }
                else if ((unsigned) sy < (unsigned) lastY)
                {
                    const int edge = sx < 0 ? 0 : lastX;
                    const auto a = pixelAt (source, edge, sy), c = pixelAt (source, edge, sy + 1);
                    pixel = average (a, a, c, c, 0, fy);
                }
                else
                {
                    pixel = pixelAt (source, juce::jlimit (0, lastX, sx), juce::jlimit (0, lastY, sy));
                }

                if (outlined)
                {
                    const juce::uint32 level = levels[(size_t) (row * area.getWidth() + x)];

                    // Scaled as JUCE's blend at a level scales the source pixel.
                    if (level < 255)
                        pixel = (((pixel & 0x00ff00ffu) * level >> 8) & 0x00ff00ffu)
                                | ((((pixel >> 8) & 0x00ff00ffu) * level >> 8) & 0x00ff00ffu) << 8;
                }

                if (pixel == 0)
                    continue;

                // Only the tiles that get pixels are cleared, and only once: the rest is never blended.
                auto& tile = written[(size_t) ((row >> tileShift) * tilesWide + (x >> tileShift))];

                if (tile == 0)
                {
                    tile = 1;
                    clearTile (out, x >> tileShift, row >> tileShift);
                }

                line[x] = pixel;
            }
        }
    }

    const juce::Image::BitmapData resampled (scratch, juce::Image::BitmapData::readOnly);
    constexpr int tileSide = 1 << tileShift;

    for (int ty = 0; ty < tilesHigh; ++ty)
    {
        for (int tx = 0; tx < tilesWide;)
        {
            if (written[(size_t) (ty * tilesWide + tx)] == 0)
            {
                ++tx;
                continue;
            }

            int end = tx + 1;

            while (end < tilesWide && written[(size_t) (ty * tilesWide + end)] != 0)
                ++end;

            const auto run = juce::Rectangle<int>::leftTopRightBottom (tx * tileSide, ty * tileSide, end * tileSide,
                                                                       (ty + 1) * tileSide)
                                 .getIntersection (area.withZeroOrigin());
            canvas.drawPicture (resampled, run, area.getPosition() + run.getPosition(), opacity);
            tx = end;
        }
    }

    return true;
}

bool SpriteDrawer::Coverage::anyVisible (int x1, int x2, int y1, int y2) const
{
    // Samples beyond the cell take its edge pixels, which lie in the outermost blocks.
    const int lastX = cell.getWidth() - 2, lastY = cell.getHeight() - 2;
    const int left = juce::jlimit (0, lastX, juce::jmin (x1, x2)), right = juce::jlimit (0, lastX, juce::jmax (x1, x2));
    const int top = juce::jlimit (0, lastY, juce::jmin (y1, y2)), bottom = juce::jlimit (0, lastY, juce::jmax (y1, y2));

    for (int ty = top >> tileShift; ty <= bottom >> tileShift; ++ty)
        for (int tx = left >> tileShift; tx <= right >> tileShift; ++tx)
            if (tiles[(size_t) (ty * tilesWide + tx)] != 0)
                return true;

    return false;
}

const SpriteDrawer::Coverage& SpriteDrawer::coverageOf (const juce::Image& picture, juce::Rectangle<int> cell)
{
    for (const auto& known : coverages)
        if (known.picture == picture && known.cell == cell)
            return known;

    Coverage coverage;
    coverage.picture = picture;
    coverage.cell = cell;

    const juce::Image::BitmapData data (picture, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight());
    coverage.clearBorder = data.pixelStride == 4 && hasClearBorder (data);

    if (data.pixelStride == 4)
    {
        coverage.visible.assign ((size_t) (data.width * data.height), 0);

        for (int y = 0; y + 1 < data.height; ++y)
            for (int x = 0; x + 1 < data.width; ++x)
                coverage.visible[(size_t) (y * data.width + x)] =
                    (pixelAt (data, x, y) | pixelAt (data, x + 1, y) | pixelAt (data, x, y + 1)
                     | pixelAt (data, x + 1, y + 1))
                    != 0;

        coverage.tilesWide = ((data.width - 1) >> tileShift) + 1;
        coverage.tiles.assign ((size_t) (coverage.tilesWide * (((data.height - 1) >> tileShift) + 1)), 0);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                if (coverage.visible[(size_t) (y * data.width + x)] != 0)
                    coverage.tiles[(size_t) ((y >> tileShift) * coverage.tilesWide + (x >> tileShift))] = 1;
    }

    coverages.push_back (std::move (coverage));
    return coverages.back();
}

void SpriteDrawer::clear()
{
    coverages.clear();
    scratch = {};
}

} // namespace kq

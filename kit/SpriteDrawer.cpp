#include "SpriteDrawer.h"

#include "Canvas.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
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
constexpr int stretchLength = 64;
constexpr int blockShift = 2; // of the squares of the coverage's block sums

// Counts of visible blocks above and left of each block corner, sumsWide a line.
struct BlockSums
{
    const int* sums;
    int wide;

    /** Whether any block between the two corners (inclusive) is visible. */
    bool any (int left, int right, int top, int bottom) const
    {
        const auto* above = sums + top * wide;
        const auto* below = sums + (bottom + 1) * wide;
        return below[right + 1] - below[left] - above[right + 1] + above[left] != 0;
    }
};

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

// RunStepper's samples in closed form: the i-th is (start + i * step) >> 32, with start and step in
// 32.32 fixed point rounded up. The rounding adds less than i / 2^32, which stays below the least
// distance 1 / steps of a sample's true position from the next whole 1/256, so the floor is the
// same while a run is shorter than 65536 pixels.
struct FixedRun
{
    std::int64_t start = 0, step = 0;

    int at (int i) const { return (int) ((start + (std::int64_t) i * step) >> 32); }
};

std::int64_t floorDivide (std::int64_t p, std::int64_t q)
{
    const auto quotient = p / q;
    return (p % q != 0 && ((p < 0) != (q < 0))) ? quotient - 1 : quotient;
}

std::int64_t ceilDivide (std::int64_t p, std::int64_t q)
{
    return -floorDivide (-p, q);
}

constexpr std::int64_t fixedOne = std::int64_t { 1 } << 32;

bool toFixedRun (int n1, int n2, int steps, int offset, FixedRun& run)
{
    // Far enough from overflow that start + i * step fits 64 bits.
    constexpr std::int64_t limit = std::int64_t { 1 } << 29;
    const std::int64_t distance = (std::int64_t) n2 - n1, first = (std::int64_t) n1 + offset;

    if (steps <= 0 || steps >= 65536 || std::abs (distance) >= limit || std::abs (first) >= limit)
        return false;

    // RunStepper's sample i is first - 1 + floor ((i distance + remainder + steps - 1) / steps).
    auto remainder = distance % steps;

    if (remainder <= 0)
        remainder += steps;

    run.step = ceilDivide (distance * fixedOne, steps);
    run.start = (first - 1) * fixedOne + ceilDivide ((remainder + steps - 1) * fixedOne, steps);
    return true;
}

// The samples of a run from 0 to steps - 1 that fall in [low, high) (1/256 pixel), as [first, end).
std::pair<int, int> samplesWithin (const FixedRun& run, int steps, int low, int high)
{
    const std::int64_t above = (std::int64_t) low * fixedOne - run.start;
    const std::int64_t below = (std::int64_t) high * fixedOne - 1 - run.start;
    std::int64_t first = 0, last = steps - 1;

    if (run.step > 0)
    {
        first = ceilDivide (above, run.step);
        last = floorDivide (below, run.step);
    }
    else if (run.step < 0)
    {
        first = ceilDivide (below, run.step);
        last = floorDivide (above, run.step);
    }
    else if (above > 0 || below < 0)
    {
        return { 0, 0 };
    }

    first = juce::jmax<std::int64_t> (first, 0);
    last = juce::jmin<std::int64_t> (last, steps - 1);
    return first <= last ? std::pair<int, int> { (int) first, (int) last + 1 } : std::pair<int, int> { 0, 0 };
}

juce::uint32 sampleAt (const std::uint8_t* pixels, int stride, std::int64_t x, std::int64_t y)
{
    const int nx = (int) (x >> 32), ny = (int) (y >> 32);
    const auto* corner = pixels + (ny >> 8) * stride + (nx >> 8) * 4;
    juce::uint32 a, b, c, d;
    std::memcpy (&a, corner, sizeof (a));
    std::memcpy (&b, corner + 4, sizeof (b));
    std::memcpy (&c, corner + stride, sizeof (c));
    std::memcpy (&d, corner + stride + 4, sizeof (d));
    return average (a, b, c, d, (juce::uint32) (nx & 255), (juce::uint32) (ny & 255));
}

// The pixels or'ed together.
juce::uint32 bitsOf (const juce::uint32* pixels, int count)
{
    juce::uint32 bits = 0;
    int i = 0;
#if defined(__SSE2__)
    auto four = _mm_setzero_si128();

    for (; i + 4 <= count; i += 4)
        four = _mm_or_si128 (four, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pixels + i)));

    four = _mm_or_si128 (four, _mm_shuffle_epi32 (four, _MM_SHUFFLE (1, 0, 3, 2)));
    four = _mm_or_si128 (four, _mm_shuffle_epi32 (four, _MM_SHUFFLE (2, 3, 0, 1)));
    bits = (juce::uint32) _mm_cvtsi128_si32 (four);
#endif

    for (; i < count; ++i)
        bits |= pixels[i];

    return bits;
}

// A run of samples that all fall on inner pixels of the picture, from the sample positions x and y
// stepping by dx and dy (32.32 fixed point of 1/256 pixel). visible is the picture's map of
// two-by-two blocks holding a pixel, width pixels a line.
struct InnerRun
{
    const std::uint8_t* pixels;
    int stride;
    const std::uint8_t* visible;
    int width;
    std::int64_t x, dx, y, dy;
};

#if defined(__SSE2__)
// Four consecutive samples at a time: their positions from 64-bit lanes, their picture offsets from
// one multiply-add of (x, y) by (4, stride) in 16-bit halves (both are below 32768), and their
// fractions.
struct QuadSampler
{
    explicit QuadSampler (const InnerRun& run)
        : xs01 (_mm_set_epi64x (run.x + run.dx, run.x)),
          xs23 (_mm_set_epi64x (run.x + 3 * run.dx, run.x + 2 * run.dx)),
          ys01 (_mm_set_epi64x (run.y + run.dy, run.y)),
          ys23 (_mm_set_epi64x (run.y + 3 * run.dy, run.y + 2 * run.dy)),
          stepX (_mm_set1_epi64x (4 * run.dx)),
          stepY (_mm_set1_epi64x (4 * run.dy)),
          toOffset (_mm_set1_epi32 ((run.stride << 16) | 4)),
          toIndex (_mm_set1_epi32 ((run.width << 16) | 1)),
          visible (run.visible)
    {
    }

    /** Steps to the next four samples; false, leaving the weights, when all four fall on clear blocks. */
    bool next()
    {
        const auto nx = _mm_castps_si128 (
            _mm_shuffle_ps (_mm_castsi128_ps (xs01), _mm_castsi128_ps (xs23), _MM_SHUFFLE (3, 1, 3, 1)));
        const auto ny = _mm_castps_si128 (
            _mm_shuffle_ps (_mm_castsi128_ps (ys01), _mm_castsi128_ps (ys23), _MM_SHUFFLE (3, 1, 3, 1)));
        xs01 = _mm_add_epi64 (xs01, stepX);
        xs23 = _mm_add_epi64 (xs23, stepX);
        ys01 = _mm_add_epi64 (ys01, stepY);
        ys23 = _mm_add_epi64 (ys23, stepY);

        const auto whole = _mm_or_si128 (_mm_srai_epi32 (nx, 8), _mm_slli_epi32 (_mm_srai_epi32 (ny, 8), 16));
        alignas (16) std::int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_madd_epi16 (whole, toIndex));

        if ((visible[index[0]] | visible[index[1]] | visible[index[2]] | visible[index[3]]) == 0)
            return false;

        const auto low = _mm_set1_epi32 (255);
        fx = _mm_and_si128 (nx, low);
        fy = _mm_and_si128 (ny, low);
        _mm_store_si128 (reinterpret_cast<__m128i*> (offset), _mm_madd_epi16 (whole, toOffset));
        return true;
    }

    alignas (16) std::int32_t offset[4];
    __m128i fx, fy; // 0 to 255, in 32-bit lanes

private:
    __m128i xs01, xs23, ys01, ys23, stepX, stepY, toOffset, toIndex;
    const std::uint8_t* visible;
};

// average() in 16-bit lanes, one a channel, all of it exact: across, a (256 - fx) + b fx stays
// below 65536; down, with t and b the two sums, the wanted (256 t + fy (b - t) + 32768) >> 16 is
// (t - hi (t fy) + hi (b fy) + 128 - borrow) >> 8, where hi (p) is p >> 8 and borrow is 1 when the
// low byte of b fy is below that of t fy; that sum stays within 128 to 65408.
/** a, b, c, d as 16-bit channels; across the fraction fx and down fy << 8, each in every lane of
    its pixel. Returns the averaged channels, 0 to 255. */
__m128i averageChannels (__m128i a, __m128i b, __m128i c, __m128i d, __m128i across, __m128i down)
{
    const auto rest = _mm_sub_epi16 (_mm_set1_epi16 (256), across);
    const auto top = _mm_add_epi16 (_mm_mullo_epi16 (a, rest), _mm_mullo_epi16 (b, across));
    const auto bottom = _mm_add_epi16 (_mm_mullo_epi16 (c, rest), _mm_mullo_epi16 (d, across));
    const auto borrow = _mm_cmpgt_epi16 (_mm_srli_epi16 (_mm_mullo_epi16 (top, down), 8),
                                         _mm_srli_epi16 (_mm_mullo_epi16 (bottom, down), 8));
    const auto sum = _mm_add_epi16 (_mm_sub_epi16 (top, _mm_mulhi_epu16 (top, down)), _mm_mulhi_epu16 (bottom, down));
    return _mm_srli_epi16 (_mm_add_epi16 (_mm_add_epi16 (sum, _mm_set1_epi16 (128)), borrow), 8);
}

__m128i averageFour (const std::uint8_t* pixels, int stride, const QuadSampler& quad)
{
    const auto zero = _mm_setzero_si128();
    // Each fraction in the four lanes of its pixel, for pixels 0 and 1 and for 2 and 3.
    const auto fx = _mm_packs_epi32 (quad.fx, quad.fx), fy = _mm_slli_epi16 (_mm_packs_epi32 (quad.fy, quad.fy), 8);
    const auto fx2 = _mm_unpacklo_epi16 (fx, fx), fy2 = _mm_unpacklo_epi16 (fy, fy);

    // Pixels k and k + 1: both left source pixels, then both right ones.
    auto two = [&] (int k, __m128i across, __m128i down) {
        auto adjacent = [&] (int below) {
            const auto first = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pixels + quad.offset[k] + below));
            const auto both = _mm_castpd_si128 (_mm_loadh_pd (
                _mm_castsi128_pd (first), reinterpret_cast<const double*> (pixels + quad.offset[k + 1] + below)));
            return _mm_shuffle_epi32 (both, _MM_SHUFFLE (3, 1, 2, 0));
        };
        const auto ab = adjacent (0), cd = adjacent (stride);
        return averageChannels (_mm_unpacklo_epi8 (ab, zero), _mm_unpackhi_epi8 (ab, zero),
                                _mm_unpacklo_epi8 (cd, zero), _mm_unpackhi_epi8 (cd, zero), across, down);
    };

    return _mm_packus_epi16 (two (0, _mm_unpacklo_epi32 (fx2, fx2), _mm_unpacklo_epi32 (fy2, fy2)),
                             two (2, _mm_unpackhi_epi32 (fx2, fx2), _mm_unpackhi_epi32 (fy2, fy2)));
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KQ_SPRITE_AVX2 1

#define KQ_AVX2 __attribute__ ((target ("avx2")))

// Two adjacent source pixels of pixels k and k + 1, and of k + 2 and k + 3: [k, k + 1 | k + 2, k + 3].
KQ_AVX2 __m256i adjacentPairs (const std::uint8_t* pixels, const std::int32_t* offset)
{
    const auto p0 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pixels + offset[0]));
    const auto p2 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pixels + offset[2]));
    const auto p01 =
        _mm_castpd_si128 (_mm_loadh_pd (_mm_castsi128_pd (p0), reinterpret_cast<const double*> (pixels + offset[1])));
    const auto p23 =
        _mm_castpd_si128 (_mm_loadh_pd (_mm_castsi128_pd (p2), reinterpret_cast<const double*> (pixels + offset[3])));
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (p01), p23, 1);
}

// averageChannels() in 256 bits.
KQ_AVX2 __m256i averageChannelsAvx2 (__m256i a, __m256i b, __m256i c, __m256i d, __m256i across, __m256i down)
{
    const auto rest = _mm256_sub_epi16 (_mm256_set1_epi16 (256), across);
    const auto top = _mm256_add_epi16 (_mm256_mullo_epi16 (a, rest), _mm256_mullo_epi16 (b, across));
    const auto bottom = _mm256_add_epi16 (_mm256_mullo_epi16 (c, rest), _mm256_mullo_epi16 (d, across));
    const auto borrow = _mm256_cmpgt_epi16 (_mm256_srli_epi16 (_mm256_mullo_epi16 (top, down), 8),
                                            _mm256_srli_epi16 (_mm256_mullo_epi16 (bottom, down), 8));
    const auto sum =
        _mm256_add_epi16 (_mm256_sub_epi16 (top, _mm256_mulhi_epu16 (top, down)), _mm256_mulhi_epu16 (bottom, down));
    return _mm256_srli_epi16 (_mm256_add_epi16 (_mm256_add_epi16 (sum, _mm256_set1_epi16 (128)), borrow), 8);
}

// The same, all four pixels at once: two in each 128-bit lane.
KQ_AVX2 __m128i averageFourAvx2 (const std::uint8_t* pixels, int stride, const QuadSampler& quad)
{
    const auto ab = adjacentPairs (pixels, quad.offset), cd = adjacentPairs (pixels + stride, quad.offset);
    // The left or right source pixel of each, widened to 16 bits.
    const auto lefts = _mm256_setr_epi8 (0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0, -1, 1, -1, 2, -1,
                                         3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
    const auto rights = _mm256_add_epi8 (lefts, _mm256_set1_epi16 (4));
    // A fraction in the four lanes of its pixel: its low byte as the low byte, or as the high one.
    const auto lowBytes = _mm256_setr_epi8 (0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 8, -1, 8, -1, 8, -1,
                                            8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
    const auto highBytes = _mm256_or_si256 (_mm256_slli_epi16 (lowBytes, 8), _mm256_set1_epi16 (0xff));
    const auto across = _mm256_shuffle_epi8 (_mm256_broadcastsi128_si256 (quad.fx), lowBytes);
    const auto down = _mm256_shuffle_epi8 (_mm256_broadcastsi128_si256 (quad.fy), highBytes);
    const auto channels =
        averageChannelsAvx2 (_mm256_shuffle_epi8 (ab, lefts), _mm256_shuffle_epi8 (ab, rights),
                             _mm256_shuffle_epi8 (cd, lefts), _mm256_shuffle_epi8 (cd, rights), across, down);
    // [0 1 0 1 | 2 3 2 3] as bytes, then the two lanes' first halves together.
    const auto bytes = _mm256_packus_epi16 (channels, channels);
    return _mm256_castsi256_si128 (_mm256_permute4x64_epi64 (bytes, _MM_SHUFFLE (3, 1, 2, 0)));
}
#endif

// Resamples count pixels of an inner run into out; returns them or'ed together.
template <__m128i (*averageOfFour) (const std::uint8_t*, int, const QuadSampler&)>
juce::uint32 resampleRun (const InnerRun& run, int count, juce::uint32* out)
{
    QuadSampler quads (run);
    auto any = _mm_setzero_si128();
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        if (! quads.next())
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_setzero_si128());
            continue;
        }

        const auto four = averageOfFour (run.pixels, run.stride, quads);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), four);
        any = _mm_or_si128 (any, four);
    }

    any = _mm_or_si128 (any, _mm_shuffle_epi32 (any, _MM_SHUFFLE (1, 0, 3, 2)));
    any = _mm_or_si128 (any, _mm_shuffle_epi32 (any, _MM_SHUFFLE (2, 3, 0, 1)));
    auto result = (juce::uint32) _mm_cvtsi128_si32 (any);

    for (; i < count; ++i)
    {
        out[i] = sampleAt (run.pixels, run.stride, run.x + i * run.dx, run.y + i * run.dy);
        result |= out[i];
    }

    return result;
}

#if KQ_SPRITE_AVX2
KQ_AVX2 __attribute__ ((flatten)) juce::uint32 resampleRunAvx2 (const InnerRun& run, int count, juce::uint32* out)
{
    return resampleRun<averageFourAvx2> (run, count, out);
}
#endif

juce::uint32 resampleInner (const InnerRun& run, int count, juce::uint32* out)
{
#if KQ_SPRITE_AVX2
    static const bool avx2 = __builtin_cpu_supports ("avx2");

    if (avx2)
        return resampleRunAvx2 (run, count, out);
#endif

    return resampleRun<averageFour> (run, count, out);
}
#else
juce::uint32 resampleInner (const InnerRun& run, int count, juce::uint32* out)
{
    juce::uint32 any = 0;

    for (int i = 0; i < count; ++i)
    {
        out[i] = sampleAt (run.pixels, run.stride, run.x + i * run.dx, run.y + i * run.dy);
        any |= out[i];
    }

    return any;
}
#endif

// A sample off the inner pixels of a picture with visible edges, as JUCE takes it: clamped to the
// picture's edges.
juce::uint32 edgeSample (const juce::Image::BitmapData& source, int sx, int sy, juce::uint32 fx, juce::uint32 fy)
{
    const int lastX = source.width - 1, lastY = source.height - 1;

    if ((unsigned) sx < (unsigned) lastX)
    {
        // Above or below the picture JUCE averages along its top or bottom row.
        const int edge = sy < 0 ? 0 : lastY;
        const auto a = pixelAt (source, sx, edge), b = pixelAt (source, sx + 1, edge);
        return average (a, b, a, b, fx, 0);
    }

    if ((unsigned) sy < (unsigned) lastY)
    {
        const int edge = sx < 0 ? 0 : lastX;
        const auto a = pixelAt (source, edge, sy), c = pixelAt (source, edge, sy + 1);
        return average (a, a, c, c, 0, fy);
    }

    return pixelAt (source, juce::jlimit (0, lastX, sx), juce::jlimit (0, lastY, sy));
}

// Scaled as JUCE's blend at a level (0 to 255) scales the source pixel.
juce::uint32 scaledByLevel (juce::uint32 pixel, juce::uint32 level)
{
    if (level >= 255)
        return pixel;

    return (((pixel & 0x00ff00ffu) * level >> 8) & 0x00ff00ffu)
           | ((((pixel >> 8) & 0x00ff00ffu) * level >> 8) & 0x00ff00ffu) << 8;
}

// Lines of the scratch image resampled from closed-form sample positions, inner samples four at a
// time, skipping stretches on clear blocks of the picture.
struct FastRows
{
    const juce::Image::BitmapData& source;
    const juce::Image::BitmapData& out;
    const std::uint8_t* visible;
    BlockSums sums;
    int width; // of the area

    /** Resamples a row of the area from JUCE's run ends n1 and n2 (1/256 pixel) into out, marking
        and clearing the tiles where something shows. levels (one a pixel) outline a picture with visible
        edges, or are nullptr. False, writing nothing, when the positions have no closed form here. */
    bool resample (int row, int n1x, int n2x, int n1y, int n2y, const std::uint8_t* levels,
                   std::uint8_t* tileFlags) const
    {
        FixedRun runX, runY;

        if (! toFixedRun (n1x, n2x, width, -128, runX) || ! toFixedRun (n1y, n2y, width, -128, runY))
            return false;

        const int lastX = source.width - 1, lastY = source.height - 1;
        const auto acrossX = samplesWithin (runX, width, 0, lastX * 256);
        const auto acrossY = samplesWithin (runY, width, 0, lastY * 256);
        const int first = juce::jmax (acrossX.first, acrossY.first);
        const int end = juce::jmax (first, juce::jmin (acrossX.second, acrossY.second));
        auto* line = reinterpret_cast<juce::uint32*> (out.getLinePointer (row));

        // Pixels from one index to another (exclusive) in one tile were just written: a tile that
        // gets its first pixels is cleared around them, the rest is never blended.
        auto wrote = [&] (int from, int to, juce::uint32 any) {
            auto& tile = tileFlags[from >> tileShift];

            if (tile != 0 || any == 0)
                return;

            tile = 1;
            juce::uint32 kept[runLength];
            std::memcpy (kept, line + from, (size_t) (to - from) * sizeof (juce::uint32));
            clearTile (out, from >> tileShift, row >> tileShift);
            std::memcpy (line + from, kept, (size_t) (to - from) * sizeof (juce::uint32));
        };

        // Samples from one index to another (exclusive) on clear blocks of the picture stay clear;
        // all of them are inner, so their blocks need no clamping.
        auto visibleBetween = [&] (int from, int to) {
            const int fromX = runX.at (from) >> 8, toX = runX.at (to - 1) >> 8;
            const int fromY = runY.at (from) >> 8, toY = runY.at (to - 1) >> 8;
            return sums.any (juce::jmin (fromX, toX) >> blockShift, juce::jmax (fromX, toX) >> blockShift,
                             juce::jmin (fromY, toY) >> blockShift, juce::jmax (fromY, toY) >> blockShift);
        };

        // A stretch on clear blocks is skipped whole; in the others, the resampler skips clear quads.
        for (int stretch = first & ~(stretchLength - 1); first < end && stretch < end; stretch += stretchLength)
        {
            const int from = juce::jmax (stretch, first), to = juce::jmin (stretch + stretchLength, end);

            if (! visibleBetween (from, to))
                continue;

            const InnerRun run { source.data,
                                 source.lineStride,
                                 visible,
                                 source.width,
                                 runX.start + from * runX.step,
                                 runX.step,
                                 runY.start + from * runY.step,
                                 runY.step };

            if (resampleInner (run, to - from, line + from) == 0)
                continue;

            for (int x = from; x < to; x = (x | (runLength - 1)) + 1)
            {
                const int tileEnd = juce::jmin ((x | (runLength - 1)) + 1, to);
                if (levels != nullptr)
                    for (int i = x; i < tileEnd; ++i)
                        line[i] = scaledByLevel (line[i], levels[i]);

                wrote (x, tileEnd, bitsOf (line + x, tileEnd - x));
            }
        }

        // Outside the inner pixels JUCE blends only border pixels, clear unless outlined.
        if (levels != nullptr)
        {
            auto edge = [&] (int from, int to) {
                for (int x = from; x < to; ++x)
                {
                    if (levels[x] == 0)
                        continue;

                    const int nx = runX.at (x), ny = runY.at (x);
                    const auto pixel = scaledByLevel (
                        edgeSample (source, nx >> 8, ny >> 8, (juce::uint32) (nx & 255), (juce::uint32) (ny & 255)),
                        levels[x]);
                    line[x] = pixel;
                    wrote (x, x + 1, pixel);
                }
            };

            edge (0, first);
            edge (end, width);
        }

        return true;
    }
};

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

struct SpriteDrawer::Placement
{
    juce::Rectangle<int> cell; // of the picture, within its bounds
    const Coverage* coverage = nullptr;
    // The cell's pixels, and the scratch image's over the area; neither can be copied or moved,
    // so they are made here in place.
    std::optional<juce::Image::BitmapData> source, out;
    juce::AffineTransform inverse; // from device pixels to the cell's pixels
    juce::Rectangle<int> area;     // device pixels resampled
    bool outlined = false;
    int tilesWide = 0, tilesHigh = 0;
};

bool SpriteDrawer::draw (Canvas& canvas, const juce::Image& picture, juce::Rectangle<int> cell,
                         juce::AffineTransform transform, float opacity)
{
    Placement placement;

    if (! prepare (placement, canvas, picture, cell, transform, opacity))
        return false;

    if (placement.area.isEmpty())
        return true;

    resampleRows (placement);
    blendWrittenTiles (canvas, placement, opacity);
    return true;
}

bool SpriteDrawer::prepare (Placement& placement, Canvas& canvas, const juce::Image& picture, juce::Rectangle<int> cell,
                            juce::AffineTransform transform, float opacity)
{
    if (! picture.isValid() || picture.getFormat() != juce::Image::ARGB)
        return false;

    cell = cell.getIntersection (picture.getBounds());

    if (cell.getWidth() < 2 || cell.getHeight() < 2)
        return false;

    const auto& source =
        placement.source.emplace (picture, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight());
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

    const auto bounds =
        juce::Rectangle<float> ((float) cell.getWidth(), (float) cell.getHeight()).transformedBy (toDevice);
    // Only the box of the region's parts that the picture reaches is resampled.
    auto reached = canvas.getRegion();
    reached.clipTo (bounds.getSmallestIntegerContainer());
    const auto area = bounds.getIntersection (reached.getBounds().toFloat()).getSmallestIntegerContainer();

    if (area.isEmpty())
        return true;

    if (! scratch.isValid() || scratch.getWidth() < area.getWidth() || scratch.getHeight() < area.getHeight())
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (area.getWidth(), scratch.getWidth()),
                               juce::jmax (area.getHeight(), scratch.getHeight()), false);

    placement.out.emplace (scratch, 0, 0, area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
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

    // Which tiles of the scratch image got a pixel: only those are blended into the context.
    placement.tilesWide = ((area.getWidth() - 1) >> tileShift) + 1;
    placement.tilesHigh = ((area.getHeight() - 1) >> tileShift) + 1;
    written.assign ((size_t) (placement.tilesWide * placement.tilesHigh), 0);

    placement.cell = cell;
    placement.coverage = &coverage;
    placement.inverse = toDevice.inverted();
    placement.area = area;
    placement.outlined = outlined;
    return true;
}

void SpriteDrawer::resampleRows (const Placement& placement)
{
    const auto& source = *placement.source;
    const auto& out = *placement.out;
    const auto& coverage = *placement.coverage;
    const auto inverse = placement.inverse;
    const auto cell = placement.cell, area = placement.area;
    const bool outlined = placement.outlined;
    const int tilesWide = placement.tilesWide;

    const auto* visible = coverage.visible.data();
    const auto* sourceBase = source.data;
    const int sourceStride = source.lineStride;
    const int lastX = cell.getWidth() - 1;
    const int lastY = cell.getHeight() - 1;

    const bool fast = sourceStride > 0 && sourceStride < 32768 && cell.getHeight() < 32768 && cell.getWidth() < 32768;
    const FastRows rows { source, out, visible, { coverage.blockSums.data(), coverage.sumsWide }, area.getWidth() };

    for (int row = 0; row < area.getHeight(); ++row)
    {
        auto* line = reinterpret_cast<juce::uint32*> (out.getLinePointer (row));

        // As JUCE samples a run: pixel centres, the run's two ends mapped back, -128 for the centre.
        float x1 = (float) area.getX() + 0.5f, y1 = (float) (area.getY() + row) + 0.5f;
        float x2 = x1 + (float) area.getWidth(), y2 = y1;
        inverse.transformPoints (x1, y1, x2, y2);
        const int n1x = (int) (x1 * 256.0f), n2x = (int) (x2 * 256.0f);
        const int n1y = (int) (y1 * 256.0f), n2y = (int) (y2 * 256.0f);
        const auto* levelLine = outlined ? levels.data() + (size_t) (row * area.getWidth()) : nullptr;
        auto* tileFlags = written.data() + (size_t) ((row >> tileShift) * tilesWide);

        if (fast && rows.resample (row, n1x, n2x, n1y, n2y, levelLine, tileFlags))
            continue;

        RunStepper stepX (n1x, n2x, area.getWidth(), -128);
        RunStepper stepY (n1y, n2y, area.getWidth(), -128);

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
                else
                {
                    pixel = edgeSample (source, sx, sy, fx, fy);
                }

                if (outlined)
                    pixel = scaledByLevel (pixel, levels[(size_t) (row * area.getWidth() + x)]);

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
}

void SpriteDrawer::blendWrittenTiles (Canvas& canvas, const Placement& placement, float opacity)
{
    const auto area = placement.area;
    const int tilesWide = placement.tilesWide, tilesHigh = placement.tilesHigh;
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
}

bool SpriteDrawer::Coverage::anyVisible (int x1, int x2, int y1, int y2) const
{
    // Samples beyond the cell take its edge pixels, which lie in the outermost blocks.
    const int lastX = cell.getWidth() - 2, lastY = cell.getHeight() - 2;
    return BlockSums { blockSums.data(), sumsWide }.any (juce::jlimit (0, lastX, juce::jmin (x1, x2)) >> blockShift,
                                                         juce::jlimit (0, lastX, juce::jmax (x1, x2)) >> blockShift,
                                                         juce::jlimit (0, lastY, juce::jmin (y1, y2)) >> blockShift,
                                                         juce::jlimit (0, lastY, juce::jmax (y1, y2)) >> blockShift);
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

        // Counts of visible blocks above and left of each block corner, so that any rectangle of
        // blocks is four look-ups.
        const int blocksWide = ((data.width - 2) >> blockShift) + 1;
        const int blocksHigh = ((data.height - 2) >> blockShift) + 1;
        coverage.sumsWide = blocksWide + 1;
        coverage.blockSums.assign ((size_t) (coverage.sumsWide * (blocksHigh + 1)), 0);

        for (int y = 0; y + 1 < data.height; ++y)
            for (int x = 0; x + 1 < data.width; ++x)
                if (coverage.visible[(size_t) (y * data.width + x)] != 0)
                    coverage.blockSums[(size_t) (((y >> blockShift) + 1) * coverage.sumsWide + (x >> blockShift) + 1)] =
                        1;

        for (int y = 1; y <= blocksHigh; ++y)
            for (int x = 1; x <= blocksWide; ++x)
            {
                auto* sum = coverage.blockSums.data() + y * coverage.sumsWide + x;
                sum[0] += sum[-1] + sum[-coverage.sumsWide] - sum[-coverage.sumsWide - 1];
            }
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

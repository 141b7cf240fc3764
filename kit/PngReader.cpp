#include "PngReader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kq
{

namespace
{

std::uint32_t bigEndian (const unsigned char* bytes)
{
    return (std::uint32_t) bytes[0] << 24 | (std::uint32_t) bytes[1] << 16 | (std::uint32_t) bytes[2] << 8
           | (std::uint32_t) bytes[3];
}

struct Chunk
{
    const unsigned char* type = nullptr;
    const unsigned char* data = nullptr;
    std::uint32_t length = 0;

    bool is (const char* name) const { return std::memcmp (type, name, 4) == 0; }
};

// The chunk at offset, moving offset past it; false when it runs past the end or fails its check sum.
bool nextChunk (const unsigned char* bytes, size_t size, size_t& offset, Chunk& chunk)
{
    if (size - offset < 12)
        return false;

    const auto length = bigEndian (bytes + offset);

    if (length > 0x7fffffffu || length > size - offset - 12)
        return false;

    chunk = { bytes + offset + 4, bytes + offset + 8, length };

    if (libdeflate_crc32 (0, chunk.type, length + 4u) != bigEndian (chunk.data + length))
        return false;

    offset += 12u + length;
    return true;
}

// Chunks that change nothing in the pixels a general reader gives for these files. Any other
// (gamma, colour profiles, transparency keys) sends the file to the general reader.
bool ignorable (const Chunk& chunk)
{
    for (const auto* name : { "sBIT", "pHYs", "tEXt", "zTXt", "iTXt", "tIME" })
        if (chunk.is (name))
            return true;

    return false;
}

unsigned char paeth (int a, int b, int c)
{
    const int pa = std::abs (b - c);
    const int pb = std::abs (a - c);
    const int pc = std::abs (a + b - 2 * c);
    return (unsigned char) (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Undoes one row's filter from in to out; above is the previous row, already undone (zeros for the first).
template <size_t bpp>
bool unfilter (int filter, const unsigned char* __restrict in, unsigned char* __restrict out,
               const unsigned char* __restrict above, size_t length)
{
    switch (filter)
    {
        case 0: std::memcpy (out, in, length); return true;

        case 1:
            std::memcpy (out, in, bpp);

            for (size_t i = bpp; i < length; ++i)
                out[i] = (unsigned char) (in[i] + out[i - bpp]);

            return true;

        case 2:
            for (size_t i = 0; i < length; ++i)
                out[i] = (unsigned char) (in[i] + above[i]);

            return true;

        case 3:
            for (size_t i = 0; i < bpp; ++i)
                out[i] = (unsigned char) (in[i] + (above[i] >> 1));

            for (size_t i = bpp; i < length; ++i)
                out[i] = (unsigned char) (in[i] + ((out[i - bpp] + above[i]) >> 1));

            return true;

        case 4:
            for (size_t i = 0; i < bpp; ++i)
                out[i] = (unsigned char) (in[i] + above[i]);

            for (size_t i = bpp; i < length; ++i)
                out[i] = (unsigned char) (in[i] + paeth (out[i - bpp], above[i], above[i - bpp]));

            return true;

        default: return false;
    }
}

// One row of RGB or RGBA bytes to JUCE's premultiplied ARGB pixels, as JUCE's own reader makes them.
template <size_t bpp>
void convert (const unsigned char* source, juce::PixelARGB* pixels, size_t width)
{
    for (size_t x = 0; x < width; ++x, source += bpp)
    {
        pixels[x].setARGB (bpp == 4 ? source[3] : 0xff, source[0], source[1], source[2]);
        pixels[x].premultiply();
    }
}

#if defined(__SSE2__)
// Four-byte pixels, one at a time in 16-bit lanes: the left, above and upper-left neighbours of each
// byte are the same lanes of the neighbouring pixels, so Sub, Average and Paeth undo a whole pixel
// per step.
__m128i loadPixel (const unsigned char* bytes)
{
    std::int32_t value;
    std::memcpy (&value, bytes, 4);
    return _mm_unpacklo_epi8 (_mm_cvtsi32_si128 (value), _mm_setzero_si128());
}

void storePixel (unsigned char* bytes, __m128i lanes)
{
    const std::int32_t value = _mm_cvtsi128_si32 (_mm_packus_epi16 (lanes, lanes));
    std::memcpy (bytes, &value, 4);
}

__m128i absolute (__m128i x)
{
    return _mm_max_epi16 (x, _mm_sub_epi16 (_mm_setzero_si128(), x));
}

__m128i choose (__m128i mask, __m128i ifSet, __m128i otherwise)
{
    return _mm_or_si128 (_mm_and_si128 (mask, ifSet), _mm_andnot_si128 (mask, otherwise));
}

template <>
bool unfilter<4> (int filter, const unsigned char* __restrict in, unsigned char* __restrict out,
                  const unsigned char* __restrict above, size_t length)
{
    // None and Up have no chain from pixel to pixel: the plain loops vectorise on their own.
    if (filter != 1 && filter != 3 && filter != 4)
        return unfilter<1> (filter, in, out, above, length);

    const auto lowByte = _mm_set1_epi16 (0xff);
    __m128i left = _mm_setzero_si128();
    __m128i upperLeft = _mm_setzero_si128();

    for (size_t i = 0; i < length; i += 4)
    {
        __m128i predicted;

        if (filter == 1)
        {
            predicted = left;
        }
        else if (filter == 3)
        {
            predicted = _mm_srli_epi16 (_mm_add_epi16 (left, loadPixel (above + i)), 1);
        }
        else
        {
            // Nearest of left, above and upper left to left + above - upper left; ties go in that order.
            const auto up = loadPixel (above + i);
            const auto upMinusCorner = _mm_sub_epi16 (up, upperLeft);
            const auto leftMinusCorner = _mm_sub_epi16 (left, upperLeft);
            const auto pa = absolute (upMinusCorner);
            const auto pb = absolute (leftMinusCorner);
            const auto pc = absolute (_mm_add_epi16 (upMinusCorner, leftMinusCorner));
            const auto smallest = _mm_min_epi16 (pc, _mm_min_epi16 (pa, pb));
            predicted = choose (_mm_cmpeq_epi16 (pb, smallest), up, upperLeft);
            predicted = choose (_mm_cmpeq_epi16 (pa, smallest), left, predicted);
            upperLeft = up;
        }

        left = _mm_and_si128 (_mm_add_epi16 (loadPixel (in + i), predicted), lowByte);
        storePixel (out + i, left);
    }

    return true;
}

// Four pixels at a time: R and B swapped into JUCE's order, colours premultiplied as
// PixelARGB::premultiply does it, (c * a + 0x7f) >> 8 below full alpha.
template <>
void convert<4> (const unsigned char* source, juce::PixelARGB* pixels, size_t width)
{
    const auto alphaLanes = _mm_set_epi16 (-1, 0, 0, 0, -1, 0, 0, 0);
    const auto full = _mm_set1_epi16 (0xff);
    const auto rounding = _mm_set1_epi16 (0x7f);

    auto premultiplied = [&] (__m128i rgba) {
        const auto bgra =
            _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (rgba, _MM_SHUFFLE (3, 0, 1, 2)), _MM_SHUFFLE (3, 0, 1, 2));
        const auto alpha =
            _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (rgba, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        const auto scaled = _mm_srli_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (bgra, alpha), rounding), 8);
        return choose (_mm_or_si128 (alphaLanes, _mm_cmpeq_epi16 (alpha, full)), bgra, scaled);
    };

    size_t x = 0;

    for (; x + 4 <= width; x += 4)
    {
        const auto bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + 4 * x));
        const auto low = premultiplied (_mm_unpacklo_epi8 (bytes, _mm_setzero_si128()));
        const auto high = premultiplied (_mm_unpackhi_epi8 (bytes, _mm_setzero_si128()));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (pixels + x), _mm_packus_epi16 (low, high));
    }

    for (; x < width; ++x)
    {
        const auto* pixel = source + 4 * x;
        pixels[x].setARGB (pixel[3], pixel[0], pixel[1], pixel[2]);
        pixels[x].premultiply();
    }
}
#endif

// The filtered rows end where the pixel block ends. Pixel row y is written only after filtered row y
// has been read, and ends before filtered row y + 1 starts: an RGBA row is a byte longer than its
// pixels, and the shorter RGB rows start far enough into the block.
template <size_t bpp>
bool unfilterAndConvert (const unsigned char* filtered, unsigned char* pixels, size_t width, size_t height)
{
    const size_t rowBytes = width * bpp;
    std::vector<unsigned char> rows (2 * rowBytes);
    auto* above = rows.data();
    auto* current = above + rowBytes;

    for (size_t y = 0; y < height; ++y)
    {
        const auto* row = filtered + y * (rowBytes + 1);

        if (! unfilter<bpp> (row[0], row + 1, current, above, rowBytes))
            return false;

        convert<bpp> (current, reinterpret_cast<juce::PixelARGB*> (pixels + 4 * width * y), width);
        std::swap (above, current);
    }

    return true;
}

} // namespace

bool isPng (const void* data, size_t size)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return data != nullptr && size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

juce::Image readPlainPng (const void* data, size_t size)
{
    if (! isPng (data, size))
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    size_t offset = 8;
    Chunk chunk;

    if (! nextChunk (bytes, size, offset, chunk) || ! chunk.is ("IHDR") || chunk.length != 13)
        return {};

    const size_t width = bigEndian (chunk.data);
    const size_t height = bigEndian (chunk.data + 4);
    const int depth = chunk.data[8];
    const int colourType = chunk.data[9];

    if (width == 0 || height == 0 || width > maxPngSide || height > maxPngSide || width * height > maxPngPixels)
        return {};

    // Compression, filter method and interlacing: only the plain forms.
    if (depth != 8 || (colourType != 2 && colourType != 6) || chunk.data[10] != 0 || chunk.data[11] != 0
        || chunk.data[12] != 0)
        return {};

    // The image data may be cut into many chunks; they must follow one another.
    std::vector<Chunk> pieces;
    size_t streamSize = 0;

    for (bool ended = false; ! ended;)
    {
        if (! nextChunk (bytes, size, offset, chunk))
            return {};

        if (chunk.is ("IDAT"))
        {
            if (! pieces.empty() && pieces.back().data + pieces.back().length + 12 != chunk.data)
                return {};

            pieces.push_back (chunk);
            streamSize += chunk.length;
        }
        else if (chunk.is ("IEND"))
        {
            ended = true;
        }
        else if (! ignorable (chunk))
        {
            return {};
        }
    }

    if (pieces.empty())
        return {};

    std::vector<unsigned char> joined;
    const unsigned char* stream = pieces.front().data;

    if (pieces.size() > 1)
    {
        joined.reserve (streamSize);

        for (const auto& piece : pieces)
            joined.insert (joined.end(), piece.data, piece.data + piece.length);

        stream = joined.data();
    }

    // The rows are inflated into the end of the picture's own memory and converted from there, so a
    // first decode touches each page once: where freshly mapped pages are dear, that is most of the
    // cost. RGBA rows carry a filter byte more than the pixels they become, so such a picture gets
    // a few rows more than it shows and is handed out as a view of its first rows.
    const size_t bpp = colourType == 6 ? 4 : 3;
    const size_t filteredSize = height * (width * bpp + 1);
    const size_t pixelRowBytes = 4 * width;
    const size_t rows = std::max (height, (filteredSize + pixelRowBytes - 1) / pixelRowBytes);

    juce::Image block (juce::Image::ARGB, (int) width, (int) rows, false);
    const juce::Image::BitmapData pixels (block, juce::Image::BitmapData::writeOnly);

    if (pixels.pixelStride != 4 || (size_t) pixels.lineStride != pixelRowBytes)
        return {};

    auto* filtered = pixels.data + rows * pixelRowBytes - filteredSize;
    const std::unique_ptr<libdeflate_decompressor, void (*) (libdeflate_decompressor*)> inflater (
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);

    // The stream must fill the rows exactly; anything else is for the general reader to judge.
    if (inflater == nullptr
        || libdeflate_zlib_decompress (inflater.get(), stream, streamSize, filtered, filteredSize, nullptr)
               != LIBDEFLATE_SUCCESS)
        return {};

    const bool done = bpp == 4 ? unfilterAndConvert<4> (filtered, pixels.data, width, height)
                               : unfilterAndConvert<3> (filtered, pixels.data, width, height);

    if (! done)
        return {};

    return rows > height ? block.getClippedImage ({ 0, 0, (int) width, (int) height }) : block;
}

} // namespace kq

#include "JuceCompat.h"

#include <png.h>

#include <cstring>

namespace kq::compat
{

namespace
{

// Far beyond any picture the kit draws; a damaged header claiming more is not worth the memory.
constexpr png_uint_32 maxPngSide = 16384;
constexpr std::uint64_t maxPngPixels = 32u * 1024u * 1024u;

bool isPng (const void* data, size_t size)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

juce::Image decodePng (const void* data, size_t size)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    if (! png_image_begin_read_from_memory (&png, data, size))
        return {};

    if (png.width == 0 || png.height == 0 || png.width > maxPngSide || png.height > maxPngSide
        || (std::uint64_t) png.width * png.height > maxPngPixels)
    {
        png_image_free (&png);
        return {};
    }

    // JUCE keeps ARGB pixels as B, G, R, A bytes, premultiplied.
    png.format = PNG_FORMAT_BGRA;
    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);

    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelStride != 4
            || ! png_image_finish_read (&png, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr))
        {
            png_image_free (&png);
            return {};
        }

        for (int y = 0; y < image.getHeight(); ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < image.getWidth(); ++x)
                pixel[x].premultiply();
        }
    }

    return image;
}

} // namespace

juce::Image decodeImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (isPng (data, size))
        return decodePng (data, size);

    return juce::ImageFileFormat::loadFrom (data, size);
}

} // namespace kq::compat

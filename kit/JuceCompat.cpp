#include "JuceCompat.h"

#include "PngReader.h"

#include <png.h>

namespace kq::compat
{

namespace
{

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

        for (int y = 0; y < pixels.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < pixels.width; ++x)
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

    // The art tool's files take the quick way; any other PNG data, damaged or not, goes to libpng.
    if (isPng (data, size))
    {
        if (auto image = readPlainPng (data, size); image.isValid())
            return image;

        return decodePng (data, size);
    }

    return juce::ImageFileFormat::loadFrom (data, size);
}

} // namespace kq::compat

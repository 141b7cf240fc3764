#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace kq
{

// Far beyond any picture the kit draws; a damaged header claiming more is not worth the memory.
constexpr std::uint32_t maxPngSide = 16384;
constexpr std::uint64_t maxPngPixels = 32u * 1024u * 1024u;

/** Whether the bytes start with the PNG signature. */
bool isPng (const void* data, size_t size);

/** Decodes the kind of PNG file the art tool writes (8 bits a channel, RGB or RGBA, not interlaced,
    no colour management) to premultiplied ARGB, the whole stream inflated at once and each row
    converted while it is still in cache. Anything else, and anything damaged, gives an invalid
    image, for a general reader to try. */
juce::Image readPlainPng (const void* data, size_t size);

} // namespace kq

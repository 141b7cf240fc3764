#pragma once

// The few places where the kit meets JUCE APIs that changed after JUCE 7, or that fail in the JUCE 7
// we build on, kept together so that a move to a newer JUCE touches this file only.

#include <juce_graphics/juce_graphics.h>

namespace kq::compat
{

/** JUCE's default typeface at a height in logical pixels, bold or plain. Newer JUCE builds fonts
    from FontOptions; JUCE 7 takes the height and style flags directly. */
inline juce::Font defaultFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

/** The property of a JSON object by name, void when the object lacks it. JUCE 7 asserts on an
    empty identifier, so an empty name (from a path such as "layout." or ".x") is simply a key
    that is not there. */
inline juce::var propertyOf (const juce::var& object, const juce::String& name)
{
    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr || name.isEmpty())
        return {};

    return dynamicObject->getProperty (juce::Identifier (name));
}

/** Decodes an encoded picture, invalid when the bytes do not decode. JUCE 7.0.5's own PNG reader,
    built on the system's libpng, returns from libpng's error handler instead of leaving it, and a
    damaged stream then crashes the program; PNG data is read here by the kit's own reader
    (readPlainPng, for the files the art tool writes) or through libpng's checked interface, and
    everything else goes to JUCE's readers. */
juce::Image decodeImage (const void* data, size_t size);

} // namespace kq::compat

#pragma once

// The few places where the kit meets JUCE APIs that changed after JUCE 7, or that fail in the JUCE 7
// we build on, kept together so that a move to a newer JUCE touches this file only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

/** Draws an opaque ARGB picture of device pixels 1:1 into a context, as
    g.drawImageTransformed (picture, AffineTransform::scale (1.0f / deviceScale)) would draw it when
    that lands every picture pixel on one device pixel, but as a copy of memory. JUCE 7's software
    renderer blends an ARGB picture into an ARGB image pixel by pixel even where it is opaque, and
    copies memory only between RGB images; a whole window of the face at 1800 x 1350 cost more
    than the drawing of its scene. Returns false, drawing nothing, unless the context is that
    renderer at full opacity, drawing into an ARGB image through a clip of whole rectangles, with
    the picture landing on whole device pixels: the caller then draws it the usual way. */
bool copyOpaquePixels (juce::Graphics&, const juce::Image& picture, float deviceScale);

/** Keeps an LV2 editor filling the window its host embeds it in, at the host desktop's scale.
    JUCE 7's LV2 wrapper learns a scale only from the host's ui:scaleFactor option, and counts the
    Linux desktop as one device pixel per logical pixel inside a plug-in. A GTK host on a scaled
    desktop that passes no scale (jalv.gtk3 through suil) takes the size we ask for as logical
    pixels and gives us that many device pixels times its scale, yet sizes our own window in its
    logical pixels alone: the editor drew into a corner of its area. When the host's window is a
    whole multiple of ours, that multiple is the desktop's scale: JUCE's global scale takes it, so
    the sizes we tell the host stay logical and we draw on every device pixel; from then on our
    window grows to whatever area the host gives. The host's window is read on an X connection of
    the follower's own, closed with it. */
class HostAreaFollower : private juce::Timer
{
public:
    explicit HostAreaFollower (juce::Component& editor);
    ~HostAreaFollower() override;

    /** Looks at the host's window once, taking its scale and filling it as needed. */
    void check();

private:
    void timerCallback() override;

    class HostWindowReader;

    juce::Component& editor;
    std::unique_ptr<HostWindowReader> reader;

    JUCE_DECLARE_NON_COPYABLE (HostAreaFollower)
};

} // namespace kq::compat

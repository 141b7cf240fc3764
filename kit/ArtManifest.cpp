#include "ArtManifest.h"

#include "JuceCompat.h"

#include <cmath>

namespace kq
{

namespace
{

// The kit's own files are a few kilobytes. Far larger text, or nesting deeper than any layout
// needs, is not a manifest; JUCE's parser recurses once per level, so depth is checked first.
constexpr int maxLayerBytes = 4 * 1024 * 1024;
constexpr int maxNesting = 64;

// Manifest numbers are design pixels, degrees and cell counts. Anything beyond this is no layout
// at all and is treated as absent, so that no drawing call ever sees it.
constexpr double maxMagnitude = 1.0e6;

bool nestsWithinLimit (const char* text, int size)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (int i = 0; i < size; ++i)
    {
        const char c = text[i];

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

// juce::var's numeric conversion, kept only when it gives a usable number.
bool usableNumber (const juce::var& value, double& number)
{
    number = static_cast<double> (value);
    return std::isfinite (number) && std::abs (number) <= maxMagnitude;
}

} // namespace

void ArtManifest::addLayer (const void* data, int size)
{
    if (data == nullptr || size <= 0 || size > maxLayerBytes)
        return;

    auto* text = static_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, size) || ! nestsWithinLimit (text, size))
        return;

    auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text, size));

    // juce::var counts arrays as objects too; a layer must be a JSON object.
    if (parsed.getDynamicObject() != nullptr)
        layers.push_back (parsed);
}

juce::var ArtManifest::lookup (const juce::String& path) const
{
    juce::StringArray segments;

    if (path.isNotEmpty())
    {
        // Split at every dot, keeping empty segments: "layout." asks for a key named "".
        for (int start = 0;;)
        {
            const int dot = path.indexOfChar (start, '.');

            if (dot < 0)
            {
                segments.add (path.substring (start));
                break;
            }

            segments.add (path.substring (start, dot));
            start = dot + 1;
        }
    }

    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
    {
        juce::var current = *layer;
        bool followed = true;

        for (const auto& segment : segments)
        {
            current = compat::propertyOf (current, segment);

            if (current.isVoid())
            {
                followed = false;
                break;
            }
        }

        if (followed && ! current.isVoid())
            return current;
    }

    return {};
}

juce::Rectangle<float> ArtManifest::rect (const juce::String& name, juce::Rectangle<float> fallback) const
{
    return layoutRect (name).value_or (fallback);
}

bool ArtManifest::hasRect (const juce::String& name) const
{
    return layoutRect (name).has_value();
}

std::optional<juce::Rectangle<float>> ArtManifest::layoutRect (const juce::String& name) const
{
    const auto value = lookup ("layout." + name);
    const auto* items = value.getArray();

    if (items == nullptr || items->size() <= 3)
        return std::nullopt;

    double edges[4];

    for (int i = 0; i < 4; ++i)
        if (! usableNumber (items->getReference (i), edges[i]))
            return std::nullopt;

    return juce::Rectangle<float> { static_cast<float> (edges[0]), static_cast<float> (edges[1]),
                                    static_cast<float> (edges[2]), static_cast<float> (edges[3]) };
}

int ArtManifest::frames (const juce::String& name, int fallback) const
{
    const auto value = lookup ("frames." + name);
    double count = 0.0;

    if (value.isVoid() || ! usableNumber (value, count))
        return fallback;

    return juce::jmax (1, static_cast<int> (count));
}

juce::String ArtManifest::glyphOrder (const juce::String& fallback) const
{
    const auto value = lookup ("glyphs.order");
    return value.isVoid() ? fallback : value.toString();
}

juce::Range<float> ArtManifest::knobAngles (juce::Range<float> fallback) const
{
    double startDegrees = 0.0, endDegrees = 0.0;

    if (! usablePair ("knob.startDegrees", "knob.endDegrees", startDegrees, endDegrees))
        return fallback;

    constexpr float radiansPerDegree = 0.017453292f;
    const float start = static_cast<float> (startDegrees) * radiansPerDegree;
    const float end = static_cast<float> (endDegrees) * radiansPerDegree;
    return { start, juce::jmax (start, end) };
}

juce::Point<int> ArtManifest::designSize (juce::Point<int> fallback) const
{
    double width = 0.0, height = 0.0;

    if (! usablePair ("design.width", "design.height", width, height))
        return fallback;

    return { static_cast<int> (width), static_cast<int> (height) };
}

bool ArtManifest::usablePair (const char* firstPath, const char* secondPath, double& first, double& second) const
{
    const auto firstValue = lookup (firstPath);
    const auto secondValue = lookup (secondPath);
    return ! firstValue.isVoid() && ! secondValue.isVoid() && usableNumber (firstValue, first)
           && usableNumber (secondValue, second);
}

} // namespace kq

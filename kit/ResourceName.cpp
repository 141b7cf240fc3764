#include "ResourceName.h"

namespace kq
{
namespace
{

bool isScaleDigit (juce::juce_wchar c)
{
    return c >= '1' && c <= '3';
}

} // namespace

bool splitResourceName (const juce::String& name, juce::String& base, int& scale, juce::String& ext)
{
    const int underscore = name.lastIndexOfChar ('_');
    if (underscore <= 0)
        return false;

    ext = name.substring (underscore + 1).toLowerCase();
    auto stem = name.substring (0, underscore);
    scale = 1;

    // "knob_3x" (scale after its own underscore) is tried before "face02x" (scale glued on), and a
    // two-character stem such as "2x" is a name, not a scale.
    const int n = stem.length();
    if (n >= 3 && stem[n - 3] == '_' && isScaleDigit (stem[n - 2]) && stem[n - 1] == 'x')
    {
        scale = (int) (stem[n - 2] - '0');
        stem = stem.dropLastCharacters (3);
    }
    else if (n > 2 && isScaleDigit (stem[n - 2]) && stem[n - 1] == 'x')
    {
        scale = (int) (stem[n - 2] - '0');
        stem = stem.dropLastCharacters (2);
    }

    base = stem;
    return base.isNotEmpty();
}

} // namespace kq

#pragma once

#include <juce_core/juce_core.h>

namespace kq
{

/** Splits an index name such as "face02x_png" into its base ("face0"), pixel scale (1 to 3) and
    lower-case extension ("png"). Returns whether the base is non-empty; a name with no "_" past
    its first character is rejected early and leaves all three outputs untouched. */
bool splitResourceName (const juce::String& name, juce::String& base, int& scale, juce::String& ext);

} // namespace kq

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace vorl::art
{

/** One picture of the embedded art: what it is called, where it lies in the design, how it is drawn. */
struct Picture
{
    juce::String base;
    juce::Rectangle<float> area; // design pixels; the 1x file is exactly this size
    int maxScale;                // 3, or 2 for the tweens
    bool alpha;                  // false only for the panel
    std::function<void (juce::Graphics&)> draw;
};

/** One embedded file: the folder it lives in under art/ ("vorl" or "kit") and its file name. */
struct ArtFile
{
    juce::String folder;
    juce::String fileName;
};

/** Every picture, the product's first, in the order of the resource index. */
const std::vector<Picture>& pictures();

/** The picture of that base name, or null. */
const Picture* findPicture (const juce::String& base);

/** The 127 embedded files in the order of the resource index. */
std::vector<ArtFile> artFiles();

/** Draws a picture at a pixel scale of 1, 2 or 3: ARGB, or RGB for the panel. */
juce::Image render (const Picture& picture, int scale);

/** The text of one of the four JSON files, by file name; empty for any other name. */
juce::String jsonText (const juce::String& fileName);

/** The bytes of one embedded file as the tool writes it. */
juce::MemoryBlock fileBytes (const ArtFile& file);

/** Writes all 127 files into folder/vorl and folder/kit; false when a file could not be written. */
bool writeAll (const juce::File& folder);

/** The review sheet: the layers composed at several knob positions, every face frame and strip. */
juce::Image contactSheet();

} // namespace vorl::art

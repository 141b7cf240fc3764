#include "Pictures.h"

#include "Layout.h"
#include "Scene.h"

#include <algorithm>

namespace vorl::art
{
namespace
{

std::vector<Picture> makePictures()
{
    std::vector<Picture> list;
    // Entries keep the order of the `add` calls, and that order is the order `pictures()` reports.
    auto add = [&list] (const juce::String& base, juce::Rectangle<float> area, int maxScale, bool alpha,
                        std::function<void (juce::Graphics&)> draw) {
        list.push_back ({ base, area, maxScale, alpha, std::move (draw) });
    };

    // The product's pictures, in byte-wise order of their file names.
    add ("bites", rect ("bites"), 3, true, drawBites);
    // All seven faces share face0's area, so every face file has the same size.
    for (int i = 0; i < 7; ++i)
        add ("face" + juce::String (i), rect ("face0"), 3, true, [i] (juce::Graphics& g) { drawFace (g, (float) i); });

    const auto flakeCell = rect ("flakesCell");
    // A strip holds all its frames side by side from the origin: its width is the cell width times
    // the frame count.
    add ("flakes", { 0, 0, flakeCell.getWidth() * (float) count ("flakesFrames"), flakeCell.getHeight() }, 3, true,
         drawFlakeStrip);
    add ("handle", rect ("handle"), 3, true, drawHandle);
    add ("knobMarks", rect ("knobMarks"), 3, true, drawKnobMarks);
    add ("lampGlass", rect ("lampGlass"), 3, true, drawLampGlass);
    add ("lampRays", rect ("lampRays"), 3, true, drawLampRays);
    // The panel alone has a fixed area and no alpha channel, so it renders as RGB.
    add ("panel", { 0, 0, 600, 450 }, 3, false, drawPanel);
    add ("rig", rect ("rig"), 3, true, drawRig);
    add ("splintersL", rect ("splintersL"), 3, true, [] (juce::Graphics& g) { drawSplinters (g, 0); });
    add ("splintersR", rect ("splintersR"), 3, true, [] (juce::Graphics& g) { drawSplinters (g, 1); });
    const auto sweatCell = rect ("sweatCell");
    add ("sweat", { 0, 0, sweatCell.getWidth() * (float) count ("sweatFrames"), sweatCell.getHeight() }, 3, true,
         drawSweatStrip);
    for (int i = 0; i < 6; ++i)
        add ("tuner" + juce::String (i), rect ("tuner" + juce::String (i)), 3, true,
             [i] (juce::Graphics& g) { drawTuner (g, i); });
    // In-betweens: tween<k>_<s> lies s fifths of the way from face k to face k + 1, so with the
    // faces they make five even frames per face step.
    const int tweens = count ("faceTweens");
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= tweens; ++s)
        {
            // Position runs along the face sequence. With a count of 4, k = 2 and s = 3 give 2 +
            // 3/5 = 2.6.
            const float position = (float) k + (float) s / (float) (tweens + 1);
            // Tweens stop at maxScale 2, so only @1x and @2x files exist for them.
            add ("tween" + juce::String (k) + "_" + juce::String (s), rect ("face0"), 2, true,
                 [position] (juce::Graphics& g) { drawFace (g, position); });
        }

    // The kit's shared picture.
    add ("logo", rect ("logo"), 3, true, drawLogo);
    return list;
}

} // namespace

const std::vector<Picture>& pictures()
{
    // The list is built on the first call only, so references and `findPicture` pointers into it
    // stay valid for the program's life.
    static const std::vector<Picture> list = makePictures();
    return list;
}

const Picture* findPicture (const juce::String& base)
{
    // Linear search by exact base name; the first match wins, and an unknown name gives null.
    for (const auto& p : pictures())
        if (p.base == base)
            return &p;
    return nullptr;
}

std::vector<ArtFile> artFiles()
{
    std::vector<ArtFile> files;
    juce::StringArray product { "art.json", "features.json" };
    for (const auto& p : pictures())
        if (p.base != "logo")
            for (int s = 1; s <= p.maxScale; ++s)
                product.add (p.base + "@" + juce::String (s) + "x.png");
    // Byte-wise order of the file names, as the index lists them.
    std::sort (product.begin(), product.end(),
               [] (const juce::String& a, const juce::String& b) { return a.toStdString() < b.toStdString(); });
    for (const auto& name : product)
        files.push_back ({ "vorl", name });
    for (const auto* name : { "charset.json", "common.json", "logo@1x.png", "logo@2x.png", "logo@3x.png" })
        files.push_back ({ "kit", name });
    return files;
}

juce::Image render (const Picture& picture, int scale)
{
    // Each side is rounded before scaling, so every scale is an exact multiple of the 1x size: a
    // 100.4-wide area gives 300 pixels at scale 3.
    const int w = juce::roundToInt (picture.area.getWidth()) * scale;
    const int h = juce::roundToInt (picture.area.getHeight()) * scale;
    juce::Image image (picture.alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Moves the area's corner to the image origin and then multiplies by the scale.
    g.addTransform (
        juce::AffineTransform::translation (-picture.area.getX(), -picture.area.getY()).scaled ((float) scale));
    picture.draw (g);
    return image;
}

juce::MemoryBlock fileBytes (const ArtFile& file)
{
    juce::MemoryBlock bytes;
    if (file.fileName.endsWith (".json"))
    {
        const auto text = jsonText (file.fileName);
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return bytes;
    }
    const auto base = file.fileName.upToFirstOccurrenceOf ("@", false, false);
    const int scale = file.fileName.fromFirstOccurrenceOf ("@", false, false).getIntValue();
    if (const auto* picture = findPicture (base))
    {
        // The stream sits in its own scope so it finishes writing into bytes before bytes is
        // returned.
        juce::MemoryOutputStream out (bytes, false);
        juce::PNGImageFormat().writeImageToStream (render (*picture, scale), out);
    }
    return bytes;
}

bool writeAll (const juce::File& folder)
{
    bool ok = true;
    for (const auto& file : artFiles())
    {
        const auto target = folder.getChildFile (file.folder).getChildFile (file.fileName);
        // ok comes last so the directory is still created after an earlier failure; the file write
        // is also attempted when this step fails.
        ok = target.getParentDirectory().createDirectory().wasOk() && ok;
        const auto bytes = fileBytes (file);
        ok = target.replaceWithData (bytes.getData(), bytes.getSize()) && ok;
    }
    return ok;
}

} // namespace vorl::art

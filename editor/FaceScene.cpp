// The face scene's bookkeeping: what changed since the last paint, the base of what never moves,
// and the copy to the screen. What the scene shows is the editor's to draw.
#include "FaceScene.h"

#include <JuceCompat.h>

#include <utility>

FaceScene::FaceScene (DrawBase drawBaseToUse, Compose composeToUse)
    : drawBase (std::move (drawBaseToUse)), compose (std::move (composeToUse))
{
}

void FaceScene::changed (juce::Rectangle<int> area)
{
    changedAreas.add (area);
}

void FaceScene::forget()
{
    whole = true;
    changedAreas.clear();
}

void FaceScene::forgetBase()
{
    base = {};
    forget();
}

void FaceScene::release()
{
    image = base = {};
    forget();
}

void FaceScene::paint (juce::Graphics& g, int width, int height)
{
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int deviceWidth = juce::roundToInt ((float) width * deviceScale);
    const int deviceHeight = juce::roundToInt ((float) height * deviceScale);

    if (deviceWidth <= 0 || deviceHeight <= 0)
        return;

    if (image.getWidth() != deviceWidth || image.getHeight() != deviceHeight || scale != deviceScale)
    {
        image = juce::Image (juce::Image::ARGB, deviceWidth, deviceHeight, false);
        scale = deviceScale;
        forgetBase();
    }

    juce::RectangleList<int> region;

    if (whole)
        region.add (image.getBounds());
    else
        for (const auto& area : changedAreas)
            region.add ((area.toFloat() * deviceScale).getSmallestIntegerContainer());

    whole = false;
    changedAreas.clear();

    if (! region.isEmpty())
    {
        if (! base.isValid())
        {
            base = juce::Image (juce::Image::ARGB, deviceWidth, deviceHeight, true);
            juce::Graphics baseGraphics (base);
            baseGraphics.addTransform (juce::AffineTransform::scale (deviceScale));
            drawBase (baseGraphics);

            // Everything else is drawn over it: an opaque base makes an opaque scene.
            const juce::Image::BitmapData pixels (base, juce::Image::BitmapData::readOnly);
            opaque = true;

            for (int y = 0; y < pixels.height && opaque; ++y)
                for (int x = 0; x < pixels.width && opaque; ++x)
                    opaque = pixels.getPixelPointer (x, y)[juce::PixelARGB::indexA] == 255;
        }

        kq::Canvas changedCanvas (image, region, deviceScale);
        compose (changedCanvas);
    }

    // The screen takes a copy of the scene: as memory where JUCE's renderer lets us, else through it.
    if (! (opaque && kq::compat::copyOpaquePixels (g, image, deviceScale)))
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / deviceScale), false);
}

kq::Canvas FaceScene::canvas (const juce::RectangleList<int>& region)
{
    return { image, region, scale };
}

void FaceScene::copyBase (kq::Canvas& canvas) const
{
    canvas.drawPicture (juce::Image::BitmapData (base, juce::Image::BitmapData::readOnly), base.getBounds(), {}, 1.0f,
                        true);
}

#pragma once

#include <Canvas.h>

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The face scene composed in device pixels and kept between paints. A paint composes again only
    the areas that changed since the last one, and copies the rest to the screen. What never moves
    (the background, the panel and its lettering) is drawn once per size and scale into a base of
    its own, and composing copies it from there. */
class FaceScene
{
public:
    /** Draws what never moves, in the editor's pixels. */
    using DrawBase = std::function<void (juce::Graphics&)>;

    /** Composes the scene into a canvas on it whose region is what changed. */
    using Compose = std::function<void (kq::Canvas&)>;

    /** A scene whose base drawBase draws and whose changed areas compose draws again. */
    FaceScene (DrawBase drawBase, Compose compose);

    /** Marks an area (the editor's pixels) to be composed again at the next paint. */
    void changed (juce::Rectangle<int> area);

    /** Forgets what was composed, so that the next paint composes all of it. */
    void forget();

    /** Forgets the base as well, so that the next paint draws it again: the layout moved. */
    void forgetBase();

    /** Lets go of the scene's pixels and the base's: the art they were drawn from is gone. */
    void release();

    /** Composes what changed for an editor of width x height (its pixels) and copies the scene to g. */
    void paint (juce::Graphics&, int width, int height);

    /** A canvas on the scene that may change only inside region (device pixels), for composing it
        in layers that hide part of what lies under them. */
    kq::Canvas canvas (const juce::RectangleList<int>& region);

    /** Copies the base into a canvas on the scene. */
    void copyBase (kq::Canvas&) const;

private:
    DrawBase drawBase;
    Compose compose;
    juce::Image image, base;
    float scale = 0.0f;
    bool whole = true;
    bool opaque = false;
    juce::RectangleList<int> changedAreas;
};

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <vector>

namespace vorl::art
{

using Pt = juce::Point<float>;

/** The art's colours: warm enamel, wood and cream beside the kit's dark panel and orange accent. */
namespace paint
{
const juce::Colour ink { 0xff241913 };
const juce::Colour wall { 0xff2c2622 };
const juce::Colour wallDark { 0xff1f1b18 };
const juce::Colour wallSeam { 0xff181411 };
const juce::Colour wallLight { 0xff3b332c };
const juce::Colour benchTop { 0xffa9703f };
const juce::Colour benchTopLight { 0xffc48a52 };
const juce::Colour benchFront { 0xff7b4a27 };
const juce::Colour benchGrain { 0xff8f5a31 };
const juce::Colour enamel { 0xffd2552c };
const juce::Colour enamelLight { 0xffee7d4b };
const juce::Colour enamelShade { 0xff9b391d };
const juce::Colour enamelDeep { 0xff6a2413 };
const juce::Colour steel { 0xff9d968c };
const juce::Colour steelLight { 0xffd9d2c6 };
const juce::Colour steelShade { 0xff635c54 };
const juce::Colour steelDeep { 0xff403a35 };
const juce::Colour cream { 0xfff2e6c9 };
const juce::Colour creamShade { 0xffd5c29b };
const juce::Colour creamDeep { 0xffb09a70 };
const juce::Colour creamLight { 0xfffffbef };
const juce::Colour brass { 0xffc99a45 };
const juce::Colour brassLight { 0xfff1d28a };
const juce::Colour brassShade { 0xff8a6326 };
const juce::Colour amber { 0xffffb020 };
const juce::Colour amberCore { 0xfffff0c8 };
const juce::Colour amberSoft { 0xff6e4c16 };
const juce::Colour amberDark { 0xff2e1f08 };
const juce::Colour handleWood { 0xff7a3320 };
const juce::Colour handleWoodLight { 0xffb25a38 };
const juce::Colour handleWoodShade { 0xff4d1d12 };
const juce::Colour water { 0xffcfeef5 };
const juce::Colour waterShade { 0xff7fbfd3 };
const juce::Colour splinter { 0xffe7c089 };
const juce::Colour splinterShade { 0xffb98a52 };
const juce::Colour splinterLight { 0xfffbe4b8 };
} // namespace paint

/** Outline widths in design pixels: bold for the big shapes, lighter for the details inside them. */
namespace line
{
constexpr float bold = 3.0f;
constexpr float medium = 2.2f;
constexpr float fine = 1.4f;
} // namespace line

/** A smooth curve through every point (Catmull-Rom turned into cubic pieces); closed or open. */
juce::Path spline (const std::vector<Pt>& points, bool closed, float tension = 1.0f);

/** A straight-edged polygon through the points, closed. */
juce::Path polygon (std::initializer_list<Pt> points);
juce::Path polygon (const std::vector<Pt>& points);

/** An ellipse by its centre and radii, in design pixels. */
juce::Path ellipse (Pt centre, float rx, float ry);

/** Strokes the path in ink with round joins and ends; width in design pixels. */
void outline (juce::Graphics& g, const juce::Path& path, float width, juce::Colour colour = paint::ink);

/** Fills the path, then strokes it in ink. */
void fillOutlined (juce::Graphics& g, const juce::Path& path, juce::Colour fill, float width);

/** Fills `shape` only where it lies inside `within`: cel shading and highlights. */
void fillInside (juce::Graphics& g, const juce::Path& within, const juce::Path& shape, juce::Colour colour);

/** A linear gradient between two design points. */
juce::ColourGradient linear (juce::Colour a, Pt from, juce::Colour b, Pt to);

/** Mixes two colours; t from 0 (a) to 1 (b). */
juce::Colour mix (juce::Colour a, juce::Colour b, float t);

/** A point on the way from a to b; t from 0 to 1. */
Pt lerp (Pt a, Pt b, float t);

/** A small deterministic random source, so every run draws the same texture and debris. */
class Dice
{
public:
    explicit Dice (juce::uint32 seed) : state (seed | 1u) {}

    /** A value from 0 (inclusive) to 1 (exclusive). */
    float next();

    /** A value between lo and hi. */
    float range (float lo, float hi) { return lo + (hi - lo) * next(); }

private:
    juce::uint32 state;
};

} // namespace vorl::art

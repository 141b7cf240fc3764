/*
 * Path builders (a smooth spline, straight polygons, ellipses), stroke and fill wrappers that give
 * shapes a round-jointed ink outline or clipped shading, colour and point blending, and a seeded
 * random source. In Effects.cpp and Face.cpp a shape is usually built here, filled, shaded through
 * fillInside, then outlined, so the ink sits over the shading.
 */
#include "Draw.h"

namespace vorl::art
{

// Each piece from p1 to p2 takes Bezier handles from its neighbours, p1 + (p2 - p0) * tension / 6
// and p2 - (p3 - p1) * tension / 6, so adjoining pieces share a tangent. Open curves repeat the
// end points as missing neighbours; closed ones wrap and add a piece back to the first point. No
// points give an empty path; one point gives only a start.
juce::Path spline (const std::vector<Pt>& points, bool closed, float tension)
{
    juce::Path path;
    const int n = (int) points.size();
    if (n == 0)
        return path;
    path.startNewSubPath (points[0]);
    if (n == 1)
        return path;

    auto at = [&] (int i) {
        if (closed)
            return points[(size_t) ((i % n + n) % n)];
        return points[(size_t) juce::jlimit (0, n - 1, i)];
    };
    const int segments = closed ? n : n - 1;
    const float k = tension / 6.0f;
    for (int i = 0; i < segments; ++i)
    {
        const auto p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
        path.cubicTo (p1 + (p2 - p0) * k, p2 - (p3 - p1) * k, p2);
    }
    if (closed)
        path.closeSubPath();
    return path;
}

juce::Path polygon (std::initializer_list<Pt> points)
{
    return polygon (std::vector<Pt> (points));
}

juce::Path polygon (const std::vector<Pt>& points)
{
    juce::Path path;
    if (points.empty())
        return path;
    path.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);
    path.closeSubPath();
    return path;
}

juce::Path ellipse (Pt centre, float rx, float ry)
{
    juce::Path path;
    path.addEllipse (centre.x - rx, centre.y - ry, 2.0f * rx, 2.0f * ry);
    return path;
}

void outline (juce::Graphics& g, const juce::Path& path, float width, juce::Colour colour)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillOutlined (juce::Graphics& g, const juce::Path& path, juce::Colour fill, float width)
{
    g.setColour (fill);
    g.fillPath (path);
    outline (g, path, width);
}

void fillInside (juce::Graphics& g, const juce::Path& within, const juce::Path& shape, juce::Colour colour)
{
    // The saved state restores the clip on return, so later drawing is not confined to `within`.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (within);
    g.setColour (colour);
    g.fillPath (shape);
}

juce::ColourGradient linear (juce::Colour a, Pt from, juce::Colour b, Pt to)
{
    return juce::ColourGradient (a, from, b, to, false);
}

juce::Colour mix (juce::Colour a, juce::Colour b, float t)
{
    return a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, t));
}

Pt lerp (Pt a, Pt b, float t)
{
    return a + (b - a) * t;
}

float Dice::next()
{
    // xorshift32: tiny, and the same on every machine.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The constructor forces the seed odd, so the state is never zero, which xorshift could not
    // leave. The top 24 bits fit a float exactly, so dividing by 2^24 gives at most 1 - 2^-24,
    // never 1.
    return (float) (state >> 8) / 16777216.0f;
}

} // namespace vorl::art

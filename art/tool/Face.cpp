/*
 * Draws the head for any face position from calm to wrecked: featuresAt gives the points that
 * move, and the helpers here blend other values between per-face stops or ramp them in over a
 * range of positions. drawFace paints in a fixed order: shaded wood, eyes, brows, nose, mouth,
 * cracks, sweat and the anger mark, then the head's outline over all of them. Fractional positions
 * blend between faces, so the same code draws in-between frames.
 */
#include "Features.h"
#include "Scene.h"

namespace vorl::art
{
namespace
{

// Values that follow the face position without being points: one entry per face, calm to wrecked.
using Stops = float[faceCount];

// The position is clamped to 0 .. faceCount - 1 and the lower index capped at faceCount - 2, so
// the top end gives the last stop with fraction 1. E.g. pupilStops at 2.5 gives 4.4 + 0.5 * (3.6 -
// 4.4) = 4.0.
float along (const Stops& stops, float position)
{
    const float p = juce::jlimit (0.0f, (float) (faceCount - 1), position);
    const int from = juce::jmin ((int) p, faceCount - 2);
    return stops[from] + (stops[from + 1] - stops[from]) * (p - (float) from);
}

juce::Colour skinAt (float position)
{
    // Pale maple flushing to a deep, burnt red as the squeeze tightens.
    static const juce::uint32 skins[faceCount] = { 0xfff2d39f, 0xfff0c68f, 0xffebb17b, 0xffe79766,
                                                   0xffdc744e, 0xffcf5b3f, 0xffb94534 };
    // The same clamp and blend as along, over colours; position 0.5 is halfway between the first
    // two skins.
    const float p = juce::jlimit (0.0f, (float) (faceCount - 1), position);
    const int from = juce::jmin ((int) p, faceCount - 2);
    return mix (juce::Colour (skins[from]), juce::Colour (skins[from + 1]), p - (float) from);
}

float ramp (float position, float from, float to)
{
    // 0 at or before `from`, 1 at or after `to`, linear between; e.g. ramp (4.7, 4.2, 5.2) = 0.5.
    // `to` must differ from `from`.
    return juce::jlimit (0.0f, 1.0f, (position - from) / (to - from));
}

// A quadratic piece from a to b that passes through `through` halfway.
void curveThrough (juce::Path& path, Pt through, Pt b)
{
    const auto a = path.getCurrentPosition();
    // A quadratic Bezier is at (a + 2c + b) / 4 halfway, so control c = 2 * through - (a + b) / 2
    // puts the curve through `through` at t = 0.5.
    path.quadraticTo (through * 2.0f - (a + b) * 0.5f, b);
}

// A closed almond: outer to inner over `top`, then back over `bottom`.
juce::Path eyeShape (Pt outer, Pt top, Pt inner, Pt bottom)
{
    juce::Path path;
    path.startNewSubPath (outer);
    curveThrough (path, top, inner);
    curveThrough (path, bottom, outer);
    path.closeSubPath();
    return path;
}

// One lid alone, left open for stroking.
juce::Path lid (Pt from, Pt through, Pt to)
{
    juce::Path path;
    path.startNewSubPath (from);
    curveThrough (path, through, to);
    return path;
}

// Appends a smooth run through the points (the first is the current position) to the path.
void runThrough (juce::Path& path, const std::vector<Pt>& points)
{
    // The open spline begins with its own start point; only its cubic pieces are copied, so the
    // run continues from the path's current point, which must equal the first point.
    const auto s = spline (points, false);
    juce::Path::Iterator it (s);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::cubicTo)
            path.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
}

juce::Path mouthShape (const Features& f)
{
    using namespace feature;
    // Eight mouth points from f[mouth]: m[0] and m[4] are the corners, m[1] to m[3] the upper lip
    // and m[5] to m[7] the lower, with m[2] and m[6] their middles.
    const auto* m = &f[(size_t) mouth];
    juce::Path path;
    path.startNewSubPath (m[0]);
    runThrough (path, { m[0], m[1], m[2], m[3], m[4] });
    runThrough (path, { m[4], m[5], m[6], m[7], m[0] });
    path.closeSubPath();
    return path;
}

// A crack along the points: a jagged dark split, wide where it starts, with a pale torn edge.
void drawCrack (juce::Graphics& g, const std::vector<Pt>& points, float width, float growth, juce::Colour skin)
{
    // Nothing is drawn for growth of 0.01 or less, fewer than two points, or a total length under
    // 2 pixels.
    if (growth <= 0.01f || points.size() < 2)
        return;
    std::vector<Pt> jagged { points.front() };
    float total = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        total += points[i].getDistanceFrom (points[i - 1]);
    if (total < 2.0f)
        return;

    // Only growth times the full length is drawn; e.g. growth 0.5 on a 40-pixel crack stops at 20
    // pixels, its last point placed exactly there.
    const float reach = total * growth;
    float walked = 0.0f;
    int zig = 0;
    for (size_t i = 1; i < points.size() && walked < reach; ++i)
    {
        const auto a = points[i - 1], b = points[i];
        const float length = a.getDistanceFrom (b);
        const auto normal = Pt (-(b.y - a.y), b.x - a.x) / juce::jmax (0.001f, length);
        // Each segment is walked in thirds: the first two points step 2.6 pixels off the line,
        // alternating sides over the whole crack, and the third lands on the given point, so the
        // crack zigzags yet passes through every point it reaches.
        for (int s = 1; s <= 3; ++s)
        {
            const float t = (float) s / 3.0f;
            if (walked + length * t > reach)
            {
                // A partial third ends the crack at the exact reach; walked becomes reach, so the
                // outer loop stops after this segment.
                jagged.push_back (lerp (a, b, (reach - walked) / length));
                walked = reach;
                break;
            }
            const float offset = (s == 3) ? 0.0f : ((zig++ % 2 == 0) ? 2.6f : -2.6f);
            jagged.push_back (lerp (a, b, t) + normal * offset);
        }
        walked += length;
    }

    // A wedge: wide at the start, to a point at the end.
    std::vector<Pt> left, right;
    for (size_t i = 0; i < jagged.size(); ++i)
    {
        const auto prev = jagged[i == 0 ? 0 : i - 1];
        const auto next = jagged[juce::jmin (i + 1, jagged.size() - 1)];
        auto dir = next - prev;
        const float len = juce::jmax (0.001f, dir.getDistanceFromOrigin());
        dir = dir / len;
        const Pt normal (-dir.y, dir.x);
        // Half width falls from width / 2 + 0.35 at the first point to 0.35 at the last; e.g.
        // width 5.5 starts 3.1 pixels each side.
        const float w = width * 0.5f * (1.0f - (float) i / (float) juce::jmax<size_t> (1, jagged.size() - 1)) + 0.35f;
        left.push_back (jagged[i] + normal * w);
        right.push_back (jagged[i] - normal * w);
    }
    std::vector<Pt> wedge (left);
    // Left side forward, then right side backward, makes one closed outline round the wedge.
    wedge.insert (wedge.end(), right.rbegin(), right.rend());
    const auto shape = polygon (wedge);

    juce::Path edge;
    // A pale line along the right side, nudged 0.9 pixels down and right, goes before the ink
    // fill, which covers whatever part of it falls inside the wedge.
    edge.startNewSubPath (right.front());
    for (const auto& p : right)
        edge.lineTo (p + Pt (0.9f, 0.9f));
    outline (g, edge, 1.3f, skin.brighter (0.5f).withAlpha (0.8f));
    g.setColour (paint::ink);
    g.fillPath (shape);
    outline (g, shape, 0.8f);
}

void drawSweatBead (juce::Graphics& g, Pt top, Pt end, float scale)
{
    // The bead grows with scale from `end` back toward `top`; under 1.5 pixels it is skipped,
    // which also keeps top equal to end away from the division below.
    const float length = top.getDistanceFrom (end) * scale;
    if (length < 1.5f)
        return;
    const auto dir = (end - top) / top.getDistanceFrom (end);
    const auto tip = end - dir * length;
    // The round end's radius is 22% of the length, kept between 1.5 and 6; e.g. an 18-pixel bead
    // gets r = 3.96.
    const float r = juce::jlimit (1.5f, 6.0f, length * 0.22f);
    const Pt normal (-dir.y, dir.x);
    juce::Path drop;
    drop.startNewSubPath (tip);
    drop.quadraticTo (end - dir * r + normal * r * 1.1f, end + normal * r);
    drop.cubicTo (end + normal * r + dir * r * 1.35f, end - normal * r + dir * r * 1.35f, end - normal * r);
    drop.quadraticTo (end - dir * r - normal * r * 1.1f, tip);
    drop.closeSubPath();
    fillOutlined (g, drop, paint::water, line::fine);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillEllipse (end.x - r * 0.45f - 0.9f, end.y - r * 0.1f - 0.9f, 1.8f + r * 0.25f, 1.8f + r * 0.25f);
}

// The cartoon mark of a throbbing temple vein: four curls around a centre.
void drawAngerMark (juce::Graphics& g, Pt centre, float size, float alpha)
{
    // Fully faded marks are skipped.
    if (alpha <= 0.0f)
        return;
    juce::Path curls;
    for (int q = 0; q < 4; ++q)
    {
        // The curls sit on the diagonals, a quarter turn apart from 45 degrees, each bowed in
        // toward the centre.
        const float a = juce::MathConstants<float>::halfPi * (float) q + 0.785398f;
        const Pt d (std::cos (a), std::sin (a));
        const Pt n (-d.y, d.x);
        const auto mid = centre + d * size * 0.62f;
        curls.startNewSubPath (mid - n * size * 0.42f + d * size * 0.12f);
        curls.quadraticTo (mid - d * size * 0.28f, mid + n * size * 0.42f + d * size * 0.12f);
    }
    // setOpacity fades both strokes together and the saved state restores it; the thick ink stroke
    // under a thinner red one gives the red curls an ink rim.
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (alpha);
    outline (g, curls, 5.2f);
    outline (g, curls, 2.8f, juce::Colour (0xffe2352b));
}

} // namespace

// drawFace's fixed cheek, crack and sweat coordinates sit on or near this outline, e.g. the left
// cheek crack starts at (257, 201) beside the point (256, 199).
juce::Path headShape()
{
    // A headstock-shaped head: a two-lobed crown, three peg roots down each side, cheeks pressed
    // flat against the jaws at the bite points, a round chin hanging between the jaws.
    return spline ({ { 309, 14 },  { 330, 6 },      { 352, 5 },   { 369, 15 },     { 368, 37 },     { 365.5f, 59 },
                     { 363, 102 }, { 365.5f, 144 }, { 371, 165 }, { 375.5f, 187 }, { 374, 214 },    { 362, 241 },
                     { 336, 262 }, { 309, 269 },    { 283, 262 }, { 265, 243 },    { 256.5f, 220 }, { 256, 199 },
                     { 258, 173 }, { 260, 152 },    { 256, 110 }, { 248.5f, 63 },  { 245, 37 },     { 248, 15 },
                     { 266, 5 },   { 288, 6 } },
                   true);
}

void drawFace (juce::Graphics& g, float position)
{
    using namespace feature;
    // featuresAt supplies the moving points; every other change between faces derives from
    // position here.
    const auto f = featuresAt (position);
    const auto skin = skinAt (position);
    const auto head = headShape();

    // Wood of the head, lit from the upper left.
    g.setGradientFill (linear (skin.brighter (0.12f), { 280, 20 }, skin.darker (0.08f), { 330, 260 }));
    // The base fill runs from lighter skin at the upper left to darker at the lower right.
    g.fillPath (head);
    {
        juce::Graphics::ScopedSaveState state (g);
        // Within the head's clip a darker copy fills it, then the plain skin moved 7 left and 6 up
        // covers all but a band along the lower right, the shadow edge; the gradient copy then
        // lights the upper left, fading out by (310, 150).
        g.reduceClipRegion (head);
        g.setColour (skin.darker (0.28f));
        g.fillPath (head);
        g.setColour (skin);
        g.fillPath (head, juce::AffineTransform::translation (-7.0f, -6.0f));
        g.setGradientFill (linear (skin.brighter (0.12f), { 280, 20 }, skin.withAlpha (0.0f), { 310, 150 }));
        g.fillPath (head, juce::AffineTransform::translation (-7.0f, -6.0f));

        // Grain running down the headstock.
        for (int i = 0; i < 8; ++i)
        {
            // Eight grain lines, 15 pixels apart from x 258 to 363, sway alternately so neighbours
            // do not run parallel.
            const float x = 258.0f + (float) i * 15.0f;
            const float sway = (i % 2 == 0) ? 5.0f : -4.0f;
            juce::Path grain;
            grain.startNewSubPath (x, 0);
            grain.cubicTo (x + sway, 70, x - sway, 150, x + sway * 0.6f, 275);
            outline (g, grain, 1.1f, skin.darker (0.35f).withAlpha (0.35f));
        }

        // Flushed cheeks: more blood the harder the squeeze.
        const float flush = 0.12f + 0.09f * position;
        for (auto c : { Pt (272, 157), Pt (349, 154) })
        {
            // The true flag makes the gradient radial: solid at each cheek point, clear 19 pixels
            // out, inside a 40 by 32 ellipse.
            juce::ColourGradient blush (juce::Colour (0xffe8423a).withAlpha (flush), c,
                                        juce::Colour (0xffe8423a).withAlpha (0.0f), c + Pt (19, 0), true);
            g.setGradientFill (blush);
            g.fillEllipse (c.x - 20, c.y - 16, 40, 32);
        }

        // A soft gleam on the forehead.
        juce::ColourGradient gleam (juce::Colours::white.withAlpha (0.32f), { 282, 30 },
                                    juce::Colours::white.withAlpha (0.0f), { 302, 30 }, true);
        g.setGradientFill (gleam);
        g.fillEllipse (258, 16, 48, 28);

        // Where the jaws press, the wood bunches up.
        const float squeeze = 0.45f + 0.08f * position;
        juce::Path bunched;
        for (int i = 0; i < 3; ++i)
        {
            // Three pairs of short bowed strokes, 14 pixels apart from y 182, one on each cheek by
            // the jaws; the right-hand ones sit 4 pixels higher, each bowing into the head.
            const float y = 182.0f + 14.0f * (float) i;
            bunched.startNewSubPath (262.0f + (float) (i % 2) * 2.0f, y - 5.0f);
            bunched.quadraticTo (268.0f, y, 262.0f + (float) (i % 2) * 2.0f, y + 5.0f);
            bunched.startNewSubPath (368.0f - (float) (i % 2) * 2.0f, y - 9.0f);
            bunched.quadraticTo (362.0f, y - 4.0f, 368.0f - (float) (i % 2) * 2.0f, y + 1.0f);
        }
        outline (g, bunched, 1.4f, skin.darker (0.5f).withAlpha (squeeze));
    }

    // Eyes.
    const float pupilStops[faceCount] = { 4.6f, 3.2f, 4.4f, 3.6f, 2.3f, 1.8f, 2.9f };
    const float pupilR = along (pupilStops, position);
    auto drawEye = [&] (Pt outer, Pt top, Pt inner, Pt bottom, Pt pupil) {
        const auto shape = eyeShape (outer, top, inner, bottom);
        const float opening = bottom.y - top.y;
        // Pupil and lower lid fade with the opening: hidden at 5 pixels or less, full at 12; e.g.
        // 8.5 gives 0.5, so narrowed eyes show only the top lid.
        const float shown = juce::jlimit (0.0f, 1.0f, (opening - 5.0f) / 7.0f);
        g.setColour (juce::Colour (0xfffffaf0));
        g.fillPath (shape);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (shape);
            // Red veins fade in between positions 4.2 and 5.2, three from each corner bowed up,
            // level and down toward the pupil, clipped to the eye white.
            const float bloodshot = ramp (position, 4.2f, 5.2f);
            if (bloodshot > 0.0f)
            {
                juce::Path veins;
                for (int v = 0; v < 3; ++v)
                {
                    const float s = (float) v - 1.0f;
                    veins.startNewSubPath (outer);
                    veins.quadraticTo (lerp (outer, pupil, 0.5f) + Pt (0, s * 4.0f),
                                       lerp (outer, pupil, 0.7f) + Pt (0, s * 3.0f));
                    veins.startNewSubPath (inner);
                    veins.quadraticTo (lerp (inner, pupil, 0.5f) + Pt (0, s * 4.0f),
                                       lerp (inner, pupil, 0.7f) + Pt (0, s * 3.0f));
                }
                outline (g, veins, 0.9f, juce::Colour (0xffd8413a).withAlpha (0.75f * bloodshot));
            }
            g.setColour (paint::ink.withAlpha (shown));
            g.fillEllipse (pupil.x - pupilR, pupil.y - pupilR, 2 * pupilR, 2 * pupilR);
            g.setColour (juce::Colours::white.withAlpha (shown));
            g.fillEllipse (pupil.x - pupilR * 0.55f, pupil.y - pupilR * 0.75f, pupilR * 0.7f, pupilR * 0.7f);
            g.setColour (skin.darker (0.2f).withAlpha (0.35f));
            // The top lid's curve, filled as the area between it and its chord and raised 2.5
            // pixels, shades the top of the eye inside the clip.
            g.fillPath (lid (outer, top, inner), juce::AffineTransform::translation (0, -2.5f));
        }
        outline (g, lid (outer, bottom, inner), 1.6f, paint::ink.withAlpha (shown));
        // The top lid is always at full strength and heaviest, 3.4 pixels wide.
        outline (g, lid (outer, top, inner), line::bold + 0.4f);
    };
    drawEye (f[eyeL], f[eyeL + 1], f[eyeL + 2], f[eyeL + 3], f[eyeL + 4]);
    // For the right eye the third and first points take the outer and inner places.
    drawEye (f[eyeR + 2], f[eyeR + 1], f[eyeR], f[eyeR + 3], f[eyeR + 4]);

    // Brows: thick, darker towards the inner ends.
    const float browStops[faceCount] = { 5.2f, 6.0f, 6.6f, 7.2f, 7.8f, 7.8f, 7.2f };
    // Brow width rises from 5.2 at face 0 to 7.8 at faces 4 and 5.
    const float browW = along (browStops, position);
    outline (g, spline ({ f[browL], f[browL + 1], f[browL + 2], f[browL + 3] }, false), browW);
    outline (g, spline ({ f[browR], f[browR + 1], f[browR + 2], f[browR + 3] }, false), browW);

    // Nose: a round knob of a nose with a shaded bridge.
    {
        // The bridge runs from 4 pixels right of the top to just above and right of the tip, in
        // darker skin rather than ink.
        const auto top = f[noseTop], tip = f[noseTip];
        juce::Path bridge;
        bridge.startNewSubPath (top + Pt (4, 0));
        bridge.quadraticTo (tip + Pt (9, -10), tip + Pt (8, -3));
        outline (g, bridge, line::medium, skin.darker (0.45f));
        const auto bulb = ellipse (tip + Pt (0, 1), 10.5f, 8.5f);
        g.setColour (skin.darker (0.06f));
        g.fillPath (bulb);
        // Clipped to the bulb: a shadow to the lower right and a white spot to the upper left.
        fillInside (g, bulb, ellipse (tip + Pt (4, 5), 10.0f, 6.0f), skin.darker (0.25f));
        fillInside (g, bulb, ellipse (tip + Pt (-4, -3), 3.6f, 2.6f), juce::Colours::white.withAlpha (0.55f));
        juce::Path underside;
        // JUCE arc angles run clockwise from 12 o'clock, so 1.75 to 4.55 radians traces the bulb's
        // lower half, from just below 3 o'clock to just below 9.
        underside.addCentredArc (tip.x, tip.y + 1, 10.5f, 8.5f, 0.0f, 1.75f, 4.55f, true);
        outline (g, underside, line::medium);
        g.setColour (paint::ink.withAlpha (0.85f));
        // Two nostrils 9 pixels apart, just under the tip.
        g.fillEllipse (tip.x - 6.5f, tip.y + 3.5f, 4.0f, 2.6f);
        g.fillEllipse (tip.x + 2.5f, tip.y + 3.5f, 4.0f, 2.6f);
    }

    // Mouth: dark inside, tongue, teeth that show once the lips part.
    {
        const auto shape = mouthShape (f);
        const auto* m = &f[(size_t) mouth];
        const float open = m[6].y - m[2].y;
        // Teeth appear as the lips part: none at 3 pixels or less between the lip middles, full at
        // 8.
        const float teethShown = juce::jlimit (0.0f, 1.0f, (open - 3.0f) / 5.0f);
        g.setColour (juce::Colour (0xff3c120d));
        g.fillPath (shape);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (shape);
            g.setColour (juce::Colour (0xffc4473f));
            // The tongue is an ellipse half the mouth's width, centred on m[6].x and rising 9
            // pixels above the lower lip's middle, clipped to the mouth.
            g.fillEllipse (m[6].x - (m[4].x - m[0].x) * 0.25f, m[6].y - 9.0f, (m[4].x - m[0].x) * 0.5f, 14.0f);

            // Each row takes half the opening, at most 8 pixels above and 6.5 below; an opening of
            // 10 makes them meet at the middle, while 20 leaves a 5.5-pixel dark gap.
            const float upperH = juce::jmin (open * 0.5f, 8.0f);
            const float lowerH = juce::jmin (open * 0.5f, 6.5f);
            const float topY = juce::jmin (m[1].y, m[2].y, m[3].y);
            const float lowY = juce::jmax (m[5].y, m[6].y, m[7].y);
            const float midTop = m[2].y + upperH;
            const float midLow = m[6].y - lowerH;
            juce::Path teeth;
            // Both blocks run 2 pixels past each corner and 4 past the outermost lip point; the
            // clip trims them to the mouth.
            teeth.addRectangle (m[0].x - 2, topY - 4, m[4].x - m[0].x + 4, midTop - topY + 4);
            teeth.addRectangle (m[0].x - 2, midLow, m[4].x - m[0].x + 4, lowY - midLow + 4);
            g.setColour (juce::Colour (0xfffcf4df).withAlpha (teethShown));
            g.fillPath (teeth);
            juce::Path gaps;
            // Gaps every 9 pixels across 72 around the upper lip's middle, the lower ones offset
            // 4.5 so the rows alternate; the clip cuts any beyond the mouth.
            for (float x = m[2].x - 36.0f; x <= m[2].x + 36.0f; x += 9.0f)
            {
                gaps.startNewSubPath (x, topY - 4);
                gaps.lineTo (x, midTop);
                gaps.startNewSubPath (x + 4.5f, midLow);
                gaps.lineTo (x + 4.5f, lowY + 4);
            }
            gaps.startNewSubPath (m[0].x, midTop);
            gaps.lineTo (m[4].x, midTop);
            gaps.startNewSubPath (m[0].x, midLow);
            gaps.lineTo (m[4].x, midLow);
            outline (g, gaps, 1.2f, paint::ink.withAlpha (0.7f * teethShown));

            // One tooth knocked out when the head is wrecked.
            const float lost = ramp (position, 5.4f, 6.0f);
            if (lost > 0.0f)
            {
                g.setColour (juce::Colour (0xff3c120d).withAlpha (lost));
                g.fillRect (m[2].x + 5.0f, topY - 4, 8.5f, midTop - topY + 4);
            }
        }
        // Drawn after the clip block so the lips' stroke is not trimmed.
        outline (g, shape, line::bold);
        // Dimples at the corners.
        juce::Path dimples;
        // Arcs at each corner, curving away from the mouth: the left one from lower left to upper
        // left, the right one from upper right to lower right.
        dimples.addCentredArc (m[0].x - 2, m[0].y, 3.5f, 4.5f, 0.0f, 3.5f, 5.4f, true);
        dimples.addCentredArc (m[4].x + 2, m[4].y, 3.5f, 4.5f, 0.0f, 0.9f, 2.8f, true);
        outline (g, dimples, line::fine);

        // The chin under the lip.
        juce::Path chin;
        // A shallow curve 22 pixels wide, 20 pixels below the lowest lower-lip point.
        const float y = juce::jmax (m[5].y, m[6].y, m[7].y) + 20.0f;
        chin.startNewSubPath (m[6].x - 11.0f, y);
        chin.quadraticTo (m[6].x, y + 5.0f, m[6].x + 11.0f, y);
        outline (g, chin, line::medium, skin.darker (0.45f).withAlpha (0.8f));
    }

    // Cracks: the big one from the crown follows the morph points; smaller ones spread from the
    // bite points and the chin once the head starts to give.
    const float give = ramp (position, 4.6f, 6.0f);
    // The crown crack always grows fully along the feature points; the cheek cracks start by each
    // bite and reach in and up as give rises, and the chin crack only from position 5.3.
    drawCrack (g, { f[crack], f[crack + 1], f[crack + 2], f[crack + 3] }, 5.5f, 1.0f, skin);
    drawCrack (g, { { 257, 201 }, { 270, 192 }, { 279, 176 }, { 292, 168 } }, 4.0f, give, skin);
    drawCrack (g, { { 374, 186 }, { 362, 176 }, { 357, 160 }, { 345, 150 } }, 4.0f, give, skin);
    drawCrack (g, { { 304, 268 }, { 300, 252 }, { 306, 240 } }, 3.5f, ramp (position, 5.3f, 6.0f), skin);

    // Sweat: one bead on the left temple from the morph points, more as the strain grows.
    drawSweatBead (g, f[sweatTop], f[sweatEnd], 1.0f);
    // The second bead copies the first, moved about 96 pixels right to the other temple, growing
    // between positions 2.6 and 4; the forehead bead follows from 3.6 to 5.
    drawSweatBead (g, f[sweatTop] + Pt (96, -2), f[sweatEnd] + Pt (97, 2), ramp (position, 2.6f, 4.0f));
    drawSweatBead (g, { 292, 34 }, { 290, 52 }, ramp (position, 3.6f, 5.0f));

    // The anger mark fades in between positions 3.3 and 4.
    drawAngerMark (g, { 343, 44 }, 13.0f, ramp (position, 3.3f, 4.0f));

    // The head's outline goes last, covering the edges of the shading, cracks and beads where they
    // meet the rim.
    outline (g, head, line::bold + 0.6f);
}

} // namespace vorl::art

/*
 * Paints the fixed backdrop of the 600 x 450 scene and the maker's badge. drawPanel paints its
 * layers in order, each over the last: wall boards, a warm light pool, a dark vignette, a soft
 * shadow cast by the rig and head, a hanging spanner, the enamel sign, and a strip of bench front.
 * Moving a step changes what covers what. drawLogo paints into the "logo" layout rectangle. Both
 * draw straight into the given Graphics, using the shared paint and line values and the outline,
 * ellipse and gradient helpers.
 */
#include "Layout.h"
#include "Scene.h"

namespace vorl::art
{
namespace
{

// The product's name painted as strokes, so it looks the same wherever the tool runs.
juce::Path lettering (juce::Rectangle<float> box)
{
    // The box is split into four equal cells, one per letter, with an inset of 16% of a cell on
    // each side; for the sign's {30, 23, 90, 26}, each cell is 22.5 wide and the inset is 3.6.
    const float w = box.getWidth() / 4.0f, h = box.getHeight();
    const float x0 = box.getX(), y0 = box.getY();
    const float inset = w * 0.16f;
    juce::Path p;
    // V
    p.startNewSubPath (x0 + inset, y0);
    p.lineTo (x0 + w * 0.5f, y0 + h);
    p.lineTo (x0 + w - inset, y0);
    // O
    const float ox = x0 + w;
    p.addEllipse (ox + inset, y0, w - 2 * inset, h);
    // R
    const float rx = x0 + 2 * w;
    p.startNewSubPath (rx + inset, y0 + h);
    p.lineTo (rx + inset, y0);
    p.lineTo (rx + w * 0.52f, y0);
    // The bowl of the R runs from the top of the stem, bulges right to 90% of the cell and returns
    // to the stem at 52% of the height.
    p.cubicTo (rx + w * 0.9f, y0, rx + w * 0.9f, y0 + h * 0.52f, rx + w * 0.52f, y0 + h * 0.52f);
    p.lineTo (rx + inset, y0 + h * 0.52f);
    // The leg is a separate sub-path, from the middle of the bowl's base to the bottom-right
    // corner.
    p.startNewSubPath (rx + w * 0.5f, y0 + h * 0.52f);
    p.lineTo (rx + w - inset, y0 + h);
    // L
    const float lx = x0 + 3 * w;
    p.startNewSubPath (lx + inset, y0);
    p.lineTo (lx + inset, y0 + h);
    // The foot of the L uses only 0.6 of the inset, so it reaches further right than the other
    // letters.
    p.lineTo (lx + w - inset * 0.6f, y0 + h);
    return p;
}

} // namespace

void drawPanel (juce::Graphics& g)
{
    // A wall of dark boards behind the bench.
    g.fillAll (paint::wall);
    Dice dice (0x2b0a4du);
    // Starting at x -12 places the first seam off the canvas. The loop runs until x reaches 600,
    // so the last board may extend past the right edge.
    float x = -12.0f;
    juce::Path seams, grain;
    for (int board = 0; x < 600.0f; ++board)
    {
        const float width = dice.range (44.0f, 62.0f);
        const float shade = dice.range (-0.05f, 0.05f);
        // brighter and darker take a positive amount, so the sign of shade decides which one is
        // used.
        g.setColour (shade > 0 ? paint::wall.brighter (shade) : paint::wall.darker (-shade));
        g.fillRect (x, 0.0f, width, 450.0f);
        seams.startNewSubPath (x, 0);
        seams.lineTo (x, 450);
        for (int i = 0; i < 4; ++i)
        {
            const float gx = x + dice.range (6.0f, width - 6.0f);
            // Grain strokes can start as high as y -40, so some enter from above the top edge.
            const float y0 = dice.range (-40.0f, 300.0f);
            const float len = dice.range (90.0f, 260.0f);
            grain.startNewSubPath (gx, y0);
            grain.cubicTo (gx + 3, y0 + len * 0.3f, gx - 3, y0 + len * 0.7f, gx + 1, y0 + len);
        }
        // Nails top and bottom of each board.
        for (float ny : { 22.0f, 428.0f })
        {
            g.setColour (paint::wallSeam);
            g.fillEllipse (x + width * 0.5f - 2.2f, ny - 2.2f, 4.4f, 4.4f);
            g.setColour (paint::wallLight);
            g.fillEllipse (x + width * 0.5f - 1.6f, ny - 1.9f, 2.0f, 2.0f);
        }
        x += width;
    }
    // Grain and seams are collected into paths across all boards and stroked once at the end, so
    // they lie over every board fill and nail, with the seams drawn over the grain.
    outline (g, grain, 1.0f, paint::wallDark.withAlpha (0.55f));
    outline (g, seams, 2.2f, paint::wallSeam);

    // Warm light from a lamp above the bench, falling off towards the corners.
    juce::ColourGradient pool (juce::Colour (0xff6a4a30).withAlpha (0.42f), { 300, 150 },
                               juce::Colour (0xff6a4a30).withAlpha (0.0f), { 300, 470 }, true);
    g.setGradientFill (pool);
    g.fillAll();
    // The vignette's radius runs from (300, 210) to (0, -120), about 446 pixels, so it reaches
    // past the corners.
    juce::ColourGradient vignette (juce::Colours::black.withAlpha (0.0f), { 300, 210 },
                                   juce::Colours::black.withAlpha (0.45f), { 0, -120 }, true);
    g.setGradientFill (vignette);
    g.fillAll();

    // The vice and the head throw a soft shadow on the wall behind them.
    {
        auto shadow = rigSilhouette();
        shadow.addPath (headShape());
        // Six passes at 10% opacity, offset from (7, 5) to (15, 11); the overlap is darkest where
        // all six cover and lighter toward the edge, which softens the shadow.
        for (int i = 0; i < 6; ++i)
        {
            g.setColour (paint::ink.withAlpha (0.1f));
            g.fillPath (shadow, juce::AffineTransform::translation (7.0f + 1.6f * (float) i, 5.0f + 1.2f * (float) i));
        }
    }

    // A spanner hanging by its ring on a nail, off to the right.
    {
        const Pt nail (567, 62);
        juce::Path handle = polygon ({ { nail.x - 5, nail.y + 14 },
                                       { nail.x + 5, nail.y + 14 },
                                       { nail.x + 7, nail.y + 200 },
                                       { nail.x - 7, nail.y + 200 } });
        const Pt head (nail.x, nail.y + 214);
        juce::Path jawEnd;
        jawEnd.addEllipse (head.x - 18, head.y - 18, 36, 36);
        juce::Path shape (handle);
        shape.addPath (jawEnd);
        juce::Path ring;
        ring.addEllipse (nail.x - 13, nail.y - 8, 26, 26);
        shape.addPath (ring);
        {
            // The excluded region lasts only until the end of this scope, so it cuts into the
            // spanner and its drop shadow and nothing else.
            juce::Graphics::ScopedSaveState state (g);
            // The open jaw and the hole of the ring are cut out of the silhouette.
            g.excludeClipRegion (juce::Rectangle<int> ((int) head.x - 6, (int) head.y - 2, 12, 24));
            // The ring's hole is not clipped: it is filled with a darker wall tone over the
            // spanner and then outlined.
            juce::Path hole = ellipse (nail + Pt (0, 5), 7, 7);
            g.setColour (paint::wallDark.withAlpha (0.9f));
            g.fillPath (shape, juce::AffineTransform::translation (4, 4));
            g.setColour (juce::Colour (0xff554b42));
            g.fillPath (shape);
            outline (g, shape, line::medium, paint::wallSeam);
            g.setColour (paint::wall.darker (0.2f));
            g.fillPath (hole);
            outline (g, hole, line::medium, paint::wallSeam);
        }
        g.setColour (paint::steelShade);
        g.fillEllipse (nail.x - 2.5f, nail.y - 5.5f, 5, 5);
    }

    // The product's enamel sign.
    juce::Path sign;
    sign.addRoundedRectangle (16, 14, 118, 44, 7);
    g.setColour (paint::ink.withAlpha (0.5f));
    // A drop shadow offset by (3, 4) goes down first; the gradient then runs over the sign's full
    // height, from y 14 to 58.
    g.fillPath (sign, juce::AffineTransform::translation (3, 4));
    g.setGradientFill (linear (paint::cream, { 16, 14 }, paint::creamShade, { 16, 58 }));
    g.fillPath (sign);
    outline (g, sign, line::bold);
    outline (g, lettering ({ 30, 23, 90, 26 }), 6.0f, paint::enamelDeep);
    // One screw 7 pixels in from each corner of the sign's 16, 14, 118 x 44 rectangle.
    for (auto s : { Pt (23, 21), Pt (127, 21), Pt (23, 51), Pt (127, 51) })
    {
        g.setColour (paint::steelShade);
        g.fillEllipse (s.x - 2.2f, s.y - 2.2f, 4.4f, 4.4f);
    }

    // The bench's front continues under the rig, so a shaking rig never shows a gap.
    g.setColour (paint::benchFront);
    // Covers x 286 to 532, from y 436 to the bottom of the scene.
    g.fillRect (286.0f, 436.0f, 246.0f, 14.0f);
}

void drawLogo (juce::Graphics& g)
{
    // The maker's badge: a plum with a lit wick, on a cream disc.
    const auto box = rect ("logo");
    const auto c = box.getCentre();
    // For the 44 x 44 logo at (550, 400), c is (572, 422) and r is 20, which leaves a 2-pixel
    // margin inside the box.
    const float r = box.getWidth() * 0.5f - 2.0f;
    const auto disc = ellipse (c, r, r);
    g.setGradientFill (linear (paint::cream, c - Pt (0, r), paint::creamShade, c + Pt (0, r)));
    g.fillPath (disc);
    outline (g, ellipse (c, r - 3.5f, r - 3.5f), 1.0f, paint::creamDeep);
    outline (g, disc, line::medium + 0.4f);

    // The plum is set 4.5 pixels below the centre to leave room for the wick and flame. The
    // flame's tip lands at y 400, on the box's top edge and 2 pixels above the disc.
    const Pt plumC = c + Pt (0, 4.5f);
    juce::Path plum;
    plum.startNewSubPath (plumC.x, plumC.y - 9.0f);
    plum.cubicTo (plumC.x + 7, plumC.y - 13, plumC.x + 13, plumC.y - 4, plumC.x + 10.5f, plumC.y + 4);
    plum.cubicTo (plumC.x + 8, plumC.y + 12, plumC.x - 8, plumC.y + 12, plumC.x - 10.5f, plumC.y + 4);
    // Three cubics loop from the top point around the right side, across the bottom and up the
    // left, mirroring each other about the centre line.
    plum.cubicTo (plumC.x - 13, plumC.y - 4, plumC.x - 7, plumC.y - 13, plumC.x, plumC.y - 9.0f);
    plum.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9c4a82), plumC + Pt (-4, -4), juce::Colour (0xff5b2149),
                                             plumC + Pt (8, 9), true));
    g.fillPath (plum);
    juce::Path crease;
    crease.startNewSubPath (plumC.x, plumC.y - 8);
    crease.quadraticTo (plumC.x + 3.5f, plumC.y, plumC.x + 1, plumC.y + 9);
    outline (g, crease, 1.0f, juce::Colour (0xff3f1432));
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillEllipse (plumC.x - 7, plumC.y - 5, 4, 5);
    outline (g, plum, line::medium);

    // Wick and flame.
    juce::Path wick;
    wick.startNewSubPath (plumC.x, plumC.y - 9);
    wick.quadraticTo (plumC.x + 1, plumC.y - 12, plumC.x - 0.5f, plumC.y - 14);
    outline (g, wick, 1.6f);
    const Pt f = plumC + Pt (-0.5f, -20.0f);
    juce::Path flame;
    flame.startNewSubPath (f.x, f.y - 6.5f);
    flame.cubicTo (f.x + 4.5f, f.y - 1.5f, f.x + 4.5f, f.y + 5.5f, f.x, f.y + 5.5f);
    flame.cubicTo (f.x - 4.5f, f.y + 5.5f, f.x - 4.5f, f.y - 1.5f, f.x, f.y - 6.5f);
    flame.closeSubPath();
    // A linear gradient from amber just below the flame's centre to orange near its tip.
    g.setGradientFill (
        juce::ColourGradient (paint::amberCore, f + Pt (0, 2.5f), juce::Colour (0xffff7a3d), f + Pt (0, -6), false));
    g.fillPath (flame);
    outline (g, flame, 1.3f);
}

} // namespace vorl::art

/*
 * Draws the damage effects: tuning pegs, crushed cheeks where the jaws bite, splinter bursts, and
 * the sweat and enamel-flake strips. Boxes, points and cell counts come by name from rect, point
 * and count, so the drawings follow the layout. Splinters, debris and flakes take their randomness
 * from Dice with fixed seeds, so each run draws the same pieces. Pieces are filled, shaded inside
 * their own outline through fillInside or a clip, then outlined in ink; one sliver shape serves
 * both the bursts and the bite slivers.
 */
#include "Layout.h"
#include "Scene.h"

namespace vorl::art
{
namespace
{

// A wooden sliver from `from` towards `to`: pointed at the far end, torn at the near one.
juce::Path sliver (Pt from, Pt to, float width)
{
    // Unit direction from `from` to `to`; the 0.001 floor keeps equal points from dividing by
    // zero, giving a zero direction and a collapsed shape instead.
    const auto d = (to - from) / juce::jmax (0.001f, from.getDistanceFrom (to));
    const Pt n (-d.y, d.x);
    const float length = from.getDistanceFrom (to);
    // Seven corners: one side widens to 0.7 of `width` near 18% of the way, the tip is `to`
    // itself, and the last corner is tucked in ahead of the base, so the near end reads as a torn
    // notch rather than a straight cut.
    return polygon ({ from + n * width * 0.45f, from + d * length * 0.18f + n * width * 0.7f,
                      from + d * length * 0.62f + n * width * 0.42f, to, from + d * length * 0.55f - n * width * 0.55f,
                      from + d * length * 0.12f - n * width * 0.62f, from - n * width * 0.25f + d * width * 0.6f });
}

void drawSliver (juce::Graphics& g, Pt from, Pt to, float width)
{
    const auto shape = sliver (from, to, width);
    g.setColour (paint::splinterLight);
    g.fillPath (shape);
    const auto d = (to - from) / juce::jmax (0.001f, from.getDistanceFrom (to));
    const Pt n (-d.y, d.x);
    // The shaded side is a strip 0.8 to 8 pixels out on the -n side, clipped to the sliver, so one
    // long edge darkens while the other keeps the light colour.
    fillInside (g, shape, polygon ({ from - n * 8.0f, to - n * 8.0f, to - n * 0.8f, from - n * 0.8f }),
                paint::splinter);
    juce::Path grain;
    grain.startNewSubPath (lerp (from, to, 0.15f) + n * width * 0.1f);
    grain.lineTo (lerp (from, to, 0.7f) + n * width * 0.05f);
    outline (g, grain, 0.9f, paint::splinterShade);
    // The ink outline goes last so it covers the seams of the shading and grain.
    outline (g, shape, line::fine);
}

// A burst of splinters thrown from a bite point, fanned between two angles (radians, y down),
// kept inside the picture's rectangle.
void drawBurst (juce::Graphics& g, Pt origin, juce::Rectangle<float> box, float fromAngle, float toAngle,
                juce::uint32 seed)
{
    // Every placement test uses the box shrunk by 6 pixels, keeping debris and its outlines off
    // the picture's edge.
    const auto safe = box.reduced (6.0f);
    // A fixed seed makes each burst repeat exactly; the order of dice calls below is part of the
    // result, so adding or moving a call changes every later piece.
    Dice dice (seed);

    // Speed lines close to the bite.
    juce::Path lines;
    for (int i = 0; i < 7; ++i)
    {
        // Angles are spread evenly, the first half a step in from fromAngle, so no line lies on
        // the fan's edge.
        const float a = fromAngle + (toAngle - fromAngle) * ((float) i + 0.5f) / 7.0f;
        const Pt d (std::cos (a), std::sin (a));
        // Each line starts 16 to 24 pixels out and runs 16 to 30 further; both dice calls happen
        // even for lines then dropped, keeping the sequence steady.
        const float r0 = dice.range (16, 24), r1 = r0 + dice.range (16, 30);
        if (safe.contains (origin + d * r0) && safe.contains (origin + d * r1))
        {
            lines.startNewSubPath (origin + d * r0);
            lines.lineTo (origin + d * r1);
        }
    }
    // All kept lines are stroked in one call; if none fits, the path is empty.
    outline (g, lines, 2.2f, paint::ink.withAlpha (0.75f));

    for (int i = 0; i < 15; ++i)
    {
        const float a = fromAngle + (toAngle - fromAngle) * dice.next();
        const Pt d (std::cos (a), std::sin (a));
        // r0 is the sliver's distance from the bite (30 to 140), and tilt turns it up to 0.35
        // radians off the radial direction so the splinters do not all point straight out.
        float r0 = dice.range (30, 140);
        float length = dice.range (26, 68);
        const float width = dice.range (6.0f, 11.0f);
        const float tilt = dice.range (-0.35f, 0.35f);
        const Pt along (std::cos (a + tilt), std::sin (a + tilt));
        // Pull the splinter in until it fits, so nothing is cut at the picture's edge.
        for (int tries = 0; tries < 40; ++tries)
        {
            // Each failed try moves the sliver 7% closer and makes it 3% shorter; by the last of
            // the 40 tries r0 is about 6% of its start (140 becomes about 8) and length about 30%,
            // and a sliver that still does not fit is left out.
            const auto from = origin + d * r0, to = from + along * length;
            if (safe.contains (from) && safe.contains (to))
            {
                drawSliver (g, from, to, width);
                break;
            }
            r0 *= 0.93f;
            length *= 0.97f;
        }
    }

    // Chips and dust.
    for (int i = 0; i < 12; ++i)
    {
        const float a = fromAngle + (toAngle - fromAngle) * dice.next();
        const Pt d (std::cos (a), std::sin (a));
        // Chips land 30 to 190 pixels out, further than the splinters, and must lie 10 pixels
        // inside the box (6 plus 4); a skipped chip uses two fewer dice values, changing the chips
        // after it.
        const auto at = origin + d * dice.range (30, 190);
        if (! safe.reduced (4).contains (at))
            continue;
        const float s = dice.range (3.0f, 6.0f);
        const float spin = dice.range (0, 6.28f);
        // A small irregular triangle: corners at spin, spin + 2.3 and spin + 4.1 radians, at 1,
        // 0.8 and 1.1 times s from the centre.
        const auto chip = polygon ({ at + Pt (std::cos (spin), std::sin (spin)) * s,
                                     at + Pt (std::cos (spin + 2.3f), std::sin (spin + 2.3f)) * s * 0.8f,
                                     at + Pt (std::cos (spin + 4.1f), std::sin (spin + 4.1f)) * s * 1.1f });
        fillOutlined (g, chip, paint::splinterShade, 1.0f);
    }
}

} // namespace

void drawTuner (juce::Graphics& g, int index)
{
    // Each peg has its own rect and root point, named by index.
    const auto box = rect ("tuner" + juce::String (index));
    const auto root = point ("tunerRoot" + juce::String (index));
    // Indices 0 to 2 are left-hand pegs; any other index is drawn as a right-hand one.
    const bool left = index < 3;
    // The right-hand pegs are seen more from the side, so their keys look narrower.
    const float keyRx = left ? 12.5f : 8.0f;
    // The key spans the box's height less 3 pixels top and bottom, and sits 3 pixels in from the
    // box's outer side.
    const float keyRy = box.getHeight() * 0.5f - 3.0f;
    const Pt key (left ? box.getX() + keyRx + 3.0f : box.getRight() - keyRx - 3.0f, box.getCentreY() + 1.0f);
    // toward is the sign of the outward side, -1 on the left and 1 on the right, so -toward points
    // back at the head.
    const float toward = left ? -1.0f : 1.0f;

    // Shaft from the head to the key.
    const auto shaftEnd = key + Pt (-toward * keyRx * 0.6f, 0);
    // The shaft ends 0.6 of the key's radius past its centre on the head side, under the key drawn
    // later; nn is the shaft's unit normal.
    const auto d = (shaftEnd - root) / juce::jmax (0.001f, root.getDistanceFrom (shaftEnd));
    const Pt nn (-d.y, d.x);
    // It tapers from 3.2 pixels either side at the root to 2.6 at the key, lit along one edge by a
    // gradient across it.
    const auto shaft = polygon ({ root + nn * 3.2f, shaftEnd + nn * 2.6f, shaftEnd - nn * 2.6f, root - nn * 3.2f });
    g.setGradientFill (linear (paint::steelLight, root - nn * 3.0f, paint::steelShade, root + nn * 3.0f));
    g.fillPath (shaft);
    outline (g, shaft, line::fine);

    // Ferrule, then the ivory key.
    const auto ferrulePos = key + Pt (-toward * (keyRx - 1.5f), 0);
    juce::Path ferrule;
    // The 7 by 12 ferrule is centred 1.5 pixels inside the key's head-side rim, so the key drawn
    // next covers most of it.
    ferrule.addRoundedRectangle (ferrulePos.x - 3.5f, ferrulePos.y - 6.0f, 7.0f, 12.0f, 2.0f);
    g.setGradientFill (linear (paint::steelLight, { 0, ferrulePos.y - 6 }, paint::steelShade, { 0, ferrulePos.y + 6 }));
    g.fillPath (ferrule);
    outline (g, ferrule, line::fine);

    // An oval ivory key with a raised rim, shaded on its lower side.
    const auto bean = ellipse (key, keyRx, keyRy);
    g.setColour (paint::cream);
    g.fillPath (bean);
    // Shading is clipped to the key: a larger ellipse pushed outward and down darkens the lower
    // part, the ring 3 pixels in reads as the raised rim, and a small ellipse up and toward the
    // head lights the top.
    fillInside (g, bean, ellipse (key + Pt (toward * 2.0f, keyRy * 0.6f), keyRx * 1.3f, keyRy * 0.65f),
                paint::creamShade);
    outline (g, ellipse (key, keyRx - 3.0f, keyRy - 3.0f), 1.0f, paint::creamDeep.withAlpha (0.8f));
    fillInside (g, bean, ellipse (key + Pt (-toward * 2.5f, -keyRy * 0.45f), keyRx * 0.4f, keyRy * 0.2f),
                paint::creamLight);
    outline (g, bean, line::medium);

    // Bushing where the peg leaves the head.
    juce::Path bushing;
    // The bushing goes last so it sits over the shaft where it leaves the head.
    bushing.addRoundedRectangle (root.x - 2.2f, root.y - 5.5f, 4.4f, 11.0f, 1.8f);
    g.setColour (paint::steel);
    g.fillPath (bushing);
    outline (g, bushing, 1.1f);
}

void drawBites (juce::Graphics& g)
{
    // The cracks start from these bite points; the crushed bands take only their x, with fixed y
    // ranges, and the slivers use fixed design coordinates.
    const auto left = point ("biteL"), right = point ("biteR");
    // Where the jaws' teeth have bitten into the head: a crushed, torn band along each cheek,
    // cracks running in from the bite point, slivers forced out at the top of each jaw.
    auto crushed = [&g] (float edgeX, float inward, float from, float to) {
        // inward is 1 for the left cheek and -1 for the right, so depths grow into the head on
        // either side; the band opens and closes 1.5 pixels outside the edge and 4 pixels past the
        // range.
        std::vector<Pt> band { { edgeX - inward * 1.5f, from - 4 } };
        int i = 0;
        // Points every 5 pixels alternate 9.5 and 4.5 pixels deep, wobbling up to 2 pixels by
        // sin(y), for a torn zigzag; the left band's 166 to 230 gives 13 points (166 to 226), the
        // right's 170 to 222 gives 11.
        for (float y = from; y <= to; y += 5.0f, ++i)
        {
            const float depth = (i % 2 == 0) ? 9.5f : 4.5f;
            band.push_back ({ edgeX + inward * (depth + 2.0f * std::sin (y)), y });
        }
        band.push_back ({ edgeX - inward * 1.5f, to + 4 });
        const auto shape = polygon (band);
        g.setColour (juce::Colour (0xff5b2416));
        g.fillPath (shape);
        juce::Path fibres;
        // Pale fibres every 7 pixels, 2 to 8 pixels in, go before the outline so the ink edge
        // stays on top.
        for (float y = from + 2; y <= to; y += 7.0f)
        {
            fibres.startNewSubPath (edgeX + inward * 2.0f, y);
            fibres.lineTo (edgeX + inward * 8.0f, y + 1.5f);
        }
        outline (g, fibres, 1.0f, paint::splinterLight.withAlpha (0.85f));
        outline (g, shape, 1.3f);
    };
    crushed (left.x, 1.0f, 166, 230);
    crushed (right.x, -1.0f, 170, 222);

    // Each crack runs from 8 pixels inside its bite point through two kinks, with a branch from
    // the first kink; new sub-paths let one stroke draw all four lines.
    juce::Path cracks;
    cracks.startNewSubPath (left + Pt (8, 0));
    cracks.lineTo (left + Pt (18, -6));
    cracks.lineTo (left + Pt (24, -15));
    cracks.startNewSubPath (left + Pt (18, -6));
    cracks.lineTo (left + Pt (28, -3));
    cracks.startNewSubPath (right + Pt (-8, 0));
    cracks.lineTo (right + Pt (-18, 7));
    cracks.lineTo (right + Pt (-26, 3));
    cracks.startNewSubPath (right + Pt (-18, 7));
    cracks.lineTo (right + Pt (-23, 17));
    outline (g, cracks, 2.0f);

    // Slivers forced out at the top of each jaw, each drawn from its base to its tip.
    drawSliver (g, { 259, 168 }, { 250, 156 }, 5.0f);
    drawSliver (g, { 263, 167 }, { 266, 157 }, 4.0f);
    drawSliver (g, { 372, 172 }, { 388, 159 }, 5.5f);
    drawSliver (g, { 371, 176 }, { 403, 168 }, 6.0f);
    drawSliver (g, { 370, 180 }, { 396, 182 }, 4.5f);
}

void drawSplinters (juce::Graphics& g, int side)
{
    // Side 0 fans left, from about 2.35 radians (down and left, y down) to 3.95 (up and left); any
    // other side fans right, from -1.15 (up and right) to 0.55 (down and right). Each side has its
    // own fixed seed.
    if (side == 0)
        drawBurst (g, point ("biteL"), rect ("splintersL"), 2.35f, 3.95f, 0x51a7u);
    else
        drawBurst (g, point ("biteR"), rect ("splintersR"), -1.15f, 0.55f, 0x9e37u);
}

void drawSweatStrip (juce::Graphics& g)
{
    const auto cell = rect ("sweatCell");
    const auto head = point ("headCentre");
    // Cells sit side by side in one row, cell k starting k cell widths from the left.
    const int cells = count ("sweatFrames");
    for (int k = 0; k < cells; ++k)
    {
        // Each cell is the drop thrown from its own sweat point, so its tail trails back
        // towards the head.
        const Pt centre ((float) k * cell.getWidth() + cell.getWidth() * 0.5f, cell.getHeight() * 0.5f);
        auto dir = point ("sweatAt" + juce::String (k)) - head;
        // dir is the unit direction the drop flies, from the head's centre to its sweat point; the
        // 0.001 floor keeps a point on the centre from dividing by zero.
        dir = dir / juce::jmax (0.001f, dir.getDistanceFromOrigin());
        const Pt n (-dir.y, dir.x);
        const float r = 6.5f;
        float tail = 19.0f;
        // The tail is capped to end 4 pixels inside the cell's half height and half width along
        // dir; e.g. in a 40 by 40 cell, dir (0, 1) caps it at (20 - 4) / 1 = 16, while dir (0.6,
        // 0.8) gives caps of 20 and 26.7 and the tail stays 19.
        tail = juce::jmin (tail, (cell.getHeight() * 0.5f - 4.0f) / juce::jmax (0.01f, std::abs (dir.y)),
                           (cell.getWidth() * 0.5f - 4.0f) / juce::jmax (0.01f, std::abs (dir.x)));
        const auto body = centre + dir * 3.0f;
        // The round body sits 3 pixels ahead of the cell's centre and the tip tail - 3 behind,
        // keeping the drop near the middle.
        const auto tip = centre - dir * (tail - 3.0f);

        juce::Path drop;
        drop.startNewSubPath (tip);
        // Tip, one flank, around the front with handles 1.35 r ahead, the other flank and back: a
        // teardrop pointing back along -dir.
        drop.quadraticTo (body - dir * r * 1.2f + n * r * 0.9f, body + n * r);
        drop.cubicTo (body + n * r + dir * r * 1.35f, body - n * r + dir * r * 1.35f, body - n * r);
        drop.quadraticTo (body - dir * r * 1.2f - n * r * 0.9f, tip);
        drop.closeSubPath();
        g.setColour (paint::water);
        g.fillPath (drop);
        // The shade ellipse is shifted back and to one side and clipped to the drop; the white dot
        // marks the shine on the opposite side.
        fillInside (g, drop, ellipse (body - dir * 4.0f + n * 3.0f, r * 1.4f, r * 1.4f),
                    paint::waterShade.withAlpha (0.6f));
        g.setColour (juce::Colours::white);
        const auto shine = body + dir * 1.5f - n * 2.5f;
        g.fillEllipse (shine.x - 1.8f, shine.y - 1.8f, 3.6f, 3.6f);
        outline (g, drop, line::fine);

        for (int s = 0; s < 2; ++s)
        {
            // Two beads trail behind: one 4 pixels past the tip and 5 to one side, the other level
            // with the tip and 6 to the other side.
            const auto at = centre - dir * (tail + 1.0f - 4.0f * (float) s) + n * (s == 0 ? 5.0f : -6.0f);
            const float rr = s == 0 ? 1.9f : 1.5f;
            const auto bead = ellipse (at, rr, rr);
            g.setColour (paint::water);
            g.fillPath (bead);
            outline (g, bead, 1.0f);
        }
    }
}

void drawFlakeStrip (juce::Graphics& g)
{
    const auto cell = rect ("flakesCell");
    const int cells = count ("flakesFrames");
    // One seed for the whole strip, so each flake is fixed, but changing a cell's dice calls
    // alters every cell after it.
    Dice dice (0xf1a4e5u);
    for (int k = 0; k < cells; ++k)
    {
        // Chips of the vice's enamel, some showing the bare iron or rust underneath.
        const Pt centre ((float) k * cell.getWidth() + cell.getWidth() * 0.5f, cell.getHeight() * 0.5f);
        // 5 to 8 corners, since next() stays below 1 and the added part is 0 to 3.
        const int corners = 5 + (int) (dice.next() * 4.0f);
        const float size = dice.range (13.0f, 21.0f);
        const float stretch = dice.range (0.6f, 1.0f);
        const float spin = dice.range (0.0f, 6.28f);
        std::vector<Pt> pts;
        for (int i = 0; i < corners; ++i)
        {
            // Corners are spaced evenly round the circle with up to 0.3 of a step of jitter, so
            // their angles stay in order and the polygon never crosses itself.
            const float a =
                juce::MathConstants<float>::twoPi * ((float) i + dice.range (-0.3f, 0.3f)) / (float) corners;
            const float r = size * dice.range (0.62f, 1.0f);
            const Pt local (std::cos (a) * r, std::sin (a) * r * stretch);
            // Each corner lies 62 to 100% of size from the centre, squashed vertically by stretch
            // before the flake is turned by spin.
            pts.push_back (centre + local.rotatedAboutOrigin (spin));
        }
        const auto chip = polygon (pts);
        // Colours repeat every five cells: kind 3 has a rust-brown top, kind 4 a light enamel top,
        // the rest plain enamel; underneath, kind 1 shows grey iron, kind 2 rust and the rest dark
        // enamel.
        const int kind = k % 5;
        const juce::Colour top =
            kind == 3 ? juce::Colour (0xff8d4a24) : (kind == 4 ? paint::enamelLight : paint::enamel);
        g.setColour (top);
        g.fillPath (chip);
        // The chipped-off underside along one edge: bare grey iron or rust.
        const auto under = juce::Path (chip);
        // shift points 1.2 radians past spin and is 0.55 of size long; it picks the edge where the
        // underside shows.
        const Pt shift = Pt (std::cos (spin + 1.2f), std::sin (spin + 1.2f)) * size * 0.55f;
        fillInside (g, chip, under, top);
        {
            juce::Graphics::ScopedSaveState state (g);
            // Inside this clip the chip is filled with the underside colour, then refilled in its
            // top colour moved back by shift, leaving the underside only as a band along the edge
            // shift points to; the clip ends with the block.
            g.reduceClipRegion (chip);
            g.setColour (kind == 1 ? paint::steelShade : (kind == 2 ? juce::Colour (0xff7d3a1c) : paint::enamelShade));
            g.fillPath (chip);
            g.setColour (top);
            g.fillPath (chip, juce::AffineTransform::translation (-shift.x, -shift.y));
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.fillPath (chip, juce::AffineTransform::translation (-shift.x * 1.6f, -shift.y * 1.6f));
            g.setColour (top);
            g.fillPath (chip, juce::AffineTransform::translation (-shift.x * 1.9f, -shift.y * 1.9f)
                                  .followedBy (juce::AffineTransform::translation (shift.x * 0.35f, shift.y * 0.35f)));
        }
        // The outline comes after the clip is restored, so its full width shows.
        outline (g, chip, line::medium);
    }
}

} // namespace vorl::art

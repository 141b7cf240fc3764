/*
 * Draws the vice rig picture and the separate pictures laid over it: the handle, knob marks, lit
 * lamp glass and lamp rays. Shapes come from named layout points and rectangles plus fixed design
 * coordinates. The rig is painted back to front by `drawRig`, so later parts cover earlier ones.
 * `movableJaw` and `fixedBody` are used both for drawing and by `rigSilhouette`. `movableJaw` is
 * also the shadow mask for the knob.
 */
#include "Layout.h"
#include "Scene.h"

namespace vorl::art
{
namespace
{

// Collects viceTop<from> up to but not including viceTop<to>.
std::vector<Pt> viceTops (int from, int to)
{
    std::vector<Pt> points;
    for (int i = from; i < to; ++i)
        points.push_back (point ("viceTop" + juce::String (i)));
    return points;
}

// The movable jaw on the left: a rounded shoulder whose top runs through the left vice-top
// points, a steel jaw plate against the head, and a carriage round the slide bar below.
juce::Path movableJaw()
{
    // viceTop0 to viceTop4 trace the jaw's shoulder, between a start on the left edge and two
    // points at the jaw face.
    auto tops = viceTops (0, 5);
    std::vector<Pt> run { { 102, 262 } };
    run.insert (run.end(), tops.begin(), tops.end());
    run.push_back ({ 214, 151 });
    run.push_back ({ 244, 150 });
    juce::Path path;
    // The subpath begins at the run's first point. Only the spline's cubic segments are copied, so
    // its own subpath start is dropped and the curve continues this outline.
    path.startNewSubPath (102, 262);
    const auto top = spline (run, false, 1.0f);
    juce::Path::Iterator it (top);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::cubicTo)
            path.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    // From the top of the jaw face the outline drops to the carriage. It then wraps round the
    // slide bar with rounded corners and runs back along the bottom. closeSubPath joins (102, 398)
    // to the start at (102, 262).
    path.lineTo (244, 296);
    path.lineTo (270, 296);
    path.quadraticTo (276, 296, 276, 302);
    path.lineTo (276, 400);
    path.quadraticTo (276, 412, 264, 412);
    path.lineTo (116, 412);
    path.quadraticTo (102, 412, 102, 398);
    path.closeSubPath();
    return path;
}

// The fixed jaw and body on the right, standing on the bench; its back slopes down through the
// right vice-top points to the anvil.
juce::Path fixedBody()
{
    // viceTop5 to viceTop11 form the body's sloping back, and the last four of them also shape the
    // anvil.
    auto tops = viceTops (5, 12);
    std::vector<Pt> run { { 388, 164 } };
    run.insert (run.end(), tops.begin(), tops.end());
    run.push_back ({ 526, 252 });
    juce::Path path;
    path.startNewSubPath (388, 164);
    const auto top = spline (run, false, 1.0f);
    juce::Path::Iterator it (top);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::cubicTo)
            path.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    // Rounds the corner where the back turns down, then steps the outline out for the foot and
    // back in to the jaw face.
    path.quadraticTo (530, 253, 529, 260);
    path.lineTo (522, 336);
    path.lineTo (522, 344);
    path.lineTo (444, 344);
    path.lineTo (444, 360);
    path.lineTo (380, 360);
    path.lineTo (380, 300);
    path.lineTo (388, 300);
    path.closeSubPath();
    return path;
}

void drawBench (juce::Graphics& g)
{
    // The top is narrower at the back edge (300 to 531) than at the front (286 to 532), which
    // gives the perspective.
    const auto top = polygon ({ { 300, 350 }, { 531, 350 }, { 532, 440 }, { 286, 440 } });
    g.setGradientFill (linear (paint::benchTop.darker (0.18f), { 0, 350 }, paint::benchTopLight, { 0, 440 }));
    g.fillPath (top);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (top);
        // Planks converge towards the back, with a little grain in each.
        juce::Path seams, grain;
        for (int i = 1; i < 5; ++i)
        {
            // Four seams at t = 0.2 to 0.8 run from 300 + 231t at the back to 286 + 246t at the
            // front. For t = 0.4 that is 392.4 to 384.4.
            const float t = (float) i / 5.0f;
            seams.startNewSubPath (300 + 231 * t, 350);
            seams.lineTo (286 + 246 * t, 440);
        }
        // Dice starts from the same constant seed on every call.
        Dice dice (7);
        for (int i = 0; i < 14; ++i)
        {
            const float t = dice.range (0.02f, 0.98f);
            const float y0 = dice.range (352, 420);
            const float len = dice.range (14, 40);
            // Shifts the start left as y0 goes down, 14t pixels over the top's 90-pixel depth, so
            // grain leans with the planks.
            const float x0 = 300 + 220 * t - 14 * t * (y0 - 350) / 90;
            grain.startNewSubPath (x0, y0);
            grain.quadraticTo (x0 + 1.5f, y0 + len * 0.5f, x0 + 0.5f * (len / 90.0f) * (t - 0.5f) * 30, y0 + len);
        }
        outline (g, seams, 1.6f, paint::benchFront.withAlpha (0.9f));
        outline (g, grain, 1.0f, paint::benchGrain.withAlpha (0.7f));
        // Shadow of the vice body on the bench.
        g.setColour (paint::ink.withAlpha (0.35f));
        g.fillPath (polygon ({ { 376, 358 }, { 530, 358 }, { 531, 368 }, { 372, 370 } }));
    }
    const auto front = polygon ({ { 286, 440 }, { 532, 440 }, { 532, 470 }, { 286, 470 } });
    g.setColour (paint::benchFront);
    g.fillPath (front);
    // A light 4-pixel band along the top of the front edge.
    fillInside (g, front, polygon ({ { 286, 440 }, { 532, 440 }, { 532, 444 }, { 286, 444 } }),
                paint::benchTopLight.withAlpha (0.6f));
    // Outlines go on after all fills so they are not painted over.
    outline (g, top, line::bold);
    outline (g, front, line::bold);
}

void drawScrewAndHub (juce::Graphics& g)
{
    const auto pivot = point ("handlePivot");
    // Collar where the screw leaves the jaw, the threaded screw, and the hub the handle runs through.
    juce::Path collarShape;
    // Collar spans x 92 to 104, 30 high and centred on the pivot height.
    collarShape.addRoundedRectangle (92, pivot.y - 15, 12, 30, 3);
    g.setGradientFill (linear (paint::steelLight, { 0, pivot.y - 15 }, paint::steelShade, { 0, pivot.y + 15 }));
    g.fillPath (collarShape);
    outline (g, collarShape, line::medium);

    juce::Path screw;
    screw.addRectangle (82, pivot.y - 8, 12, 16);
    g.setGradientFill (linear (paint::steelLight, { 0, pivot.y - 8 }, paint::steelShade, { 0, pivot.y + 8 }));
    g.fillPath (screw);
    juce::Path threads;
    // Thread lines at x = 84, 87.2, 90.4 and 93.6, each slanted 2 pixels across the screw.
    for (float x = 84; x < 94; x += 3.2f)
    {
        threads.startNewSubPath (x, pivot.y - 8);
        threads.lineTo (x + 2, pivot.y + 8);
    }
    outline (g, threads, 1.0f, paint::steelDeep);
    outline (g, screw, line::medium);

    juce::Path hub;
    hub.addRoundedRectangle (pivot.x - 15, pivot.y - 13, 30, 26, 6);
    g.setGradientFill (linear (paint::steelLight, { 0, pivot.y - 13 }, paint::steelDeep, { 0, pivot.y + 13 }));
    g.fillPath (hub);
    // A highlight up and left of the pivot, matching light from the upper left.
    fillInside (g, hub, ellipse ({ pivot.x - 4, pivot.y - 7 }, 9, 3), juce::Colours::white.withAlpha (0.55f));
    outline (g, hub, line::bold);
    // The end of the screw, peened over, seen end-on in the middle of the hub.
    outline (g, ellipse (pivot, 5.5f, 5.5f), line::fine, paint::steelDeep);
}

void drawMovableJaw (juce::Graphics& g)
{
    const auto jaw = movableJaw();
    g.setColour (paint::enamel);
    g.fillPath (jaw);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (jaw);
        g.setColour (paint::enamelShade);
        // Shade fills the whole jaw first, and the offset copies are then stacked on it. The light
        // copy shifted up and left, then base enamel shifted left and down, leave a lit band along
        // the top and a shaded band along the right.
        g.fillRect (juce::Rectangle<float> (90, 140, 200, 270));
        g.setColour (paint::enamel);
        g.fillPath (jaw, juce::AffineTransform::translation (-9, -8));
        g.setColour (paint::enamelLight);
        g.fillPath (jaw, juce::AffineTransform::translation (-9, -8));
        g.setColour (paint::enamel);
        g.fillPath (jaw, juce::AffineTransform::translation (-5, 3));
        // A gloss streak down the jaw.
        juce::Path streak;
        streak.addRoundedRectangle (112, 236, 5, 120, 2.5f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillPath (streak);

        // The cast badge: two arrows squeezing a bar.
        const Pt b (172, 238);
        const auto badge = ellipse (b, 44, 30);
        g.setColour (paint::enamelDeep.withAlpha (0.5f));
        // The offset dark copy goes first, so it shows only as a drop shadow below and right of
        // the badge.
        g.fillPath (badge, juce::AffineTransform::translation (2.5f, 3));
        g.setGradientFill (linear (paint::enamelLight, b - Pt (0, 30), paint::enamel, b + Pt (0, 30)));
        g.fillPath (badge);
        outline (g, badge, line::medium, paint::enamelDeep);
        outline (g, ellipse (b, 38, 24.5f), 1.0f, paint::enamelDeep.withAlpha (0.6f));
        // A right-pointing arrow whose tip stops 5 pixels left of the badge centre.
        const auto arrows = polygon ({ b + Pt (-30, -9), b + Pt (-16, -9), b + Pt (-16, -16), b + Pt (-5, 0),
                                       b + Pt (-16, 16), b + Pt (-16, 9), b + Pt (-30, 9) });
        juce::Path both (arrows);
        // Mirrors the arrow about the badge centre, so the two arrows point at the bar between
        // them.
        both.addPath (arrows, juce::AffineTransform::scale (-1.0f, 1.0f, b.x, b.y));
        g.setColour (paint::cream);
        g.fillPath (both);
        outline (g, both, line::fine);
        juce::Path bar;
        bar.addRoundedRectangle (b.x - 2.5f, b.y - 15, 5, 30, 2);
        g.setColour (paint::ink);
        g.fillPath (bar);
    }
    outline (g, jaw, line::bold);

    // Jaw plate, hardened steel with cross-cut teeth, bolted to the jaw.
    juce::Path plate;
    // The plate spans x 236 to 256 and sits over the jaw face at x 244.
    plate.addRectangle (236, 150, 20, 146);
    g.setGradientFill (linear (paint::steelShade, { 236, 0 }, paint::steelLight, { 256, 0 }));
    g.fillPath (plate);
    juce::Path teeth;
    // Teeth every 6.5 pixels from y 156 to 292.5, 22 lines, each dropping 2 pixels across the
    // plate.
    for (float y = 156; y < 294; y += 6.5f)
    {
        teeth.startNewSubPath (238, y);
        teeth.lineTo (255, y + 2);
    }
    outline (g, teeth, 1.0f, paint::steelDeep.withAlpha (0.8f));
    outline (g, plate, line::medium);
    // Two bolt heads, each a dark disc with a small offset highlight.
    for (float y : { 172.0f, 270.0f })
    {
        g.setColour (paint::steelDeep);
        g.fillEllipse (242.5f, y - 3.5f, 7, 7);
        g.setColour (paint::steelLight);
        g.fillEllipse (243.5f, y - 2.5f, 3, 3);
    }
}

void drawSlide (juce::Graphics& g)
{
    // The slide bar and the screw under it, seen through the gap between the jaws.
    juce::Path bar;
    // The bar covers x 270 to 384. `drawRig` paints the jaws after it, so they cover its ends.
    bar.addRectangle (270, 304, 114, 40);
    g.setGradientFill (linear (paint::steelLight, { 0, 304 }, paint::steelShade, { 0, 344 }));
    g.fillPath (bar);
    fillInside (g, bar, polygon ({ { 270, 304 }, { 384, 304 }, { 384, 310 }, { 270, 310 } }),
                juce::Colours::white.withAlpha (0.35f));
    outline (g, bar, line::bold);

    juce::Path screw;
    screw.addRectangle (270, 344, 114, 15);
    g.setGradientFill (linear (paint::steel, { 0, 344 }, paint::steelDeep, { 0, 359 }));
    g.fillPath (screw);
    juce::Path threads;
    // Thread lines every 5 pixels from x 272 to 382, 23 in all.
    for (float x = 272; x < 384; x += 5)
    {
        threads.startNewSubPath (x, 345);
        threads.lineTo (x + 3, 358);
    }
    outline (g, threads, 1.1f, paint::steelDeep);
    outline (g, screw, line::medium);
}

void drawFixedBody (juce::Graphics& g)
{
    const auto body = fixedBody();
    g.setColour (paint::enamel);
    g.fillPath (body);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);
        g.setColour (paint::enamelShade);
        // Same layered fill as the movable jaw, with smaller offsets: a 4-pixel lit top band and a
        // 4-pixel shaded right band.
        g.fillRect (juce::Rectangle<float> (370, 150, 170, 220));
        g.setColour (paint::enamelLight);
        g.fillPath (body, juce::AffineTransform::translation (-8, -7));
        g.setColour (paint::enamel);
        g.fillPath (body, juce::AffineTransform::translation (-4, 4));

        // The anvil: a machined steel top behind the jaw.
        auto tops = viceTops (8, 12);
        // The upper edge runs from a point just left of and below viceTop8 along viceTop8 to
        // viceTop11 to (530, 251). The lower edge returns along the same points shifted down 9.
        // The result is a band 9 pixels thick, trimmed by the body clip.
        std::vector<Pt> anvil;
        anvil.push_back (tops.front() + Pt (-6, 2));
        anvil.insert (anvil.end(), tops.begin(), tops.end());
        anvil.push_back ({ 530, 251 });
        std::vector<Pt> lower;
        for (auto it = anvil.rbegin(); it != anvil.rend(); ++it)
            lower.push_back (*it + Pt (0, 9));
        anvil.insert (anvil.end(), lower.begin(), lower.end());
        const auto anvilShape = polygon (anvil);
        g.setGradientFill (linear (paint::steelLight, { 0, 238 }, paint::steel, { 0, 262 }));
        g.fillPath (anvilShape);
        outline (g, anvilShape, line::fine, paint::steelDeep);

        // A gloss streak down the body.
        juce::Path streak;
        streak.addRoundedRectangle (398, 196, 5, 92, 2.5f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillPath (streak);
    }
    outline (g, body, line::bold);

    // The foot, bolted down to the bench.
    juce::Path foot;
    foot.startNewSubPath (440, 340);
    foot.lineTo (525, 340);
    foot.quadraticTo (531, 340, 531, 346);
    foot.lineTo (531, 356);
    foot.quadraticTo (531, 360, 527, 360);
    foot.lineTo (440, 360);
    foot.closeSubPath();
    g.setGradientFill (linear (paint::enamel, { 0, 340 }, paint::enamelShade, { 0, 360 }));
    g.fillPath (foot);
    fillInside (g, foot, polygon ({ { 440, 340 }, { 531, 340 }, { 531, 343 }, { 440, 343 } }), paint::enamelLight);
    outline (g, foot, line::bold);
    for (float x : { 460.0f, 513.0f })
    {
        juce::Path bolt;
        // A hexagonal bolt head of radius 5.5.
        bolt.addPolygon ({ x, 350 }, 6, 5.5f, 0.0f);
        g.setGradientFill (linear (paint::steelLight, { x - 4, 345 }, paint::steelShade, { x + 4, 355 }));
        g.fillPath (bolt);
        outline (g, bolt, line::fine);
    }

    // Jaw plate.
    juce::Path plate;
    plate.addRectangle (375, 164, 16, 136);
    g.setGradientFill (linear (paint::steelLight, { 375, 0 }, paint::steelShade, { 391, 0 }));
    g.fillPath (plate);
    juce::Path teeth;
    // These teeth slope the other way from the movable jaw's, dropping 2 pixels from right to
    // left.
    for (float y = 170; y < 298; y += 6.5f)
    {
        teeth.startNewSubPath (376, y + 2);
        teeth.lineTo (390, y);
    }
    outline (g, teeth, 1.0f, paint::steelDeep.withAlpha (0.8f));
    outline (g, plate, line::medium);
    for (float y : { 184.0f, 278.0f })
    {
        g.setColour (paint::steelDeep);
        g.fillEllipse (379.5f, y - 3.5f, 7, 7);
        g.setColour (paint::steelLight);
        g.fillEllipse (380.5f, y - 2.5f, 3, 3);
    }
}

void drawKnob (juce::Graphics& g)
{
    // The knob is a cylinder. A back ellipse 15 pixels left of the face and the face ellipse are
    // joined by a rectangle.
    const auto face = rect ("knobFace");
    const auto c = face.getCentre();
    const float rx = face.getWidth() * 0.5f, ry = face.getHeight() * 0.5f;
    // A chunky bakelite knob seen a little from the right: its fluted side shows on the left.
    const Pt back (c.x - 15, c.y);

    // The shadow is confined to the movable jaw, so it falls only on the jaw behind the knob.
    fillInside (g, movableJaw(), ellipse (back + Pt (-5, 6), rx + 3, ry + 3), paint::ink.withAlpha (0.35f));

    juce::Path side;
    side.addEllipse (back.x - rx, back.y - ry, 2 * rx, 2 * ry);
    side.addRectangle (back.x, c.y - ry, c.x - back.x, 2 * ry);
    side.addEllipse (face);
    g.setGradientFill (linear (paint::creamShade, { 0, c.y - ry }, paint::creamDeep, { 0, c.y + ry }));
    g.fillPath (side);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (side);
        juce::Path ridges, grooves;
        // Fifteen flutes at angles -1.4 to 1.4 radians. Each starts on the back ellipse's left
        // edge at that height and runs 40 pixels right, and the face drawn later hides the part in
        // front.
        for (int i = -7; i <= 7; ++i)
        {
            const float a = (float) i * 0.2f;
            const float y = c.y + ry * std::sin (a);
            const float x0 = back.x - rx * std::cos (a);
            ridges.startNewSubPath (x0, y - 1.2f);
            ridges.lineTo (x0 + 40.0f, y - 1.2f);
            grooves.startNewSubPath (x0, y + 1.6f);
            grooves.lineTo (x0 + 40.0f, y + 1.6f);
        }
        outline (g, ridges, 1.2f, paint::creamLight.withAlpha (0.55f));
        outline (g, grooves, 1.4f, paint::creamDeep.darker (0.45f).withAlpha (0.75f));
    }
    outline (g, side, line::bold);

    // The painted face, lit from the upper left, with a turned bevel round its edge.
    juce::ColourGradient light (paint::creamLight, c + Pt (-12, -16), paint::creamShade, c + Pt (rx, ry), true);
    g.setGradientFill (light);
    g.fillEllipse (face);
    outline (g, ellipse (c, rx - 5.5f, ry - 6.0f), 1.6f, paint::creamDeep.withAlpha (0.55f));
    outline (g, ellipse (c + Pt (-0.8f, -0.8f), rx - 4.5f, ry - 5.0f), 1.0f, paint::creamLight.withAlpha (0.8f));
    outline (g, ellipse (c, rx, ry), line::bold);
}

void drawLampHousing (juce::Graphics& g)
{
    const auto c = point ("lampCentre");
    const auto bezel = ellipse (c, 21.5f, 21.5f);
    g.setGradientFill (linear (paint::brassLight, c + Pt (-15, -15), paint::brassShade, c + Pt (15, 15)));
    g.fillPath (bezel);
    outline (g, bezel, line::bold);
    // Four screws at 45 degrees, 135 degrees and so on, on radius 18.8 between the glass rim at 16
    // and the bezel rim at 21.5.
    for (int i = 0; i < 4; ++i)
    {
        const float a = juce::MathConstants<float>::halfPi * (float) i + 0.785398f;
        const auto s = c + Pt (std::cos (a), std::sin (a)) * 18.8f;
        g.setColour (paint::brassShade.darker (0.3f));
        g.fillEllipse (s.x - 1.6f, s.y - 1.6f, 3.2f, 3.2f);
    }
    // Dark amber glass: the unlit lamp.
    const auto glass = ellipse (c, 16, 16);
    juce::ColourGradient dark (paint::amberSoft, c + Pt (-5, -6), paint::amberDark, c + Pt (12, 12), true);
    g.setGradientFill (dark);
    g.fillPath (glass);
    juce::Path gleam;
    // JUCE measures arc angles clockwise from twelve o'clock, so -1.35 to -0.35 radians puts the
    // gleam on the upper left.
    gleam.addCentredArc (c.x, c.y, 11.5f, 11.5f, 0.0f, -1.35f, -0.35f, true);
    outline (g, gleam, 2.4f, juce::Colours::white.withAlpha (0.45f));
    outline (g, glass, line::medium);
}

} // namespace

juce::Path rigSilhouette()
{
    // The union of the two jaw shapes and the slide bar with its screw (40 + 15 = 55 high). The
    // hub box is widened from 30 to 44 on the right.
    juce::Path all (movableJaw());
    all.addPath (fixedBody());
    all.addRectangle (270, 304, 114, 55);
    all.addRoundedRectangle (point ("handlePivot").x - 15, point ("handlePivot").y - 13, 44, 26, 6);
    return all;
}

void drawRig (juce::Graphics& g)
{
    // Painter's order: later parts cover earlier ones. The knob comes after the movable jaw
    // because its shadow lands on the jaw.
    drawBench (g);
    drawScrewAndHub (g);
    drawSlide (g);
    drawFixedBody (g);
    drawMovableJaw (g);
    drawKnob (g);
    drawLampHousing (g);
}

// A lathe-turned solid: its outline from a profile of (position along the axis, radius) pairs.
juce::Path turned (float axisX, const std::vector<std::pair<float, float>>& profile)
{
    // Goes down the left side of the axis and back up the right, closing the loop. With axisX 50,
    // the pair (10, 8) gives (42, 10) and (58, 10).
    std::vector<Pt> points;
    for (const auto& [y, r] : profile)
        points.push_back ({ axisX - r, y });
    for (auto it = profile.rbegin(); it != profile.rend(); ++it)
        points.push_back ({ axisX + it->second, it->first });
    return spline (points, true, 0.8f);
}

void drawHandle (juce::Graphics& g)
{
    const auto pivot = point ("handlePivot");
    const float x = pivot.x;
    // A steel bar through the hub with a turned wooden grip at each end.
    juce::Path bar;
    bar.addRoundedRectangle (x - 4.5f, 314, 9, 110, 3);
    g.setGradientFill (linear (paint::steelLight, { x - 3, 0 }, paint::steelShade, { x + 5, 0 }));
    g.fillPath (bar);
    fillInside (g, bar, polygon ({ { x - 3, 314 }, { x - 1, 314 }, { x - 1, 424 }, { x - 3, 424 } }),
                juce::Colours::white.withAlpha (0.5f));
    outline (g, bar, line::medium);

    // Profile from the bar's end outwards: collar, cove, bead, neck, ball.
    const std::vector<std::pair<float, float>> profile { { 0, 5 },     { 1, 8.5f },  { 6, 8.5f },    { 8, 6 },
                                                         { 10.5f, 8 }, { 13, 5.5f }, { 17, 9 },      { 22, 11.5f },
                                                         { 27, 10 },   { 30.5f, 6 }, { 31.5f, 0.5f } };
    // Lays the profile along the axis from start in direction dir. The grip at 322 going up covers
    // the bar's top end at 314, and the one at 416 going down covers its bottom end at 424.
    auto grip = [&] (float start, float dir) {
        std::vector<std::pair<float, float>> placed;
        for (const auto& [t, r] : profile)
            placed.push_back ({ start + dir * t, r });
        const auto shape = turned (x, placed);
        g.setGradientFill (linear (paint::handleWoodLight, { x - 9, 0 }, paint::handleWoodShade, { x + 11, 0 }));
        g.fillPath (shape);
        fillInside (
            g, shape,
            polygon ({ { x - 6, start }, { x - 3, start }, { x - 3, start + dir * 31 }, { x - 6, start + dir * 31 } }),
            juce::Colours::white.withAlpha (0.3f));
        juce::Path rings;
        // Turning rings at the collar and cove profile positions, clipped to the grip outline.
        for (float t : { 1.0f, 6.0f, 8.0f, 13.0f })
        {
            rings.startNewSubPath (x - 8, start + dir * t);
            rings.lineTo (x + 8, start + dir * t);
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (shape);
            outline (g, rings, 1.1f, paint::handleWoodShade.darker (0.5f));
        }
        outline (g, shape, line::medium);
    };
    grip (322, -1);
    grip (416, 1);
}

void drawKnobMarks (juce::Graphics& g)
{
    const auto face = rect ("knobFace");
    const auto c = face.getCentre();
    // jmax keeps the division defined when the knob face has zero height.
    const float aspect = face.getWidth() / juce::jmax (1.0f, face.getHeight());
    // The knob angle is held in degrees in the x of the knobAngle rectangle and converted to
    // radians.
    const float turn = (float) rect ("knobAngle").getX() * 0.017453292f;
    // Drawn on a circle turned to the layout's angle, then squeezed onto the knob's ellipse.
    const auto toFace = juce::AffineTransform::rotation (turn).scaled (aspect, 1.0f).translated (c);

    // A painted pointer from the hub to the rim, with a dot at its end.
    juce::Path pointer;
    // In circle coordinates the pointer points up, from y -33 to -8, so the turn angle is measured
    // from twelve o'clock.
    pointer.addRoundedRectangle (-3.6f, -33.0f, 7.2f, 25.0f, 3.6f);
    pointer.applyTransform (toFace);
    g.setColour (paint::enamelDeep);
    g.fillPath (pointer);
    outline (g, pointer, line::fine);

    juce::Path tip;
    tip.addEllipse (-1.8f, -30.0f, 3.6f, 3.6f);
    tip.applyTransform (toFace);
    g.setColour (paint::creamLight);
    g.fillPath (tip);

    // The hub screw.
    juce::Path cap;
    cap.addEllipse (-5.0f, -5.0f, 10, 10);
    cap.applyTransform (toFace);
    g.setColour (paint::creamShade);
    g.fillPath (cap);
    juce::Path slot;
    slot.startNewSubPath (-3.2f, 0);
    slot.lineTo (3.2f, 0);
    slot.applyTransform (toFace);
    outline (g, slot, 1.3f, paint::creamDeep.darker (0.5f));
    outline (g, cap, 1.3f, paint::creamDeep.darker (0.4f));
}

void drawLampGlass (juce::Graphics& g)
{
    const auto c = point ("lampCentre");
    const auto glass = ellipse (c, 16, 16);
    juce::ColourGradient lit (paint::amberCore, c + Pt (-3, -4), juce::Colour (0xffe86a10), c + Pt (14, 14), true);
    lit.addColour (0.45, paint::amber);
    g.setGradientFill (lit);
    g.fillPath (glass);
    juce::Path gleam;
    gleam.addCentredArc (c.x, c.y, 11.5f, 11.5f, 0.0f, -1.35f, -0.35f, true);
    outline (g, gleam, 2.4f, juce::Colours::white.withAlpha (0.8f));
    outline (g, glass, line::medium, paint::amberSoft);
}

void drawLampRays (juce::Graphics& g)
{
    const auto c = point ("lampCentre");
    // addColour keeps stops sorted by position. The glow fades from the centre to nothing at
    // radius 15, then jumps to half opacity at 16, the glass radius. The visible halo therefore
    // starts at the glass rim and fades out by 54.
    juce::ColourGradient glow (paint::amber.withAlpha (0.55f), c, paint::amber.withAlpha (0.0f), c + Pt (54, 0), true);
    glow.addColour (16.0 / 54.0, paint::amber.withAlpha (0.5f));
    glow.addColour (15.0 / 54.0, paint::amber.withAlpha (0.0f));
    g.setGradientFill (glow);
    g.fillEllipse (c.x - 54, c.y - 54, 108, 108);

    // Twelve rays offset by 0.13 radians, alternating 53 and 43 long. Each starts at radius 23,
    // just outside the bezel, with a base 7.2 wide.
    for (int i = 0; i < 12; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float) i / 12.0f + 0.13f;
        const Pt d (std::cos (a), std::sin (a));
        const Pt n (-d.y, d.x);
        const float inner = 23.0f, outer = (i % 2 == 0) ? 53.0f : 43.0f;
        const auto ray = polygon ({ c + d * inner + n * 3.6f, c + d * outer, c + d * inner - n * 3.6f });
        // A linear fade along each ray, from core colour at its base to transparent at its tip.
        juce::ColourGradient fade (paint::amberCore, c + d * inner, paint::amber.withAlpha (0.0f), c + d * outer,
                                   false);
        fade.addColour (0.35, paint::amber.withAlpha (0.9f));
        g.setGradientFill (fade);
        g.fillPath (ray);
    }
}

} // namespace vorl::art

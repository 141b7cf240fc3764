/*
 * Renders a contact sheet of the art. Its top holds four sample scenes in a two-by-two grid, each
 * built from the pictures at a chosen control state. Below them come every face frame with its
 * in-betweens, then the sweat and flake strips and each separately moving part over a checker.
 * Pictures are looked up by base name, rendered at scale 1 and cached. layer places a whole
 * picture and cell draws one sprite of a strip, and drawScene fixes the back-to-front order.
 */
#include "Draw.h"
#include "Layout.h"
#include "Pictures.h"

#include <map>

namespace vorl::art
{
namespace
{

// Multiplying by this turns degrees into radians.
constexpr float degrees = 0.017453292f;

// The cache is keyed by base name and filled on first use. A name with no picture leaves an
// invalid image in the map, which is tried again on every later call. std::map nodes never move,
// so the returned reference stays valid.
const juce::Image& picture1x (const juce::String& base)
{
    static std::map<juce::String, juce::Image> cache;
    auto& image = cache[base];
    if (! image.isValid())
        if (const auto* p = findPicture (base))
            image = render (*p, 1);
    return image;
}

// Draws a layer as the editor does: the picture placed at its layout rectangle, then moved by its
// own transform, then put where the scene is on the sheet.
void layer (juce::Graphics& g, const juce::String& base, juce::AffineTransform transform, float opacity,
            juce::AffineTransform scene)
{
    // A missing picture or an opacity of zero or less draws nothing, and opacity above 1 is
    // clamped.
    const auto* p = findPicture (base);
    if (p == nullptr || opacity <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (juce::jmin (1.0f, opacity));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (
        picture1x (base),
        juce::AffineTransform::translation (p->area.getPosition()).followedBy (transform).followedBy (scene));
}

// A cell is the strip's width divided by cells, with integer division dropping any leftover
// pixels. For example, a 300 px strip of 15 cells gives 20 px cells, so cell 3 spans x 60 to 80.
// The sprite is centred on centre, scaled and rotated about it, then moved by the scene.
void cell (juce::Graphics& g, const juce::String& base, int index, int cells, Pt centre, float scale,
           float angleDegrees, float opacity, juce::AffineTransform scene)
{
    const auto& strip = picture1x (base);
    const int w = strip.getWidth() / cells;
    const auto sprite = strip.getClippedImage ({ index * w, 0, w, strip.getHeight() });
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (opacity);
    g.drawImageTransformed (
        sprite,
        juce::AffineTransform::translation (centre.x - (float) w * 0.5f, centre.y - (float) strip.getHeight() * 0.5f)
            .followedBy (juce::AffineTransform::scale (scale, scale, centre.x, centre.y))
            .followedBy (juce::AffineTransform::rotation (angleDegrees * degrees, centre.x, centre.y))
            .followedBy (scene));
}

// The knob face is an ellipse. The point is squashed to a circle by dividing x by the aspect a,
// rotated by d less the rest angle k (stored as the x of "knobAngle"), then stretched back, so the
// pointer follows the ellipse. When the height is 1 or less, a falls back to the width.
juce::AffineTransform knobTransform (float d)
{
    const auto f = rect ("knobFace");
    const float a = f.getHeight() > 1.0f ? f.getWidth() / f.getHeight() : f.getWidth();
    const auto c = f.getCentre();
    const float k = rect ("knobAngle").getX();
    return juce::AffineTransform::translation (-c.x, -c.y)
        .scaled (1.0f / a, 1.0f)
        .rotated ((d - k) * degrees)
        .scaled (a, 1.0f)
        .translated (c.x, c.y);
}

// The peg turns about its root and shortens by 3 % per degree of turn (0.12 × 0.25), so at d = 4
// its height scale is 0.88.
juce::AffineTransform tunerTransform (int i, float d)
{
    const auto p = point ("tunerRoot" + juce::String (i));
    return juce::AffineTransform::rotation (d * degrees, p.x, p.y)
        .followedBy (juce::AffineTransform::scale (1.0f, 1.0f - std::abs (d) * 0.12f * 0.25f, p.x, p.y));
}

// e eases out from t. At t = 0.5, e = 0.75 and s = 1.025. The burst starts at scale 0.35 with the
// full angle, then grows to 1.25 as the rotation unwinds to 0.
juce::AffineTransform burstTransform (int side, float t, float angle)
{
    const auto p = point (side == 0 ? "biteL" : "biteR");
    const float e = 1.0f - (1.0f - t) * (1.0f - t);
    const float s = 0.9f * e + 0.35f;
    return juce::AffineTransform::scale (s, s, p.x, p.y)
        .followedBy (juce::AffineTransform::rotation (angle * (1.0f - e) * degrees, p.x, p.y));
}

// knob runs 0 to 100, face 0 to 6 and handle and tuners in degrees. rays is an opacity, and a
// burst of 1 or more hides the splinters. bites is an opacity, and drops and flakes are counts.
struct SceneState
{
    float knob;
    float face;
    float handle;
    float tuners[6];
    float rays, raysScale;
    float burst;
    float bites;
    int drops;
    int flakes;
};

void drawScene (juce::Graphics& g, const SceneState& s, juce::AffineTransform at)
{
    layer (g, "panel", {}, 1.0f, at);
    layer (g, "handle",
           juce::AffineTransform::rotation (s.handle * degrees, point ("handlePivot").x, point ("handlePivot").y), 1.0f,
           at);
    layer (g, "rig", {}, 1.0f, at);

    // The face position is rounded to fifths. For example, 2.0 gives frame 10, which is "face2",
    // and 2.3 rounds 11.5 to 12, which is "tween2_2".
    const int frame = juce::roundToInt (s.face * 5.0f);
    const int k = frame / 5, step = frame % 5;
    layer (g, step == 0 ? "face" + juce::String (k) : "tween" + juce::String (k) + "_" + juce::String (step), {}, 1.0f,
           at);
    layer (g, "bites", {}, s.bites, at);
    for (int i = 0; i < 6; ++i)
        layer (g, "tuner" + juce::String (i), tunerTransform (i, s.tuners[i]), 1.0f, at);
    // The knob maps 0 to -135°, 50 to 0° and 100 to 135°.
    layer (g, "knobMarks", knobTransform ((s.knob / 50.0f - 1.0f) * 135.0f), 1.0f, at);
    if (s.rays > 0.0f)
    {
        const auto c = point ("lampCentre");
        layer (g, "lampGlass", {}, s.rays, at);
        layer (g, "lampRays", juce::AffineTransform::scale (s.raysScale, s.raysScale, c.x, c.y), s.rays, at);
    }
    if (s.burst < 1.0f)
    {
        const float t = s.burst;
        // Opacity rises over the first tenth of the burst and then falls along a power 1.3 curve.
        // For example, t = 0.05 gives 0.5, and t = 0.55 gives 0.5^1.3, about 0.41.
        const float opacity = t < 0.1f ? t / 0.1f : std::pow (1.0f - (t - 0.1f) / 0.9f, 1.3f);
        layer (g, "splintersL", burstTransform (0, t, 6.0f), opacity, at);
        layer (g, "splintersR", burstTransform (1, t, -5.0f), opacity, at);
    }

    // A few flakes in flight and settled, then sweat drops, placed as the editor would throw them.
    const auto head = point ("headCentre");
    const auto bench = rect ("bench");
    for (int i = 0; i < s.flakes; ++i)
    {
        // The stride of 5 spreads flakes over the twelve vice-top points, so i = 0, 1, 2 use 3, 8
        // and 1. Each flake is thrown outward from the head's side at 26 px per unit of t, rising
        // 50t and falling 450t². Every third flake is put on the bench instead.
        const int top = (i * 5 + 3) % 12;
        const auto v = point ("viceTop" + juce::String (top));
        const float side = v.x < head.x ? -1.0f : 1.0f;
        const float t = 0.12f + 0.05f * (float) i;
        Pt at2 (v.x + side * 26.0f * t, v.y - 50.0f * t + 450.0f * t * t);
        if (i % 3 == 2)
            at2 = { bench.getX() + bench.getWidth() * (0.15f + 0.23f * (float) (i % 4)),
                    bench.getY() + bench.getHeight() * (0.2f + 0.17f * (float) (i % 5)) };
        cell (g, "flakes", (i * 7) % 30, 30, at2, 0.45f + 0.3f * (float) ((i * 3) % 4) / 3.0f, (float) (i * 67 % 360),
              1.0f, at);
    }
    for (int i = 0; i < s.drops; ++i)
    {
        // kIndex picks both the sweat point and the strip cell. The drop starts 40 % of the way
        // from the head centre to that point and flies along the unit direction. The jmax keeps
        // the division finite when the point sits on the centre. Its scale is 0.6 + 2t capped at
        // 1, so t = 0.08 gives 0.76.
        const int kIndex = (i * 4 + 1) % 15;
        const auto sp = point ("sweatAt" + juce::String (kIndex));
        const auto d = sp - head;
        const auto u = d / juce::jmax (1.0f, d.getDistanceFromOrigin());
        const float t = 0.08f + 0.07f * (float) (i % 4);
        const auto start = head + d * 0.4f;
        const Pt pos = start + Pt (u.x * 140.0f * t, (u.y * 140.0f - 30.0f) * t + 260.0f * t * t);
        cell (g, "sweat", kIndex, 15, pos, juce::jmin (1.0f, 0.6f + 2.0f * t), 0.0f, 1.0f, at);
    }
    layer (g, "logo", {}, 1.0f, at);
}

void checker (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (0xff3a3633));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff46413d));
    for (int y = area.getY(); y < area.getBottom(); y += 8)
        for (int x = area.getX() + ((y - area.getY()) / 8 % 2) * 8; x < area.getRight(); x += 16)
            g.fillRect (juce::Rectangle<int> (x, y, 8, 8).getIntersection (area));
}

} // namespace

// The four 600 × 450 scenes sit 610 and 460 px apart inside a 10 px margin, which leaves a 10 px
// gutter and fills y 10 to 920.
juce::Image contactSheet()
{
    const int width = 1230;
    juce::Image sheet (juce::Image::RGB, width, 1560, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff1f1d1b));

    // The scenes run from rest to wrecked. A burst of 1 hides the splinters in the first two,
    // while the last two are caught at 0.3 and 0.55.
    const SceneState scenes[] = {
        { 0.0f, 0.0f, 0.0f, { 0, 0, 0, 0, 0, 0 }, 0.0f, 1.0f, 1.0f, 0.0f, 0, 0 },
        { 35.0f, 2.0f, 1.2f, { 1.5f, -1.0f, 0.5f, -2.0f, 1.0f, -0.5f }, 0.45f, 0.95f, 1.0f, 0.0f, 3, 0 },
        { 70.0f, 4.0f, 2.6f, { 3.0f, -3.5f, 2.0f, -4.0f, 3.0f, -2.0f }, 0.9f, 1.02f, 0.3f, 0.0f, 6, 4 },
        { 100.0f, 6.0f, 3.6f, { -4.0f, 4.0f, -3.0f, 4.0f, -4.0f, 3.5f }, 1.0f, 1.05f, 0.55f, 1.0f, 8, 9 },
    };
    for (int i = 0; i < 4; ++i)
        drawScene (
            g, scenes[i],
            juce::AffineTransform::translation (10.0f + 610.0f * (float) (i % 2), 10.0f + 460.0f * (float) (i / 2)));

    // Every face frame, calm to wrecked, in-betweens included, over the panel's colour.
    int y = 930;
    const float frameScale = 0.47f;
    g.setColour (juce::Colour (0xff2c2622));
    g.fillRect (10, y, width - 20, 275);
    // The sheet shows 31 frames at 0.47 scale, 16 to a row 75 px apart, so frame 16 starts a
    // second row 136 px lower.
    for (int frame = 0; frame <= 30; ++frame)
    {
        const int k = frame / 5, step = frame % 5;
        const auto name =
            step == 0 ? "face" + juce::String (k) : "tween" + juce::String (k) + "_" + juce::String (step);
        const float x = 14.0f + 75.0f * (float) (frame % 16);
        const float top = (float) y + 4.0f + 136.0f * (float) (frame / 16);
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture1x (name), juce::AffineTransform::scale (frameScale).translated (x, top));
    }

    // The strips, and the parts that move on their own.
    y += 285;
    checker (g, { 10, y, width - 20, 140 });
    g.drawImageAt (picture1x ("sweat"), 20, y + 8);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture1x ("flakes"),
                                juce::AffineTransform::scale (0.62f).translated (20.0f, (float) y + 66.0f));
    }
    y += 150;
    checker (g, { 10, y, width - 20, 180 });
    int x = 20;
    // Each part follows the last part's width plus 12 px. The splinters come after the parts at
    // 0.55 scale, with the right burst 140 px further on.
    for (const auto* base : { "handle", "tuner0", "tuner1", "tuner2", "tuner3", "tuner4", "tuner5", "knobMarks",
                              "lampGlass", "lampRays", "bites", "logo" })
    {
        const auto& img = picture1x (base);
        g.drawImageAt (img, x, y + 10);
        x += img.getWidth() + 12;
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture1x ("splintersL"),
                                juce::AffineTransform::scale (0.55f).translated ((float) x, (float) y + 10.0f));
        g.drawImageTransformed (picture1x ("splintersR"), juce::AffineTransform::scale (0.55f).translated (
                                                              (float) x + 140.0f, (float) y + 10.0f));
    }
    return sheet;
}

} // namespace vorl::art

/*
 * Checks that the embedded art pictures line up with the rectangles and points in the layout
 * object of art.json. Each test turns a layout point in design pixels into a pixel of a picture by
 * subtracting the picture's layout origin and multiplying by the pixel scale. alphaAt samples one
 * such pixel, and alphaCentre finds where a picture's opaque mass sits. Most pictures are read at
 * 3x. The face frames and their in-betweens are read at 2x, and at 1x when they are compared with
 * each other.
 */
#include "ArtFixture.h"

#include <cmath>

namespace vorl::test
{
namespace
{

// The pictures must line up with the layout the editor places them by. These checks read the
// committed pictures at 3x (2x for the tweens) and the layout from art.json.
constexpr int scale = 3;

juce::Rectangle<float> layoutRect (const juce::String& name)
{
    // Each layout entry is read as [x, y, width, height]; layoutPoint below keeps only the first
    // two numbers.
    const auto entry = embedded ("art_json").parseJson()["layout"][juce::Identifier (name)];
    return { (float) entry[0], (float) entry[1], (float) entry[2], (float) entry[3] };
}

juce::Point<float> layoutPoint (const juce::String& name)
{
    return layoutRect (name).getPosition();
}

/** Alpha (0..255) of a picture at a design point, or -1 outside the picture. */
int alphaAt (const juce::Image& image, juce::Rectangle<float> area, juce::Point<float> design, int pixelScale)
{
    // floor, not truncation, so a point just left of or above the area lands on -1 and counts as
    // outside. With area x 100, design x 101.5 and scale 3, this gives pixel 4.
    const int x = (int) std::floor ((design.x - area.getX()) * (float) pixelScale);
    const int y = (int) std::floor ((design.y - area.getY()) * (float) pixelScale);
    if (x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return -1;
    return image.getPixelAt (x, y).getAlpha();
}

/** The alpha-weighted centre of a picture, in design pixels. */
juce::Point<float> alphaCentre (const juce::Image& image, juce::Rectangle<float> area, int pixelScale)
{
    double sx = 0, sy = 0, sum = 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Each pixel counts at its centre (x + 0.5) with its alpha as weight. The sums are
            // turned back into design pixels by dividing by the scale and adding the area origin.
            const double a = pixels.getPixelColour (x, y).getAlpha();
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            sum += a;
        }
    return { area.getX() + (float) (sx / sum) / (float) pixelScale,
             area.getY() + (float) (sy / sum) / (float) pixelScale };
}

juce::Image picture (const juce::String& base, int pixelScale = scale)
{
    return embedded (pictureName (base, pixelScale)).decode();
}

TEST (ArtAlignment, HandleBarRunsThroughItsPivot)
{
    // The handle turns about the pivot, so its bar must be centred on it above and below the hub.
    const auto image = picture ("handle");
    const auto area = layoutRect ("handle");
    const auto pivot = layoutPoint ("handlePivot");
    constexpr float centred = 1.0f; // design pixels
    for (float dy : { -30.0f, 30.0f, 55.0f })
    {
        SCOPED_TRACE (dy);
        // Row of pixels pivot.y + dy design pixels down; the cast truncates toward zero.
        const int row = (int) ((pivot.y + dy - area.getY()) * scale);
        int left = -1, right = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, row).getAlpha() > 128)
            {
                if (left < 0)
                    left = x;
                right = x;
            }
        ASSERT_GE (left, 0);
        // The bar's middle in design pixels. With left 10, right 19 and scale 3, that is 30 / 2 /
        // 3 = 5 px right of the area's x.
        const float middle = area.getX() + (float) (left + right + 1) * 0.5f / scale;
        EXPECT_NEAR (middle, pivot.x, centred);
    }
    EXPECT_EQ (alphaAt (image, area, pivot, scale), 255) << "the bar passes through the pivot";
}

TEST (ArtAlignment, EveryPegHangsFromItsRootAndPointsOutward)
{
    // Pegs 0 to 2 belong on the left and 3 to 5 on the right. The left pegs need their centre 15
    // px past the root, the right ones 10 px.
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto image = picture ("tuner" + juce::String (i));
        const auto area = layoutRect ("tuner" + juce::String (i));
        const auto root = layoutPoint ("tunerRoot" + juce::String (i));
        EXPECT_EQ (alphaAt (image, area, root, scale), 255);
        const auto centre = alphaCentre (image, area, scale);
        if (i < 3)
            EXPECT_LT (centre.x, root.x - 15.0f) << "left pegs stick out to the left";
        else
            EXPECT_GT (centre.x, root.x + 10.0f) << "right pegs stick out to the right";
    }
}

TEST (ArtAlignment, KnobScaleStaysOnTheKnobAtEveryTurn)
{
    // The scale turns as a circle drawn on the knob's ellipse: every mark must lie inside the
    // ellipse by its radius in circle space, which turning does not change.
    const auto face = layoutRect ("knobFace");
    const auto c = face.getCentre();
    const float aspect = face.getWidth() / face.getHeight();
    const float radius = face.getHeight() * 0.5f;
    const auto image = picture ("knobMarks");
    const auto area = layoutRect ("knobMarks");
    float farthest = 0;
    int marks = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                // Dividing x by the aspect maps the ellipse onto a circle whose radius is half the
                // face's height. A face 60 wide and 40 high gives aspect 1.5 and radius 20, so a
                // mark 27 px right of the centre counts as 18, past the 17 allowed.
                const float dx = (area.getX() + (x + 0.5f) / scale - c.x) / aspect;
                const float dy = area.getY() + (y + 0.5f) / scale - c.y;
                farthest = juce::jmax (farthest, std::hypot (dx, dy));
                ++marks;
            }
    EXPECT_GT (marks, 100);
    EXPECT_LT (farthest, radius - 3.0f) << "marks stay off the knob's rim";

    // And the painted knob of the rig is under that ellipse.
    const auto rig = picture ("rig");
    const auto rigArea = layoutRect ("rig");
    // Samples 13 angles, 0 to 6.0 in steps of 0.5, at 80% of the ellipse. Using sin for x and -cos
    // for y puts angle 0 straight up.
    for (float a = 0; a < 6.28f; a += 0.5f)
    {
        const juce::Point<float> p (c.x + std::sin (a) * radius * aspect * 0.8f, c.y - std::cos (a) * radius * 0.8f);
        const auto colour =
            rig.getPixelAt ((int) ((p.x - rigArea.getX()) * scale), (int) ((p.y - rigArea.getY()) * scale));
        EXPECT_EQ (colour.getAlpha(), 255);
        EXPECT_GT (colour.getBrightness(), 0.7f) << "cream at angle " << a;
    }
}

TEST (ArtAlignment, LampPartsAreCentredOnTheLamp)
{
    constexpr float centred = 0.5f; // design pixels
    const auto centre = layoutPoint ("lampCentre");
    for (const auto* base : { "lampGlass", "lampRays" })
    {
        SCOPED_TRACE (base);
        // The alpha-weighted centre of both the glass and the rays must be within half a design
        // pixel of the lamp's centre.
        const auto got = alphaCentre (picture (base), layoutRect (base), scale);
        EXPECT_NEAR (got.x, centre.x, centred);
        EXPECT_NEAR (got.y, centre.y, centred);
    }
    EXPECT_EQ (alphaAt (picture ("rig"), layoutRect ("rig"), centre, scale), 255) << "the unlit lamp is in the rig";
}

TEST (ArtAlignment, ViceTopEdgeRunsThroughEveryViceTopPoint)
{
    // Flakes break off at these points: each lies on the rig's top outline, with open air
    // within a few pixels of it.
    const auto rig = picture ("rig");
    const auto area = layoutRect ("rig");
    constexpr float reach = 3.0f; // design pixels to the nearest clear pixel
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const auto p = layoutPoint ("viceTop" + juce::String (i));
        // The point itself is mostly opaque, and 4 design px below it the rig is fully opaque.
        EXPECT_GT (alphaAt (rig, area, p, scale), 128);
        EXPECT_EQ (alphaAt (rig, area, p + juce::Point<float> (0, 4), scale), 255);
        bool clear = false;
        // A 6 px square around the point is searched in steps of one picture pixel. A point
        // outside the picture gives -1, so only a truly clear pixel inside the picture satisfies
        // the check.
        for (float dy = -reach; dy <= reach; dy += 1.0f / scale)
            for (float dx = -reach; dx <= reach; dx += 1.0f / scale)
                clear = clear || alphaAt (rig, area, p + juce::Point<float> (dx, dy), scale) == 0;
        EXPECT_TRUE (clear);
    }
}

TEST (ArtAlignment, BenchLiesUnderTheBandWhereFlakesSettle)
{
    const auto rig = picture ("rig");
    const auto area = layoutRect ("rig");
    const auto bench = layoutRect ("bench");
    // Every 4 design px across the bench must be opaque rig, stopping 4 px short of the rig's
    // right edge. ASSERT ends the test at the first hole.
    for (float y = bench.getY(); y < bench.getBottom(); y += 4.0f)
        for (float x = bench.getX(); x < juce::jmin (bench.getRight(), area.getRight() - 4.0f); x += 4.0f)
            ASSERT_EQ (alphaAt (rig, area, { x, y }, scale), 255) << x << ", " << y;
}

TEST (ArtAlignment, HeadFillsTheJawsAtTheBitePointsOnEveryFrame)
{
    const auto left = layoutPoint ("biteL"), right = layoutPoint ("biteR");
    const auto area = layoutRect ("face0");
    juce::StringArray frames;
    // 7 faces plus 4 in-betweens for each of the 6 pairs make 31 frames, all placed by face0's
    // rectangle.
    for (int i = 0; i < 7; ++i)
        frames.add ("face" + juce::String (i));
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= 4; ++s)
            frames.add ("tween" + juce::String (k) + "_" + juce::String (s));
    for (const auto& frame : frames)
    {
        SCOPED_TRACE (frame);
        const auto image = picture (frame, 2);
        EXPECT_EQ (alphaAt (image, area, left + juce::Point<float> (3, 0), 2), 255);
        EXPECT_EQ (alphaAt (image, area, right - juce::Point<float> (3, 0), 2), 255);
        // The right bite lies on the picture's edge; past it there is no picture at all.
        EXPECT_LE (alphaAt (image, area, left - juce::Point<float> (4, 0), 2), 0) << "no head inside the left jaw";
        EXPECT_LE (alphaAt (image, area, right + juce::Point<float> (4, 0), 2), 0) << "no head inside the right jaw";
    }
}

TEST (ArtAlignment, InBetweensStepEvenlyFromFaceToFace)
{
    // Each in-between moves further from its face and nearer the next one.
    auto distance = [] (const juce::Image& a, const juce::Image& b) {
        double sum = 0;
        // Sums the red, green and blue differences over every second pixel in each direction, a
        // quarter of the pixels. Both images are read with a's size.
        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                       + std::abs (p.getBlue() - q.getBlue());
            }
        return sum;
    };
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE (k);
        const auto from = picture ("face" + juce::String (k), 1), to = picture ("face" + juce::String (k + 1), 1);
        // lastTo starts 0.1% above the distance between the two faces, so the first in-between may
        // sit at almost that full distance from the next face and still pass.
        double lastFrom = 0, lastTo = distance (from, to) * 1.001;
        for (int s = 1; s <= 4; ++s)
        {
            const auto tween = picture ("tween" + juce::String (k) + "_" + juce::String (s), 1);
            const double dFrom = distance (tween, from), dTo = distance (tween, to);
            EXPECT_GT (dFrom, lastFrom) << "step " << s;
            EXPECT_LT (dTo, lastTo) << "step " << s;
            lastFrom = dFrom;
            lastTo = dTo;
        }
    }
}

TEST (ArtAlignment, SplintersFlyOutwardFromTheirBites)
{
    const auto left = alphaCentre (picture ("splintersL"), layoutRect ("splintersL"), scale);
    const auto right = alphaCentre (picture ("splintersR"), layoutRect ("splintersR"), scale);
    // Each splinter picture's centre must lie more than 40 design px outward from its bite point.
    EXPECT_LT (left.x, layoutPoint ("biteL").x - 40.0f);
    EXPECT_GT (right.x, layoutPoint ("biteR").x + 40.0f);
}

} // namespace
} // namespace vorl::test

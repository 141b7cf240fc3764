/*
 * Defines the scene's layout table, built once on the first call to layout() and then searched by
 * name. Every entry has the same shape: rectangles use all four numbers, points have zero width
 * and height, and counts keep their number in x. rect, point and count read one entry in those
 * three ways. The flake origins are computed rather than typed: 30 points spaced by length along
 * the vice's top edge, with the two jaws walked as separate lines.
 */
#include "Layout.h"

#include <cmath>

namespace vorl::art
{
namespace
{

struct XY
{
    double x, y;
};

// The tuners, three on the left of the head and three on the right: a row per side.
// clang-format off
constexpr XY tunerRoots[] = { { 248.182, 63.273 },  { 255.818, 109.636 }, { 260.182, 151.636 },
                              { 364.909, 58.909 },  { 362.727, 102.545 }, { 364.909, 144.545 } };

// Row i is the box of tuner i and belongs with tunerRoots[i]; the first three rows are on the left
// and the last three on the right.
constexpr double tunerBoxes[][4] = { { 194, 52, 57, 28 }, { 203, 93, 56, 36 },  { 206, 141, 57, 28 },
                                     { 362, 46, 40, 32 }, { 360, 87, 39, 32 },  { 362, 132, 40, 24 } };
// clang-format on

constexpr XY sweatPoints[] = { { 196.091, 29.727 },  { 421.636, 35.727 },  { 134.455, 46.364 },  { 477.0, 57.545 },
                               { 421.636, 75.818 },  { 178.091, 80.182 },  { 475.091, 106.636 }, { 121.909, 114.273 },
                               { 172.636, 124.909 }, { 431.182, 127.091 }, { 380.727, 124.636 }, { 428.182, 159.545 },
                               { 488.182, 168.818 }, { 92.455, 188.182 },  { 229.364, 248.182 } };

// The top edge of the vice, left jaw then right jaw; the rig's outline runs through every point.
constexpr XY viceTopPoints[] = {
    { 103.636, 222.0 },   { 124.364, 168.0 },   { 145.091, 159.818 }, { 165.818, 151.636 },
    { 186.545, 152.182 }, { 393.818, 167.455 }, { 414.545, 178.909 }, { 435.273, 204.0 },
    { 456.0, 240.545 },   { 476.727, 238.364 }, { 497.455, 244.909 }, { 518.182, 249.818 }
};
// The first five vice points belong to the left jaw and the other seven to the right. flakeOrigins
// walks the two jaws separately, so no flake falls in the open span between them.
constexpr int leftJawTops = 5;

double roundTo3 (double v)
{
    // Uses the same three decimals that number() in Json.cpp writes.
    return std::round (v * 1000.0) / 1000.0;
}

// Where each of the 30 flake pictures was cut from the vice's paint: spaced evenly along the two
// stretches of the vice's top edge. Only the art tools use them.
std::vector<XY> flakeOrigins()
{
    // Running lengths: lengths[j] is the distance along the edge from point `from` to point from +
    // j, so back() is the length of the whole stretch.
    auto stretch = [] (int from, int to) {
        std::vector<double> lengths { 0.0 };
        for (int i = from + 1; i < to; ++i)
            lengths.push_back (lengths.back()
                               + std::hypot (viceTopPoints[i].x - viceTopPoints[i - 1].x,
                                             viceTopPoints[i].y - viceTopPoints[i - 1].y));
        return lengths;
    };
    const auto left = stretch (0, leftJawTops);
    const auto right = stretch (leftJawTops, 12);
    const double total = left.back() + right.back();

    std::vector<XY> result;
    for (int i = 0; i < 30; ++i)
    {
        // (i + 0.5) / 30 puts each flake at the middle of its thirtieth of the total, so i = 0
        // lands at total / 60 and no flake sits on an end point.
        double along = total * (i + 0.5) / 30.0;
        // A flake at exactly the left stretch's length counts as on the right, where its distance
        // becomes 0.
        const bool onLeft = along < left.back();
        const auto& lengths = onLeft ? left : right;
        const int first = onLeft ? 0 : leftJawTops;
        if (! onLeft)
            along -= left.back();

        // Moves to the first segment whose end lies at or past `along`, stopping at the last one;
        // t then gives the fraction along that segment.
        size_t segment = 1;
        while (segment + 1 < lengths.size() && lengths[segment] < along)
            ++segment;
        const double t = (along - lengths[segment - 1]) / (lengths[segment] - lengths[segment - 1]);
        const auto& a = viceTopPoints[first + (int) segment - 1];
        const auto& b = viceTopPoints[first + (int) segment];
        result.push_back ({ roundTo3 (a.x + (b.x - a.x) * t), roundTo3 (a.y + (b.y - a.y) * t) });
    }
    return result;
}

// The entries are written to art.json in the order they are added here. Each count entry states a
// number that the code beside it relies on: faceTweens 4 matches s = 1 to 4, and sweatFrames,
// flakesFrames and viceTops match the loops that follow them.
std::vector<LayoutEntry> makeLayout()
{
    std::vector<LayoutEntry> l;
    auto add = [&l] (const juce::String& name, double x, double y, double w, double h) {
        l.push_back ({ name, x, y, w, h });
    };

    add ("content", 0, 0, 600, 450);
    add ("logo", 550, 400, 44, 44);
    add ("rig", 0, 0, 534, 450);
    for (int i = 0; i < 7; ++i)
        add ("face" + juce::String (i), 218, 0, 157, 275);
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= 4; ++s)
            add ("tween" + juce::String (k) + "_" + juce::String (s), 218, 0, 157, 275);
    add ("faceTweens", 4, 0, 0, 0);
    add ("bites", 247, 154, 160, 75);
    add ("splintersL", 0, 33, 250, 261);
    add ("splintersR", 372, 48, 228, 205);
    add ("biteL", 256.364, 199.091, 0, 0);
    add ("biteR", 375.273, 187.091, 0, 0);
    add ("handle", 50, 289, 41, 161);
    add ("handlePivot", 72.545, 351.818, 0, 0);
    for (int i = 0; i < 6; ++i)
        add ("tuner" + juce::String (i), tunerBoxes[i][0], tunerBoxes[i][1], tunerBoxes[i][2], tunerBoxes[i][3]);
    for (int i = 0; i < 6; ++i)
        add ("tunerRoot" + juce::String (i), tunerRoots[i].x, tunerRoots[i].y, 0, 0);
    add ("knobMarks", 201, 332, 53, 69);
    add ("knobFace", 191.455, 326.182, 73.091, 84.0);
    add ("knobAngle", 46.64, 0, 0, 0);
    add ("knobHit", 166.909, 318.0, 100.364, 100.364);
    add ("lampGlass", 390, 318, 38, 38);
    add ("lampRays", 350, 279, 116, 116);
    add ("lampCentre", 408.545, 336.545, 0, 0);
    add ("sweatFrames", 15, 0, 0, 0);
    add ("sweatCell", 0, 0, 65, 47);
    for (int i = 0; i < 15; ++i)
        add ("sweatAt" + juce::String (i), sweatPoints[i].x, sweatPoints[i].y, 0, 0);
    add ("flakesFrames", 30, 0, 0, 0);
    add ("flakesCell", 0, 0, 63, 69);
    const auto origins = flakeOrigins();
    for (int i = 0; i < 30; ++i)
        add ("flakesAt" + juce::String (i), origins[(size_t) i].x, origins[(size_t) i].y, 0, 0);
    add ("viceTops", 12, 0, 0, 0);
    for (int i = 0; i < 12; ++i)
        add ("viceTop" + juce::String (i), viceTopPoints[i].x, viceTopPoints[i].y, 0, 0);
    add ("bench", 441.818, 357.273, 95.455, 81.818);
    add ("headCentre", 308.727, 111.818, 0, 0);
    return l;
}

// Linear search on each call; if names were repeated, the first entry would win. The returned
// pointer points into the static vector, which is never changed after it is built.
const LayoutEntry* find (const juce::String& name)
{
    for (const auto& e : layout())
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace

const std::vector<LayoutEntry>& layout()
{
    // A function-local static, so the table is built on the first call, with initialisation that
    // C++ guarantees runs only once.
    static const std::vector<LayoutEntry> entries = makeLayout();
    return entries;
}

juce::Rectangle<float> rect (const juce::String& name)
{
    if (const auto* e = find (name))
        return { (float) e->x, (float) e->y, (float) e->width, (float) e->height };
    // A missing name gives an empty rectangle at the origin, so point returns (0, 0) and count
    // returns 0.
    return {};
}

juce::Point<float> point (const juce::String& name)
{
    return rect (name).getPosition();
}

int count (const juce::String& name)
{
    // Count entries keep their number in x, so "viceTops" rounds 12.0 to 12.
    return juce::roundToInt (rect (name).getX());
}

} // namespace vorl::art

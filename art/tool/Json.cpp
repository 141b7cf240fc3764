/*
 * Builds the text of four JSON manifest files from data held in code. jsonText picks a writer by
 * file name. The art and features writers read layout() and faceFeatures, so those files carry the
 * same values the drawings are placed with; the common and charset writers emit fixed text. Each
 * writer assembles its JSON by hand: an opening "_comment" array, then keys separated by commas,
 * with strings passed through quoted and values through number.
 */
#include "Features.h"
#include "Layout.h"
#include "Pictures.h"

namespace vorl::art
{
namespace
{

// Numbers as a person would type them: whole numbers bare, others with up to three decimals.
juce::String number (double v)
{
    // Rounding to three decimals comes first, so 3.0004 rounds to 3.0 and prints bare as "3"
    // instead of carrying a decimal tail.
    const double rounded = std::round (v * 1000.0) / 1000.0;
    if (rounded == std::floor (rounded))
        return juce::String ((juce::int64) rounded);
    // juce::String with 3 places gives "2.500" for 2.5, trimmed below to "2.5"; a rounded value
    // that is not whole keeps a nonzero digit among its three decimals, so the loop stops before
    // reaching the point.
    auto text = juce::String (rounded, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped; reversing the order would double the
    // backslash just added in front of each quote.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String comment (const juce::StringArray& lines)
{
    // The array has no trailing comma or newline, because every caller adds ",\n" itself when
    // another key follows.
    juce::String out = "  \"_comment\": [\n";
    for (int i = 0; i < lines.size(); ++i)
        out << "    " << quoted (lines[i]) << (i + 1 < lines.size() ? ",\n" : "\n");
    return out + "  ]";
}

juce::String artJson()
{
    juce::String out = "{\n";
    out << comment ({ "Vorl's own layer of the art manifest, read after the kit's common.json.",
                      "Numbers are design pixels of the 600 x 450 scene, origin top left, y down: a rectangle is "
                      "[x, y, width, height], a point [x, y, 0, 0], a count [n, 0, 0, 0].",
                      "A picture's rectangle is where its 1x file lands; its 2x and 3x files are the same drawing "
                      "with two and three times the pixels.",
                      "The handle turns about handlePivot, each peg about its tunerRoot, the rays scale about "
                      "lampCentre; the knob's printed scale turns on the knobFace ellipse and is drawn at knobAngle "
                      "degrees.",
                      "Splinter bursts grow from biteL and biteR; sweat flies from headCentre towards sweatAt<k>; "
                      "flakes break off at viceTop<k> and settle in the bench band.",
                      "flakesAt<k> is where flake picture k was cut from the vice's paint; only the art tools read it.",
                      "Written by the art tool (art/tool): change the drawing there and run it again rather than "
                      "editing this file." })
        << ",\n";
    out << "  \"design\": { \"width\": 600, \"height\": 450 },\n";
    out << "  \"layout\": {\n";
    // One key per layout entry, in layout() order, always as four numbers, even for point and
    // count entries whose extra slots hold 0.
    const auto& entries = layout();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        out << "    " << quoted (e.name) << ": [" << number (e.x) << ", " << number (e.y) << ", " << number (e.width)
            << ", " << number (e.height) << "]" << (i + 1 < entries.size() ? ",\n" : "\n");
    }
    out << "  }\n}\n";
    return out;
}

juce::String commonJson()
{
    juce::String out = "{\n";
    out << comment ({ "The kit's shared layer of the art manifest, read first; a product's own layer overrides it "
                      "key by key.",
                      "frames: how many cells the filmstrip of each kit art role has.",
                      "glyphs.order: the characters of the glyph sheet's cells, left to right.",
                      "knob: the turning range of knob art, in degrees from straight up, clockwise positive." })
        << ",\n";
    out << "  \"frames\": { \"toggle\": 2, \"button\": 2, \"lamp\": 3, \"selector\": 3 },\n";
    out << "  \"glyphs\": { \"order\": \"0123456789.-+% ABCDEFGHIJKLMNOPQRSTUVWXYZ\" },\n";
    out << "  \"knob\": { \"startDegrees\": -150, \"endDegrees\": 150 }\n";
    out << "}\n";
    return out;
}

juce::String charsetJson()
{
    juce::String out = "{\n";
    out << comment ({ "The hand-drawn glyph sheet, for the art tools; the editor does not read this file.",
                      "aspect: cell width over cell height; mm: the lettering's height on the drawing board; "
                      "frames: the number of cells.",
                      "chars: the cells' characters in order, the same as glyphs.order in common.json." })
        << ",\n";
    out << "  \"glyphs\": {\n";
    // The 41 frames match the length of chars: ten digits, ".-+%", a space and 26 letters.
    out << "    \"aspect\": 0.62,\n    \"mm\": 18,\n    \"frames\": 41,\n";
    out << "    \"chars\": \"0123456789.-+% ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n";
    out << "  }\n}\n";
    return out;
}

juce::String featuresJson()
{
    // Quotes the names in the half-open index range [from, to).
    auto nameList = [] (int from, int to) {
        juce::StringArray names;
        for (int i = from; i < to; ++i)
            names.add (quoted (featureNames[i]));
        return "[" + names.joinIntoString (", ") + "]";
    };

    juce::String out = "{\n";
    out << comment ({ "Morph points of the face drawings, for the art tools; the editor does not read this file.",
                      "Every face lists the same 34 points, in the order of names, as [x, y] in design pixels of "
                      "the 600 x 450 scene.",
                      "The in-between pictures tween<k>_<s> move every point s fifths of the way from face k to "
                      "face k + 1.",
                      "mouth and brows name the points of those two features; the four crack points sit on one "
                      "spot until the wood gives, and sweatTop to sweatEnd is the bead on the left temple." })
        << ",\n";
    out << "  \"names\": " << nameList (0, featureCount) << ",\n";
    // Indices 20 to 27 are the eight mouth points (feature::mouth and mouthPoints), and 0 to 7 are
    // the four left and four right brow points.
    out << "  \"mouth\": " << nameList (20, 28) << ",\n";
    out << "  \"brows\": " << nameList (0, 8) << ",\n";
    out << "  \"faces\": {\n";
    for (int face = 0; face < faceCount; ++face)
    {
        out << "    " << quoted (faceNames[face]) << ": [\n";
        const auto& points = faceFeatures (face);
        for (int i = 0; i < featureCount; ++i)
        {
            // Six points per row: a row is indented when i is a multiple of 6 and breaks after
            // each sixth point, so 34 points give five rows of six and a final row of four, with
            // no comma after the last point.
            if (i % 6 == 0)
                out << "      ";
            out << "[" << number (points[(size_t) i].x) << ", " << number (points[(size_t) i].y) << "]";
            if (i + 1 < featureCount)
                out << ((i % 6 == 5) ? ",\n" : ", ");
        }
        out << "\n    ]" << (face + 1 < faceCount ? ",\n" : "\n");
    }
    out << "  }\n}\n";
    return out;
}

} // namespace

juce::String jsonText (const juce::String& fileName)
{
    // Names must match exactly; any other name gives an empty String.
    if (fileName == "art.json")
        return artJson();
    if (fileName == "common.json")
        return commonJson();
    if (fileName == "charset.json")
        return charsetJson();
    if (fileName == "features.json")
        return featuresJson();
    return {};
}

} // namespace vorl::art

/*
 * Builds resource tables in memory for tests and hands them out as kq::ArtSource, whose getter is
 * a plain function pointer with no context. To reach a table anyway, each live FixtureArt takes
 * one of sixteen global slots, and source() hands over the getter instantiated for that slot,
 * which forwards to get(). The free functions synthesise PNG filmstrips whose cells have distinct
 * colours, map a rendered pixel back to its cell, and compare images pixel by pixel.
 */
#include "FixtureArt.h"

#include <array>
#include <stdexcept>

namespace kq::test
{

namespace
{

constexpr int slotCount = 16;
std::array<const FixtureArt*, slotCount> slots {};

template <int Slot>
const char* getFromSlot (const char* name, int& size)
{
    size = 0;
    return slots[Slot] != nullptr ? slots[Slot]->get (name, size) : nullptr;
}

template <int... Slots>
constexpr std::array<const char* (*) (const char*, int&), slotCount> makeGetters (std::integer_sequence<int, Slots...>)
{
    // One function pointer per slot, built at compile time from the index pack: getters[3] is
    // getFromSlot<3>.
    return { &getFromSlot<Slots>... };
}

constexpr auto getters = makeGetters (std::make_integer_sequence<int, slotCount> {});

} // namespace

// Green steps of 7 are prime to 256, so no two of the first 256 cells of a scale share a colour.
juce::Colour cellColour (int scale, int cell)
{
    // Red marks the scale (60, 120 or 180 for scales 1 to 3) and green the cell, wrapping modulo
    // 256: cell 5 gives 55, and cell 34 gives 258, stored as 2.
    return juce::Colour ((juce::uint8) (60 * scale), (juce::uint8) (20 + 7 * cell), (juce::uint8) 200);
}

CellHit whichCell (juce::Colour colour)
{
    // Tries scales 1 to 3 and cells 0 to 63; the alpha test rejects any pixel not fully opaque,
    // such as an edge blended with the background, and no match leaves both fields -1.
    for (int scale = 1; scale <= 3; ++scale)
        for (int cell = 0; cell < 64; ++cell)
            if (cellColour (scale, cell) == colour.withAlpha ((juce::uint8) 255) && colour.getAlpha() == 255)
                return { scale, cell };

    return {};
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return -1;

    // Converting both to ARGB lets an RGB picture compare as opaque; each pixel is then compared
    // as one packed word, alpha included.
    const auto first = a.convertedToFormat (juce::Image::ARGB), second = b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData left (first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData right (second, juce::Image::BitmapData::readOnly);
    int differences = 0;

    for (int y = 0; y < left.height; ++y)
    {
        const auto* leftRow = reinterpret_cast<const juce::PixelARGB*> (left.getLinePointer (y));
        const auto* rightRow = reinterpret_cast<const juce::PixelARGB*> (right.getLinePointer (y));

        for (int x = 0; x < left.width; ++x)
            differences += leftRow[x].getNativeARGB() != rightRow[x].getNativeARGB() ? 1 : 0;
    }

    return differences;
}

int largestLevelDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    // Only the overlap of the two sizes is compared, and alpha is ignored.
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
    {
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs ((int) p.getRed() - (int) q.getRed()),
                                  std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                  std::abs ((int) p.getBlue() - (int) q.getBlue()));
        }
    }

    return largest;
}

juce::MemoryBlock makeStrip (int scale, int cells, int cellWidth, int height)
{
    // Sized in device pixels: 4 cells of 10 by 8 at scale 2 make an 80 by 16 image.
    juce::Image image (juce::Image::ARGB, cells * cellWidth * scale, height * scale, true);

    {
        // Scoped to this block so the Graphics context is gone before the image is encoded.
        juce::Graphics g (image);

        for (int cell = 0; cell < cells; ++cell)
        {
            g.setColour (cellColour (scale, cell));
            g.fillRect (cell * cellWidth * scale, 0, cellWidth * scale, height * scale);
        }
    }

    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

FixtureArt::FixtureArt()
{
    // Takes the first free slot; when all sixteen are in use, the constructor throws.
    for (int i = 0; i < slotCount; ++i)
    {
        if (slots[(size_t) i] == nullptr)
        {
            slots[(size_t) i] = this;
            slot = i;
            return;
        }
    }

    throw std::runtime_error ("too many fixture art tables alive at once");
}

FixtureArt::~FixtureArt()
{
    slots[(size_t) slot] = nullptr;
}

FixtureArt& FixtureArt::add (const std::string& indexName, juce::MemoryBlock bytes)
{
    names.push_back (indexName);
    contents.push_back (std::move (bytes));
    // Growing names can move the strings, so every pointer is taken afresh after each add.
    namePointers.clear();

    for (const auto& name : names)
        namePointers.push_back (name.c_str());

    return *this;
}

FixtureArt& FixtureArt::addJson (const std::string& indexName, const juce::String& json)
{
    return add (indexName, juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()));
}

FixtureArt& FixtureArt::addStrip (const std::string& base, std::vector<int> scales, int cells, int cellWidth,
                                  int height)
{
    for (const int scale : scales)
        add (base + std::to_string (scale) + "x_png", makeStrip (scale, cells, cellWidth, height));

    return *this;
}

FixtureArt& FixtureArt::addManifest (const char* json)
{
    return json != nullptr ? addJson ("common_json", json) : *this;
}

FixtureArt& FixtureArt::addUndecodable (const std::string& base)
{
    static constexpr char notAPicture[] = "not a picture";
    // sizeof counts the terminating null, so the block holds 14 bytes.
    return add (base + "1x_png", juce::MemoryBlock (notAPicture, sizeof (notAPicture)));
}

kq::ArtSource FixtureArt::source() const
{
    return { namePointers.data(), (int) namePointers.size(), getters[(size_t) slot] };
}

const char* FixtureArt::get (const char* name, int& size) const
{
    size = 0;

    if (name == nullptr)
        return nullptr;

    for (size_t i = 0; i < names.size(); ++i)
    {
        // Linear search; with a duplicate name, the first entry added wins.
        if (names[i] == name)
        {
            size = (int) contents[i].getSize();
            return static_cast<const char*> (contents[i].getData());
        }
    }

    return nullptr;
}

} // namespace kq::test

#include <FixtureArt.h>
#include <JuceCompat.h>
#include <PngReader.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A PNG file written byte by byte, so that every filter, chunk layout and damage can be chosen.
struct PngFile
{
    std::uint32_t width = 5, height = 6;
    int colourType = 6;                         // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA; 8 bits a sample
    std::vector<int> filters { 0, 1, 2, 3, 4 }; // row y takes filters[y % size]; 5 is not a filter
    size_t pieceSize = 1 << 20;                 // the compressed rows are cut into data chunks of this size
    std::string extraChunk;                     // written before the data: "tEXt" or "gAMA"
    int streamSlack = 0;                        // bytes added to (or, negative, cut from) the end of the rows
    bool withEnd = true;

    static PngFile of (std::uint32_t w, std::uint32_t h, int type, std::vector<int> rowFilters = { 0, 1, 2, 3, 4 },
                       size_t piece = 1 << 20, std::string extra = {})
    {
        PngFile file;
        file.width = w;
        file.height = h;
        file.colourType = type;
        file.filters = std::move (rowFilters);
        file.pieceSize = piece;
        file.extraChunk = std::move (extra);
        return file;
    }

    int channels() const { return colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1; }

    // Alpha 255, 0 and in between in turn; colours that make each of Paeth's three guesses win somewhere.
    unsigned char sample (std::uint32_t x, std::uint32_t y, int channel) const
    {
        const bool alpha = (colourType == 6 || colourType == 4) && channel == channels() - 1;

        if (alpha && (x + 2 * y) % 4 < 2)
            return (x + 2 * y) % 4 == 0 ? 255 : 0;

        return (unsigned char) ((x * 37 + y * 101 + (std::uint32_t) channel * 53 + (x * y) % 7 * 29) & 0xff);
    }

    juce::MemoryBlock bytes() const
    {
        const size_t bpp = (size_t) channels();
        const size_t rowBytes = width * bpp;
        std::vector<unsigned char> rows, above (rowBytes), current (rowBytes);

        for (std::uint32_t y = 0; y < height; ++y)
        {
            for (size_t i = 0; i < rowBytes; ++i)
                current[i] = sample ((std::uint32_t) (i / bpp), y, (int) (i % bpp));

            const int filter = filters[y % filters.size()];
            rows.push_back ((unsigned char) filter);

            for (size_t i = 0; i < rowBytes; ++i)
            {
                const int a = i >= bpp ? current[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
                const int p = a + b - c, pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
                const int predicted = filter == 1   ? a
                                      : filter == 2 ? b
                                      : filter == 3 ? (a + b) / 2
                                      : filter == 4 ? (pa <= pb && pa <= pc ? a
                                                       : pb <= pc           ? b
                                                                            : c)
                                                    : 0;
                rows.push_back ((unsigned char) (current[i] - predicted));
            }

            std::swap (above, current);
        }

        rows.resize ((size_t) ((long) rows.size() + streamSlack));
        std::vector<unsigned char> compressed (compressBound ((uLong) rows.size()));
        auto compressedSize = (uLongf) compressed.size();
        compress2 (compressed.data(), &compressedSize, rows.data(), (uLong) rows.size(), 6);
        compressed.resize (compressedSize);

        juce::MemoryOutputStream out;
        out.write ("\x89PNG\r\n\x1a\n", 8);
        std::vector<unsigned char> header (13);
        putBigEndian (header.data(), width);
        putBigEndian (header.data() + 4, height);
        header[8] = 8;
        header[9] = (unsigned char) colourType;
        chunk (out, "IHDR", header);

        if (colourType == 3)
        {
            std::vector<unsigned char> palette;

            for (int i = 0; i < 256; ++i)
                palette.insert (palette.end(),
                                { (unsigned char) i, (unsigned char) (255 - i), (unsigned char) (i * 7) });

            chunk (out, "PLTE", palette);
        }

        if (extraChunk == "tEXt")
            chunk (out, "tEXt", { 'T', 'i', 't', 'l', 'e', 0, 'v', 'o', 'r', 'l' });
        else if (extraChunk == "gAMA")
            chunk (out, "gAMA", { 0, 0, 0xb1, 0x8f }); // 1 / 2.2, as sRGB

        for (size_t start = 0; start < compressed.size(); start += pieceSize)
            chunk (out, "IDAT",
                   { compressed.begin() + (long) start,
                     compressed.begin() + (long) std::min (compressed.size(), start + pieceSize) });

        if (withEnd)
            chunk (out, "IEND", {});

        return out.getMemoryBlock();
    }

    static void putBigEndian (unsigned char* bytes, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[i] = (unsigned char) (value >> (24 - 8 * i));
    }

    static void chunk (juce::MemoryOutputStream& out, const char* type, const std::vector<unsigned char>& data)
    {
        unsigned char length[4], check[4];
        putBigEndian (length, (std::uint32_t) data.size());
        auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);

        if (! data.empty()) // zlib answers 0 for a null buffer, whatever the sum so far
            crc = crc32 (crc, data.data(), (uInt) data.size());

        putBigEndian (check, (std::uint32_t) crc);
        out.write (length, 4);
        out.write (type, 4);
        out.write (data.data(), data.size());
        out.write (check, 4);
    }
};

juce::String describe (const PngFile& file)
{
    juce::String filters;

    for (const int filter : file.filters)
        filters << filter;

    return juce::String (file.width) + " x " + juce::String (file.height) + ", colour type "
           + juce::String (file.colourType) + ", filters " + filters + ", pieces of "
           + juce::String ((int) std::min<size_t> (file.pieceSize, 99999))
           + (file.extraChunk.empty() ? juce::String() : ", " + juce::String (file.extraChunk));
}

class PngReaderTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

} // namespace

// The art tool's form: 8-bit RGB or RGBA, every filter, odd widths (the vector loops' tails), a
// picture taller than four times its width (its rows need more room than its pixels), the data in
// many chunks, and a text chunk, which changes nothing.
TEST_F (PngReaderTest, ReadsThePlainFormsAsJucesReaderDoes)
{
    std::vector<PngFile> files;

    for (const int colourType : { 2, 6 })
    {
        for (const int filter : { 0, 1, 2, 3, 4 })
            files.push_back (PngFile::of (5, 6, colourType, { filter }));

        files.push_back (PngFile::of (1, 9, colourType, { 4, 3, 2, 1, 0 }));
        files.push_back (PngFile::of (7, 1, colourType, { 4 }));
        files.push_back (PngFile::of (33, 5, colourType, { 1, 3, 4, 2, 0 }));
        files.push_back (PngFile::of (6, 6, colourType, { 4, 1 }, 7));
        files.push_back (PngFile::of (6, 6, colourType, { 3 }, 1 << 20, "tEXt"));
    }

    for (const auto& file : files)
    {
        const auto bytes = file.bytes();
        const auto quick = kq::readPlainPng (bytes.getData(), bytes.getSize());
        const auto decoded = kq::compat::decodeImage (bytes.getData(), bytes.getSize());
        const auto juces = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());

        ASSERT_TRUE (juces.isValid()) << describe (file);
        EXPECT_EQ (kq::test::differingPixels (quick, juces), 0) << describe (file);
        EXPECT_EQ (kq::test::differingPixels (decoded, juces), 0) << describe (file);
    }
}

// Everything else goes to libpng, which gives what JUCE's reader gives.
TEST_F (PngReaderTest, LeavesOtherFormsToTheGeneralReader)
{
    const PngFile files[] = {
        PngFile::of (5, 6, 0),
        PngFile::of (5, 6, 4),
        PngFile::of (5, 6, 3),
        PngFile::of (5, 6, 6, { 0, 1, 2, 3, 4 }, 1 << 20, "gAMA"),
    };

    for (const auto& file : files)
    {
        const auto bytes = file.bytes();
        EXPECT_FALSE (kq::readPlainPng (bytes.getData(), bytes.getSize()).isValid()) << describe (file);
        EXPECT_EQ (kq::test::differingPixels (kq::compat::decodeImage (bytes.getData(), bytes.getSize()),
                                              juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize())),
                   0)
            << describe (file);
    }
}

// Damaged files decode to nothing, whichever reader has the last word; a file cut off after its
// last row is left to libpng, which reads it. (JUCE's own reader would crash on some of these, so
// it is not asked.)
TEST_F (PngReaderTest, DamagedFilesDecodeToNothing)
{
    struct Case
    {
        const char* name;
        PngFile file;
        bool readable = false;
        size_t flipByte = 0; // when not 0, this byte is changed after the file is written
    };
    PngFile badFilter, shortRows, noEnd, tooWide, flipped;
    badFilter.filters = { 0, 5 };
    shortRows.streamSlack = -1;
    noEnd.withEnd = false;
    tooWide.width = kq::maxPngSide + 1; // a sound file, but larger than the kit will hold
    tooWide.height = 1;
    const Case cases[] = {
        { "a row filter that does not exist", badFilter },
        { "rows one byte short", shortRows },
        { "wider than any picture", tooWide },
        { "a data byte changed", flipped, false, 60 },
        { "a header check sum that does not match", flipped, false, 30 },
        { "no end chunk", noEnd, true },
    };

    for (const auto& c : cases)
    {
        auto bytes = c.file.bytes();

        if (c.flipByte != 0)
            bytes[c.flipByte] = (char) (bytes[c.flipByte] ^ 0x10);

        EXPECT_FALSE (kq::readPlainPng (bytes.getData(), bytes.getSize()).isValid()) << c.name;
        const auto decoded = kq::compat::decodeImage (bytes.getData(), bytes.getSize());
        EXPECT_EQ (decoded.isValid(), c.readable) << c.name;

        if (c.readable)
        {
            EXPECT_EQ (decoded.getBounds(), juce::Rectangle<int> (0, 0, (int) c.file.width, (int) c.file.height))
                << c.name;
        }
    }
}

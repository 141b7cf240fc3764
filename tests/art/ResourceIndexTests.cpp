/*
 * Checks the generated KQArt resource index against the art folder: expectedFiles lists the 127
 * files in index order, and indexNameOf turns each file name into its index name. The tests
 * compare the name lists, the bytes and sizes served, the answers for unknown and null names, and
 * the reverse lookup. referenceHash recomputes the getter's hash separately, so a name that
 * differs but hashes the same can show that lookup goes by hash alone.
 */
#include "ArtFixture.h"

namespace vorl::test
{
namespace
{

// The product's files, then the kit's, each group in byte-wise order of the file names, every
// picture at its scales in increasing order; tweens have no 3x file.
std::vector<std::pair<juce::String, juce::String>> expectedFiles()
{
    std::vector<std::pair<juce::String, juce::String>> files; // (folder, file name)
    auto pictures = [&files] (const juce::String& base, int maxScale) {
        for (int s = 1; s <= maxScale; ++s)
            files.push_back ({ "vorl", base + "@" + juce::String (s) + "x.png" });
    };
    files.push_back ({ "vorl", "art.json" });
    pictures ("bites", 3);
    for (int i = 0; i < 7; ++i)
        pictures ("face" + juce::String (i), 3);
    files.push_back ({ "vorl", "features.json" });
    for (const auto* base : { "flakes", "handle", "knobMarks", "lampGlass", "lampRays", "panel", "rig", "splintersL",
                              "splintersR", "sweat", "tuner0", "tuner1", "tuner2", "tuner3", "tuner4", "tuner5" })
        pictures (base, 3);
    // Tweens stop at 2x: 24 bases times 2 scales give 48 files.
    for (int k = 0; k < 6; ++k)
        for (int s = 1; s <= 4; ++s)
            pictures ("tween" + juce::String (k) + "_" + juce::String (s), 2);
    files.push_back ({ "kit", "charset.json" });
    files.push_back ({ "kit", "common.json" });
    for (int s = 1; s <= 3; ++s)
        files.push_back ({ "kit", "logo@" + juce::String (s) + "x.png" });
    // The product's 1 + 3 + 21 + 1 + 48 + 48 files and the kit's 2 + 3 make the 127 the tests
    // expect.
    return files;
}

juce::String indexNameOf (const juce::String& fileName)
{
    return fileName.removeCharacters ("@").replaceCharacter ('.', '_');
}

// The getter's hash, worked out here on its own: 31 x hash + byte (as a signed char), mod 2^32.
juce::int32 referenceHash (const char* name)
{
    juce::uint32 hash = 0;
    for (; *name != 0; ++name)
        hash = 31u * hash + (juce::uint32) (juce::int32) (signed char) *name;
    return (juce::int32) hash;
}

TEST (ResourceIndex, ListsTheFilesInIndexOrder)
{
    const auto files = expectedFiles();
    ASSERT_EQ (files.size(), 127u);
    ASSERT_EQ (KQArt::namedResourceListSize, 127);
    for (int i = 0; i < 127; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (KQArt::namedResourceList[i], indexNameOf (files[(size_t) i].second).toRawUTF8());
        EXPECT_STREQ (KQArt::originalFilenames[i], files[(size_t) i].second.toRawUTF8());
    }
}

TEST (ResourceIndex, ServesEveryCommittedFileWithItsSize)
{
    const juce::File artFolder (VORL_ART_DIR);
    for (const auto& [folder, fileName] : expectedFiles())
    {
        SCOPED_TRACE (fileName);
        juce::MemoryBlock onDisk;
        // The file on disk must equal the embedded bytes exactly, in size and content.
        ASSERT_TRUE (artFolder.getChildFile (folder).getChildFile (fileName).loadFileAsData (onDisk));

        int size = -1;
        const char* bytes = KQArt::getNamedResource (indexNameOf (fileName).toRawUTF8(), size);
        ASSERT_NE (bytes, nullptr);
        ASSERT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (bytes, onDisk.getData(), onDisk.getSize()), 0);
        // Reads one byte past size, which is in bounds only because of the appended zero.
        EXPECT_EQ (bytes[size], 0) << "the embedding appends a zero byte after the data";
    }
}

TEST (ResourceIndex, AnswersNullAndZeroForNamesItDoesNotHold)
{
    // Near misses: the file name instead of the index name, wrong case, a trailing space or extra
    // character, a tween at 3x that has no file, and the empty name.
    for (const char* name : { "", "art.json", "ART_JSON", "Art_json", "face0@2x.png", "face02x_png ", "face03x_png2",
                              "tween0_13x_png", "nothing" })
    {
        SCOPED_TRACE (name);
        // Starts at 99 so the test can see the getter reset size to 0 on a miss.
        int size = 99;
        EXPECT_EQ (KQArt::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    int size = 99;
    EXPECT_EQ (KQArt::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceIndex, ChoosesByTheHashOfTheNameAlone)
{
    // Raising one character by 1 and lowering the next by 31 keeps the hash, so a name that is
    // not in the index but shares a hash with one that is must get that file: no string compare.
    struct Case
    {
        const char* name;
        juce::int32 hash;
        const char* twin;
    };
    // Each twin raises the first character by 1 and lowers the second by 31, e.g. 'a' to 'b' and
    // 'r' (114) to 'S' (83), which leaves 31 x hash + byte unchanged.
    for (const auto& c :
         { Case { "art_json", -1237896892, "bSt_json" }, Case { "common_json", -1925056836, "dPmmon_json" },
           Case { "face02x_png", 2089158691, "gBce02x_png" } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (referenceHash (c.name), c.hash);
        ASSERT_EQ (referenceHash (c.twin), c.hash);
        int size = 0, twinSize = 0;
        const char* bytes = KQArt::getNamedResource (c.name, size);
        ASSERT_NE (bytes, nullptr);
        // The twin gets the very same pointer and size, not merely equal bytes.
        EXPECT_EQ (KQArt::getNamedResource (c.twin, twinSize), bytes);
        EXPECT_EQ (twinSize, size);
    }
}

TEST (ResourceIndex, FindsTheFileNameOfAnIndexName)
{
    EXPECT_STREQ (KQArt::getNamedResourceOriginalFilename ("face02x_png"), "face0@2x.png");
    EXPECT_STREQ (KQArt::getNamedResourceOriginalFilename ("common_json"), "common.json");
    EXPECT_STREQ (KQArt::getNamedResourceOriginalFilename ("logo3x_png"), "logo@3x.png");
    EXPECT_EQ (KQArt::getNamedResourceOriginalFilename ("face0@2x.png"), nullptr);
    // Unlike getNamedResource, this lookup does not accept the hash twin.
    EXPECT_EQ (KQArt::getNamedResourceOriginalFilename ("gBce02x_png"), nullptr)
        << "the reverse lookup compares strings";
    EXPECT_EQ (KQArt::getNamedResourceOriginalFilename (""), nullptr);
}

TEST (ResourceIndex, ReverseLookupOfANullNameIsNullNotACrash)
{
    EXPECT_EQ (KQArt::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (ResourceIndex, EachNamedConstantPointsAtItsFile)
{
    int size = 0;
    EXPECT_EQ (KQArt::getNamedResource ("face02x_png", size), KQArt::face02x_png);
    EXPECT_EQ (size, KQArt::face02x_pngSize);
    EXPECT_EQ (KQArt::getNamedResource ("art_json", size), KQArt::art_json);
    EXPECT_EQ (size, KQArt::art_jsonSize);
}

} // namespace
} // namespace vorl::test

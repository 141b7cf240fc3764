#include "ProcessorFixture.h"
#include "StateBlock.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace vorl::test
{
namespace
{

// Whatever a host hands back (garbage, a truncated or mutated block, absurd numbers), loading it
// must not crash, and nothing unclamped or non-finite may reach the engine or the audio.
class StateFuzz : public ProcessorFixture
{
protected:
    std::mt19937 random { 20261213u };

    void loadAndPlay (const void* data, int size)
    {
        processor.setStateInformation (data, size);

        juce::AudioBuffer<float> buffer (2, 64);
        for (auto i = 0; i < 64; ++i)
            for (auto ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * std::sin (0.07f * static_cast<float> (i + ch)));
        process (buffer);

        ASSERT_FALSE (std::isnan (processor.knobValue->load()));
        ASSERT_GE (processor.engine.knobTarget, 0.0f);
        ASSERT_LE (processor.engine.knobTarget, 100.0f);
        ASSERT_TRUE (std::isfinite (processor.engine.partLevelDb));
        ASSERT_GE (processor.engine.partLevelDb, -80.0f);
        ASSERT_LE (processor.engine.partLevelDb, 6.0f);
        ASSERT_TRUE (std::isfinite (processor.engine.partSeconds));
        ASSERT_LE (processor.engine.partSeconds, 10.0 + 64.0 / 48000.0);
        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        // Whatever was loaded saves again as a block that loads.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        ASSERT_NE (juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())),
                   nullptr);
    }

    juce::MemoryBlock validBlock (const juce::String& level, const juce::String& seconds, const juce::String& value)
    {
        juce::XmlElement xml ("STATE");
        xml.setAttribute ("partLevelDb", level);
        xml.setAttribute ("partSeconds", seconds);
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", "vorl");
        param->setAttribute ("value", value);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    void SetUp() override { processor.prepareToPlay (48000.0, 64); }
};

TEST_F (StateFuzz, AbsurdNumbersAreHandled)
{
    const char* numbers[] = { "nan",        "-nan", "inf", "-inf",  "1e308", "-1e308", "1e-320",       "0",
                              "-0",         "",     "abc", "12abc", "0x10",  "1e39",   "3.4028236e38", "-80.0000001",
                              "99999999999" };
    for (const auto* level : numbers)
        for (const auto* seconds : numbers)
            for (const auto* value : { "35", "nan", "inf", "-5", "250", "text" })
            {
                SCOPED_TRACE (juce::String ("level ") + level + ", seconds " + seconds + ", value " + value);
                const auto block = validBlock (level, seconds, value);
                loadAndPlay (block.getData(), static_cast<int> (block.getSize()));
                if (HasFatalFailure())
                    return;
            }
}

TEST_F (StateFuzz, RandomAndMutatedBlocksAreHandled)
{
    const auto valid = validBlock ("-20", "5", "40");
    std::uniform_int_distribution<int> byte (0, 255);

    for (auto round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block (valid);
        const auto kind = round % 4;
        if (kind == 0)
        {
            // Pure noise, sometimes behind a valid magic number and length.
            block.setSize (static_cast<size_t> (random() % 200), true);
            for (size_t i = 0; i < block.getSize(); ++i)
                block[i] = static_cast<char> (byte (random));
            if (round % 8 == 0 && block.getSize() >= 8)
                block.copyFrom (valid.getData(), 0, 8);
        }
        else if (kind == 1)
        {
            block.setSize (static_cast<size_t> (random() % valid.getSize()), false); // truncated
        }
        else
        {
            // A few flipped bytes anywhere, the length field included.
            for (auto flips = 1 + static_cast<int> (random() % 4); flips > 0; --flips)
                block[static_cast<int> (random() % block.getSize())] = static_cast<char> (byte (random));
        }

        SCOPED_TRACE ("round " + std::to_string (round));
        loadAndPlay (block.getData(), static_cast<int> (block.getSize()));
        if (HasFatalFailure())
            return;
    }

    // Sizes that lie about the data.
    loadAndPlay (valid.getData(), 0);
    loadAndPlay (valid.getData(), -5);
    loadAndPlay (nullptr, 100);
}

// JUCE's XML parser recurses once per element level: a block nested deep enough would overflow the
// stack of whichever host thread loads it.
TEST_F (StateFuzz, DeeplyNestedBlocksAreRefusedBeforeParsing)
{
    setKnob (44.0f);
    std::string nested ("<STATE>");
    for (auto i = 0; i < 300000; ++i)
        nested += "<a>";
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // JUCE's XML block magic number
    out.writeInt (static_cast<int> (nested.size() + 1));
    out.write (nested.data(), nested.size());
    out.writeByte (0);
    out.flush();

    loadAndPlay (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (processor.knobValue->load(), 44.0f);
}

// JUCE's value tree decodes an attribute named "base64:..." as a block of its own, with a decoder
// that a damaged byte count makes throw. A state holding one is refused unless the block is sane.
TEST_F (StateFuzz, ABase64AttributeWithADamagedCountIsRefused)
{
    const struct
    {
        const char* block;
        float knob;
    } cases[] = { { "-5.AAAA", 44.0f }, { "3000000000.AAAA", 44.0f }, { "2147483648.AAAA", 44.0f },
                  { "4.AAAA", 44.0f },  { "x.AAAA", 44.0f },          { "3.AAAA", 61.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        setKnob (44.0f);
        for (const auto* where : { "STATE", "PARAM" })
        {
            juce::XmlElement xml ("STATE");
            auto* param = xml.createNewChildElement ("PARAM");
            param->setAttribute ("id", "vorl");
            param->setAttribute ("value", 61);
            (juce::String (where) == "STATE" ? xml : *param).setAttribute ("base64:extra", c.block);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (xml, block);
            loadAndPlay (block.getData(), static_cast<int> (block.getSize()));
            EXPECT_FLOAT_EQ (processor.knobValue->load(), c.knob) << where;
        }
    }
}

TEST (StateNesting, CountsElementsNotLookalikes)
{
    struct Case
    {
        const char* xml;
        int maxDepth;
        bool accepted;
    };
    const Case cases[] = {
        { R"(<?xml version="1.0"?><STATE><PARAM id="vorl" value="35"/></STATE>)", 2, true },
        { R"(<?xml version="1.0"?><STATE><PARAM id="vorl" value="35"/></STATE>)", 1, false },
        { R"(<a><b><c/></b></a>)", 3, true },
        { R"(<a><b><c/></b></a>)", 2, false },
        { R"(<a/><a/><a/><a/>)", 1, true },                  // siblings do not nest
        { R"(<a x="/>"><b x='/>'><c/></b></a>)", 2, false }, // "/>" in a value closes nothing
        { R"(<a x=">"><b/></a>)", 2, true },                 // nor does '>' end the tag early
        { R"(<a><!-- <b> --></a>)", 8, false },              // comments never occur in a state
        { R"(<a><![CDATA[<b>]]></a>)", 8, false },
        { "", 1, true },
        { "<a", 1, true }, // unterminated: the parser refuses it
        { "<a><b", 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vorl::xmlNestingWithin (c.xml, std::strlen (c.xml), c.maxDepth), c.accepted) << c.xml;
}

// Every block JUCE writes passes; a count of one byte more than the text holds does not.
TEST (StateBase64, TakesWhatJuceWritesAndNoMore)
{
    for (auto size = 0; size < 40; ++size)
    {
        juce::MemoryBlock block (static_cast<size_t> (size));
        for (auto i = 0; i < size; ++i)
            block[i] = static_cast<char> (0xff - i);
        const auto text = block.toBase64Encoding();
        EXPECT_TRUE (vorl::isSaneBase64Block (text.toRawUTF8())) << text;
        const auto body = text.fromFirstOccurrenceOf (".", true, false);
        EXPECT_FALSE (vorl::isSaneBase64Block ((juce::String (size + 1) + body).toRawUTF8())) << text;
    }
    for (const auto* text :
         { "", ".", "AAAA", "-0.AAAA", "+3.AAAA", " 3.AAAA", "3 .AAAA", "99999999999999999999.AAAA" })
        EXPECT_FALSE (vorl::isSaneBase64Block (text)) << text;
    EXPECT_FALSE (vorl::isSaneBase64Block (nullptr));
}

} // namespace
} // namespace vorl::test

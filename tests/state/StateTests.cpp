/*
 * Tests how the processor saves and restores its state: a STATE root holding one PARAM child for
 * the knob, plus a part level and measuring time once they are known. A load sets the knob at once
 * but only queues the level and time, and the engine takes them at the next processed block or
 * prepare. The fixture's helpers move blocks between the host's binary form, XML and the
 * processor, so each test builds or reads state as text.
 */
#include "ProcessorFixture.h"

#include <cmath>

namespace vorl::test
{
namespace
{

class State : public ProcessorFixture
{
protected:
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void load (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    // A state block as a host would hand it back, from XML text.
    static juce::MemoryBlock blockFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        // The text must parse: a malformed string dereferences the null result of parseXML.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    float knob() const { return processor.knobValue->load(); }

    // Thirty-two silent samples, so a processed block can apply a waiting restore without teaching
    // the engine anything new.
    void processOneBlock()
    {
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        process (buffer);
    }
};

TEST_F (State, BeforeAnyMeasurementHoldsOnlyTheParameter)
{
    setKnob (42.0f);
    auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("STATE"));
    // Until a level has been measured or loaded the root carries no attributes at all.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    auto* param = xml->getChildByName ("PARAM");
    ASSERT_NE (param, nullptr);
    EXPECT_EQ (param->getStringAttribute ("id"), "vorl");
    EXPECT_FLOAT_EQ (static_cast<float> (param->getDoubleAttribute ("value")), 42.0f);
}

TEST_F (State, WritesThePartLevelOnceMeasured)
{
    processor.savedLevelDb = -21.5f;
    processor.savedSeconds = 3.25;
    auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    // Exactly two attributes, in this order, which the byte comparisons in the tests below rely
    // on.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "partLevelDb");
    EXPECT_EQ (xml->getAttributeName (1), "partSeconds");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("partLevelDb"), -21.5);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("partSeconds"), 3.25);
}

TEST_F (State, SavedTwiceGivesTheSameBytes)
{
    setKnob (12.3f);
    processor.savedLevelDb = -19.25f;
    processor.savedSeconds = 7.5;
    // Two saves of unchanged state must match byte for byte, so hosts see no spurious change.
    EXPECT_EQ (save(), save());
}

TEST_F (State, RoundTripRestoresKnobAndLevelIntoAFreshInstance)
{
    setKnob (77.7f);
    processor.savedLevelDb = -24.0f;
    processor.savedSeconds = 4.5;
    const auto block = save();

    VorlProcessor fresh;
    fresh.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (fresh.knobValue->load(), 77.7f);
    juce::MemoryBlock again;
    fresh.getStateInformation (again);
    // A fresh instance that only loaded the block saves it back unchanged, so the saved level and
    // time are kept without any audio being processed.
    EXPECT_EQ (again, block);
}

TEST_F (State, ARestoreReachesTheEngineAtTheNextProcessedBlock)
{
    processor.prepareToPlay (48000.0, 32);
    load (blockFromXml (R"(<STATE partLevelDb="-24" partSeconds="4.5"><PARAM id="vorl" value="35"/></STATE>)"));
    // The level and time wait in the processor; only the knob is applied during the load itself.
    EXPECT_TRUE (processor.restorePending.load());

    // A bypassed block leaves the restore waiting.
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    bypass (buffer);
    EXPECT_TRUE (processor.restorePending.load());

    processOneBlock();
    EXPECT_FALSE (processor.restorePending.load());
    EXPECT_FLOAT_EQ (processor.engine.partLevelDb, -24.0f);
    EXPECT_FLOAT_EQ (processor.engine.levelDb, -24.0f);
    // The power is ten to the level over ten: -24 dB gives 10^-2.4.
    EXPECT_NEAR (processor.engine.partPower, std::pow (10.0, -2.4), 1e-12);
    EXPECT_DOUBLE_EQ (processor.engine.partSeconds, 4.5); // the block itself was silent: nothing learned
}

TEST_F (State, PrepareTakesAWaitingRestore)
{
    load (blockFromXml (R"(<STATE partLevelDb="-30" partSeconds="2"><PARAM id="vorl" value="35"/></STATE>)"));
    processor.prepareToPlay (44100.0, 64);
    EXPECT_FALSE (processor.restorePending.load());
    EXPECT_FLOAT_EQ (processor.engine.partLevelDb, -30.0f);
    EXPECT_DOUBLE_EQ (processor.engine.partSeconds, 2.0);
}

// What a restored level and measuring time become in the engine.
TEST_F (State, RestoredValuesAreClampedWhenApplied)
{
    struct Case
    {
        const char* attributes;
        float levelDb;
        double power;
        double seconds;
    };
    // The level is clamped to -80..6 dB and the time capped at 10 s; a missing level falls back to
    // -18 dB. For example -80 dB gives power 1e-8 and 6 dB gives 10^0.6, about 3.98.
    const Case cases[] = {
        { R"(partLevelDb="-18" partSeconds="25")", -18.0f, std::pow (10.0, -1.8), 10.0 },
        { R"(partLevelDb="-95" partSeconds="1")", -80.0f, 1e-8, 1.0 },
        { R"(partLevelDb="9" partSeconds="1")", 6.0f, 3.9810717055349722, 1.0 },
        { R"(partSeconds="4.5")", -18.0f, std::pow (10.0, -1.8), 4.5 },
    };

    for (const auto& c : cases)
    {
        // The first prepare starts each case from a fresh engine; the second applies the case's
        // waiting restore.
        processor.prepareToPlay (48000.0, 32);
        load (blockFromXml (juce::String ("<STATE ") + c.attributes + "><PARAM id=\"vorl\" value=\"35\"/></STATE>"));
        processor.prepareToPlay (48000.0, 32);
        EXPECT_FLOAT_EQ (processor.engine.partLevelDb, c.levelDb) << c.attributes;
        EXPECT_FLOAT_EQ (processor.engine.levelDb, c.levelDb) << c.attributes;
        EXPECT_NEAR (processor.engine.partPower, c.power, c.power * 1e-6) << c.attributes;
        EXPECT_DOUBLE_EQ (processor.engine.partSeconds, c.seconds) << c.attributes;
    }
}

TEST_F (State, WithoutAPositiveMeasuringTimeOnlyTheParameterLoads)
{
    processor.savedLevelDb = -12.0f;
    processor.savedSeconds = 1.5;
    // A time of zero, below zero, missing or not a number makes the processor drop both
    // attributes, leaving the queued and saved values as they were.
    for (const auto* attributes : { R"(partLevelDb="-30" partSeconds="0")", R"(partLevelDb="-30" partSeconds="-2")",
                                    R"(partLevelDb="-30")", R"(partLevelDb="-30" partSeconds="soon")" })
    {
        load (blockFromXml (juce::String ("<STATE ") + attributes + "><PARAM id=\"vorl\" value=\"61\"/></STATE>"));
        EXPECT_FLOAT_EQ (knob(), 61.0f) << attributes;
        EXPECT_FALSE (processor.restorePending.load()) << attributes;
        EXPECT_FLOAT_EQ (processor.savedLevelDb.load(), -12.0f) << attributes;
        EXPECT_DOUBLE_EQ (processor.savedSeconds.load(), 1.5) << attributes;
        // Moves the knob away so the next case's 61 can only come from its own load.
        setKnob (35.0f);
    }
}

// A loaded value is saved back as the number the plug-in runs at, whatever text it came as.
TEST_F (State, AKnobValueIsSavedAsTheNumberItRunsAt)
{
    const struct
    {
        const char* text;
        float runs;
    } cases[] = { { "loud", 0.0f }, { "", 0.0f },      { "nan", 35.0f }, { "inf", 100.0f },
                  { "-5", 0.0f },   { "250", 100.0f }, { "80", 80.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("value \"") + c.text + "\"");
        setKnob (35.0f);
        load (blockFromXml (juce::String (R"(<STATE><PARAM id="vorl" value=")") + c.text + "\"/></STATE>"));
        EXPECT_FLOAT_EQ (knob(), c.runs);

        const auto xml = xmlOf (save());
        ASSERT_NE (xml, nullptr);
        const auto* param = xml->getChildByName ("PARAM");
        ASSERT_NE (param, nullptr);
        const auto saved = param->getStringAttribute ("value");
        // Digits and a point only: no sign, exponent or words reach the saved block.
        EXPECT_TRUE (saved.isNotEmpty() && saved.containsOnly ("0123456789.")) << saved;
        EXPECT_FLOAT_EQ (saved.getFloatValue(), c.runs) << saved;
    }
}

TEST_F (State, AForeignRootChangesNothing)
{
    setKnob (20.0f);
    // A root other than STATE is ignored whole, including its PARAM child, so neither the knob nor
    // the level changes.
    load (blockFromXml (R"(<OTHER partLevelDb="-30" partSeconds="3"><PARAM id="vorl" value="90"/></OTHER>)"));
    EXPECT_FLOAT_EQ (knob(), 20.0f);
    EXPECT_FALSE (processor.restorePending.load());
}

TEST_F (State, LoadThenSaveKeepsTheLoadedLevel)
{
    load (blockFromXml (R"(<STATE partLevelDb="-23.3" partSeconds="6.5"><PARAM id="vorl" value="50"/></STATE>)"));
    auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    // Compared as floats, since the level is saved from a float and -23.3 has no exact float form.
    EXPECT_FLOAT_EQ (static_cast<float> (xml->getDoubleAttribute ("partLevelDb")), -23.3f);
    EXPECT_EQ (xml->getDoubleAttribute ("partSeconds"), 6.5);

    // The live tree never carries the two attributes; a save writes each once.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("partLevelDb"));
    EXPECT_FALSE (processor.apvts.state.hasProperty ("partSeconds"));
    EXPECT_EQ (xml->getNumAttributes(), 2);
}

TEST_F (State, TheLastOfTwoLoadsWins)
{
    load (blockFromXml (R"(<STATE partLevelDb="-30" partSeconds="3"><PARAM id="vorl" value="35"/></STATE>)"));
    load (blockFromXml (R"(<STATE partLevelDb="-12" partSeconds="8"><PARAM id="vorl" value="35"/></STATE>)"));
    // A second load before anything applies replaces the first restore rather than queueing behind
    // it.
    processor.prepareToPlay (48000.0, 32);
    EXPECT_FLOAT_EQ (processor.engine.partLevelDb, -12.0f);
    EXPECT_DOUBLE_EQ (processor.engine.partSeconds, 8.0);
}

TEST_F (State, ANonFiniteLevelIsDroppedOnTheAudioThread)
{
    processor.prepareToPlay (48000.0, 32);
    const auto levelBefore = processor.engine.partLevelDb;
    load (blockFromXml (R"(<STATE partLevelDb="1e60" partSeconds="3"><PARAM id="vorl" value="35"/></STATE>)"));
    processOneBlock();
    // The audio thread still consumes the restore, but a level too large to be finite leaves the
    // engine's part level as the prepare set it.
    EXPECT_FALSE (processor.restorePending.load());
    EXPECT_FLOAT_EQ (processor.engine.partLevelDb, levelBefore);
}

} // namespace
} // namespace vorl::test

#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "StateBlock.h"

#include <cmath>

namespace
{
const juce::String knobId { "vorl" };

// Clamps a knob value for the engine; a NaN from a broken host or state keeps the last good value.
float clampKnob (float value, float fallback) noexcept
{
    if (std::isnan (value))
        return fallback;
    return juce::jlimit (0.0f, 100.0f, value);
}

// Raises a meter to value; a NaN or a smaller value leaves it alone.
void raiseTo (std::atomic<float>& meter, float value) noexcept
{
    auto current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// Largest magnitude of one channel; a NaN sample never wins a comparison.
float channelMagnitude (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    if (buffer.hasBeenCleared())
        return 0.0f;
    const auto range =
        juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), buffer.getNumSamples());
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

// The value a parameter runs at when a state sets it to value: clamped to its range and snapped to
// its steps, or its current value when value is NaN.
float runningValue (const juce::RangedAudioParameter& parameter, float value)
{
    if (std::isnan (value))
        return parameter.convertFrom0to1 (parameter.getValue());
    const auto& range = parameter.getNormalisableRange();
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
}

// ValueTree::fromXml decodes every attribute named "base64:..." with JUCE's decoder, inside JUCE
// where our guard in front of the decoder cannot reach; a damaged one would throw out of it. Our
// state has none, so any such attribute must at least be one the decoder survives.
bool base64AttributesAreSane (const juce::XmlElement& element)
{
    for (auto i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWith ("base64:")
            && ! vorl::isSaneBase64Block (element.getAttributeValue (i).toRawUTF8()))
            return false;
    for (auto* child : element.getChildIterator())
        if (! base64AttributesAreSane (*child))
            return false;
    return true;
}
} // namespace

VorlProcessor::VorlProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "STATE", createParameterLayout())
{
    knobValue = apvts.getRawParameterValue (knobId);
    apvts.getParameter (knobId)->addListener (this);
    setLatencySamples (latencySamples);
}

VorlProcessor::~VorlProcessor()
{
    apvts.getParameter (knobId)->removeListener (this);
}

void VorlProcessor::parameterGestureChanged (int, bool gestureIsStarting)
{
    // A click that leaves the knob where it was changes nothing to save.
    const auto value = apvts.getParameter (knobId)->getValue();
    if (gestureIsStarting)
        valueAtGestureStart = value;
    else if (value != valueAtGestureStart)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true));
}

juce::AudioProcessorValueTreeState::ParameterLayout VorlProcessor::createParameterLayout()
{
    auto valueToText = [] (float value, int) { return juce::String (value, 0, false); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { knobId, 1 }, "Vorl", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f, false),
        35.0f, juce::AudioParameterFloatAttributes {}.withStringFromValueFunction (valueToText)));
    return layout;
}

const juce::String VorlProcessor::getName() const
{
    return VORL_PRODUCT_NAME_STRING;
}

void VorlProcessor::prepareToPlay (double sampleRate, int)
{
    restart (sampleRate);
    setLatencySamples (latencySamples);
}

void VorlProcessor::releaseResources()
{
}

void VorlProcessor::reset()
{
    // Only the signal state: the rate's coefficients stand, and clearing works in place on fixed
    // members, so a host may run it on its audio thread.
    engine.clear();
    restartKnob();
}

void VorlProcessor::restart (double sampleRate)
{
    engine.prepare (sampleRate);
    restartKnob();
}

void VorlProcessor::restartKnob()
{
    const auto knob = clampKnob (knobValue->load (std::memory_order_relaxed), engine.knobTarget);
    engine.knobTarget = knob;
    engine.knob = knob;
    engine.derive (nullptr);
    takeRestore();
}

void VorlProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto n = clearOutputsBeyondInputs (buffer);

    blockCount.fetch_add (1, std::memory_order_relaxed);
    takeRestore();

    auto peak = 0.0f;
    for (auto channel = 0; channel < std::min (n, 2); ++channel)
    {
        const auto magnitude = channelMagnitude (buffer, channel);
        if (magnitude > peak)
            peak = magnitude;
    }
    raiseTo (inputPeak, peak);

    if (numSamples > 0 && n > 0)
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = n > 1 ? buffer.getReadPointer (1) : nullptr;
        auto pos = engine.delayPos;
        for (auto i = 0; i < numSamples; ++i)
        {
            engine.delayRing[0][pos] = left[i];
            if (right != nullptr)
                engine.delayRing[1][pos] = right[i];
            pos = (pos + 1) % 48;
        }
        engine.delayPos = pos;
    }

    const auto engineChannels = std::min (n, 2);
    engine.knobTarget = clampKnob (knobValue->load (std::memory_order_relaxed), engine.knobTarget);

    if (numSamples > 0 && engineChannels > 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (auto offset = 0; offset < numSamples; offset += maxChunkSamples)
            engine.processChunk (channels, engineChannels, offset, std::min (numSamples - offset, maxChunkSamples),
                                 nullptr);
    }

    savedLevelDb.store (engine.partLevelDb, std::memory_order_relaxed);
    savedSeconds.store (engine.partSeconds, std::memory_order_relaxed);

    const auto reduction = engine.blockReductionDb;
    engine.blockReductionDb = 0.0f;
    reductionDb.store (reduction, std::memory_order_relaxed);
    raiseTo (reductionPeakDb, reduction);
}

void VorlProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto n = clearOutputsBeyondInputs (buffer);

    if (numSamples > 0 && n > 0)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = n > 1 ? buffer.getWritePointer (1) : nullptr;
        auto pos = engine.delayPos;
        for (auto i = 0; i < numSamples; ++i)
        {
            // Slot next was written 47 samples ago: reading it gives exactly the reported latency.
            const auto next = (pos + 1) % 48;
            engine.delayRing[0][pos] = left[i];
            left[i] = engine.delayRing[0][next];
            if (right != nullptr)
            {
                engine.delayRing[1][pos] = right[i];
                right[i] = engine.delayRing[1][next];
            }
            pos = next;
        }
        engine.delayPos = pos;
    }

    reductionDb.store (0.0f, std::memory_order_relaxed);
    blockCount.fetch_add (1, std::memory_order_relaxed);
}

double VorlProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VorlProcessor::acceptsMidi() const
{
    return false;
}

bool VorlProcessor::producesMidi() const
{
    return false;
}

bool VorlProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* VorlProcessor::createEditor()
{
    return new VorlEditor (*this);
}

bool VorlProcessor::hasEditor() const
{
    return true;
}

int VorlProcessor::getNumPrograms()
{
    return 1;
}

int VorlProcessor::getCurrentProgram()
{
    return 0;
}

void VorlProcessor::setCurrentProgram (int)
{
}

const juce::String VorlProcessor::getProgramName (int)
{
    return {};
}

void VorlProcessor::changeProgramName (int, const juce::String&)
{
}

void VorlProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts call this through C: nothing may leave it, not even running out of memory, which leaves
    // destData as it was.
    try
    {
        auto xml = apvts.copyState().createXml();
        if (xml == nullptr)
            return;

        const auto seconds = savedSeconds.load (std::memory_order_relaxed);
        if (seconds > 0.0)
        {
            xml->setAttribute ("partLevelDb", static_cast<double> (savedLevelDb.load (std::memory_order_relaxed)));
            xml->setAttribute ("partSeconds", seconds);
        }
        juce::MemoryBlock block;
        copyXmlToBinary (*xml, block);
        destData.swapWith (block);
    }
    catch (const std::exception&)
    {
    }
}

void VorlProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts call this through C: nothing may leave it. Every check comes before the first change,
    // so a block refused here, or memory running out while it is read, leaves the instance as it was.
    try
    {
        loadState (data, sizeInBytes);
    }
    catch (const std::exception&)
    {
    }
}

void VorlProcessor::loadState (const void* data, int sizeInBytes)
{
    if (! vorl::isShallowXmlBlock (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()) || ! base64AttributesAreSane (*xml))
        return;

    const auto seconds = xml->getDoubleAttribute ("partSeconds", 0.0);
    if (seconds > 0.0)
    {
        const auto level = static_cast<float> (xml->getDoubleAttribute ("partLevelDb", -18.0));
        restoreLevelDb.store (level, std::memory_order_relaxed);
        restoreSeconds.store (seconds, std::memory_order_relaxed);
        restorePending.store (true, std::memory_order_release);
        savedLevelDb.store (level, std::memory_order_relaxed);
        savedSeconds.store (seconds, std::memory_order_relaxed);
    }

    xml->removeAttribute ("partLevelDb");
    xml->removeAttribute ("partSeconds");

    // The parameter state keeps a value's text as it came and saves it back unchanged when the
    // parameter does not move, so text such as "loud" would run at 0 and be saved as "loud". Write
    // the number each parameter will run at instead: clamped to its range and snapped to its steps;
    // a value that reads as NaN (which would pass every range check) keeps the current value.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (auto* parameter = apvts.getParameter (param->getStringAttribute ("id")))
            if (param->hasAttribute ("value"))
                param->setAttribute ("value", static_cast<double> (runningValue (
                                                  *parameter, param->getStringAttribute ("value").getFloatValue())));
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

bool VorlProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

int VorlProcessor::clearOutputsBeyondInputs (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    for (auto channel = ins; channel < std::min (outs, buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
    return std::min ({ ins, outs, buffer.getNumChannels() });
}

void VorlProcessor::takeRestore()
{
    if (! restorePending.exchange (false, std::memory_order_acquire))
        return;

    const auto level = restoreLevelDb.load (std::memory_order_relaxed);
    const auto seconds = restoreSeconds.load (std::memory_order_relaxed);
    if (! std::isfinite (level) || ! (seconds > 0.0))
        return;

    engine.restorePartLevel (level, seconds);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorlProcessor();
}

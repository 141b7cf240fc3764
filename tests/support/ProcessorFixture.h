/*
 * Gives each test a VorlProcessor, with JUCE's GUI initialiser declared before it so the message
 * manager exists while the processor is built and outlives it. Helpers set the "vorl" knob in
 * plain units, apply one layout to input and output, and run blocks with empty MIDI.
 */
#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace vorl::test
{

// A processor with JUCE's message manager alive, as every wrapper provides.
class ProcessorFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;

    void setKnob (float plainValue)
    {
        auto* parameter = processor.apvts.getParameter ("vorl");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void setLayout (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void bypass (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlockBypassed (buffer, midi);
    }
};

} // namespace vorl::test

// Prints the text an LV2 host keeps of Vorl's state with the knob at a given value: JUCE's base-64
// form of the processor's own state block, which the LV2 plug-in stores and reads back.
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: vorl_lv2_state_text <knob value>\n", stderr);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    auto* knob = processor.apvts.getParameter ("vorl");
    knob->setValueNotifyingHost (knob->convertTo0to1 (std::strtof (argv[1], nullptr)));
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    std::puts (block.toBase64Encoding().toRawUTF8());
    return 0;
}

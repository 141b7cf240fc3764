// Draws the pictures of the face editor that the README shows: the editor at three knob positions
// after a loud passage, and two frames in the middle of one, from the processor fed a guitar-like
// test signal. Each frame is stepped with the editor's own tool step, so the pictures are the same
// on every run.
//
// usage: vorl_editor_shots <output folder>
#include "PluginEditor.h"

#include <PluckedGuitar.h>

#include <iostream>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr float frameSeconds = 1.0f / 60.0f;

struct Shot
{
    float knob;
    float seconds;
    const char* file;
};

void write (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vorl_editor_shots <output folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    const Shot shots[] = {
        { 20.0f, 1.3f, "editor-knob20.png" },  { 60.0f, 1.3f, "editor-knob60.png" },
        { 95.0f, 1.3f, "editor-knob95.png" },  { 85.0f, 0.86f, "editor-loud-a.png" },
        { 85.0f, 0.96f, "editor-loud-b.png" },
    };

    for (const auto& shot : shots)
    {
        VorlProcessor processor;
        processor.prepareToPlay (sampleRate, 1024);
        auto* parameter = processor.apvts.getParameter ("vorl");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (shot.knob));

        VorlEditor editor (processor);
        editor.setSize (600, 450);
        vorl::test::PluckedGuitar guitar (sampleRate);
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (frameSeconds * (float) sampleRate));
        juce::MidiBuffer midi;

        for (float t = 0.0f; t < shot.seconds; t += frameSeconds)
        {
            guitar.fill (buffer);
            processor.processBlock (buffer, midi);
            editor.stepForTool (frameSeconds);
        }

        const auto file = folder.getChildFile (shot.file);
        write (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.5f), file);
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }

    return 0;
}

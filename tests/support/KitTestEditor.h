#pragma once

#include <EditorBase.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace juce
{
// JUCE's own step of its message loop on Linux, as our CLAP layer pumps it too.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kq::test
{

/** Delivers the messages already posted (clicks, attachments' updates), as the message loop would. */
inline void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** A processor with one float parameter "gain" (0 to 100, default 35) and whatever further
    parameters a test hands it: what an editor built on the kit needs of a product. */
class StubProcessor : public juce::AudioProcessor
{
public:
    using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    explicit StubProcessor (Parameters further = {}) : state (*this, nullptr, "STATE", layout (std::move (further))) {}

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout (Parameters further)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout parameters;
        parameters.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 35.0f));
        parameters.add (further.begin(), further.end());
        return parameters;
    }
};

/** The smallest product editor on the kit: it records the content areas it is handed. */
class TestEditor : public kq::EditorBase
{
public:
    TestEditor (juce::AudioProcessor& owner, const kq::ArtSource& source, int width = 600, int height = 450)
        : kq::EditorBase (owner, source, width, height)
    {
        setDefaultSize();
    }

    void layoutContent (juce::Rectangle<int> area) override { lastContent = area; }

    juce::Rectangle<int> lastContent;
};

/** Stands in for a component's cached image to count the repaints it is asked for. The component
    owns it once set. */
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++requests;
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    int requests = 0;
    juce::RectangleList<int> areas;
};

} // namespace kq::test

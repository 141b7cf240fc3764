#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Engine.h"

#include <atomic>

// The plug-in processor: bookkeeping around vorl::Engine (block counting, the input peak, the
// bypass delay, the knob hand-over), the state block, and the meters the editor polls.
class VorlProcessor : public juce::AudioProcessor, private juce::AudioProcessorParameter::Listener
{
public:
    VorlProcessor();
    ~VorlProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Clears the signal state as prepareToPlay does, at the rate in use; audio thread, no allocation or lock.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Hands a part level loaded from a state block to the engine, once; audio thread or prepareToPlay.
    void takeRestore();

    juce::AudioProcessorValueTreeState apvts;

    // Meters for the editor: written by the audio thread, read (and the peaks reset) by the editor's timer.
    std::atomic<float> reductionDb { 0.0f };
    std::atomic<float> reductionPeakDb { 0.0f };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<std::int32_t> blockCount { 0 };

    // Reached only by the processor's own calls; public so that tests can inspect the engine.
    std::atomic<float>* knobValue = nullptr;
    vorl::Engine engine;

    std::atomic<float> savedLevelDb { 0.0f };
    std::atomic<double> savedSeconds { 0.0 };
    std::atomic<float> restoreLevelDb { 0.0f };
    std::atomic<double> restoreSeconds { 0.0 };
    std::atomic<bool> restorePending { false };

    static constexpr int latencySamples = 47;
    static constexpr int maxChunkSamples = 64;

private:
    // The engine set up for sampleRate (Hz) with its signal state cleared, the knob without a glide
    // and a waiting restore taken; what was learned and the meters stay.
    void restart (double sampleRate);

    // After the engine's set-up or clearing: the knob without a glide and a waiting restore taken.
    void restartKnob();

    // setStateInformation's work, which may throw when memory runs out.
    void loadState (const void* data, int sizeInBytes);

    // The knob's listener. Only an editor opens a gesture (hosts set the value without one), so the
    // end of one that moved the knob tells the host that the state to save has changed: a host that
    // is not processing, or one that keeps parameter messages out of its session, would otherwise
    // not know. Message thread.
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    float valueAtGestureStart = 0.0f; // normalised; message thread only

    // Clears the output channels that have no input; returns how many channels carry input to output.
    int clearOutputsBeyondInputs (juce::AudioBuffer<float>&) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlProcessor)
};

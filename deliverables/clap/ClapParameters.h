#pragma once

#include "ClapAbi.h"
#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vorl::clap
{

// Copies text into one of CLAP's fixed name fields, cut to fit and always terminated.
void copyText (char* destination, std::size_t capacity, const juce::String& text);

// The processor's parameters as clap_plugin_params presents them, and the two ways a change
// crosses between host and processor. Owned by the instance; made in init, gone before the processor.
//
// It also tells the host when the state to save changed beyond what parameter events carry: the
// processor reports that at the end of each of the editor's gestures, and the host hears it at once
// (mark_dirty), whether or not it processes or flushes.
//
// Thread rules, as CLAP names the threads (JUCE's message thread is the host's main thread):
// - Main thread only: construction and destruction, info, valueToText, textToValue,
//   deliverHostChanges, the StateLoad guard, and the processor's listener calls that carry the
//   editor's edits and its state reports (any that come on another thread are dropped).
// - Audio thread (process, or flush while active): applyHostEvent and sendEditorEvents. They take no
//   lock and allocate nothing: they touch only the parameters' atomics (JUCE's own value and the
//   plain value the processor reads), the host-change counters and flags below, the read end of the
//   editor queue and each parameter's gestureOpen flag, which only whoever empties the queue touches.
// - Any thread: count and value, which read the fixed list and the plain values' atomics.
// - Atomic: every value and flag both sides touch; the editor queue is a single-writer (main
//   thread), single-reader (the queue's emptier) FIFO of fixed size. When it is full, edits are
//   dropped and the next emptying tells the host where each parameter ended up instead.
class ClapParameters final : private juce::AudioProcessorListener
{
public:
    // Lists the processor's ranged parameters and listens to it; main thread. hostParams and
    // hostState may be null.
    ClapParameters (const clap_host& host, VorlProcessor& processor, const clap_host_params* hostParams,
                    const clap_host_state* hostState);
    ~ClapParameters() override;

    ClapParameters (const ClapParameters&) = delete;
    ClapParameters& operator= (const ClapParameters&) = delete;

    // As the clap_plugin_params functions; values are the parameters' plain values.
    std::uint32_t count() const noexcept;
    bool info (std::uint32_t index, clap_param_info& info) const;
    bool value (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* text, std::uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& value) const;

    // Takes the host's events and hands over the editor's. onMainThread: the host called it while
    // inactive, so the editor may hear of the host's changes right away.
    void flush (const clap_input_events* in, const clap_output_events* out, bool onMainThread) noexcept;

    // One host event from process() or flush(); all but parameter values are ignored. Audio thread.
    void applyHostEvent (const clap_event_header* header) noexcept;

    // Pushes the editor's queued edits to the host. Audio thread, or flush's thread.
    void sendEditorEvents (const clap_output_events* out) noexcept;

    // Tells listeners (the editor, the parameter tree) of host changes made since the last call. Main thread.
    void deliverHostChanges();

    // While one is alive, the processor's parameter changes come from a state load, not the editor.
    class StateLoad
    {
    public:
        explicit StateLoad (ClapParameters& owner) noexcept : quiet (owner.loadingState, true) {}

    private:
        juce::ScopedValueSetter<bool> quiet;
    };

private:
    struct Parameter
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* plainValue = nullptr; // what the processor reads on its audio thread
        clap_id id = CLAP_INVALID_ID;
        std::atomic<bool> changedByHost { false };
        // The host's latest value and a count of its changes, so that the main thread can tell
        // when one arrived while it was bringing the parameter tree up to date.
        std::atomic<float> hostPlainValue { 0.0f };
        std::atomic<std::uint32_t> hostChanges { 0 };
        bool gestureOpen = false; // as reported to the host; touched by whoever empties the queue
    };

    // An editor change waiting for process() or flush().
    struct EditorEvent
    {
        std::uint16_t type = 0;
        std::uint32_t parameterIndex = 0;
        double plainValue = 0.0;
    };

    Parameter* findParameter (clap_id id) const noexcept;
    int listIndexOf (int processorIndex) const noexcept;
    void setFromHost (Parameter& parameter, double plainValue) noexcept;
    void reapplyHostValue (Parameter& parameter) noexcept;
    bool pushEditorEvent (const clap_output_events& out, const EditorEvent& event) noexcept;
    void noteEditorEvent (std::uint16_t type, int processorIndex, float normalisedValue);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    const clap_host& host;
    VorlProcessor& vorl;
    const clap_host_params* hostParams;
    const clap_host_state* hostState;

    std::vector<std::unique_ptr<Parameter>> parameters;
    std::atomic<bool> hostChangesPending { false };
    bool deliveringHostChanges = false;
    bool loadingState = false;

    static constexpr int editorQueueSize = 512;
    std::array<EditorEvent, editorQueueSize> editorQueue;
    juce::AbstractFifo editorFifo { editorQueueSize };
    std::atomic<bool> editorEventsLost { false };
};

} // namespace vorl::clap

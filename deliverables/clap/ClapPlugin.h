#pragma once

#include "ClapAbi.h"
#include "ClapEditor.h"
#include "ClapEventLoop.h"
#include "PluginProcessor.h"

#include <array>
#include <memory>
#include <vector>

namespace vorl::clap
{

// The one plug-in this library offers.
extern const clap_plugin_descriptor descriptor;

class Plugin;

// The clap_plugin a host sees for an instance: its functions and extensions (ClapInterface.cpp).
clap_plugin clapFaceOf (Plugin& instance);

// One CLAP plug-in instance: the processor made by createPluginFilter, presented to a CLAP host.
//
// Threads, as CLAP names them: the host's main thread runs everything here except process(),
// start/stop/reset and, while active, flush(), which run on its audio thread. JUCE's message thread
// is the host's main thread. Parameter changes cross between the two without locks: a host change
// is written to the parameter's atomics on the audio thread and announced to the editor on the next
// main-thread callback; an editor change goes into a fixed queue that process() or flush() empties.
class Plugin final : private juce::AudioProcessorListener
{
public:
    // A new, uninitialised instance for the host; any thread. init() makes the processor.
    static Plugin* create (const clap_host& host);

    ~Plugin() override;

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    // The C face the host calls through.
    const clap_plugin* clapPlugin() const noexcept { return &clapObject; }

    // The initialised instance behind a host's plug-in pointer, or null.
    static Plugin* from (const clap_plugin* plugin) noexcept;

    // The instance behind a host's plug-in pointer, initialised or not, or null.
    static Plugin* fromAnyState (const clap_plugin* plugin) noexcept;

    // The wrapped processor; used by this layer's own tests.
    VorlProcessor& processor() noexcept { return *vorl; }

    // Lifecycle, as the clap_plugin functions of the same names.
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process (const clap_process& block) noexcept;
    void onMainThread();

    // Audio ports, as clap_plugin_audio_ports and clap_plugin_audio_ports_config.
    bool portInfo (std::uint32_t index, bool isInput, clap_audio_port_info& info) const;
    bool portsConfig (std::uint32_t index, clap_audio_ports_config& config) const;
    bool selectPortsConfig (clap_id configId);

    // Parameters, as clap_plugin_params; values are the parameters' plain values.
    std::uint32_t parameterCount() const noexcept;
    bool parameterInfo (std::uint32_t index, clap_param_info& info) const;
    bool parameterValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* text, std::uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& value) const;
    void flush (const clap_input_events* in, const clap_output_events* out) noexcept;

    // State, as clap_plugin_state.
    bool saveState (const clap_ostream& stream);
    bool loadState (const clap_istream& stream);

    // Latency and tail, in samples.
    std::uint32_t latencySamples() const;
    std::uint32_t tailSamples() const;

    // Editor, as clap_plugin_gui; sizes in physical pixels.
    bool guiApiSupported (const char* api, bool isFloating) const;
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();
    bool guiSetScale (double scale);
    bool guiGetSize (std::uint32_t& width, std::uint32_t& height) const;
    bool guiCanResize() const;
    bool guiResizeHints (clap_gui_resize_hints& hints) const;
    bool guiAdjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool guiSetSize (std::uint32_t width, std::uint32_t height);
    bool guiSetParent (const clap_window& window);
    bool guiShow (bool visible);

    // Host timer and descriptor callbacks.
    void timerFired (clap_id timerId);
    void descriptorReady (int fd);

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

    explicit Plugin (const clap_host& host);

    Parameter* findParameter (clap_id id) const noexcept;
    Parameter* parameterForIndex (int processorIndex) const noexcept;
    void applyHostEvent (const clap_event_header* header) noexcept;
    void setFromHost (Parameter& parameter, double plainValue) noexcept;
    void deliverHostChanges();
    void reapplyHostValue (Parameter& parameter) noexcept;
    void sendEditorEvents (const clap_output_events* out) noexcept;
    bool pushEditorEvent (const clap_output_events& out, const EditorEvent& event) noexcept;
    void noteEditorEvent (std::uint16_t type, int processorIndex, float normalisedValue);
    void render (float* const* channels, std::uint32_t start, std::uint32_t count) noexcept;
    bool isOurStateBlock (const juce::MemoryBlock& block) const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    // JUCE stays alive (message manager on the main thread, X connection) while any instance does.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceLifetime;

    const clap_host& host;
    clap_plugin clapObject {};
    std::unique_ptr<VorlProcessor> vorl;

    const clap_host_params* hostParams = nullptr;
    const clap_host_gui* hostGui = nullptr;
    const clap_host_timer_support* hostTimers = nullptr;
    const clap_host_posix_fd_support* hostFds = nullptr;

    std::vector<std::unique_ptr<Parameter>> parameters;
    std::atomic<bool> hostChangesPending { false };
    bool deliveringHostChanges = false;
    bool loadingState = false;

    static constexpr int editorQueueSize = 512;
    std::array<EditorEvent, editorQueueSize> editorQueue;
    juce::AbstractFifo editorFifo { editorQueueSize };
    std::atomic<bool> editorEventsLost { false };

    std::atomic<bool> active { false };
    std::uint32_t maxFramesPerBlock = 0;
    int numChannels = 2;
    juce::AudioBuffer<float> blockView;
    juce::MidiBuffer noMidi;

    std::unique_ptr<HostEventLoop> eventLoop;
    std::unique_ptr<EditorWindow> editorWindow;
};

} // namespace vorl::clap

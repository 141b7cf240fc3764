#pragma once

#include "ClapAbi.h"
#include "ClapEditor.h"
#include "ClapEventLoop.h"
#include "ClapParameters.h"
#include "PluginProcessor.h"

#include <atomic>
#include <memory>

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
// is the host's main thread. Parameter changes cross between the two in ClapParameters, whose
// thread rules are stated there.
class Plugin final
{
public:
    // A new, uninitialised instance for the host; any thread. init() makes the processor.
    static Plugin* create (const clap_host& host);

    ~Plugin();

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

    // Parameters, as clap_plugin_params; flush as the function of that name.
    ClapParameters& parameters() noexcept { return *bridge; }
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
    explicit Plugin (const clap_host& host);

    void render (float* const* channels, std::uint32_t start, std::uint32_t count) noexcept;
    bool isOurStateBlock (const juce::MemoryBlock& block) const;

    // JUCE stays alive (message manager on the main thread, X connection) while any instance does.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceLifetime;

    const clap_host& host;
    clap_plugin clapObject {};
    std::unique_ptr<VorlProcessor> vorl;

    std::unique_ptr<ClapParameters> bridge;

    const clap_host_gui* hostGui = nullptr;
    const clap_host_timer_support* hostTimers = nullptr;
    const clap_host_posix_fd_support* hostFds = nullptr;

    std::atomic<bool> active { false };
    std::uint32_t maxFramesPerBlock = 0;
    int numChannels = 2;
    juce::AudioBuffer<float> blockView;
    juce::MidiBuffer noMidi;

    std::unique_ptr<HostEventLoop> eventLoop;
    std::unique_ptr<EditorWindow> editorWindow;
};

} // namespace vorl::clap

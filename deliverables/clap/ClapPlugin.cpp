#include "ClapPlugin.h"

#include "StateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorl::clap
{
namespace
{
// A state block is a few hundred bytes; anything near this size is not ours.
constexpr std::uint64_t maxStateBytes = 1u << 20;
constexpr std::uint64_t stateReadChunk = 4096;

// Config ids double as the channel count of the main ports.
constexpr clap_id stereoConfig = 2;
constexpr clap_id monoConfig = 1;

template <typename Extension>
const Extension* hostExtension (const clap_host& host, const char* id)
{
    if (host.get_extension == nullptr)
        return nullptr;
    return static_cast<const Extension*> (host.get_extension (&host, id));
}

std::unique_ptr<VorlProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    if (auto* vorl = dynamic_cast<VorlProcessor*> (made.get()))
    {
        made.release();
        return std::unique_ptr<VorlProcessor> (vorl);
    }
    return {};
}

// The host's audio buffers for one direction, when they can carry the given channel count.
float** mainChannels (const clap_audio_buffer* buffers, std::uint32_t count, int channels)
{
    if (buffers == nullptr || count < 1 || buffers[0].data32 == nullptr
        || buffers[0].channel_count < static_cast<std::uint32_t> (channels))
        return nullptr;
    for (auto c = 0; c < channels; ++c)
        if (buffers[0].data32[c] == nullptr)
            return nullptr;
    return buffers[0].data32;
}

// Hosts may reuse their buffer records from block to block: a stale mask would mark our output constant.
void clearConstantMasks (const clap_process& block) noexcept
{
    if (block.audio_outputs != nullptr)
        for (std::uint32_t port = 0; port < block.audio_outputs_count; ++port)
            block.audio_outputs[port].constant_mask = 0;
}

void silenceOutputs (const clap_process& block) noexcept
{
    clearConstantMasks (block);
    if (block.audio_outputs == nullptr)
        return;
    for (std::uint32_t port = 0; port < block.audio_outputs_count; ++port)
    {
        const auto& buffer = block.audio_outputs[port];
        if (buffer.data32 == nullptr)
            continue;
        for (std::uint32_t c = 0; c < buffer.channel_count; ++c)
            if (buffer.data32[c] != nullptr)
                std::memset (buffer.data32[c], 0, block.frames_count * sizeof (float));
    }
}
} // namespace

// ---- Life of an instance -----------------------------------------------------------------------

Plugin* Plugin::create (const clap_host& host)
{
    return new Plugin (host);
}

Plugin::Plugin (const clap_host& hostIn) : host (hostIn), clapObject (clapFaceOf (*this))
{
}

Plugin::~Plugin()
{
    editorWindow.reset();
    eventLoop.reset();
    bridge.reset();
    if (vorl != nullptr && active)
        vorl->releaseResources();
    vorl.reset();
    juceLifetime.reset();
}

Plugin* Plugin::from (const clap_plugin* plugin) noexcept
{
    auto* instance = fromAnyState (plugin);
    return instance != nullptr && instance->vorl != nullptr ? instance : nullptr;
}

Plugin* Plugin::fromAnyState (const clap_plugin* plugin) noexcept
{
    if (plugin == nullptr || plugin->plugin_data == nullptr)
        return nullptr;
    return static_cast<Plugin*> (plugin->plugin_data);
}

bool Plugin::init()
{
    if (vorl != nullptr)
        return true;

    // The host may create instances on any thread, but init comes on its main thread: JUCE's
    // message thread is made here, and so is everything that needs it.
    juceLifetime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    auto made = makeProcessor();
    if (made == nullptr)
        return false;

    // Extensions with a missing function count as not offered: we never call through a null.
    auto* hostParams = hostExtension<clap_host_params> (host, CLAP_EXT_PARAMS);
    if (hostParams != nullptr && hostParams->request_flush == nullptr)
        hostParams = nullptr;
    auto* hostState = hostExtension<clap_host_state> (host, CLAP_EXT_STATE);
    if (hostState != nullptr && hostState->mark_dirty == nullptr)
        hostState = nullptr;
    hostGui = hostExtension<clap_host_gui> (host, CLAP_EXT_GUI);
    if (hostGui != nullptr && hostGui->request_resize == nullptr)
        hostGui = nullptr;
    hostTimers = hostExtension<clap_host_timer_support> (host, CLAP_EXT_TIMER_SUPPORT);
    if (hostTimers != nullptr && (hostTimers->register_timer == nullptr || hostTimers->unregister_timer == nullptr))
        hostTimers = nullptr;
    hostFds = hostExtension<clap_host_posix_fd_support> (host, CLAP_EXT_POSIX_FD_SUPPORT);
    if (hostFds != nullptr && (hostFds->register_fd == nullptr || hostFds->unregister_fd == nullptr))
        hostFds = nullptr;

    // The instance counts as initialised once the processor is in place, so everything it needs is
    // made first; should any of it fail, what was made goes with the processor.
    auto madeBridge = std::make_unique<ClapParameters> (host, *made, hostParams, hostState);
    eventLoop = std::make_unique<HostEventLoop> (host, hostTimers, hostFds);
    numChannels = std::max (1, made->getMainBusNumOutputChannels());
    vorl = std::move (made);
    bridge = std::move (madeBridge);
    return true;
}

bool Plugin::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    if (active || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames < 1 || minFrames > maxFrames
        || maxFrames > static_cast<std::uint32_t> (std::numeric_limits<int>::max()))
        return false;

    const auto blockSize = static_cast<int> (maxFrames);
    vorl->setRateAndBufferSizeDetails (sampleRate, blockSize);
    vorl->prepareToPlay (sampleRate, blockSize);
    maxFramesPerBlock = maxFrames;
    active = true;
    return true;
}

void Plugin::deactivate()
{
    if (! active)
        return;
    active = false;
    vorl->releaseResources();
}

bool Plugin::startProcessing() noexcept
{
    return active;
}

void Plugin::stopProcessing() noexcept
{
}

void Plugin::reset() noexcept
{
    // Clears the processor's signal state as an activation would, without allocating or locking.
    vorl->reset();
}

void Plugin::onMainThread()
{
    if (eventLoop != nullptr)
        eventLoop->catchUp();
    bridge->deliverHostChanges();
}

// ---- Audio ----------------------------------------------------------------------------------------

clap_process_status Plugin::process (const clap_process& block) noexcept
{
    const auto frames = block.frames_count;
    auto** outputs = mainChannels (block.audio_outputs, block.audio_outputs_count, numChannels);
    auto** inputs = mainChannels (block.audio_inputs, block.audio_inputs_count, numChannels);

    if (! active || frames > maxFramesPerBlock || (frames > 0 && (outputs == nullptr || inputs == nullptr)))
    {
        silenceOutputs (block);
        return CLAP_PROCESS_ERROR;
    }

    clearConstantMasks (block);

    // The processor works in place on the output; a host that keeps separate buffers gets a copy.
    if (frames > 0)
        for (auto c = 0; c < numChannels; ++c)
            if (outputs[c] != inputs[c])
                std::memmove (outputs[c], inputs[c], frames * sizeof (float));

    bridge->sendEditorEvents (block.out_events);

    // Parameter changes take effect at their own sample: the block is cut at each one.
    std::uint32_t done = 0;
    const auto* in = block.in_events;
    const auto count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);
        if (header == nullptr)
            continue;
        const auto at = std::min (header->time, frames);
        if (at > done)
        {
            render (outputs, done, at - done);
            done = at;
        }
        bridge->applyHostEvent (header);
    }
    if (frames > done)
        render (outputs, done, frames - done);

    return CLAP_PROCESS_CONTINUE;
}

void Plugin::render (float* const* channels, std::uint32_t start, std::uint32_t count) noexcept
{
    blockView.setDataToReferTo (channels, numChannels, static_cast<int> (start), static_cast<int> (count));
    vorl->processBlock (blockView, noMidi);
}

// ---- Ports ----------------------------------------------------------------------------------------

bool Plugin::portInfo (std::uint32_t index, bool isInput, clap_audio_port_info& info) const
{
    if (index != 0)
        return false;

    const auto* bus = vorl->getBus (isInput, 0);
    info = {};
    info.id = 0;
    copyText (info.name, sizeof (info.name),
              bus != nullptr ? bus->getName() : juce::String (isInput ? "Input" : "Output"));
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = static_cast<std::uint32_t> (numChannels);
    info.port_type = numChannels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info.in_place_pair = 0; // the input and output ports share id 0
    return true;
}

bool Plugin::portsConfig (std::uint32_t index, clap_audio_ports_config& config) const
{
    if (index > 1)
        return false;

    const auto channels = index == 0 ? 2u : 1u;
    const auto* type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    config = {};
    config.id = index == 0 ? stereoConfig : monoConfig;
    copyText (config.name, sizeof (config.name), channels == 1 ? "Mono" : "Stereo");
    config.input_port_count = 1;
    config.output_port_count = 1;
    config.has_main_input = true;
    config.main_input_channel_count = channels;
    config.main_input_port_type = type;
    config.has_main_output = true;
    config.main_output_channel_count = channels;
    config.main_output_port_type = type;
    return true;
}

bool Plugin::selectPortsConfig (clap_id configId)
{
    if (active || (configId != stereoConfig && configId != monoConfig))
        return false;

    const auto set = configId == monoConfig ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! vorl->setBusesLayout (layout))
        return false;

    numChannels = set.size();
    return true;
}

// ---- Parameters -----------------------------------------------------------------------------------

void Plugin::flush (const clap_input_events* in, const clap_output_events* out) noexcept
{
    // Inactive, flush runs on the main thread; active, on the audio thread.
    bridge->flush (in, out, ! active);
}

// ---- State ----------------------------------------------------------------------------------------

bool Plugin::saveState (const clap_ostream& stream)
{
    bridge->deliverHostChanges();

    juce::MemoryBlock block;
    vorl->getStateInformation (block);
    if (block.isEmpty())
        return false;

    // The host may take the block a few bytes at a time.
    const auto* data = static_cast<const char*> (block.getData());
    std::uint64_t remaining = block.getSize();
    while (remaining > 0)
    {
        const auto written = stream.write (&stream, data, remaining);
        if (written <= 0 || static_cast<std::uint64_t> (written) > remaining)
            return false;
        data += written;
        remaining -= static_cast<std::uint64_t> (written);
    }
    return true;
}

bool Plugin::loadState (const clap_istream& stream)
{
    juce::MemoryBlock block;
    char chunk[stateReadChunk];
    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got == 0)
            break;
        if (got < 0 || static_cast<std::uint64_t> (got) > sizeof (chunk)
            || block.getSize() + static_cast<std::uint64_t> (got) > maxStateBytes)
            return false;
        block.append (chunk, static_cast<std::size_t> (got));
    }

    if (! isOurStateBlock (block))
        return false;

    // The host that loads a state reads the values from us itself; asking it to rescan them would
    // count as a change of the session it has just opened.
    const ClapParameters::StateLoad quiet (*bridge);
    vorl->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return true;
}

bool Plugin::isOurStateBlock (const juce::MemoryBlock& block) const
{
    // JUCE's XML block: a 4-byte magic number, the 4-byte length of the text, then the text. A block
    // cut short must be refused even when what is left still parses.
    constexpr std::size_t headerBytes = 8;
    if (block.getSize() <= headerBytes)
        return false;
    const auto textBytes =
        static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4));
    if (textBytes > block.getSize() - headerBytes)
        return false;

    if (! isShallowXmlBlock (block.getData(), static_cast<int> (block.getSize())))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr && xml->hasTagName (vorl->apvts.state.getType().toString());
}

// ---- Latency and tail -----------------------------------------------------------------------------

std::uint32_t Plugin::latencySamples() const
{
    return static_cast<std::uint32_t> (std::max (0, vorl->getLatencySamples()));
}

std::uint32_t Plugin::tailSamples() const
{
    const auto seconds = vorl->getTailLengthSeconds();
    if (! (seconds > 0.0))
        return 0;
    constexpr auto endless = static_cast<std::uint32_t> (std::numeric_limits<std::int32_t>::max());
    const auto samples = seconds * vorl->getSampleRate();
    return samples >= endless ? endless : static_cast<std::uint32_t> (std::lround (samples));
}

// ---- Editor ---------------------------------------------------------------------------------------

bool Plugin::guiApiSupported (const char* api, bool isFloating) const
{
    // What the editor can do, whatever this host offers: some hosts ask once, on a probe instance
    // whose host offers nothing, and remember the answer for every instance they make later.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool Plugin::guiCreate (const char* api, bool isFloating)
{
    // Without the host's timer or descriptor callbacks nothing would ever draw or answer input.
    const auto driven = eventLoop != nullptr && eventLoop->isDriven();
    if (editorWindow != nullptr || ! guiApiSupported (api, isFloating) || ! driven || ! vorl->hasEditor())
        return false;

    // Without an X server there is nothing to draw on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;

    auto window = std::make_unique<EditorWindow> (*vorl, [this] (PixelSize size) {
        return hostGui == nullptr || hostGui->request_resize (&host, size.width, size.height);
    });
    if (! window->hasEditor())
        return false;

    editorWindow = std::move (window);
    return true;
}

void Plugin::guiDestroy()
{
    editorWindow.reset();
}

bool Plugin::guiSetScale (double scale)
{
    return editorWindow != nullptr && editorWindow->setHostScale (scale);
}

bool Plugin::guiGetSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editorWindow == nullptr)
        return false;
    const auto size = editorWindow->pixelSize();
    width = size.width;
    height = size.height;
    return true;
}

bool Plugin::guiCanResize() const
{
    return editorWindow != nullptr && editorWindow->isResizable();
}

bool Plugin::guiResizeHints (clap_gui_resize_hints& hints) const
{
    if (editorWindow == nullptr)
        return false;
    hints = {};
    hints.can_resize_horizontally = editorWindow->isResizable();
    hints.can_resize_vertically = editorWindow->isResizable();
    hints.preserve_aspect_ratio = editorWindow->aspectRatio (hints.aspect_ratio_width, hints.aspect_ratio_height);
    return true;
}

bool Plugin::guiAdjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editorWindow == nullptr || ! editorWindow->isResizable())
        return false;
    const auto adjusted = editorWindow->adjustPixelSize ({ width, height });
    width = adjusted.width;
    height = adjusted.height;
    return true;
}

bool Plugin::guiSetSize (std::uint32_t width, std::uint32_t height)
{
    return editorWindow != nullptr && editorWindow->setPixelSize ({ width, height });
}

bool Plugin::guiSetParent (const clap_window& window)
{
    if (editorWindow == nullptr || (window.api != nullptr && std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0))
        return false;
    return editorWindow->attachTo (window.x11);
}

bool Plugin::guiShow (bool visible)
{
    if (editorWindow == nullptr)
        return false;
    editorWindow->setVisible (visible);
    return true;
}

// ---- Host callbacks -------------------------------------------------------------------------------

void Plugin::timerFired (clap_id timerId)
{
    if (eventLoop != nullptr)
        eventLoop->timerFired (timerId);
    bridge->deliverHostChanges();
}

void Plugin::descriptorReady (int fd)
{
    if (eventLoop != nullptr)
        eventLoop->descriptorReady (fd);
}

} // namespace vorl::clap

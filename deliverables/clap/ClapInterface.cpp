/*
 * These are the C functions a CLAP host calls through a clap_plugin record and its extension
 * tables. Each one turns the host's pointer back into its Plugin and forwards the call. Most
 * functions look the instance up through self, which gives null until init has made the processor.
 * Only init and destroy accept an instance in any state. A null instance or null argument ends as
 * false, 0 or CLAP_PROCESS_ERROR. Main-thread work that can allocate is run inside failSafe.
 * clapFaceOf builds the record the host receives, and get_extension hands out the static tables
 * defined here.
 */
#include "ClapPlugin.h"

#include <cstring>
#include <utility>

// The C functions a host calls, each finding its instance and handing over to it. Null pointers
// from the host, and calls on an instance that is not initialised, end here as failures.

namespace vorl::clap
{
namespace
{
// Plugin::from gives null both for a null or data-less pointer and for an instance whose processor
// does not exist yet, so every caller of self refuses uninitialised instances.
Plugin* self (const clap_plugin* plugin) noexcept
{
    return Plugin::from (plugin);
}

// Main-thread calls that build strings, XML or windows can run out of memory; a C host must see
// a failure, never an exception.
template <typename Call>
bool failSafe (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return false;
    }
}

bool pluginInit (const clap_plugin* plugin)
{
    // self would refuse here, because init is the call that makes the processor; Plugin::init
    // returns true at once on a second call.
    auto* p = Plugin::fromAnyState (plugin);
    return p != nullptr && failSafe ([p] { return p->init(); });
}

void pluginDestroy (const clap_plugin* plugin)
{
    // Runs in any state, including after a failed init; deleting a null pointer does nothing.
    delete Plugin::fromAnyState (plugin);
}

bool pluginActivate (const clap_plugin* plugin, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    auto* p = self (plugin);
    // Plugin::activate refuses a second activation, a non-finite or non-positive rate, maxFrames
    // below 1 or above INT_MAX, and minFrames above maxFrames.
    return p != nullptr && failSafe ([=] { return p->activate (sampleRate, minFrames, maxFrames); });
}

void pluginDeactivate (const clap_plugin* plugin)
{
    if (auto* p = self (plugin))
        p->deactivate();
}

bool pluginStartProcessing (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    // No failSafe: Plugin::startProcessing is noexcept and only reports whether the instance is
    // active.
    return p != nullptr && p->startProcessing();
}

void pluginStopProcessing (const clap_plugin* plugin)
{
    if (auto* p = self (plugin))
        p->stopProcessing();
}

void pluginReset (const clap_plugin* plugin)
{
    if (auto* p = self (plugin))
        p->reset();
}

clap_process_status pluginProcess (const clap_plugin* plugin, const clap_process* block)
{
    auto* p = self (plugin);
    // A missing block gets an error here; Plugin::process itself silences the outputs when their
    // buffers are unusable.
    if (p == nullptr || block == nullptr)
        return CLAP_PROCESS_ERROR;
    return p->process (*block);
}

void pluginOnMainThread (const clap_plugin* plugin)
{
    // Telling the editor and the parameter tree of the host's changes builds strings and values.
    if (auto* p = self (plugin))
        failSafe ([p] {
            p->onMainThread();
            return true;
        });
}

std::uint32_t portsCount (const clap_plugin* plugin, bool)
{
    // One main port in each direction, whatever the direction flag; portInfo accepts only index 0.
    return self (plugin) != nullptr ? 1 : 0;
}

bool portsGet (const clap_plugin* plugin, std::uint32_t index, bool isInput, clap_audio_port_info* info)
{
    auto* p = self (plugin);
    return p != nullptr && info != nullptr && p->portInfo (index, isInput, *info);
}

const clap_plugin_audio_ports audioPorts { portsCount, portsGet };

std::uint32_t configCount (const clap_plugin* plugin)
{
    // Index 0 is stereo (id 2) and index 1 is mono (id 1); ids double as channel counts, and
    // selection is refused while active.
    return self (plugin) != nullptr ? 2 : 0;
}

bool configGet (const clap_plugin* plugin, std::uint32_t index, clap_audio_ports_config* config)
{
    auto* p = self (plugin);
    return p != nullptr && config != nullptr && p->portsConfig (index, *config);
}

bool configSelect (const clap_plugin* plugin, clap_id id)
{
    auto* p = self (plugin);
    return p != nullptr && p->selectPortsConfig (id);
}

const clap_plugin_audio_ports_config audioPortsConfig { configCount, configGet, configSelect };

std::uint32_t paramsCount (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    return p != nullptr ? p->parameters().count() : 0;
}

bool paramsGetInfo (const clap_plugin* plugin, std::uint32_t index, clap_param_info* info)
{
    auto* p = self (plugin);
    return p != nullptr && info != nullptr && p->parameters().info (index, *info);
}

bool paramsGetValue (const clap_plugin* plugin, clap_id id, double* value)
{
    auto* p = self (plugin);
    return p != nullptr && value != nullptr && p->parameters().value (id, *value);
}

bool paramsValueToText (const clap_plugin* plugin, clap_id id, double value, char* text, std::uint32_t capacity)
{
    auto* p = self (plugin);
    // Zero capacity is refused here, so the length passed on, capacity minus one, is never
    // negative.
    return p != nullptr && text != nullptr && capacity > 0
           && failSafe ([=] { return p->parameters().valueToText (id, value, text, capacity); });
}

bool paramsTextToValue (const clap_plugin* plugin, clap_id id, const char* text, double* value)
{
    auto* p = self (plugin);
    return p != nullptr && text != nullptr && value != nullptr
           && failSafe ([=] { return p->parameters().textToValue (id, text, *value); });
}

void paramsFlush (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out)
{
    if (auto* p = self (plugin))
        p->flush (in, out);
}

const clap_plugin_params params { paramsCount,       paramsGetInfo,     paramsGetValue,
                                  paramsValueToText, paramsTextToValue, paramsFlush };

bool stateSave (const clap_plugin* plugin, const clap_ostream* stream)
{
    auto* p = self (plugin);
    // saveState calls write in a loop until every byte is taken, so a missing write function must
    // be caught before it starts.
    return p != nullptr && stream != nullptr && stream->write != nullptr
           && failSafe ([=] { return p->saveState (*stream); });
}

bool stateLoad (const clap_plugin* plugin, const clap_istream* stream)
{
    auto* p = self (plugin);
    // loadState reads until the stream reports 0, refusing a negative count or more than 1 MiB.
    return p != nullptr && stream != nullptr && stream->read != nullptr
           && failSafe ([=] { return p->loadState (*stream); });
}

const clap_plugin_state state { stateSave, stateLoad };

std::uint32_t latencyGet (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    // A negative latency from the processor reaches the host as 0.
    return p != nullptr ? p->latencySamples() : 0;
}

const clap_plugin_latency latency { latencyGet };

std::uint32_t tailGet (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    // Seconds times the current sample rate, rounded; a non-positive length gives 0, and a very
    // long one is capped at INT32_MAX.
    return p != nullptr ? p->tailSamples() : 0;
}

const clap_plugin_tail tail { tailGet };

bool guiIsApiSupported (const clap_plugin* plugin, const char* api, bool isFloating)
{
    auto* p = self (plugin);
    return p != nullptr && p->guiApiSupported (api, isFloating);
}

bool guiGetPreferredApi (const clap_plugin* plugin, const char** api, bool* isFloating)
{
    auto* p = self (plugin);
    // Only embedded X11 is offered, and only when the editor supports it.
    if (p == nullptr || api == nullptr || isFloating == nullptr || ! p->guiApiSupported (CLAP_WINDOW_API_X11, false))
        return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool guiCreate (const clap_plugin* plugin, const char* api, bool isFloating)
{
    auto* p = self (plugin);
    // Plugin::guiCreate also needs the host to drive the event loop, an editor and a primary
    // display, and refuses a second window.
    return p != nullptr && failSafe ([=] { return p->guiCreate (api, isFloating); });
}

void guiDestroy (const clap_plugin* plugin)
{
    if (auto* p = self (plugin))
        p->guiDestroy();
}

bool guiSetScale (const clap_plugin* plugin, double scale)
{
    auto* p = self (plugin);
    return p != nullptr && p->guiSetScale (scale);
}

bool guiGetSize (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height)
{
    auto* p = self (plugin);
    return p != nullptr && width != nullptr && height != nullptr && p->guiGetSize (*width, *height);
}

bool guiCanResize (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    return p != nullptr && p->guiCanResize();
}

bool guiGetResizeHints (const clap_plugin* plugin, clap_gui_resize_hints* hints)
{
    auto* p = self (plugin);
    return p != nullptr && hints != nullptr && p->guiResizeHints (*hints);
}

bool guiAdjustSize (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height)
{
    auto* p = self (plugin);
    return p != nullptr && width != nullptr && height != nullptr && p->guiAdjustSize (*width, *height);
}

bool guiSetSize (const clap_plugin* plugin, std::uint32_t width, std::uint32_t height)
{
    auto* p = self (plugin);
    return p != nullptr && p->guiSetSize (width, height);
}

bool guiSetParent (const clap_plugin* plugin, const clap_window* window)
{
    auto* p = self (plugin);
    return p != nullptr && window != nullptr && p->guiSetParent (*window);
}

bool guiSetTransient (const clap_plugin*, const clap_window*)
{
    return false; // embedded only: there is no floating window to keep above the host's
}

// Nothing to do: only embedded windows are made, so there is no title of our own to set.
void guiSuggestTitle (const clap_plugin*, const char*)
{
}

bool guiShow (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    // Show and hide share one Plugin call, told apart by the flag.
    return p != nullptr && p->guiShow (true);
}

bool guiHide (const clap_plugin* plugin)
{
    auto* p = self (plugin);
    return p != nullptr && p->guiShow (false);
}

// A positional initialiser: the order must match the field order of clap_plugin_gui.
const clap_plugin_gui gui { guiIsApiSupported, guiGetPreferredApi, guiCreate,         guiDestroy,    guiSetScale,
                            guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
                            guiSetParent,      guiSetTransient,    guiSuggestTitle,   guiShow,       guiHide };

// Both run the editor's events, which paint and build strings.
void timerOnTimer (const clap_plugin* plugin, clap_id timerId)
{
    if (auto* p = self (plugin))
        failSafe ([=] {
            // Plugin::timerFired also delivers pending host parameter changes, so the editor
            // catches up even without on_main_thread.
            p->timerFired (timerId);
            return true;
        });
}

const clap_plugin_timer_support timerSupport { timerOnTimer };

void fdOnFd (const clap_plugin* plugin, int fd, std::uint32_t)
{
    if (auto* p = self (plugin))
        failSafe ([=] {
            p->descriptorReady (fd);
            return true;
        });
}

const clap_plugin_posix_fd_support fdSupport { fdOnFd };

const void* pluginGetExtension (const clap_plugin* plugin, const char* id)
{
    if (self (plugin) == nullptr || id == nullptr)
        return nullptr;

    // Rebuilt on each call; the pointers lead to the namespace-scope tables above, which outlive
    // every instance.
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
    };
    // Ids are compared by content, because the host's string need not be the same pointer as the
    // macro's.
    for (const auto& [name, extension] : extensions)
        if (std::strcmp (id, name) == 0)
            return extension;
    return nullptr;
}
} // namespace

// The record points at the instance through plugin_data, which is how fromAnyState later finds it,
// so the instance must outlive the record the host holds.
clap_plugin clapFaceOf (Plugin& instance)
{
    clap_plugin face {};
    // Every instance shares the same descriptor.
    face.desc = &descriptor;
    face.plugin_data = &instance;
    face.init = pluginInit;
    face.destroy = pluginDestroy;
    face.activate = pluginActivate;
    face.deactivate = pluginDeactivate;
    face.start_processing = pluginStartProcessing;
    face.stop_processing = pluginStopProcessing;
    face.reset = pluginReset;
    face.process = pluginProcess;
    face.get_extension = pluginGetExtension;
    face.on_main_thread = pluginOnMainThread;
    return face;
}

} // namespace vorl::clap

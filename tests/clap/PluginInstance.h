/*
 * Wraps one plug-in instance for a test host. The constructor creates it from the factory, runs
 * init, and looks up its params, state and GUI extensions. The destructor deactivates the plug-in
 * if it is active, then destroys it. The knob helpers read parameter index 0. save and load pass
 * state through the host's chunked streams.
 */
#pragma once

#include "TestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vorl::test
{

// Runs work on a thread of its own, as a host's audio thread, and waits for it.
inline void onAudioThread (const std::function<void()>& work)
{
    std::thread audio (work);
    audio.join();
}

// One plug-in instance made by the factory for a test host, destroyed with the object, with the
// extensions a host uses most.
class PluginInstance
{
public:
    PluginInstance (const clap_plugin_factory& factory, TestHost& hostIn)
        : host (hostIn), plugin (factory.create_plugin (&factory, host.clapHost(), VORL_CLAP_ID))
    {
        // If creation or init fails, every extension pointer stays null and ready stays false, but
        // a created plug-in is still destroyed by the destructor.
        if (plugin == nullptr || ! plugin->init (plugin))
            return;
        params = pluginExtension<clap_plugin_params> (plugin, CLAP_EXT_PARAMS);
        state = pluginExtension<clap_plugin_state> (plugin, CLAP_EXT_STATE);
        gui = pluginExtension<clap_plugin_gui> (plugin, CLAP_EXT_GUI);
        // The GUI extension is optional: ready needs only params and state.
        ready = params != nullptr && state != nullptr;
    }

    ~PluginInstance()
    {
        if (plugin == nullptr)
            return;
        // active mirrors the last activate's result, so a plug-in whose activation failed is never
        // deactivated here.
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    bool activate (double sampleRate, std::uint32_t maxFrames)
    {
        active = plugin->activate (plugin, sampleRate, 1, maxFrames);
        return active;
    }

    void deactivate()
    {
        plugin->deactivate (plugin);
        active = false;
    }

    clap_id knobId() const
    {
        clap_param_info info {};
        // The knob is whichever parameter sits at index 0; CLAP_INVALID_ID comes back when
        // get_info fails.
        return params->get_info (plugin, 0, &info) ? info.id : CLAP_INVALID_ID;
    }

    double knob() const
    {
        // Stays -1 unless get_value writes a value.
        double value = -1.0;
        params->get_value (plugin, knobId(), &value);
        return value;
    }

    // The default cap is 65536 bytes per write call; a smaller cap makes the plug-in loop over
    // partial writes. A failed save is recorded but its bytes are still returned.
    std::vector<char> save (std::uint64_t bytesPerWrite = 1 << 16) const
    {
        WriteStream out (bytesPerWrite);
        EXPECT_TRUE (state->save (plugin, out.stream()));
        return out.bytes;
    }

    bool load (const std::vector<char>& bytes, std::uint64_t bytesPerRead = 1 << 16) const
    {
        ReadStream in (bytes, bytesPerRead);
        return state->load (plugin, in.stream());
    }

    TestHost& host;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_gui* gui = nullptr;
    bool ready = false;
    bool active = false;
};

} // namespace vorl::test

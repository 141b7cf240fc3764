#pragma once

// The built bundle in a small host of ours: its library opened with dlopen as hosts open it, a
// plug-in instance with every port connected to buffers of ours, and the UI that JUCE's LV2 client
// publishes, embedded in an X window of ours and pumped through its idle interface. The build puts
// the bundle's library, folder and URI in VORL_LV2_LIBRARY, VORL_LV2_BUNDLE and VORL_LV2_URI.

#include "FacePixels.h"
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <thread>
#include <vector>

namespace vorl::test
{

// The editor at 1.5 times its 600 x 450 design, as the kit opens it on a 1920 x 1080 screen.
constexpr double uiScale = 1.5;

// A ceiling for a busy machine, never measured: an editor decodes its art again after the last one
// freed it, and the X server paints when it gets to it.
constexpr std::chrono::milliseconds showBudget { 30000 };

// The bundle's ports, as its dsp.ttl numbers them.
enum Port : std::uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    controlIn,
    controlOut,
    latency,
    freeWheeling,
    enabled,
    portCount
};

// The bundle's library, opened once per test program the way hosts open it.
inline void* bundleLibrary()
{
    static void* library = dlopen (VORL_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Function>
Function entryPoint (const char* name)
{
    return reinterpret_cast<Function> (dlsym (bundleLibrary(), name));
}

// One plug-in instance, active, with its ports connected to buffers of ours; silence goes in until
// a test puts something else in its inputs.
class ConnectedPlugin
{
public:
    ConnectedPlugin (std::uint32_t blockLength, double sampleRate)
        : blockSize (blockLength), host (static_cast<std::int32_t> (blockLength))
    {
        const auto descriptorFunction = entryPoint<LV2_Descriptor_Function> ("lv2_descriptor");
        descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;
        if (descriptor == nullptr)
            return;

        handle = host.instantiate (*descriptor, sampleRate, VORL_LV2_BUNDLE "/");
        if (handle == nullptr)
            return;

        for (auto& channel : audio)
            channel.assign (blockSize, 0.0f);
        clearInput();
        chunk = urids.id (LV2_ATOM__Chunk);
        void* const buffers[portCount] = { audio[0].data(), audio[1].data(),    audio[2].data(),
                                           audio[3].data(), inputSpace.data(),  outputSpace.data(),
                                           &latencyValue,   &freeWheelingValue, &enabledValue };
        for (std::uint32_t port = 0; port < portCount; ++port)
            descriptor->connect_port (handle, port, buffers[port]);
        descriptor->activate (handle);
    }

    ~ConnectedPlugin()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    ConnectedPlugin (const ConnectedPlugin&) = delete;
    ConnectedPlugin& operator= (const ConnectedPlugin&) = delete;

    // One block. The output sequence gets its capacity back first, as hosts hand it over.
    void run()
    {
        auto* out = reinterpret_cast<LV2_Atom*> (outputSpace.data());
        out->size = static_cast<std::uint32_t> (outputSpace.size() * sizeof (outputSpace[0]) - sizeof (LV2_Atom));
        out->type = chunk;
        descriptor->run (handle, blockSize);
    }

    // A loud plucked string at 196 Hz in both inputs, the given block of it, so that the meters
    // move and the face is busy.
    void pluck (std::uint32_t block)
    {
        for (std::uint32_t i = 0; i < blockSize; ++i)
        {
            const auto t = static_cast<float> ((block * blockSize + i) % 48000);
            audio[0][i] = audio[1][i] = 0.9f * std::exp (-t / 12000.0f) * std::sin (6.2831853f * 196.0f * t / 48000.0f);
        }
    }

    // Silence in both inputs again.
    void silence()
    {
        audio[0].assign (blockSize, 0.0f);
        audio[1].assign (blockSize, 0.0f);
    }

    // The atom input port's buffer, to forge events into, and its size in bytes.
    void* input() { return inputSpace.data(); }
    std::uint32_t inputSize() const { return static_cast<std::uint32_t> (inputSpace.size() * sizeof (inputSpace[0])); }

    // An empty sequence on the atom input port.
    void clearInput()
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (inputSpace.data());
        in->atom = { sizeof (LV2_Atom_Sequence_Body), urids.id (LV2_ATOM__Sequence) };
        in->body = {};
    }

    // What the last run wrote on the notify port.
    const LV2_Atom_Sequence& output() const { return *reinterpret_cast<const LV2_Atom_Sequence*> (outputSpace.data()); }

    const std::uint32_t blockSize;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    HostFeatures host;
    UridMap& urids = host.urids;

private:
    std::vector<float> audio[4];
    std::vector<std::uint64_t> inputSpace = std::vector<std::uint64_t> (512, 0);
    std::vector<std::uint64_t> outputSpace = std::vector<std::uint64_t> (8264 / 8 + 8, 0);
    LV2_URID chunk = 0;
    float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
};

// One UI's life in the host: instantiated into our window, pumped until it shows the face, cleaned up.
class EmbeddedUi
{
public:
    EmbeddedUi (LV2_Handle plugin, UridMap& urids, unsigned long parentWindow)
    {
        const auto descriptorFunction = entryPoint<LV2UI_DescriptorFunction> ("lv2ui_descriptor");
        descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;
        if (descriptor == nullptr)
            return;

        const LV2_Feature map { LV2_URID__map, &urids.map };
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (parentWindow) };
        const LV2_Feature instance { LV2_INSTANCE_ACCESS_URI, plugin };
        const LV2_Feature idleSupport { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { &map, &parent, &instance, &idleSupport, nullptr };
        const auto write = [] (LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
        handle =
            descriptor->instantiate (descriptor, VORL_LV2_URI, VORL_LV2_BUNDLE "/", write, nullptr, &widget, features);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~EmbeddedUi()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
    }

    EmbeddedUi (const EmbeddedUi&) = delete;
    EmbeddedUi& operator= (const EmbeddedUi&) = delete;

    bool ready() const { return handle != nullptr && widget != nullptr && idle != nullptr; }

    // One idle call, as a host's UI loop makes them: JUCE's client handles the events and messages
    // waiting for the editor in it.
    void pump() { idle->idle (handle); }

    // The UI's window as the screen shows it.
    Screenshot picture() const { return grabWindow (reinterpret_cast<unsigned long> (widget)); }

    // Gives the UI its idle calls until the widget shows the face and done() holds.
    bool showsTheFace (const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + showBudget;
        while (std::chrono::steady_clock::now() < deadline)
        {
            pump();
            sighting = findFace (picture(), uiScale);
            if (sighting.seen && done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    FaceSighting sighting;
};

} // namespace vorl::test

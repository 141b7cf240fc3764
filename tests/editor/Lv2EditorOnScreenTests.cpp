// The LV2 plug-in's editor opened and closed while audio runs, through the UI that JUCE's LV2 client
// publishes, as a host drives it: plug-in and UI loaded from the built bundle with dlopen, the UI
// embedded in an X window of ours and pumped through its idle interface, the audio on a thread of
// its own. jalv.gtk3 shows the editor once (check_host_face.sh) but cannot close and reopen a UI
// while it runs; this host does it fifty times. Run by run_in_xvfb.sh on a 1920 x 1080 screen.

#include "AllocationTrap.h"
#include "FacePixels.h"
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

constexpr int openings = 50;
constexpr std::uint32_t blockSize = 256;
constexpr double sampleRate = 48000.0;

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
void* bundleLibrary()
{
    static void* library = dlopen (VORL_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Function>
Function entryPoint (const char* name)
{
    return reinterpret_cast<Function> (dlsym (bundleLibrary(), name));
}

// One plug-in instance with its ports connected to buffers of ours, active, and a thread that runs
// it at about the pace of a sound card with the allocation trap armed for its whole life.
class RunningPlugin
{
public:
    RunningPlugin()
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
        input.atom = { sizeof (LV2_Atom_Sequence_Body), urids.id (LV2_ATOM__Sequence) };
        chunk = urids.id (LV2_ATOM__Chunk);
        void* const buffers[portCount] = { audio[0].data(), audio[1].data(), audio[2].data(), audio[3].data(),
                                           &input,          output.data(),   &latencyValue,   &freeWheelingValue,
                                           &enabledValue };
        for (std::uint32_t port = 0; port < portCount; ++port)
            descriptor->connect_port (handle, port, buffers[port]);
        descriptor->activate (handle);

        thread = std::thread ([this] { run(); });
    }

    ~RunningPlugin()
    {
        stop();
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    RunningPlugin (const RunningPlugin&) = delete;
    RunningPlugin& operator= (const RunningPlugin&) = delete;

    TrapCounts stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
        return counts;
    }

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    HostFeatures host { static_cast<std::int32_t> (blockSize) };
    UridMap& urids = host.urids;
    std::atomic<int> blocks { 0 };

private:
    void run()
    {
        AllocationTrap trap;

        for (std::uint32_t block = 0; keepGoing.load(); ++block)
        {
            // A loud plucked string, so that the meters move and the face is busy.
            for (std::uint32_t i = 0; i < blockSize; ++i)
            {
                const auto t = static_cast<float> ((block * blockSize + i) % 48000);
                audio[0][i] = audio[1][i] =
                    0.9f * std::exp (-t / 12000.0f) * std::sin (6.2831853f * 196.0f * t / 48000.0f);
            }
            // The output sequence gets its capacity back before every run, as hosts hand it over.
            auto* out = reinterpret_cast<LV2_Atom*> (output.data());
            out->size = static_cast<std::uint32_t> (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));
            out->type = chunk;
            descriptor->run (handle, blockSize);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        counts = trap.counts();
    }

    std::vector<float> audio[4];
    LV2_Atom_Sequence input {};
    std::vector<std::uint64_t> output = std::vector<std::uint64_t> (8264 / 8 + 8, 0);
    LV2_URID chunk = 0;
    float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    std::atomic<bool> keepGoing { true };
    TrapCounts counts;
    std::thread thread;
};

// One UI's life in the host: instantiated into our window, pumped until it shows the face, cleaned up.
class EmbeddedUi
{
public:
    EmbeddedUi (RunningPlugin& plugin, HostWindow& parent)
    {
        const auto descriptorFunction = entryPoint<LV2UI_DescriptorFunction> ("lv2ui_descriptor");
        descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;
        if (descriptor == nullptr)
            return;

        const LV2_Feature map { LV2_URID__map, &plugin.urids.map };
        const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent.window) };
        const LV2_Feature instance { LV2_INSTANCE_ACCESS_URI, plugin.handle };
        const LV2_Feature idleSupport { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { &map, &parentWindow, &instance, &idleSupport, nullptr };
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

    // Gives the UI its idle calls, as a host's UI loop does, until the widget shows the face and
    // done() holds.
    bool showsTheFace (const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + showBudget;
        while (std::chrono::steady_clock::now() < deadline)
        {
            idle->idle (handle);
            sighting = findFace (grabWindow (reinterpret_cast<unsigned long> (widget)), uiScale);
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

TEST (Lv2EditorOnScreen, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    ASSERT_NE (bundleLibrary(), nullptr) << dlerror();
    RunningPlugin plugin;
    ASSERT_NE (plugin.handle, nullptr) << "the plug-in did not instantiate";

    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());
    for (auto opening = 0; opening < openings; ++opening)
    {
        SCOPED_TRACE (::testing::Message() << "opening " << opening);
        auto seen = false;
        {
            EmbeddedUi ui (plugin, parent);
            EXPECT_TRUE (ui.ready()) << "the UI did not instantiate with its widget and idle interface";
            if (ui.ready())
            {
                const auto blocksAtOpening = plugin.blocks.load();
                seen = ui.showsTheFace ([&] { return plugin.blocks.load() > blocksAtOpening; });
                if (opening == 0 || ! seen)
                    grabWindow (parent.window)
                        .writePng ("screenshots/lv2_ui_opening_" + std::to_string (opening) + ".png");
                EXPECT_TRUE (seen) << ui.sighting.describe();
            }
        }
        if (! seen)
            break; // the audio thread must still be stopped and joined
        EXPECT_TRUE (parent.children().empty()) << "the UI's window is gone from ours when it is cleaned up";
    }

    const auto counts = plugin.stop();
    EXPECT_EQ (counts.allocations, 0u) << "the audio thread allocated while UIs came and went";
    // JUCE's LV2 client takes the processor's callback lock around every run; only
    // suspendProcessing contends for it, and Vorl never calls that. One lock a run is the
    // client's: any more would be Vorl's.
    EXPECT_EQ (counts.locks, static_cast<std::size_t> (plugin.blocks.load()))
        << "the audio thread locked while UIs came and went";
}

} // namespace
} // namespace vorl::test

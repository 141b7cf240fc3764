// The LV2 plug-in's editor opened and closed while audio runs, through the UI that JUCE's LV2 client
// publishes, as a host drives it: plug-in and UI loaded from the built bundle with dlopen, the UI
// embedded in an X window of ours and pumped through its idle interface, the audio on a thread of
// its own. jalv.gtk3 shows the editor once (check_host_face.sh) but cannot close and reopen a UI
// while it runs; this host does it fifty times. Run by run_in_xvfb.sh on a 1920 x 1080 screen.

#include "AllocationTrap.h"
#include "FacePixels.h"
#include "Lv2BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

constexpr int openings = 50;
constexpr std::uint32_t blockSize = 256;
constexpr double sampleRate = 48000.0;

// The plug-in and a thread that runs it at about the pace of a sound card, a plucked string going
// in, with the allocation trap armed for the thread's whole life.
class RunningPlugin
{
public:
    RunningPlugin()
    {
        if (plugin.handle != nullptr)
            thread = std::thread ([this] { run(); });
    }

    ~RunningPlugin() { stop(); }

    RunningPlugin (const RunningPlugin&) = delete;
    RunningPlugin& operator= (const RunningPlugin&) = delete;

    TrapCounts stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
        return counts;
    }

    ConnectedPlugin plugin { blockSize, sampleRate };
    std::atomic<int> blocks { 0 };

private:
    void run()
    {
        AllocationTrap trap;

        for (std::uint32_t block = 0; keepGoing.load(); ++block)
        {
            plugin.pluck (block);
            plugin.run();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        counts = trap.counts();
    }

    std::atomic<bool> keepGoing { true };
    TrapCounts counts;
    std::thread thread;
};

TEST (Lv2EditorOnScreen, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    ASSERT_NE (bundleLibrary(), nullptr) << dlerror();
    RunningPlugin running;
    auto& plugin = running.plugin;
    ASSERT_NE (plugin.handle, nullptr) << "the plug-in did not instantiate";

    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());
    for (auto opening = 0; opening < openings; ++opening)
    {
        SCOPED_TRACE (::testing::Message() << "opening " << opening);
        auto seen = false;
        {
            EmbeddedUi ui (plugin.handle, plugin.urids, parent.window);
            EXPECT_TRUE (ui.ready()) << "the UI did not instantiate with its widget and idle interface";
            if (ui.ready())
            {
                const auto blocksAtOpening = running.blocks.load();
                seen = ui.showsTheFace ([&] { return running.blocks.load() > blocksAtOpening; });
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

    const auto counts = running.stop();
    EXPECT_EQ (counts.allocations, 0u) << "the audio thread allocated while UIs came and went";
    // JUCE's LV2 client takes the processor's callback lock around every run; only
    // suspendProcessing contends for it, and Vorl never calls that. One lock a run is the
    // client's: any more would be Vorl's.
    EXPECT_EQ (counts.locks, static_cast<std::size_t> (running.blocks.load()))
        << "the audio thread locked while UIs came and went";
}

} // namespace
} // namespace vorl::test

// The editor opened and closed in real windows while audio runs, as the standalone program does it
// in its own process: the processor's editor on the desktop, the audio on a thread of its own.
// Run by run_in_xvfb.sh on a 1920 x 1080 screen of its own.

#include "AllocationTrap.h"
#include "FacePixels.h"
#include "PluginProcessor.h"

#include <ArtStore.h>
#include <EditorBase.h>
#include <ScreenGrab.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace vorl::test
{
namespace
{

constexpr int openings = 50;

// Ceilings for a busy machine, never measured: an editor decodes its art again after the last one
// freed it, and the X server paints when it gets to it.
constexpr int showBudgetMs = 30000;

// A loud plucked string, so that the meters move and the face is busy while it opens and closes.
void fillPluck (juce::AudioBuffer<float>& buffer, int startSample)
{
    for (auto ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (auto i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = static_cast<float> ((startSample + i) % 48000);
            buffer.setSample (ch, i,
                              0.9f * std::exp (-t / 12000.0f)
                                  * std::sin (2.0f * juce::MathConstants<float>::pi * 196.0f * t / 48000.0f));
        }
}

// A thread that processes blocks at about the pace of a sound card, with the allocation trap armed
// for its whole life.
class AudioThread
{
public:
    explicit AudioThread (VorlProcessor& processorIn) : processor (processorIn), thread ([this] { run(); }) {}

    ~AudioThread() { stop(); }

    TrapCounts stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
        return counts;
    }

    std::atomic<int> blocks { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        AllocationTrap trap;

        for (auto block = 0; keepGoing.load(); ++block)
        {
            fillPluck (buffer, block * blockSize);
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        counts = trap.counts();
    }

    static constexpr int blockSize = 256;
    VorlProcessor& processor;
    std::atomic<bool> keepGoing { true };
    TrapCounts counts;
    std::thread thread;
};

TEST (EditorInTheStandaloneProcess, OpensAndClosesFiftyTimesWhileAudioRunsAndLeavesNoArtBehind)
{
    juce::ScopedJuceInitialiser_GUI juce;
    kq::test::tolerateXErrors();

    {
        VorlProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        auto* knob = processor.apvts.getParameter ("vorl");
        AudioThread audio (processor);

        for (auto opening = 0; opening < openings; ++opening)
        {
            SCOPED_TRACE (::testing::Message() << "opening " << opening);

            // The knob goes round the faces and the bites from one opening to the next.
            knob->setValueNotifyingHost (static_cast<float> ((opening * 37) % 101) / 100.0f);

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            auto* base = dynamic_cast<kq::EditorBase*> (editor.get());
            ASSERT_NE (base, nullptr);
            if (opening == 0)
            {
                EXPECT_EQ (editor->getWidth(), 900) << "1.5 times the design on a 1920 x 1080 screen";
                EXPECT_EQ (editor->getHeight(), 675);
            }

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
            const auto window = reinterpret_cast<unsigned long> (editor->getWindowHandle());

            // Painted, not only mapped: the window shows the face, and audio ran meanwhile.
            const auto blocksAtOpening = audio.blocks.load();
            FaceSighting sighting;
            const auto shown = kq::test::waitFor (
                [&] {
                    sighting = findFace (grabWindow (window), base->getUiScale());
                    return sighting.seen && audio.blocks.load() > blocksAtOpening;
                },
                showBudgetMs);
            if (opening == 0 || opening == openings - 1 || ! shown)
                grabWindow (window).writePng ("screenshots/standalone_process_opening_" + std::to_string (opening)
                                              + ".png");
            ASSERT_TRUE (shown) << sighting.describe();

            processor.editorBeingDeleted (editor.get());
            editor.reset();
            ASSERT_TRUE (kq::test::waitFor ([&] { return windowGeometry (window)[2] == 0; }, showBudgetMs))
                << "the editor's window is gone";
        }

        const auto counts = audio.stop();
        EXPECT_EQ (counts.allocations, 0u) << "the audio thread allocated while editors came and went";
        EXPECT_EQ (counts.locks, 0u) << "the audio thread locked while editors came and went";
        processor.releaseResources();
    }

    // The last editor took the decoded art with it: a cache taken now is a new, empty one.
    juce::SharedResourcePointer<kq::ArtStoreCache> cache;
    EXPECT_EQ (cache.getReferenceCount(), 1);
    EXPECT_TRUE (cache->stores.empty());
}

} // namespace
} // namespace vorl::test

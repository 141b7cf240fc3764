// The wrapper driven in-process, for the side of a parameter that a host cannot reach: the editor.
// The editor's controls act on the parameter exactly as done here (gesture calls and
// setValueNotifyingHost on the message thread, a parameter listener for what the host changed).

#include "ClapPlugin.h"
#include "FacePixels.h"
#include "JuceDisplay.h"
#include "MouseEvents.h"
#include "PluginEditor.h"
#include "PluginInstance.h"

#include <thread>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

constexpr double knobTolerance = 1e-4; // float round trip through the normalised value
constexpr std::chrono::milliseconds settleBudget { 5000 };

class ClapLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (clap_entry.init (""));
        factory = static_cast<const clap_plugin_factory*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override { clap_entry.deinit(); }

    static juce::RangedAudioParameter& knobOf (const PluginInstance& vorl)
    {
        return *clap::Plugin::from (vorl.plugin)->processor().apvts.getParameter ("vorl");
    }

    const clap_plugin_factory* factory = nullptr;
};

std::vector<std::uint16_t> typesOf (const std::vector<OutputEvents::Event>& events)
{
    std::vector<std::uint16_t> types;
    for (const auto& e : events)
        types.push_back (e.type);
    return types;
}

// A host may create the instance on any thread; JUCE's message thread is still its main thread,
// and JUCE's messages are delivered by the host's timer alone or by its descriptor calls alone.
TEST_F (ClapLayer, JuceMessagesRunOnTheHostsMainThread)
{
    for (const auto offers : { HostOffers { true, true, true, false }, HostOffers { true, true, false, true } })
    {
        TestHost host (offers);
        const clap_plugin* plugin = nullptr;
        std::thread creator ([&] { plugin = factory->create_plugin (factory, host.clapHost(), VORL_CLAP_ID); });
        creator.join();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        ASSERT_NE (messages, nullptr) << "init made JUCE's message manager";
        EXPECT_TRUE (messages->isThisTheMessageThread());
        EXPECT_EQ (host.timers.size(), offers.timers ? 1u : 0u);

        auto delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        EXPECT_TRUE (host.runMainLoop (plugin, settleBudget, [&delivered] { return delivered; }))
            << (offers.timers ? "by the timer" : "by the descriptors");
        plugin->destroy (plugin);
        EXPECT_TRUE (host.timers.empty() && host.fds.empty()) << "everything handed back to the host";
    }
}

TEST_F (ClapLayer, EditorGestureReachesTheHostThroughFlush)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    auto& knob = knobOf (vorl);

    knob.beginChangeGesture();
    knob.setValueNotifyingHost (0.70f);
    knob.setValueNotifyingHost (0.72f);
    knob.endChangeGesture();
    EXPECT_GT (host.flushRequests.load(), 0) << "an inactive plug-in asks the host for a flush";
    EXPECT_NEAR (vorl.knob(), 72.0, knobTolerance);

    OutputEvents out;
    vorl.params->flush (vorl.plugin, nullptr, out.list());
    const auto events = out.events();
    const std::vector<std::uint16_t> expected { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END };
    ASSERT_EQ (typesOf (events), expected);
    for (const auto& e : events)
    {
        EXPECT_EQ (e.paramId, vorl.knobId());
        EXPECT_TRUE ((e.flags & CLAP_EVENT_IS_LIVE) != 0) << "a user's live adjustment";
    }
    EXPECT_NEAR (events[1].value, 70.0, knobTolerance);
    EXPECT_NEAR (events[2].value, 72.0, knobTolerance);

    out.clear();
    vorl.params->flush (vorl.plugin, nullptr, out.list());
    EXPECT_TRUE (out.events().empty()) << "each change is reported once";
}

TEST_F (ClapLayer, EditorGestureGoesOutWithTheNextBlock)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 64));
    auto& knob = knobOf (vorl);
    knob.beginChangeGesture();
    knob.setValueNotifyingHost (0.25f);
    knob.endChangeGesture();

    AudioBlock block (2, 64);
    OutputEvents out;
    onAudioThread ([&] {
        vorl.plugin->start_processing (vorl.plugin);
        vorl.plugin->process (vorl.plugin, &block.process (nullptr, out.list()));
        vorl.plugin->stop_processing (vorl.plugin);
    });
    const std::vector<std::uint16_t> expected { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                CLAP_EVENT_PARAM_GESTURE_END };
    EXPECT_EQ (typesOf (out.events()), expected);
    EXPECT_NEAR (clap::Plugin::from (vorl.plugin)->processor().knobValue->load(), 25.0, knobTolerance)
        << "the processor reads the editor's value";
}

// The block is cut at each knob change, so the part before it runs with the old value and the
// part after with the new one; changes at the same sample cut once, one past the end waits.
TEST_F (ClapLayer, BlocksAreCutAtKnobChanges)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 256));
    auto& processor = clap::Plugin::from (vorl.plugin)->processor();

    struct Case
    {
        std::vector<std::uint32_t> offsets;
        int processorCalls;
    };
    const Case cases[] = { { {}, 1 },      { { 0 }, 1 },  { { 128 }, 2 }, { { 10, 10, 200 }, 3 },
                           { { 255 }, 2 }, { { 256 }, 1 } };

    auto value = 10.0;
    for (const auto& [offsets, processorCalls] : cases)
    {
        InputEvents events;
        for (const auto offset : offsets)
            events.addValue (vorl.knobId(), value += 7.0, offset);
        AudioBlock block (2, 256);
        const auto before = processor.blockCount.load();
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            vorl.plugin->process (vorl.plugin, &block.process (events.list(), nullptr));
            vorl.plugin->stop_processing (vorl.plugin);
        });
        EXPECT_EQ (processor.blockCount.load() - before, processorCalls) << offsets.size() << " events";
        if (! offsets.empty() && offsets.back() < 256)
        {
            EXPECT_NEAR (processor.engine.knobTarget, value, knobTolerance) << "the last part ran with the last value";
        }
    }
}

// The wrapper adds nothing of its own: the same input gives the same output as the processor
// driven directly, separate buffers or in place, stereo or mono.
TEST_F (ClapLayer, OutputIsTheProcessorsOwn)
{
    for (const auto channels : { 2, 1 })
        for (const auto inPlace : { false, true })
        {
            TestHost host;
            PluginInstance vorl (*factory, host);
            const auto* configs =
                pluginExtension<clap_plugin_audio_ports_config> (vorl.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
            ASSERT_TRUE (configs->select (vorl.plugin, static_cast<clap_id> (channels)));
            ASSERT_TRUE (vorl.activate (44100.0, 512));

            std::unique_ptr<juce::AudioProcessor> direct (createPluginFilter());
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (direct->setBusesLayout ({ { set }, { set } }));
            direct->prepareToPlay (44100.0, 512);

            AudioBlock block (channels, 512, inPlace);
            juce::AudioBuffer<float> expected (channels, 512);
            for (auto c = 0; c < channels; ++c)
                for (auto i = 0; i < 512; ++i)
                {
                    const auto x = static_cast<float> (0.8 * std::sin (0.03 * i + c));
                    block.input (c)[static_cast<std::size_t> (i)] = x;
                    expected.setSample (c, i, x);
                }
            juce::MidiBuffer midi;
            direct->processBlock (expected, midi);
            onAudioThread ([&] {
                vorl.plugin->start_processing (vorl.plugin);
                vorl.plugin->process (vorl.plugin, &block.process (nullptr, nullptr));
                vorl.plugin->stop_processing (vorl.plugin);
            });

            for (auto c = 0; c < channels; ++c)
                for (auto i = 0; i < 512; ++i)
                    ASSERT_EQ (block.output (c)[static_cast<std::size_t> (i)], expected.getSample (c, i))
                        << channels << " channels, " << (inPlace ? "in place" : "separate") << ", sample " << i;
        }
}

// What the editor listens to hears of a host change on the main thread only, and the change is
// not sent back to the host as an edit.
TEST_F (ClapLayer, HostChangeReachesTheEditorOnTheMainThread)
{
    struct Listener final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override
        {
            threads.push_back (std::this_thread::get_id());
            last = value;
        }
        void parameterGestureChanged (int, bool) override {}
        std::vector<std::thread::id> threads;
        float last = -1.0f;
    } listener;

    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 64));
    auto& knob = knobOf (vorl);
    knob.addListener (&listener);

    InputEvents events;
    events.addValue (vorl.knobId(), 20.0, 5);
    AudioBlock block (2, 64);
    onAudioThread ([&] {
        vorl.plugin->start_processing (vorl.plugin);
        vorl.plugin->process (vorl.plugin, &block.process (events.list(), nullptr));
        vorl.plugin->stop_processing (vorl.plugin);
    });
    EXPECT_TRUE (listener.threads.empty()) << "nothing is called from the audio thread";
    EXPECT_GT (host.callbackRequests.load(), 0);

    ASSERT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, [&] { return ! listener.threads.empty(); }));
    EXPECT_EQ (listener.threads.front(), std::this_thread::get_id());
    EXPECT_NEAR (listener.last, 0.2f, knobTolerance);
    EXPECT_EQ (host.dirtyMarks.load(), 0) << "a host's change is not the user's";
    knob.removeListener (&listener);

    auto& processor = clap::Plugin::from (vorl.plugin)->processor();
    const auto tree = processor.apvts.state.getChildWithProperty ("id", "vorl");
    EXPECT_NEAR (static_cast<double> (tree.getProperty ("value")), 20.0, knobTolerance)
        << "the saved tree follows the host";

    OutputEvents out;
    onAudioThread ([&] { vorl.params->flush (vorl.plugin, nullptr, out.list()); });
    EXPECT_TRUE (out.events().empty());
}

TEST_F (ClapLayer, LoadingStateIsNotReportedAsAnEdit)
{
    TestHost host;
    PluginInstance source (*factory, host);
    InputEvents events;
    events.addValue (source.knobId(), 50.0, 0);
    source.params->flush (source.plugin, events.list(), nullptr);
    const auto saved = source.save();

    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.load (saved));
    EXPECT_NEAR (vorl.knob(), 50.0, knobTolerance);
    OutputEvents out;
    vorl.params->flush (vorl.plugin, nullptr, out.list());
    EXPECT_TRUE (out.events().empty());
    EXPECT_TRUE (host.rescans.empty()) << "the host reads the values itself; a rescan would count as a change";
    EXPECT_EQ (host.dirtyMarks.load(), 0) << "the state the host loaded is not changed by loading it";
}

// Each gesture the user ends in the editor, on the face's dial or on the plain knob, tells the host
// at once that its session changed, with the transport stopped and nothing flushed yet; the
// parameter events still wait for the host's flush, as before. Nothing else the editor or the host
// does counts as a change: opening the editor, its animation, a host's change that moves the dial.
TEST_F (ClapLayer, EachGestureEndedInTheEditorMarksTheSessionChangedOnce)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    auto& processor = clap::Plugin::from (vorl.plugin)->processor();
    std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
    auto* editor = dynamic_cast<VorlEditor*> (made.get());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->hasFace());
    EXPECT_FALSE (host.runMainLoop (vorl.plugin, std::chrono::milliseconds (300), [&] { return host.dirtyMarks > 0; }))
        << "an editor opened and left alone changes nothing";

    const juce::ModifierKeys button (juce::ModifierKeys::leftButtonModifier);
    const auto drag = [&] (juce::Slider& slider) {
        const juce::Point<float> from { 40.0f, 40.0f }, to { 40.0f, -20.0f };
        slider.mouseDown (mouseAt (slider, from, button, 1));
        slider.mouseDrag (mouseAt (slider, from + juce::Point<float> (0.0f, -30.0f), button, 1, from));
        slider.mouseDrag (mouseAt (slider, to, button, 1, from));
        slider.mouseUp (mouseAt (slider, to, {}, 1, from));
    };
    const auto click = [&] (juce::Slider& slider) {
        slider.mouseDown (mouseAt (slider, {}, button, 1));
        slider.mouseUp (mouseAt (slider, {}, {}, 1));
    };
    const auto doubleClick = [&] (juce::Slider& slider) { slider.mouseDoubleClick (mouseAt (slider, {}, button, 2)); };
    auto wheelTime = juce::Time::getCurrentTime();
    const auto wheel = [&] (juce::Slider& slider) {
        juce::MouseWheelDetails turn {};
        turn.deltaY = -0.25f;
        wheelTime += juce::RelativeTime::seconds (1.0);
        slider.mouseWheelMove (mouseAt (slider, {}, {}, 0, {}, wheelTime), turn);
    };

    struct Case
    {
        const char* name;
        juce::Slider& control;
        std::function<void (juce::Slider&)> gesture;
        bool turns;
    };
    const Case cases[] = { { "a drag of the dial", editor->dial, drag, true },
                           { "a double-click on the dial", editor->dial, doubleClick, true },
                           { "a click on the dial", editor->dial, click, false },
                           { "a wheel turn on the dial", editor->dial, wheel, true },
                           { "a drag of the plain knob", editor->knob.slider, drag, true },
                           { "a double-click on the plain knob", editor->knob.slider, doubleClick, true },
                           { "a wheel turn on the plain knob", editor->knob.slider, wheel, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = vorl.knob();
        c.gesture (c.control);
        EXPECT_EQ (vorl.knob() != before, c.turns);
        EXPECT_EQ (host.dirtyMarks.exchange (0), c.turns ? 1 : 0)
            << "the host hears of a change once, before any flush, and of a click that turned nothing not at all";

        OutputEvents out;
        vorl.params->flush (vorl.plugin, nullptr, out.list());
        const auto types = typesOf (out.events());
        ASSERT_GE (types.size(), c.turns ? 3u : 2u);
        EXPECT_EQ (types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (types.back(), CLAP_EVENT_PARAM_GESTURE_END);
    }

    InputEvents events;
    events.addValue (vorl.knobId(), 90.0, 0);
    vorl.params->flush (vorl.plugin, events.list(), nullptr);
    EXPECT_DOUBLE_EQ (editor->dial.getValue(), 90.0) << "the host's change reached the dial";
    EXPECT_EQ (host.dirtyMarks.load(), 0) << "a host's change is not the user's";
    made.reset();
    EXPECT_EQ (host.dirtyMarks.load(), 0) << "closing the editor changes nothing";

    // A host without the state extension gets the parameter events alone.
    TestHost stateless ({ true, true, true, true, false });
    PluginInstance other (*factory, stateless);
    auto& otherKnob = knobOf (other);
    otherKnob.beginChangeGesture();
    otherKnob.setValueNotifyingHost (0.5f);
    otherKnob.endChangeGesture();
    OutputEvents out;
    other.params->flush (other.plugin, nullptr, out.list());
    EXPECT_EQ (out.events().size(), 3u);
}

// A long gesture with no flush in between fills the queue; the host still hears where it ended.
TEST_F (ClapLayer, AnOverflowingGestureStillEndsAtItsLastValue)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    auto& knob = knobOf (vorl);
    knob.beginChangeGesture();
    for (auto i = 0; i <= 1000; ++i)
        knob.setValueNotifyingHost (static_cast<float> (i) / 1000.0f);
    knob.endChangeGesture();

    OutputEvents out;
    vorl.params->flush (vorl.plugin, nullptr, out.list());
    const auto events = out.events();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events[events.size() - 2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ (events.back().type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_NEAR (events.back().value, 100.0, knobTolerance);
    const auto types = typesOf (events);
    EXPECT_EQ (std::count (types.begin(), types.end(), CLAP_EVENT_PARAM_GESTURE_END), 1);
}

// The editor resizing itself (its corner) asks the host; a refusal puts the editor back.
TEST_F (ClapLayer, EditorResizeAsksTheHost)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display: editor not tested (set DISPLAY, e.g. to an Xvfb server)";

    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (vorl.gui->set_scale (vorl.plugin, 1.0)); // one pixel per editor unit
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
    HostWindow parent (width, height);
    const auto window = x11Parent (parent.window);
    ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window));

    auto* editor = clap::Plugin::from (vorl.plugin)->processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);

    editor->setSize (editor->getWidth() + 100, editor->getHeight() + 50);
    ASSERT_FALSE (host.resizeRequests.empty());
    EXPECT_EQ (host.resizeRequests.back(), std::make_pair (width + 100, height + 50));
    std::uint32_t gotWidth = 0, gotHeight = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &gotWidth, &gotHeight));
    EXPECT_EQ (std::make_pair (gotWidth, gotHeight), std::make_pair (width + 100, height + 50));

    host.acceptResize = false;
    editor->setSize (editor->getWidth() + 30, editor->getHeight() + 30);
    EXPECT_EQ (host.resizeRequests.back(), std::make_pair (width + 130, height + 80));
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &gotWidth, &gotHeight));
    EXPECT_EQ (std::make_pair (gotWidth, gotHeight), std::make_pair (width + 100, height + 50)) << "refused, so back";
    EXPECT_EQ (editor->getWidth(), static_cast<int> (width) + 100);

    vorl.gui->destroy (vorl.plugin);
}

// Behind the editor's window the host's window and the screen are this colour (0xRRGGBB), which the
// editor never paints: where it shows, the editor has not painted its window.
constexpr unsigned long unpainted = 0xff00ff;

// A host that grows its own window and then calls set_size, as qtractor does: the editor's next
// paint covers the whole enlarged window, without waiting for the X server to expose the new part.
TEST_F (ClapLayer, AnEditorEnlargedByItsHostAsksForItsWholeWindowAtOnce)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display: editor not tested (set DISPLAY, e.g. to an Xvfb server)";

    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (vorl.gui->set_scale (vorl.plugin, 1.0));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
    HostWindow parent (width, height);
    parent.paintBehind (unpainted);
    const auto window = x11Parent (parent.window);
    ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window) && vorl.gui->show (vorl.plugin));

    auto* editor = clap::Plugin::from (vorl.plugin)->processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto windowId = reinterpret_cast<unsigned long> (peer->getNativeHandle());
    ASSERT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, [&] {
        return pixelsShowing (parent.firstChild(), unpainted) == 0 && juceDisplay::paintsInFlight (windowId) == 0;
    })) << "the editor painted its window when it opened";

    parent.resize (width + 300, height + 225);
    ASSERT_TRUE (vorl.gui->set_size (vorl.plugin, width + 300, height + 225));

    // The paint JUCE makes next, with no X event taken in between.
    peer->performAnyPendingRepaintsNow();
    juceDisplay::sync();
    EXPECT_EQ (parent.childSize(), std::make_pair (width + 300, height + 225));
    EXPECT_EQ (pixelsShowing (parent.firstChild(), unpainted), 0u);

    vorl.gui->destroy (vorl.plugin);
    parent.paintBehind (0);
}

// A window of plain colour, embedded the way the editor's window is.
class PlainWindow final : public juce::Component
{
public:
    explicit PlainWindow (unsigned long parent)
    {
        setOpaque (true);
        setBounds (0, 0, 300, 200);
        addToDesktop (0, reinterpret_cast<void*> (parent));
        setVisible (true);
    }

    ~PlainWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000 | colour)); }

    static constexpr juce::uint32 colour = 0x208040;
};

// Xlib reads the X server's events off the connection whenever a call of JUCE's waits for an answer,
// and keeps them in a queue of its own; nothing is then left on the connection for a poll to see.
// Such an event reaches JUCE on the host's next timer tick, or after its next descriptor call, and
// does not wait for more to arrive from the server (an enlarged editor stayed unpainted until the
// mouse moved over it).
TEST_F (ClapLayer, XEventsHeldInXlibsQueueAreTakenWithoutWaitingForMore)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display: windows not tested (set DISPLAY, e.g. to an Xvfb server)";

    for (const auto offers : { HostOffers { true, true, true, false }, HostOffers { true, true, false, true } })
    {
        SCOPED_TRACE (offers.timers ? "by the timer" : "by the descriptors");
        TestHost host (offers);
        PluginInstance vorl (*factory, host);
        ASSERT_NE (vorl.plugin, nullptr);
        HostWindow parent (300, 200);
        PlainWindow plain (parent.window);
        const auto windowId = reinterpret_cast<unsigned long> (plain.getPeer()->getNativeHandle());
        const auto shown = [&] { return pixelsShowing (parent.firstChild(), PlainWindow::colour) == 300u * 200u; };
        ASSERT_TRUE (host.runMainLoop (vorl.plugin, settleBudget,
                                       [&] { return shown() && juceDisplay::paintsInFlight (windowId) == 0; }));

        // Something else drew over the window; the expose that asks JUCE to paint it again is read
        // into Xlib's queue before the host's loop runs.
        parent.paintOverChild (unpainted);
        juceDisplay::exposeIntoXlibsQueue (windowId);
        EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, shown))
            << pixelsShowing (parent.firstChild(), unpainted) << " pixels left unpainted";
    }
}

} // namespace
} // namespace vorl::test

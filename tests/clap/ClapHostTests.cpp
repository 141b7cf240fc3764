// The built Vorl.clap as a CLAP host sees it: loaded with dlopen, driven only through clap_entry.

#include "AllocationTrap.h"
#include "LoadedLibrary.h"

#include <cmath>
#include <cstring>
#include <new>
#include <pthread.h>
#include <string>

namespace vorl::test
{
namespace
{

// Drives the built CLAP plug-in the way a host would, reaching it only through clap_entry and the
// factory that entry returns, with the fixture and helper types (TestHost, PluginInstance,
// AudioBlock, event lists and chunked streams) standing in for the host. The tests keep the CLAP
// call order: create and init an instance, activate it, then start_processing, process and
// stop_processing inside onAudioThread or a std::thread, then deactivate. Around that order they
// check the entry's init counting, the descriptor, the ports and their mono configuration, the
// single knob parameter, the reported latency in samples, and state saved and loaded in small
// pieces. Under AllocationTrap they also check that the audio-thread calls neither allocate nor
// lock. The last group feeds bad activations, blocks, events and state, and expects refusals
// rather than crashes.
constexpr std::uint32_t reportedLatency = 47;

// The knob travels as a float through its normalised value (value / 100 and back), which may move
// it by an ulp or so of 100.
constexpr double knobTolerance = 1e-4;

// A loud plucked note: enough level for the compressor to work, so the knob changes the output.
void fillPluck (AudioBlock& block, int channels, std::uint32_t frames, double sampleRate, std::uint32_t startFrame = 0)
{
    // Every channel gets the same signal: a 196 Hz sine with peak 0.9 that decays with a time
    // constant of 20000 samples. startFrame carries the phase and the decay across consecutive
    // blocks.
    for (auto c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            // Time counts from the first block, so frame i of block b with n frames per block is
            // at t = b * n + i. Example: t = 20000 gives an envelope of 0.9 / e, about 0.33.
            const auto t = static_cast<double> (startFrame + i);
            block.input (c)[i] =
                static_cast<float> (0.9 * std::exp (-t / 20000.0) * std::sin (2.0 * M_PI * 196.0 * t / sampleRate));
        }
}

using ClapHost = LoadedLibrary;

// The identity every deliverable's test compares with comes from the same build settings as the
// product's own, so a wrong name, vendor or version would pass those tests: it is pinned here.
TEST (Identity, IsVorlByPlumwickAtItsRelease)
{
    EXPECT_STREQ (VORL_IDENTITY_NAME, "Vorl");
    EXPECT_STREQ (VORL_IDENTITY_VENDOR, "Plumwick");
    EXPECT_STREQ (VORL_IDENTITY_VERSION, "0.1.2");
}

TEST (ClapEntry, InitIsCountedAndTheFactoryDescribesVorl)
{
    // Init count starts at zero here, so the entry must hand out no factory yet.
    const auto* entry = loadedEntry();
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr) << "no factory before init";

    ASSERT_TRUE (entry->init (VORL_CLAP_PATH));
    // A second init must also succeed; it raises the count to two, which the deinit sequence below
    // depends on.
    ASSERT_TRUE (entry->init (VORL_CLAP_PATH));
    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    // Only the plug-in factory is offered; any other factory id, such as preset discovery, gets
    // null.
    EXPECT_EQ (entry->get_factory ("clap.preset-discovery-factory/2"), nullptr);

    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_EQ (descriptor->clap_version.major, 1u);
    EXPECT_STREQ (descriptor->id, VORL_CLAP_ID);
    EXPECT_STREQ (descriptor->name, VORL_IDENTITY_NAME);
    EXPECT_STREQ (descriptor->vendor, VORL_IDENTITY_VENDOR);
    EXPECT_STREQ (descriptor->version, VORL_IDENTITY_VERSION);
    EXPECT_STREQ (descriptor->description, VORL_DESCRIPTION_STRING);
    ASSERT_NE (descriptor->features, nullptr);
    // The feature list ends with a null pointer after its two entries.
    EXPECT_STREQ (descriptor->features[0], "audio-effect");
    EXPECT_STREQ (descriptor->features[1], "compressor");
    EXPECT_EQ (descriptor->features[2], nullptr);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    TestHost host;
    // Creation fails for an unknown plug-in id, and for a null host even when the id is right.
    EXPECT_EQ (factory->create_plugin (factory, host.clapHost(), "com.example.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, VORL_CLAP_ID), nullptr);

    // Two inits need two deinits; an extra deinit is harmless and init works again afterwards.
    entry->deinit();
    // Count 2 goes to 1: the factory must still be there.
    EXPECT_NE (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);
    entry->deinit();
    // Count 1 goes to 0: the factory is gone.
    EXPECT_EQ (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);
    entry->deinit();
    // The extra deinit at zero changed nothing, so one init is enough to bring the factory back.
    ASSERT_TRUE (entry->init (VORL_CLAP_PATH));
    EXPECT_NE (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);
    entry->deinit();
}

TEST_F (ClapHost, FullLifecycleTwiceAtBothRates)
{
    // Two rounds at each of 44100 and 48000 Hz, each with a fresh host and instance, so create,
    // activate and tear down run four times in one loaded library.
    for (auto round = 0; round < 2; ++round)
        for (const auto sampleRate : { 44100.0, 48000.0 })
        {
            TestHost host;
            PluginInstance vorl (*factory, host);
            ASSERT_TRUE (vorl.ready);
            ASSERT_TRUE (vorl.activate (sampleRate, 4096));

            const auto* latency = pluginExtension<clap_plugin_latency> (vorl.plugin, CLAP_EXT_LATENCY);
            const auto* tail = pluginExtension<clap_plugin_tail> (vorl.plugin, CLAP_EXT_TAIL);
            ASSERT_NE (latency, nullptr);
            ASSERT_NE (tail, nullptr);
            // The latency is the same constant at both rates, and the tail is zero.
            EXPECT_EQ (latency->get (vorl.plugin), reportedLatency);
            EXPECT_EQ (tail->get (vorl.plugin), 0u);

            AudioBlock block (2, 512);
            fillPluck (block, 2, 512, sampleRate);
            onAudioThread ([&] {
                ASSERT_TRUE (vorl.plugin->start_processing (vorl.plugin));
                // The same 512-frame block is processed four times without refilling it, so only
                // the return status is checked.
                for (auto i = 0; i < 4; ++i)
                    EXPECT_EQ (vorl.plugin->process (vorl.plugin, &block.process (nullptr, nullptr)),
                               CLAP_PROCESS_CONTINUE);
                vorl.plugin->stop_processing (vorl.plugin);
            });
            vorl.deactivate();
        }
}

TEST_F (ClapHost, PortsAreStereoWithAMonoConfiguration)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    const auto* ports = pluginExtension<clap_plugin_audio_ports> (vorl.plugin, CLAP_EXT_AUDIO_PORTS);
    const auto* configs = pluginExtension<clap_plugin_audio_ports_config> (vorl.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (ports, nullptr);
    ASSERT_NE (configs, nullptr);

    // For each direction: one main port with the given channel count and type, named Input or
    // Output, whose in_place_pair is the id of the port in the other direction; index 1 must not
    // exist.
    const auto expectPorts = [&] (std::uint32_t channels, const char* type) {
        for (const auto isInput : { true, false })
        {
            ASSERT_EQ (ports->count (vorl.plugin, isInput), 1u);
            clap_audio_port_info info {}, other {};
            ASSERT_TRUE (ports->get (vorl.plugin, 0, isInput, &info));
            ASSERT_TRUE (ports->get (vorl.plugin, 0, ! isInput, &other));
            EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
            EXPECT_EQ (info.channel_count, channels);
            EXPECT_STREQ (info.port_type, type);
            EXPECT_TRUE ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0);
            EXPECT_EQ (info.in_place_pair, other.id) << "input and output pair up for in-place processing";
            EXPECT_FALSE (ports->get (vorl.plugin, 1, isInput, &info));
        }
    };
    expectPorts (2, CLAP_PORT_STEREO);

    // Two configurations, each with equal input and output counts. The one with one output channel
    // is taken as mono and the other as stereo.
    ASSERT_EQ (configs->count (vorl.plugin), 2u);
    clap_id monoId = CLAP_INVALID_ID, stereoId = CLAP_INVALID_ID;
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        clap_audio_ports_config config {};
        ASSERT_TRUE (configs->get (vorl.plugin, i, &config));
        EXPECT_EQ (config.main_input_channel_count, config.main_output_channel_count);
        EXPECT_TRUE (config.has_main_input && config.has_main_output);
        (config.main_output_channel_count == 1 ? monoId : stereoId) = config.id;
    }
    // Both ids must be set, which holds only if the two configurations differ in channel count.
    ASSERT_NE (monoId, CLAP_INVALID_ID);
    ASSERT_NE (stereoId, CLAP_INVALID_ID);
    // An id that neither configuration was seen to use must be refused.
    EXPECT_FALSE (configs->select (vorl.plugin, 77));

    ASSERT_TRUE (configs->select (vorl.plugin, monoId));
    expectPorts (1, CLAP_PORT_MONO);

    // Mono processing, and no changing the ports while active.
    ASSERT_TRUE (vorl.activate (48000.0, 256));
    // Selecting a configuration while active must fail, so the ports stay mono for the block
    // below.
    EXPECT_FALSE (configs->select (vorl.plugin, stereoId));
    AudioBlock block (1, 256);
    // A single nonzero input sample. The test only checks that the output's maximum is nonzero,
    // which shows the one channel passed through, not how loud it is.
    block.input (0)[0] = 0.5f;
    onAudioThread ([&] {
        vorl.plugin->start_processing (vorl.plugin);
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &block.process (nullptr, nullptr)), CLAP_PROCESS_CONTINUE);
        vorl.plugin->stop_processing (vorl.plugin);
    });
    EXPECT_NE (*std::max_element (block.output (0).begin(), block.output (0).end()), 0.0f)
        << "the one channel comes through";
    vorl.deactivate();

    // Once deactivated, the stereo configuration can be selected again and the ports go back to
    // stereo.
    ASSERT_TRUE (configs->select (vorl.plugin, stereoId));
    expectPorts (2, CLAP_PORT_STEREO);
}

TEST_F (ClapHost, TheKnobAsHostsSeeIt)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.ready);
    ASSERT_EQ (vorl.params->count (vorl.plugin), 1u);

    clap_param_info info {};
    ASSERT_TRUE (vorl.params->get_info (vorl.plugin, 0, &info));
    EXPECT_STREQ (info.name, "Vorl");
    EXPECT_EQ (info.min_value, 0.0);
    EXPECT_EQ (info.max_value, 100.0);
    EXPECT_EQ (info.default_value, 35.0);
    EXPECT_TRUE ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0);
    EXPECT_FALSE ((info.flags & CLAP_PARAM_IS_STEPPED) != 0);
    EXPECT_FALSE (vorl.params->get_info (vorl.plugin, 1, &info));
    // With nothing changed, the knob reads its default of 35.
    EXPECT_EQ (vorl.knob(), 35.0);

    // The processor's own value text: a plain number with no unit and no trailing zeros.
    struct TextCase
    {
        double value;
        const char* text;
    };
    for (const auto& [value, text] :
         { TextCase { 35.0, "35" }, TextCase { 12.3, "12.3" }, TextCase { 100.0, "100" }, TextCase { 0.0, "0" } })
    {
        char buffer[64] = {};
        ASSERT_TRUE (vorl.params->value_to_text (vorl.plugin, info.id, value, buffer, sizeof (buffer)));
        EXPECT_STREQ (buffer, text);
    }
    // Three bytes hold two characters and the terminator, so 12.3 comes back as "12". The 'x' fill
    // shows that the last byte was overwritten with the NUL.
    char tiny[3] = { 'x', 'x', 'x' };
    ASSERT_TRUE (vorl.params->value_to_text (vorl.plugin, info.id, 12.3, tiny, sizeof (tiny)));
    EXPECT_STREQ (tiny, "12") << "cut to the host's buffer, always terminated";

    // parsed starts at -1, so a parse that wrote nothing could not pass as 42.5.
    double parsed = -1.0;
    ASSERT_TRUE (vorl.params->text_to_value (vorl.plugin, info.id, "42.5", &parsed));
    EXPECT_DOUBLE_EQ (parsed, 42.5);
    EXPECT_FALSE (vorl.params->text_to_value (vorl.plugin, info.id, "loud", &parsed));

    // With a single parameter, info.id + 1 cannot be a valid id, so every call with it must fail.
    const auto unknown = info.id + 1;
    char buffer[64] = {};
    EXPECT_FALSE (vorl.params->get_value (vorl.plugin, unknown, &parsed));
    EXPECT_FALSE (vorl.params->value_to_text (vorl.plugin, unknown, 1.0, buffer, sizeof (buffer)));
    EXPECT_FALSE (vorl.params->text_to_value (vorl.plugin, unknown, "1", &parsed));
}

// Odd block sizes on a thread of their own, with knob changes at several offsets in each block.
TEST_F (ClapHost, OddBlocksWithEventsOnTheAudioThread)
{
    for (const std::uint32_t blockSize : { 1u, 7u, 130u, 4096u })
    {
        TestHost host;
        PluginInstance vorl (*factory, host);
        ASSERT_TRUE (vorl.activate (48000.0, 4096));
        const auto id = vorl.knobId();

        AudioBlock block (2, blockSize);
        InputEvents events;
        OutputEvents out;
        auto lastValue = 0.0;
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            for (std::uint32_t b = 0; b < 12; ++b)
            {
                fillPluck (block, 2, blockSize, 48000.0, b * blockSize);
                events.clear();
                // Three events per block, at the start, the middle and the last frame. With block
                // size 1 all three sit at offset 0, and the last one added must still win.
                for (const auto offset : { 0u, blockSize / 2, blockSize - 1 })
                {
                    // Example: block b = 0, size 130, offset 129 gives fmod (13 + 129, 100) = 42.
                    lastValue = std::fmod (13.0 * (b + 1) + offset, 100.0);
                    events.addValue (id, lastValue, offset);
                }
                ASSERT_EQ (vorl.plugin->process (vorl.plugin, &block.process (events.list(), out.list())),
                           CLAP_PROCESS_CONTINUE);
                // ASSERT inside the lambda leaves only the lambda, so a non-finite sample stops
                // the remaining blocks for this size but not the outer loop.
                for (auto c = 0; c < 2; ++c)
                    for (const auto y : block.output (c))
                        ASSERT_TRUE (std::isfinite (y)) << "block size " << blockSize;
            }
            vorl.plugin->stop_processing (vorl.plugin);
        });
        // After twelve blocks the knob holds the value of the last event in the last block.
        EXPECT_NEAR (vorl.knob(), lastValue, knobTolerance) << "block size " << blockSize;
        EXPECT_TRUE (out.events().empty()) << "a host change is not reported back to the host";
    }
}

TEST_F (ClapHost, AnImpulseComesOutAfterTheReportedLatency)
{
    for (const auto sampleRate : { 44100.0, 48000.0 })
    {
        TestHost host;
        PluginInstance vorl (*factory, host);
        ASSERT_TRUE (vorl.activate (sampleRate, 1024));
        const auto* latency = pluginExtension<clap_plugin_latency> (vorl.plugin, CLAP_EXT_LATENCY);

        AudioBlock block (2, 1024);
        // Impulses of opposite sign on the two channels at frame 0, so each channel's output peak
        // gives both the delay and the sign.
        block.input (0)[0] = 0.5f;
        block.input (1)[0] = -0.5f;
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            vorl.plugin->process (vorl.plugin, &block.process (nullptr, nullptr));
            vorl.plugin->stop_processing (vorl.plugin);
        });

        for (auto c = 0; c < 2; ++c)
        {
            const auto& y = block.output (c);
            // The peak is found by absolute value. Its index is the delay in samples and must
            // equal what the latency extension reports, at both rates.
            const auto peak =
                std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (static_cast<std::uint32_t> (peak - y.begin()), latency->get (vorl.plugin))
                << sampleRate << " Hz, channel " << c;
            EXPECT_EQ (std::signbit (*peak), c == 1) << "the impulse keeps its sign";
        }
    }
}

TEST_F (ClapHost, StateSurvivesAFreshInstanceReadingItInSmallChunks)
{
    TestHost host;
    std::vector<char> saved;
    {
        PluginInstance vorl (*factory, host);
        ASSERT_TRUE (vorl.activate (48000.0, 512));
        InputEvents events;
        // 62.5 arrives at frame 0 of the first block only. Then 200 blocks of 512 frames, 102400
        // frames in all, run before the save.
        events.addValue (vorl.knobId(), 62.5, 0);
        AudioBlock block (2, 512);
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            for (std::uint32_t b = 0; b < 200; ++b)
            {
                fillPluck (block, 2, 512, 48000.0, b * 512);
                vorl.plugin->process (vorl.plugin, &block.process (b == 0 ? events.list() : nullptr, nullptr));
            }
            vorl.plugin->stop_processing (vorl.plugin);
        });

        // The small limits on the streams (3 for writing, 5 for reading) force state through many
        // partial calls; the checks on calls confirm more than ten.
        WriteStream out (3);
        ASSERT_TRUE (vorl.state->save (vorl.plugin, out.stream()));
        ASSERT_GT (out.calls, 10) << "the host took the block a few bytes at a time";
        // Only the bytes outlive this scope. The first instance is destroyed before the fresh one
        // loads, so nothing can be shared between them.
        saved = out.bytes;
    }

    PluginInstance fresh (*factory, host);
    ReadStream in (saved, 5);
    ASSERT_TRUE (fresh.state->load (fresh.plugin, in.stream()));
    EXPECT_GT (in.calls, 10);
    EXPECT_NEAR (fresh.knob(), 62.5, knobTolerance);
    // Saving again with yet another limit must give byte-identical state.
    EXPECT_EQ (fresh.save (7), saved) << "saving again gives the same bytes";
    EXPECT_TRUE (host.rescans.empty()) << "the host that loaded the state reads the values itself";
    EXPECT_EQ (host.dirtyMarks.load(), 0);
}

// A host saves and loads while its audio thread keeps processing; the audio thread stays free of
// allocations and locks throughout.
TEST_F (ClapHost, StateCallsWhileAudioRuns)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 256));
    const auto id = vorl.knobId();
    // other is the state saved before any knob event, so the loads below alternate between the
    // current state and that earlier one.
    const auto other = vorl.save();

    std::atomic<bool> stop { false };
    TrapCounts counts;
    std::thread audio ([&] {
        AudioBlock block (2, 256);
        InputEvents events;
        // An event at offset 100, sent again every fourth block, keeps pushing the knob to 20
        // while the main thread's loads move it around.
        events.addValue (id, 20.0, 100);
        OutputEvents out;
        vorl.plugin->start_processing (vorl.plugin);
        {
            // The trap is armed only around the processing loop, after start_processing and before
            // stop_processing. Its counts are copied out before it goes out of scope.
            AllocationTrap trap;
            for (std::uint32_t b = 0; ! stop.load(); ++b)
            {
                fillPluck (block, 2, 256, 48000.0, b * 256);
                out.clear();
                vorl.plugin->process (vorl.plugin, &block.process (b % 4 == 0 ? events.list() : nullptr, out.list()));
            }
            counts = trap.counts();
        }
        vorl.plugin->stop_processing (vorl.plugin);
    });

    // 200 rounds of save and load on the main thread, with chunk limits 11 and 13, while the audio
    // thread keeps processing.
    for (auto i = 0; i < 200; ++i)
    {
        const auto saved = vorl.save (11);
        const auto loaded = vorl.load (i % 2 == 0 ? saved : other, 13);
        EXPECT_TRUE (loaded) << "round " << i;
        if (! loaded)
            break; // the audio thread must still be stopped and joined
    }
    // stop is set only after the loop, so the audio thread processes for the whole run. The join
    // comes before counts is read.
    stop = true;
    audio.join();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
}

TEST_F (ClapHost, ProcessAndFlushNeitherAllocateNorLock)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 1024));
    const auto id = vorl.knobId();

    // The trap must see into the plug-in, or a clean count below would prove nothing: the plug-in's
    // locks find the trap's function before the C library's, as its allocations do.
    {
        // A save is expected to allocate, so a nonzero count shows the trap sees allocations made
        // inside the plug-in.
        AllocationTrap trap;
        vorl.save();
        EXPECT_GT (trap.counts().allocations, 0u);
    }
    // The global lookup must give the same pthread_mutex_lock this binary calls, so the plug-in's
    // lock calls reach the trap's function.
    EXPECT_EQ (dlsym (RTLD_DEFAULT, "pthread_mutex_lock"), reinterpret_cast<void*> (&pthread_mutex_lock));

    AudioBlock block (2, 1024);
    InputEvents events;
    // Value offset / 10.23 stays within 0 to 100. Example: offset 1023 gives 100, and offset 511
    // gives about 49.95.
    for (const auto offset : { 0u, 1u, 511u, 1023u })
        events.addValue (id, offset / 10.23, offset);
    OutputEvents out;
    TrapCounts counts;
    onAudioThread ([&] {
        // Flush while active and not processing runs on the audio thread too.
        AllocationTrap trap;
        vorl.params->flush (vorl.plugin, events.list(), out.list());
        vorl.plugin->start_processing (vorl.plugin);
        // The same event list goes with all 50 blocks, so the knob moves four times in every
        // block.
        for (std::uint32_t b = 0; b < 50; ++b)
        {
            fillPluck (block, 2, 1024, 48000.0, b * 1024);
            vorl.plugin->process (vorl.plugin, &block.process (events.list(), out.list()));
        }
        vorl.plugin->stop_processing (vorl.plugin);
        counts = trap.counts();
    });
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_GT (host.callbackRequests.load(), 0) << "the main thread is asked to tell the editor";
}

// A host's reset on its audio thread, while active, leaves the plug-in as a new activation at the
// same rate would, and allocates and locks nothing.
TEST_F (ClapHost, ResetActsAsAReactivationOnTheAudioThread)
{
    TestHost host;
    PluginInstance reset (*factory, host), reactivated (*factory, host);
    PluginInstance* const both[] = { &reset, &reactivated };
    constexpr std::uint32_t frames = 512;
    InputEvents events;
    // Both instances receive this one event list built with reset's knob id.
    events.addValue (reset.knobId(), 70.0, 0);
    AudioBlock blocks[2] { { 2, frames }, { 2, frames } };
    for (auto* vorl : both)
        ASSERT_TRUE (vorl->activate (48000.0, frames));

    TrapCounts counts;
    onAudioThread ([&] {
        // Each instance processes the same 40 blocks with the same first-block event, so both
        // reach the same state before one of them is reset.
        for (auto k = 0; k < 2; ++k)
        {
            both[k]->plugin->start_processing (both[k]->plugin);
            for (std::uint32_t b = 0; b < 40; ++b)
            {
                fillPluck (blocks[k], 2, frames, 48000.0, b * frames);
                both[k]->plugin->process (both[k]->plugin,
                                          &blocks[k].process (b == 0 ? events.list() : nullptr, nullptr));
            }
        }
        {
            AllocationTrap trap;
            // reset is called while this instance is still processing; no stop_processing precedes
            // it.
            reset.plugin->reset (reset.plugin);
            counts = trap.counts();
        }
        // Only reactivated stops processing, so it can be deactivated and activated again at the
        // same rate and size below.
        reactivated.plugin->stop_processing (reactivated.plugin);
    });
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
    reactivated.deactivate();
    ASSERT_TRUE (reactivated.activate (48000.0, frames));

    // Both instances then process identical input, and every output vector must match exactly,
    // block after block.
    onAudioThread ([&] {
        reactivated.plugin->start_processing (reactivated.plugin);
        for (std::uint32_t b = 0; b < 10; ++b)
        {
            for (auto k = 0; k < 2; ++k)
            {
                fillPluck (blocks[k], 2, frames, 48000.0, b * frames);
                both[k]->plugin->process (both[k]->plugin, &blocks[k].process (nullptr, nullptr));
            }
            for (auto c = 0; c < 2; ++c)
                ASSERT_EQ (blocks[0].output (c), blocks[1].output (c)) << "block " << b << ", channel " << c;
        }
        for (auto* vorl : both)
            vorl->plugin->stop_processing (vorl->plugin);
    });
}

// Each host change reaches the saved state at once, with no main-thread callback in between, and
// it is not reported back to the host as if the user had made it.
TEST_F (ClapHost, HostChangesReachTheStateWithoutEcho)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 64));

    // JUCE brings its parameter tree up to date by itself the first time only; later changes must
    // not leave it stale.
    for (const auto value : { 80.0, 30.0, 64.0 })
    {
        InputEvents events;
        // Each value arrives at frame 10 of a 64-frame block in a processing run of its own.
        events.addValue (vorl.knobId(), value, 10);
        AudioBlock block (2, 64);
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            vorl.plugin->process (vorl.plugin, &block.process (events.list(), nullptr));
            vorl.plugin->stop_processing (vorl.plugin);
        });
        const auto saved = vorl.save();

        // A fresh instance loading the save must read the value just set, for each of the three
        // values and not only the first.
        PluginInstance fresh (*factory, host);
        ASSERT_TRUE (fresh.load (saved));
        EXPECT_NEAR (fresh.knob(), value, knobTolerance);
    }

    // After 100 ms of main-thread callbacks, a flush with no input must still produce no output
    // events.
    host.runMainLoop (vorl.plugin, std::chrono::milliseconds (100));
    OutputEvents out;
    onAudioThread ([&] { vorl.params->flush (vorl.plugin, nullptr, out.list()); });
    EXPECT_TRUE (out.events().empty());
}

// ---- Bad input --------------------------------------------------------------------------------------

TEST_F (ClapHost, AHostWithoutExtensionsGetsEverythingButTheEditor)
{
    // A TestHost built with every option off.
    TestHost bare ({ false, false, false, false, false });
    PluginInstance vorl (*factory, bare);
    ASSERT_TRUE (vorl.ready);
    // Nothing was registered with this host: no timers and no fd callbacks.
    EXPECT_TRUE (bare.timers.empty());
    EXPECT_TRUE (bare.fds.empty());

    ASSERT_TRUE (vorl.activate (44100.0, 128));
    InputEvents events;
    events.addValue (vorl.knobId(), 55.0, 3);
    AudioBlock block (2, 128);
    onAudioThread ([&] {
        vorl.plugin->start_processing (vorl.plugin);
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &block.process (events.list(), nullptr)), CLAP_PROCESS_CONTINUE);
        vorl.plugin->stop_processing (vorl.plugin);
    });
    EXPECT_NEAR (vorl.knob(), 55.0, knobTolerance);
    EXPECT_TRUE (vorl.load (vorl.save()));
    EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false)) << "nothing would ever pump the editor";

    // A host whose get_extension itself is missing.
    clap_host noLookup = *bare.clapHost();
    // A copy of the host with a null get_extension: creation and init must still succeed. The
    // plug-in is destroyed by hand because no PluginInstance owns it.
    noLookup.get_extension = nullptr;
    const auto* plugin = factory->create_plugin (factory, &noLookup, VORL_CLAP_ID);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->init (plugin));
    plugin->destroy (plugin);
}

TEST_F (ClapHost, TruncatedOrForeignStateIsRefusedAndChangesNothing)
{
    TestHost host;
    PluginInstance source (*factory, host);
    InputEvents events;
    events.addValue (source.knobId(), 70.0, 0);
    // Flush applies 70 on an instance that was never activated, before saving.
    source.params->flush (source.plugin, events.list(), nullptr);
    const auto good = source.save();
    // The state must be longer than its 8-byte head, which the deep-nesting case below copies.
    ASSERT_GT (good.size(), 9u);

    // This instance stays at the default 35 through every refused load below, which is checked at
    // the end.
    PluginInstance vorl (*factory, host);
    // Everything short of the full text is refused; only the trailing NUL may be missing.
    for (std::size_t length = 0; length + 1 < good.size(); ++length)
        ASSERT_FALSE (vorl.load ({ good.begin(), good.begin() + static_cast<std::ptrdiff_t> (length) }, 4))
            << "length " << length;

    // Same length as the good state with only the root tag renamed, so the head and length field
    // still fit.
    std::vector<char> foreignRoot = good;
    const auto text = std::string (good.begin(), good.end());
    const auto root = text.find ("<STATE");
    ASSERT_NE (root, std::string::npos);
    std::memcpy (foreignRoot.data() + root, "<OTHER", 6);
    EXPECT_FALSE (vorl.load (foreignRoot)) << "another processor's JUCE block";

    // 300 bytes built from a fixed formula, i * 7919 shifted right by 3 and cut to a char, so
    // every run feeds the same data.
    std::vector<char> noise (300);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char> ((i * 7919u) >> 3);
    EXPECT_FALSE (vorl.load (noise));

    // A block nested far deeper than any state, which would overflow the stack of a parser that recursed into it.
    std::string nested = "<STATE>";
    // 200000 opening tags add 600000 bytes, none of them closed.
    for (auto i = 0; i < 200000; ++i)
        nested += "<a>";
    std::vector<char> deepBlock (good.begin(), good.begin() + 8); // the magic number, then the length
    // The length field counts the text plus its NUL. It is written over bytes 4 to 7 of the copied
    // head in host byte order.
    const auto nestedBytes = static_cast<std::uint32_t> (nested.size() + 1);
    std::memcpy (deepBlock.data() + 4, &nestedBytes, 4);
    deepBlock.insert (deepBlock.end(), nested.begin(), nested.end());
    deepBlock.push_back (0);
    EXPECT_FALSE (vorl.load (deepBlock)) << "a block nested 200000 deep";

    ReadStream failing (good, 16, true);
    EXPECT_FALSE (vorl.state->load (vorl.plugin, failing.stream())) << "a read error is a failure";

    // After every refusal the knob is still 35. The good state then loads and gives 70.
    EXPECT_NEAR (vorl.knob(), 35.0, knobTolerance);
    EXPECT_TRUE (vorl.load (good));
    EXPECT_NEAR (vorl.knob(), 70.0, knobTolerance);
}

// A state is a few hundred bytes. A stream claiming gigabytes is refused after its first megabyte,
// never read to its end or held whole; a host stream that throws (a C++ host out of memory) ends
// in a refusal, never in an exception through the C call.
TEST_F (ClapHost, HugeOrThrowingStateStreamsAreRefused)
{
    constexpr std::uint64_t bytesPerRead = 4096;
    constexpr std::size_t hugeBytes = 8u << 20;
    // (1 << 20) / 4096 + 1 = 257 reads: one megabyte plus one read of slack.
    constexpr std::uint64_t readsForAMegabyte = (1u << 20) / bytesPerRead + 1;

    TestHost host;
    PluginInstance vorl (*factory, host);
    auto huge = vorl.save();
    ASSERT_GT (huge.size(), 8u);
    // A claimed length of 3000000000 is written over the length field, and the buffer is padded
    // with spaces to 8 MiB, so a reader that trusted the length would keep finding data.
    const std::uint32_t claimedBytes = 3000000000u;
    std::memcpy (huge.data() + 4, &claimedBytes, 4);
    huge.resize (hugeBytes, ' ');
    ReadStream in (huge, bytesPerRead);
    EXPECT_FALSE (vorl.state->load (vorl.plugin, in.stream()));
    EXPECT_LE (static_cast<std::uint64_t> (in.calls), readsForAMegabyte) << "read no further than a megabyte";

    clap_istream throwingIn {};
    // Each stream callback throws std::bad_alloc, and both save and load must return false instead
    // of passing the exception on.
    throwingIn.read = [] (const clap_istream*, void*, std::uint64_t) -> std::int64_t { throw std::bad_alloc(); };
    EXPECT_FALSE (vorl.state->load (vorl.plugin, &throwingIn));
    clap_ostream throwingOut {};
    throwingOut.write = [] (const clap_ostream*, const void*, std::uint64_t) -> std::int64_t {
        throw std::bad_alloc();
    };
    EXPECT_FALSE (vorl.state->save (vorl.plugin, &throwingOut));

    // The failed loads left the default in place.
    EXPECT_NEAR (vorl.knob(), 35.0, knobTolerance);
    EXPECT_TRUE (vorl.load (vorl.save())) << "the instance still loads and saves";
}

TEST_F (ClapHost, StrayEventsAreIgnored)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_TRUE (vorl.activate (48000.0, 64));
    const auto id = vorl.knobId();

    // Each call runs one 64-frame block with the given events in a processing run of its own.
    const auto processWith = [&] (const InputEvents& events) {
        AudioBlock block (2, 64);
        onAudioThread ([&] {
            vorl.plugin->start_processing (vorl.plugin);
            EXPECT_EQ (vorl.plugin->process (vorl.plugin, &block.process (events.list(), nullptr)),
                       CLAP_PROCESS_CONTINUE);
            vorl.plugin->stop_processing (vorl.plugin);
        });
    };

    struct Stray
    {
        const char* what;
        clap_id id;
        std::uint16_t space;
        std::uint32_t size;
        double value;
    };
    const Stray strays[] = {
        { "no such parameter", id + 1, CLAP_CORE_EVENT_SPACE_ID, sizeof (clap_event_param_value), 90.0 },
        { "another event space", id, 7, sizeof (clap_event_param_value), 91.0 },
        { "cut short", id, CLAP_CORE_EVENT_SPACE_ID, sizeof (clap_event_header), 92.0 },
        { "not a number", id, CLAP_CORE_EVENT_SPACE_ID, sizeof (clap_event_param_value), std::nan ("") },
    };
    for (const auto& stray : strays)
    {
        InputEvents events;
        // addValue takes overrides for the event space and size; "cut short" declares only a
        // header's size.
        events.addValue (stray.id, stray.value, 1, stray.space, stray.size);
        processWith (events);
        // Each stray event must leave the knob at its default of 35.
        EXPECT_NEAR (vorl.knob(), 35.0, knobTolerance) << stray.what;
    }

    InputEvents late;
    // Offset 500 lies far past the 64-frame block.
    late.addValue (id, 93.0, 500);
    processWith (late);
    EXPECT_NEAR (vorl.knob(), 93.0, knobTolerance) << "an event past the block still counts, at its end";

    InputEvents outOfRange;
    outOfRange.addValue (id, 250.0, 0);
    // The flush runs outside processing; 250 is above the maximum of 100.
    vorl.params->flush (vorl.plugin, outOfRange.list(), nullptr);
    EXPECT_NEAR (vorl.knob(), 100.0, knobTolerance) << "clamped to the range";
}

TEST_F (ClapHost, BadBlocksAreErrorsNotCrashes)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    // A zero rate, a NaN rate and a maximum of 0 frames are each refused before the real
    // activation.
    EXPECT_FALSE (vorl.plugin->activate (vorl.plugin, 0.0, 1, 256));
    EXPECT_FALSE (vorl.plugin->activate (vorl.plugin, std::nan (""), 1, 256));
    EXPECT_FALSE (vorl.plugin->activate (vorl.plugin, 48000.0, 1, 0));
    ASSERT_TRUE (vorl.activate (48000.0, 256));

    // One frame more than the 256 the instance was activated with.
    AudioBlock oversized (2, 257);
    AudioBlock legal (2, 256);
    // The input is filled with 0.5, so an all-zero output shows the block was cleared rather than
    // passed through.
    std::fill (oversized.input (0).begin(), oversized.input (0).end(), 0.5f);
    onAudioThread ([&] {
        vorl.plugin->start_processing (vorl.plugin);
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &oversized.process (nullptr, nullptr)), CLAP_PROCESS_ERROR);
        for (const auto y : oversized.output (0))
            ASSERT_EQ (y, 0.0f) << "the failed block's output is silence";

        auto noOutputs = legal.process (nullptr, nullptr);
        // A legal block that declares no output buffers.
        noOutputs.audio_outputs_count = 0;
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &noOutputs), CLAP_PROCESS_ERROR);

        auto oneChannel = legal.process (nullptr, nullptr);
        // A copy of the output buffer that claims one channel while the ports are stereo.
        clap_audio_buffer mono = oneChannel.audio_outputs[0];
        mono.channel_count = 1;
        oneChannel.audio_outputs = &mono;
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &oneChannel), CLAP_PROCESS_ERROR);

        EXPECT_EQ (vorl.plugin->process (vorl.plugin, nullptr), CLAP_PROCESS_ERROR);
        // After all these errors a legal block still returns CONTINUE, so the errors leave the
        // instance usable.
        EXPECT_EQ (vorl.plugin->process (vorl.plugin, &legal.process (nullptr, nullptr)), CLAP_PROCESS_CONTINUE);
        vorl.plugin->stop_processing (vorl.plugin);
    });
}

} // namespace
} // namespace vorl::test

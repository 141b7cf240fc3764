#pragma once

// A small CLAP host for tests: what a real host gives a plug-in (the host object and its
// extensions, event lists, streams, audio buffers, a main-thread loop for timers and descriptors),
// each piece recording what the plug-in asked of it.

#include "ClapAbi.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vorl::test
{

// Which host extensions the test host offers.
struct HostOffers
{
    bool params = true;
    bool gui = true;
    bool timers = true;
    bool fds = true;
    bool state = true;
};

class TestHost
{
public:
    explicit TestHost (HostOffers offers = {});

    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    const clap_host* clapHost() const noexcept { return &host; }

    // Runs the main thread's loop (descriptors, timers, requested callbacks) until done() or the
    // time is up; returns whether done() held. Never used to assert a duration.
    bool runMainLoop (const clap_plugin* plugin, std::chrono::milliseconds budget,
                      const std::function<bool()>& done = {});

    // Answers the plug-in's next resize requests with this.
    bool acceptResize = true;

    // What the plug-in asked for.
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> restartRequests { 0 };
    std::vector<std::uint32_t> rescans;
    std::atomic<int> dirtyMarks { 0 };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    std::map<clap_id, std::uint32_t> timers; // id -> period in ms
    std::set<int> fds;
    std::atomic<bool> callbackPending { false };

private:
    static const void* getExtension (const clap_host*, const char*);
    static void requestRestart (const clap_host*);
    static void requestProcess (const clap_host*);
    static void requestCallback (const clap_host*);
    static TestHost& from (const clap_host*);

    HostOffers offers;
    clap_host host {};
    clap_host_params params {};
    clap_host_gui gui {};
    clap_host_timer_support timerSupport {};
    clap_host_posix_fd_support fdSupport {};
    clap_host_state state {};
    clap_id nextTimerId = 100;
};

// Events for process() or flush(), kept in the host's memory.
class InputEvents
{
public:
    InputEvents();

    // A value change for a parameter at a sample offset; space and size can be set wrong on purpose.
    void addValue (clap_id id, double value, std::uint32_t time, std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID,
                   std::uint32_t size = sizeof (clap_event_param_value));
    void clear() { events.clear(); }

    const clap_input_events* list() const noexcept { return &clapList; }

private:
    std::vector<clap_event_param_value> events;
    clap_input_events clapList {};
};

// What the plug-in pushed, in fixed storage so that pushing never allocates.
class OutputEvents
{
public:
    struct Event
    {
        std::uint16_t type = 0;
        std::uint32_t flags = 0;
        clap_id paramId = CLAP_INVALID_ID;
        double value = 0.0;
    };

    OutputEvents();

    const clap_output_events* list() const noexcept { return &clapList; }
    std::vector<Event> events() const
    {
        return { stored.begin(), stored.begin() + static_cast<std::ptrdiff_t> (count) };
    }
    void clear() noexcept { count = 0; }

private:
    std::array<Event, 4096> stored {};
    std::size_t count = 0;
    clap_output_events clapList {};
};

// Stereo or mono audio in the host's buffers, separate or in place.
class AudioBlock
{
public:
    AudioBlock (int channels, std::uint32_t frames, bool inPlace = false);

    std::vector<float>& input (int channel) { return inputs[static_cast<std::size_t> (channel)]; }
    const std::vector<float>& output (int channel) const
    {
        return inPlace ? inputs[static_cast<std::size_t> (channel)] : outputs[static_cast<std::size_t> (channel)];
    }

    // The process call's argument, with the given events.
    const clap_process& process (const clap_input_events* in, const clap_output_events* out);

private:
    bool inPlace;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float*> inputPointers, outputPointers;
    clap_audio_buffer inputBuffer {}, outputBuffer {};
    clap_process call {};
    std::int64_t steadyTime = 0;
};

// A stream the plug-in writes its state into, taking at most a few bytes per call.
class WriteStream
{
public:
    explicit WriteStream (std::uint64_t maxPerCall);
    const clap_ostream* stream() const noexcept { return &clapStream; }
    std::vector<char> bytes;
    int calls = 0;

private:
    std::uint64_t maxPerCall;
    clap_ostream clapStream {};
};

// A stream the plug-in reads state from, giving at most a few bytes per call; can fail on purpose.
class ReadStream
{
public:
    ReadStream (std::vector<char> bytes, std::uint64_t maxPerCall, bool failAtEnd = false);
    const clap_istream* stream() const noexcept { return &clapStream; }
    int calls = 0;

private:
    std::vector<char> bytes;
    std::size_t position = 0;
    std::uint64_t maxPerCall;
    bool failAtEnd;
    clap_istream clapStream {};
};

// An X11 window of the host's as the GUI extension's set_parent takes it.
inline clap_window x11Parent (unsigned long window) noexcept
{
    clap_window parent {};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window;
    return parent;
}

// The extension a plug-in offers, typed.
template <typename Extension>
const Extension* pluginExtension (const clap_plugin* plugin, const char* id)
{
    return static_cast<const Extension*> (plugin->get_extension (plugin, id));
}

} // namespace vorl::test

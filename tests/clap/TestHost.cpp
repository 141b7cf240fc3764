/*
 * Implements the test host and its helpers. Every C callback table is filled with captureless
 * lambdas, which convert to the function pointers the structs hold. Each lambda finds its object
 * through a ctx or host_data pointer set to this, so a copied object's table still points at the
 * original. Host callbacks only record what the plug-in asked. runMainLoop drives registered
 * descriptors, timers and requested callbacks on the calling thread.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace vorl::test
{

TestHost::TestHost (HostOffers offersIn) : offers (offersIn)
{
    host.clap_version = { 1, 2, 7 };
    // from() relies on this, so the host must outlive the plug-in's calls.
    host.host_data = this;
    host.name = "Vorl test host";
    host.vendor = "Plumwick";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    host.request_restart = requestRestart;
    host.request_process = requestProcess;
    host.request_callback = requestCallback;

    // Rescan flags are kept in call order.
    params.rescan = [] (const clap_host* h, std::uint32_t flags) { from (h).rescans.push_back (flags); };
    params.clear = [] (const clap_host*, clap_id, std::uint32_t) {};
    params.request_flush = [] (const clap_host* h) { ++from (h).flushRequests; };

    gui.resize_hints_changed = [] (const clap_host*) {};
    // Every request is recorded, even a refused one; the answer is acceptResize as it stands at
    // the moment of the call.
    gui.request_resize = [] (const clap_host* h, std::uint32_t width, std::uint32_t height) {
        auto& self = from (h);
        self.resizeRequests.emplace_back (width, height);
        return self.acceptResize;
    };
    gui.request_show = [] (const clap_host*) { return false; };
    gui.request_hide = [] (const clap_host*) { return false; };
    gui.closed = [] (const clap_host*, bool) {};

    // Ids start at 100 and only grow, so an id is never reused. Registration always succeeds.
    timerSupport.register_timer = [] (const clap_host* h, std::uint32_t periodMs, clap_id* id) {
        auto& self = from (h);
        *id = self.nextTimerId++;
        self.timers[*id] = periodMs;
        return true;
    };
    // True only for a registered id: unregistering the same id twice gives false the second time.
    timerSupport.unregister_timer = [] (const clap_host* h, clap_id id) { return from (h).timers.erase (id) == 1; };

    state.mark_dirty = [] (const clap_host* h) { ++from (h).dirtyMarks; };

    // Registering an fd twice fails the second time. Flags are ignored, so runMainLoop watches for
    // input only.
    fdSupport.register_fd = [] (const clap_host* h, int fd, std::uint32_t) { return from (h).fds.insert (fd).second; };
    fdSupport.modify_fd = [] (const clap_host* h, int fd, std::uint32_t) { return from (h).fds.count (fd) == 1; };
    fdSupport.unregister_fd = [] (const clap_host* h, int fd) { return from (h).fds.erase (fd) == 1; };
}

TestHost& TestHost::from (const clap_host* h)
{
    return *static_cast<TestHost*> (h->host_data);
}

const void* TestHost::getExtension (const clap_host* h, const char* id)
{
    auto& self = from (h);
    // Each extension is offered only when its HostOffers flag is set; otherwise the plug-in gets
    // nullptr, as from a host without it.
    if (self.offers.params && std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &self.params;
    if (self.offers.gui && std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &self.gui;
    if (self.offers.timers && std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &self.timerSupport;
    if (self.offers.fds && std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &self.fdSupport;
    if (self.offers.state && std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &self.state;
    return nullptr;
}

void TestHost::requestRestart (const clap_host* h)
{
    ++from (h).restartRequests;
}

// Neither acted on nor counted.
void TestHost::requestProcess (const clap_host*)
{
}

void TestHost::requestCallback (const clap_host* h)
{
    auto& self = from (h);
    ++self.callbackRequests;
    // Several requests before the loop's next pass add up in callbackRequests but produce one
    // on_main_thread call, because runMainLoop clears the flag with exchange.
    self.callbackPending = true;
}

bool TestHost::runMainLoop (const clap_plugin* plugin, std::chrono::milliseconds budget,
                            const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    // Without these plug-in extensions, registered timers and fds are still recorded but never
    // fire.
    const auto* timerExtension = pluginExtension<clap_plugin_timer_support> (plugin, CLAP_EXT_TIMER_SUPPORT);
    const auto* fdExtension = pluginExtension<clap_plugin_posix_fd_support> (plugin, CLAP_EXT_POSIX_FD_SUPPORT);

    const auto start = Clock::now();
    const auto deadline = start + budget;
    // Next firing time per timer id, local to this run, so each run times its timers from its own
    // start.
    std::map<clap_id, Clock::time_point> due;

    while (Clock::now() < deadline)
    {
        // Checked first in every pass, so a condition that already holds returns before any poll.
        if (done && done())
            return true;

        // Rebuilt every pass, so fds registered or removed by callbacks take effect on the next
        // pass.
        std::vector<pollfd> watched;
        for (const auto fd : fds)
            watched.push_back ({ fd, POLLIN, 0 });
        // Waits at most 5 ms, which sets the loop's pace and the timers' granularity. With no fds
        // it simply sleeps; the result is ignored.
        poll (watched.data(), watched.size(), 5);

        // The count check skips an fd unregistered by an earlier on_fd in the same pass. Any
        // revents, including errors, is reported as a read.
        for (const auto& w : watched)
            if (w.revents != 0 && fdExtension != nullptr && fds.count (w.fd) == 1)
                fdExtension->on_fd (plugin, w.fd, CLAP_POSIX_FD_READ);

        const auto now = Clock::now();
        // Iterates a copy, so on_timer may register or unregister timers without invalidating the
        // loop.
        for (const auto& [id, period] : std::map<clap_id, std::uint32_t> (timers))
        {
            // The first firing is due at start plus period. For example, a 30 ms timer fires on
            // the first pass at or after 30 ms, then 30 ms after that pass, so late passes delay
            // later firings rather than bunching them.
            auto& next = due.try_emplace (id, start + std::chrono::milliseconds (period)).first->second;
            if (now >= next && timerExtension != nullptr)
            {
                next = now + std::chrono::milliseconds (period);
                timerExtension->on_timer (plugin, id);
            }
        }

        // Delivered after descriptors and timers in the same pass.
        if (callbackPending.exchange (false))
            plugin->on_main_thread (plugin);
    }
    // On timeout, done is checked once more so a condition met during the last pass still counts.
    // With no done, the result is true.
    return done ? done() : true;
}

InputEvents::InputEvents()
{
    clapList.ctx = this;
    clapList.size = [] (const clap_input_events* list) {
        return static_cast<std::uint32_t> (static_cast<const InputEvents*> (list->ctx)->events.size());
    };
    clapList.get = [] (const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
        const auto& stored = static_cast<const InputEvents*> (list->ctx)->events;
        // An out-of-range index gives nullptr. Each header sits at the start of a whole stored
        // param-value event.
        return index < stored.size() ? &stored[index].header : nullptr;
    };
}

void InputEvents::addValue (clap_id id, double value, std::uint32_t time, std::uint16_t space, std::uint32_t size)
{
    clap_event_param_value event {};
    // Size and space are taken as given, so a test can send an event with a wrong size or space.
    // Flags are 0.
    event.header = { size, time, space, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    // -1 in note, port, channel and key ties the change to no single note.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events.push_back (event);
}

OutputEvents::OutputEvents()
{
    clapList.ctx = this;
    clapList.try_push = [] (const clap_output_events* list, const clap_event_header* header) {
        auto& self = *static_cast<OutputEvents*> (list->ctx);
        // Once all 4096 slots are full, the push fails and the event is dropped, so storage never
        // grows.
        if (self.count == self.stored.size())
            return false;

        Event event;
        event.type = header->type;
        event.flags = header->flags;
        // The size check comes before the cast, so a short event is never read past its size. Such
        // an event keeps only its type and flags, with paramId invalid and value 0.
        if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value))
        {
            const auto& value = *reinterpret_cast<const clap_event_param_value*> (header);
            event.paramId = value.param_id;
            event.value = value.value;
        }
        else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
                 && header->size >= sizeof (clap_event_param_gesture))
        {
            event.paramId = reinterpret_cast<const clap_event_param_gesture*> (header)->param_id;
        }
        self.stored[self.count++] = event;
        return true;
    };
}

AudioBlock::AudioBlock (int channels, std::uint32_t frames, bool inPlaceIn)
    : inPlace (inPlaceIn),
      inputs (static_cast<std::size_t> (channels), std::vector<float> (frames, 0.0f)),
      outputs (static_cast<std::size_t> (channels), std::vector<float> (frames, 0.0f))
{
    // In place, the output pointers alias the input vectors, so the plug-in overwrites the input
    // and outputs stays unused.
    for (auto c = 0; c < channels; ++c)
    {
        inputPointers.push_back (inputs[static_cast<std::size_t> (c)].data());
        outputPointers.push_back (inPlace ? inputs[static_cast<std::size_t> (c)].data()
                                          : outputs[static_cast<std::size_t> (c)].data());
    }
    // Set only after both pointer vectors are complete, so these addresses do not move.
    inputBuffer.data32 = inputPointers.data();
    inputBuffer.channel_count = static_cast<std::uint32_t> (channels);
    outputBuffer.data32 = outputPointers.data();
    outputBuffer.channel_count = static_cast<std::uint32_t> (channels);
    call.frames_count = frames;
    call.audio_inputs = &inputBuffer;
    call.audio_outputs = &outputBuffer;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
}

const clap_process& AudioBlock::process (const clap_input_events* in, const clap_output_events* out)
{
    // steady_time starts at 0 and advances by the frame count each call: with 256 frames the calls
    // see 0, 256 and 512. The same member is returned every time, so the next call overwrites it.
    call.steady_time = steadyTime;
    steadyTime += call.frames_count;
    call.in_events = in;
    call.out_events = out;
    return call;
}

WriteStream::WriteStream (std::uint64_t maxPerCallIn) : maxPerCall (maxPerCallIn)
{
    clapStream.ctx = this;
    clapStream.write = [] (const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto& self = *static_cast<WriteStream*> (s->ctx);
        ++self.calls;
        // Accepts at most maxPerCall bytes: a 10-byte write with a cap of 4 returns 4, and the
        // plug-in must write the rest itself.
        const auto n = std::min (size, self.maxPerCall);
        const auto* data = static_cast<const char*> (buffer);
        self.bytes.insert (self.bytes.end(), data, data + n);
        return static_cast<std::int64_t> (n);
    };
}

ReadStream::ReadStream (std::vector<char> bytesIn, std::uint64_t maxPerCallIn, bool failAtEndIn)
    : bytes (std::move (bytesIn)), maxPerCall (maxPerCallIn), failAtEnd (failAtEndIn)
{
    clapStream.ctx = this;
    clapStream.read = [] (const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto& self = *static_cast<ReadStream*> (s->ctx);
        ++self.calls;
        const auto left = self.bytes.size() - self.position;
        // At the end of the data, every call returns 0, or -1 when failAtEnd is set. These calls
        // are counted too.
        if (left == 0)
            return self.failAtEnd ? -1 : 0;
        // Takes the smallest of request, cap and remainder: with 10 bytes left, a cap of 4 and a
        // request of 100, it copies 4.
        const auto n = std::min<std::uint64_t> ({ size, self.maxPerCall, left });
        std::memcpy (buffer, self.bytes.data() + self.position, n);
        self.position += n;
        return static_cast<std::int64_t> (n);
    };
}

} // namespace vorl::test

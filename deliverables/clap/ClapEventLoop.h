#pragma once

#include "ClapAbi.h"

#include <juce_events/juce_events.h>

#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace vorl::clap
{

// Runs JUCE's message loop on the host's main thread. JUCE on Linux does all its work through file
// descriptors (its message queue, the X server connection); each one is handed to the host to
// watch, and a 20 ms host timer pumps whatever the descriptors alone would leave waiting. Either
// one is enough to keep timers, repaints and input going; the host may offer both, one or none.
// Xlib reads the X server's events off its connection whenever a call waits for an answer, and
// keeps them in a queue of its own, where no poll of the descriptor sees them: after every pump and
// every descriptor call, JUCE's callbacks run once more to take what such a queue holds.
class HostEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    static constexpr std::uint32_t timerPeriodMs = 20;

    // Registers the timer and JUCE's current descriptors with the host; main thread.
    HostEventLoop (const clap_host& host, const clap_host_timer_support* timers, const clap_host_posix_fd_support* fds);

    // Hands everything registered back to the host; main thread.
    ~HostEventLoop() override;

    HostEventLoop (const HostEventLoop&) = delete;
    HostEventLoop& operator= (const HostEventLoop&) = delete;

    // True when the host drives the loop through a timer or descriptor callbacks.
    bool isDriven() const noexcept;

    // The host's timer fired; pumps JUCE's messages if it is ours. Main thread.
    void timerFired (clap_id timerId);

    // The host saw activity on a descriptor; runs JUCE's callback for it if it is ours. Main thread.
    void descriptorReady (int fd);

    // Brings the host's descriptor list in line with JUCE's after a change seen off the main thread.
    void catchUp();

private:
    void fdCallbacksChanged() override;
    void syncDescriptors();
    void pump();
    void takeWhatIsQueued();

    const clap_host& host;
    const clap_host_timer_support* timerSupport;
    const clap_host_posix_fd_support* fdSupport;
    bool timerRegistered = false;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> hostFds;
    std::atomic<bool> descriptorsChanged { false };
};

} // namespace vorl::clap

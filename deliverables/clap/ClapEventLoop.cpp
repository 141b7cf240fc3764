#include "ClapEventLoop.h"

#include <algorithm>

namespace juce
{
// JUCE's own Linux plug-in clients pump the message queue with this; it is defined in juce_events.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vorl::clap
{
namespace
{
// A burst of messages larger than this waits for the next tick instead of stalling the host.
constexpr int maxDispatchesPerPump = 256;

bool onMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// A message or an event may call the host, and the host may call us back before it returns; JUCE's
// queue is not made to be walked twice at once, so the inner call leaves it to the outer one. One
// flag for every instance: they all share JUCE's one queue on the main thread.
bool dispatching = false;
} // namespace

HostEventLoop::HostEventLoop (const clap_host& hostIn, const clap_host_timer_support* timers,
                              const clap_host_posix_fd_support* fds)
    : host (hostIn), timerSupport (timers), fdSupport (fds)
{
    if (timerSupport != nullptr)
        timerRegistered = timerSupport->register_timer (&host, timerPeriodMs, &timerId);

    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    syncDescriptors();
}

HostEventLoop::~HostEventLoop()
{
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

    if (fdSupport != nullptr)
        for (const auto fd : hostFds)
            fdSupport->unregister_fd (&host, fd);
    hostFds.clear();

    if (timerRegistered)
        timerSupport->unregister_timer (&host, timerId);
}

bool HostEventLoop::isDriven() const noexcept
{
    return timerRegistered || ! hostFds.empty();
}

void HostEventLoop::timerFired (clap_id firedId)
{
    if (! timerRegistered || firedId != timerId)
        return;

    catchUp();
    pump();
}

void HostEventLoop::descriptorReady (int fd)
{
    if (! onMessageThread() || std::find (hostFds.begin(), hostFds.end(), fd) == hostFds.end())
        return;

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    takeWhatIsQueued();
}

void HostEventLoop::catchUp()
{
    if (descriptorsChanged.exchange (false))
        syncDescriptors();
}

void HostEventLoop::fdCallbacksChanged()
{
    // The host's descriptor calls are for its main thread only; a change made elsewhere waits for
    // the next main-thread callback.
    if (onMessageThread())
    {
        syncDescriptors();
        return;
    }
    descriptorsChanged = true;
    if (host.request_callback != nullptr)
        host.request_callback (&host);
}

void HostEventLoop::syncDescriptors()
{
    if (fdSupport == nullptr)
        return;

    const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

    for (auto it = hostFds.begin(); it != hostFds.end();)
    {
        if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
        {
            fdSupport->unregister_fd (&host, *it);
            it = hostFds.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (const auto fd : wanted)
        if (std::find (hostFds.begin(), hostFds.end(), fd) == hostFds.end()
            && fdSupport->register_fd (&host, fd, CLAP_POSIX_FD_READ))
            hostFds.push_back (fd);
}

void HostEventLoop::pump()
{
    if (dispatching || ! onMessageThread())
        return;

    {
        const juce::ScopedValueSetter<bool> busy (dispatching, true);
        for (auto i = 0; i < maxDispatchesPerPump; ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }
    takeWhatIsQueued();
}

void HostEventLoop::takeWhatIsQueued()
{
    // The X server's events wait in Xlib's queue once any call that waited for an answer (a paint,
    // a look at the pointer) has read them off the connection; the descriptor then stays quiet
    // until the next byte arrives, and an enlarged window's expose waited for the mouse to move.
    // JUCE's callbacks take only what waits, so each runs once whether its descriptor is ready or not.
    if (dispatching || ! onMessageThread())
        return;

    const juce::ScopedValueSetter<bool> busy (dispatching, true);
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

} // namespace vorl::clap

// Events on JUCE's display connection that Xlib has read while JUCE was not reading.
#include "platform/desktop/QueuedEvents.h"

#include "platform/desktop/JuceDisplay.h"

// JUCE's reader of its display connection is the callback it registered for the connection's
// socket; the call that runs such a callback is declared in a header that juce_events.h leaves out.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// After JUCE: Xlib's macros must not reach JUCE's headers.
#include <X11/Xlib.h>

namespace platform
{

namespace
{

/** The socket of JUCE's connection when Xlib's queue holds events for it, else -1. */
int connectionWithQueuedEvents()
{
    auto connection = -1;

    withJuceDisplay (
        [&] (Display* display)
        {
            if (XEventsQueued (display, QueuedAlready) > 0)
                connection = ConnectionNumber (display);
        });

    return connection;
}

}  // namespace

QueuedEventDelivery::QueuedEventDelivery (juce::Component& component)
    : m_vBlank (&component,
                [this]
                {
                    if (connectionWithQueuedEvents() >= 0)
                        triggerAsyncUpdate();
                })
{
}

QueuedEventDelivery::~QueuedEventDelivery()
{
    cancelPendingUpdate();
}

void QueuedEventDelivery::handleAsyncUpdate()
{
    // Not from the vertical blank itself: the events may delete windows, the one whose blank it
    // is among them, and JUCE repaints that window after its listeners. From here they are read
    // as JUCE reads them when the socket wakes it, and after those already queued.
    const auto connection = connectionWithQueuedEvents();

    if (connection >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

}  // namespace platform

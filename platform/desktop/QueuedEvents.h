#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{

/** Hands JUCE the window system's events that were read from the display but never given to it.

    On X11 JUCE reads its display connection only when the connection's socket turns readable.
    Every other read of the connection (a query that waits for the server's reply, JUCE's own look
    for the completions of its repaints) moves the events that came meanwhile off the socket into
    Xlib's queue, where they then wait for the next event: a key released at that moment reaches
    the window only when something else happens on the display, such as a mouse move.
    This looks at Xlib's queue at each vertical blank of the component's window and has JUCE read
    it when events wait there.

    Construct and destroy on the message thread; the component must outlive the object. */
class QueuedEventDelivery : private juce::AsyncUpdater
{
public:
    explicit QueuedEventDelivery (juce::Component& component);
    ~QueuedEventDelivery() override;

    QueuedEventDelivery (const QueuedEventDelivery&) = delete;
    QueuedEventDelivery& operator= (const QueuedEventDelivery&) = delete;

private:
    void handleAsyncUpdate() override;

    juce::VBlankAttachment m_vBlank;
};

}  // namespace platform

#pragma once

namespace qvxtest
{

/** Makes Xlib read every event that the server has sent on JUCE's own display connection into
    its queue, as any call that waits for a reply does, without handing them to JUCE. Message
    thread. */
void readJuceEventsAhead();

/** How many events wait in Xlib's queue of JUCE's connection for JUCE to take them. Message
    thread. */
int eventsWaitingForJuce();

}  // namespace qvxtest

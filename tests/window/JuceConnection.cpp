// Kept apart from JUCE code: Xlib's headers define KeyPress, Window and friends as macros.
#include "window/JuceConnection.h"

#include "platform/desktop/JuceDisplay.h"

#include <X11/Xlib.h>

namespace qvxtest
{

void readJuceEventsAhead()
{
    // The server answers after the events that it sent before: waiting for the answer reads them.
    platform::withJuceDisplay ([] (Display* display) { XSync (display, False); });
}

int eventsWaitingForJuce()
{
    auto waiting = 0;
    platform::withJuceDisplay ([&] (Display* display) { waiting = XEventsQueued (display, QueuedAlready); });
    return waiting;
}

}  // namespace qvxtest

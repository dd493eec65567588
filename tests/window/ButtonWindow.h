#pragma once

#include "ui/AlineButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvxtest
{

struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

/** A window on the desktop, 200 x 60, with one button "OK" whose clicks are counted. It is shown
    at once; it is mapped when its peer says so. Message thread. */
struct ButtonWindow
{
    ButtonWindow();
    ~ButtonWindow();

    ButtonWindow (const ButtonWindow&) = delete;
    ButtonWindow& operator= (const ButtonWindow&) = delete;

    /** The X window of the window's peer; the window must have one. */
    unsigned long nativeWindow();

    /** Whether the middle of the button's face shows the pressed button's blue. */
    bool showsPressed();

    juce::Component window;
    AlineButton button{ "OK" };
    ClickCounter counter;
};

}  // namespace qvxtest

// Input that Xlib read from JUCE's display connection while JUCE was not reading it, in a real
// window with key and mouse events from the X server.
#include "platform/desktop/QueuedEvents.h"
#include "support/MessageLoop.h"
#include "window/ButtonWindow.h"
#include "window/JuceConnection.h"
#include "window/XSession.h"
#include "window/XTestInput.h"
#include "window/XTestKeyboard.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

/** A window with one button, whose events Xlib may have queued are delivered. */
struct DeliveringWindow
{
    qvxtest::ButtonWindow shown;
    platform::QueuedEventDelivery delivery{ shown.window };
};

class InputReadAhead : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs the X display that the window tests' main starts";

        ASSERT_TRUE (keyboard.isConnected());
        ASSERT_TRUE (input.isAvailable()) << "no XTest on the display";
    }

    /** Shows a fresh window and gives its button the keyboard, the server's included. */
    std::unique_ptr<DeliveringWindow> showWindow()
    {
        auto shown = std::make_unique<DeliveringWindow>();
        auto& w = shown->shown;

        // The window must be mapped before it can take the focus.
        if (!qvxtest::pumpUntil (
                [&]
                {
                    if (!w.window.isShowing() || w.window.getPeer() == nullptr)
                        return false;

                    w.button.grabKeyboardFocus();
                    return w.button.hasKeyboardFocus (false);
                }))
            return {};

        keyboard.focus (w.nativeWindow());

        if (!qvxtest::pumpUntil ([&] { return session.hasFocus (w.nativeWindow()); }))
            return {};

        return shown;
    }

    qvxtest::XSession session;
    qvxtest::XTestInput input;
    qvxtest::XTestKeyboard keyboard;
};

}  // namespace

// Nothing else happens on the display afterwards: the input that Xlib has read is the last there
// is, and it must still reach the button by itself.
TEST_F (InputReadAhead, ReachesTheWindowWithoutFurtherEvents)
{
    struct Case
    {
        const char* name;
        bool mouse;
        bool pressReadAhead;  // else the press is handled before the release comes
    };

    const Case cases[] = { { "Return's release", false, false },
                           { "Return's press and release", false, true },
                           { "the mouse button's release", true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        input.moveTo (5, 5);
        const auto w = showWindow();
        ASSERT_NE (w, nullptr) << "the window did not take the keyboard";

        const auto centre = w->shown.button.getScreenBounds().getCentre();
        if (c.mouse)
            input.moveTo (centre.x, centre.y);

        const auto press = [&] (bool down) { c.mouse ? input.leftButton (down) : input.returnKey (down); };
        press (true);

        if (!c.pressReadAhead)
        {
            ASSERT_TRUE (qvxtest::pumpUntil ([&] { return w->shown.showsPressed(); }))
                << "the press was not taken";
            // The face's repaint and the server's answers to it are over before the release.
            qvxtest::pumpFor (300);
        }

        press (false);
        qvxtest::readJuceEventsAhead();
        const auto waiting = qvxtest::eventsWaitingForJuce();

        EXPECT_TRUE (qvxtest::pumpUntil ([&] { return w->shown.counter.clicks > 0; }))
            << "no click; Xlib held " << waiting << " events after the release was read, "
            << qvxtest::eventsWaitingForJuce() << " now";
        qvxtest::pumpFor (300);
        EXPECT_EQ (w->shown.counter.clicks, 1);
        EXPECT_FALSE (w->shown.showsPressed());
    }
}

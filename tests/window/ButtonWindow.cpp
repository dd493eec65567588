/*
 * Builds a 200×60 desktop component holding a 100×20 button at (50, 20) that counts its clicks;
 * the destructor detaches the counter and removes the window.
 */
#include "window/ButtonWindow.h"

namespace qvxtest
{

ButtonWindow::ButtonWindow()
{
    window.setSize (200, 60);
    window.addAndMakeVisible (button);
    button.setBounds (50, 20, 100, 20);
    button.addListener (&counter);
    window.addToDesktop (0);
    window.setVisible (true);
}

ButtonWindow::~ButtonWindow()
{
    button.removeListener (&counter);
    window.removeFromDesktop();
}

unsigned long ButtonWindow::nativeWindow()
{
    return (unsigned long)(juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
}

bool ButtonWindow::showsPressed()
{
    const auto face = button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (50, 10);
    // Pixel (50, 10) is the face's centre; high blue with low red counts as pressed.
    return face.getBlue() > 200 && face.getRed() < 140;
}

}  // namespace qvxtest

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

juce::Colour ButtonWindow::faceMiddle()
{
    return button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (50, 10);
}

bool ButtonWindow::isPressedBlue (juce::Colour colour)
{
    return colour.getBlue() > 200 && colour.getRed() < 140;
}

}  // namespace qvxtest

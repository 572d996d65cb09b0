#include "app/MainWindow.h"
#include "app/MainContentComponent.h"

MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      false)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The window reaches the desktop only once it has its content, size and place. On
    // the desktop, switching to the native title bar makes a new native window and
    // brings it to the front, which on X11 maps it at the placeholder size of the base
    // class while the panel is still being built; a window manager that starts then
    // takes the window over at that size and keeps it.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainContentComponent(), true);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

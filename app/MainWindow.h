#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's one top-level window: native title bar with minimise and close
    buttons only, not resizable, centred on the screen. It owns the connection panel,
    so deleting the window deletes the panel and, with it, the engine.

    Message thread only.
*/
class MainWindow final : public juce::DocumentWindow
{
public:
    /** Builds the window titled name around a new connection panel and shows it. */
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    /** Asks the running application to quit; without one (tests) it does nothing. */
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

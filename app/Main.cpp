#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ApplicationInfo.h"
#include "app/MainWindow.h"

//==============================================================================
/**
    The application object: one main window, no state of its own, no use of the
    command line, any number of instances side by side. Every call comes on the
    message thread.
*/
class V3IRLoaderApplication final : public juce::JUCEApplication
{
public:
    /** The main window (app/MainWindow.h). */
    using MainWindow = ::MainWindow;

    V3IRLoaderApplication() = default;

    ~V3IRLoaderApplication() override
    {
        mainWindow = nullptr;
    }

    const juce::String getApplicationName() override { return ApplicationInfo::name; }
    const juce::String getApplicationVersion() override { return ApplicationInfo::version; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());

        // Every message box of the program is the platform's own.
        juce::Desktop::getInstance().getDefaultLookAndFeel().setUsingNativeAlertWindows (true);
    }

    /** Deleting the window deletes the connection panel, which stops the worker, closes
        the ports and deletes the engine.
    */
    void shutdown() override
    {
        mainWindow = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override
    {
        quit();
    }

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (V3IRLoaderApplication)

#pragma once

#include "app/MainWindow.h"
#include "support/SimulatedProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/*  What the programs that draw the program's windows (and the idle probe, which sits
    in the same main window) share: finding controls, opening the main window over a
    simulated processor, connecting it as a user does, and saving PNG files.

    Message thread only.
*/
namespace screenshots
{
/** The first component of that type below parent (depth first) for which matches
    holds; null when there is none.
*/
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child))
            if (matches (*c))
                return c;

        if (auto* found = findChild (*child, matches))
            return found;
    }

    return nullptr;
}

/** Draws the component as it shows and writes it to file as PNG, replacing the file. */
bool savePng (juce::Component& component, const juce::File& file);

/** The folder named on the command line (relative to the working directory), created. */
juce::File outputFolderFrom (const juce::String& commandLine);

/** Installs the simulator and opens the program's main window over it, with the
    device lists refreshed now instead of on the engine's 2 s timer.
*/
std::unique_ptr<MainWindow> openMainWindow (SimulatedProcessor& sim);

/** Chooses the simulated processor in the connection panel's device list, as a user
    does; false while its ports are not listed yet.
*/
bool chooseSimulatedDevice (juce::Component& connectionPanel);

/** True once the connection panel shows that the device has answered. */
bool showsConnected (juce::Component& connectionPanel);

//==============================================================================
/** The application object of a helper program (a drawing program or the idle probe):
    any number of instances, quits when the system asks, and runs its steps on its own
    timer (on the message thread).
*/
class HelperApplication : public juce::JUCEApplication,
                          protected juce::Timer
{
public:
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void systemRequestedQuit() override { quit(); }

protected:
    /** programName begins every reason for giving up. */
    explicit HelperApplication (const juce::String& programName);

    /** Says on stderr why the program gives up and quits with return value 1. */
    void fail (const juce::String& why);

private:
    juce::String programName;
};
} // namespace screenshots

#pragma once

#include "app/ApplicationInfo.h"
#include "app/MainWindow.h"
#include "device/MidiProcessing.h"
#include "support/SimulatedProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/*  What the helper programs share, those that run the program over a simulated
    processor outside the tests (the programs that draw the README's screenshots, and
    bench/'s idle probe and benchmarks): their application object, finding controls,
    opening the main window over the simulator and connecting it as a user does, or
    bringing the engine up without a window.

    Message thread only.
*/
namespace helperprogram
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

/** Without a window: installs the simulator, makes the engine over it, refreshes the
    device lists now, opens the simulator's ports and starts the engine thread, whatever
    each step returns. The engine, or nullptr when it could not be made.
*/
MidiProcessing* startEngineOverSimulator (SimulatedProcessor& sim);

//==============================================================================
/** The application object of a helper program: any number of instances, quits when
    the system asks, and runs its steps on its own timer (on the message thread).
*/
class HelperApplication : public juce::JUCEApplication,
                          protected juce::Timer
{
public:
    const juce::String getApplicationVersion() override { return ApplicationInfo::version; }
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
} // namespace helperprogram

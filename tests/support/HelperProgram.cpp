/*
 * Brings up the program over the simulated processor for the helper programs. It can open the main
 * window and connect through the connection panel's controls, found by type and content, or make a
 * bare engine with its ports opened by name. Each entry point installs the simulator before
 * MidiProcessing::getInstance makes the engine, so the engine is made over it. fail reports on
 * stderr and quits with return value 1.
 */
#include "support/HelperProgram.h"

#include <iostream>

namespace helperprogram
{
namespace
{
    /** The device list's item for the Vornex III (its model byte). */
    constexpr int vornexItemId = 16;
} // namespace

std::unique_ptr<MainWindow> openMainWindow (SimulatedProcessor& sim)
{
    sim.install();
    auto window = std::make_unique<MainWindow> ("Vornex III Mini Utility");
    juce::Desktop::getInstance().getDefaultLookAndFeel().setUsingNativeAlertWindows (true);
    MidiProcessing::getInstance()->timerCallback(); // list the devices now
    return window;
}

bool chooseSimulatedDevice (juce::Component& connectionPanel)
{
    auto* device = findChild<juce::ComboBox> (connectionPanel, [] (juce::ComboBox& c)
                                              { return c.indexOfItemId (vornexItemId) >= 0; });

    if (device == nullptr)
        return false;

    // Synchronous notification, so the panel acts on the choice before this returns.
    device->setSelectedId (vornexItemId, juce::sendNotificationSync);
    return true;
}

bool showsConnected (juce::Component& connectionPanel)
{
    return findChild<juce::Label> (connectionPanel, [] (juce::Label& l)
                                   { return l.getText() == "(Connected: Vornex III)"; })
           != nullptr;
}

MidiProcessing* startEngineOverSimulator (SimulatedProcessor& sim)
{
    sim.install();
    auto* engine = MidiProcessing::getInstance();

    // Every later step needs the engine, so none runs without one.
    if (engine == nullptr)
        return nullptr;

    // Refreshes the port lists so that the opens by name below can find the simulator's ports;
    // their results and the start's are ignored.
    engine->timerCallback();
    engine->openInputByName (SimulatedProcessor::inputPortName);
    engine->openOutputByName (SimulatedProcessor::outputPortName);
    engine->startProcessing();
    return engine;
}

//==============================================================================
HelperApplication::HelperApplication (const juce::String& name)
    : programName (name)
{
}

void HelperApplication::fail (const juce::String& why)
{
    std::cerr << programName << ": " << why << std::endl;
    setApplicationReturnValue (1);
    quit();
}
} // namespace helperprogram

// Draws the PD-7 emulator page with a simulated Vornex III attached and saves it as
// pd7-emulator.png for the README:
//
//   vornex_pd7_screenshot <output folder>
//
// No control of the main window opens this page, so the page is built here directly,
// as its tests build it, and fed by the connection panel's tick the same way: the
// simulated processor sends a display, rings, labels and a highlight, and the page
// mirrors them on its 100 ms timer. Run it under a display (scripts/screenshots.sh
// uses Xvfb).

#include "ScreenshotSupport.h"

#include "app/Pd7Component.h"
#include "device/MidiProcessing.h"

using namespace helperprogram;
using namespace screenshots;

namespace
{
/** What a processor might show on controller 1: the preset's effects on the
    footswitches, the active ones lit.
*/
struct SwitchLook
{
    int switchNumber;
    const char* label;
    juce::uint8 red, green, blue;
    juce::uint8 ringState;  // 0 dim, 1 half, 2 full
    juce::uint8 labelState; // non-zero: active
};

constexpr SwitchLook looks[]{
    { 0, "DRIVE", 127, 20, 0, 2, 1 },
    { 1, "COMP", 0, 80, 127, 0, 0 },
    { 2, "CHORUS", 0, 127, 60, 2, 1 },
    { 6, "DELAY", 127, 100, 0, 1, 0 },
    { 7, "REVERB", 60, 0, 127, 2, 1 },
    { 8, "TUNER", 127, 127, 127, 0, 0 },
    { 3, "SCENE 1", 127, 0, 64, 0, 0 },
    { 4, "SCENE 2", 127, 0, 64, 2, 1 },
    { 5, "SCENE 3", 127, 0, 64, 0, 0 },
    { 9, "BANK -", 40, 40, 127, 1, 0 },
    { 10, "BANK +", 40, 40, 127, 1, 0 },
    { 11, "TAP", 127, 0, 0, 2, 0 },
};
} // namespace

//==============================================================================
class Pd7ScreenshotApplication final : public HelperApplication
{
public:
    Pd7ScreenshotApplication()
        : HelperApplication ("pd7 screenshot")
    {
    }

    const juce::String getApplicationName() override { return "Vornex III PD-7 emulator screenshot"; }

    void initialise (const juce::String& commandLine) override
    {
        outputFile = outputFolderFrom (commandLine).getChildFile ("pd7-emulator.png");

        sim = std::make_unique<SimulatedProcessor>();
        startEngineOverSimulator (*sim);

        page = std::make_unique<Pd7Component>();
        page->setName ("PD-7 Emulator");
        page->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        page->setVisible (true);

        for (const auto& look : looks)
        {
            sim->sendSwitchColour (0, look.switchNumber, look.red, look.green, look.blue);
            sim->sendSwitchRing (0, look.switchNumber, look.ringState);
            sim->sendSwitchLabel (0, look.switchNumber, look.labelState, look.label);
        }

        sim->sendSwitchHighlight (0, 4, 1);
        sim->sendDisplayLines (0, "07A  Lead Crunch", "Scene 2: Solo");
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        MidiProcessing::deleteInstance();
        page = nullptr;
        sim = nullptr;
    }

private:
    /** The connection panel's tick, as it serves the page while connected. */
    void timerCallback() override
    {
        page->updateFromDevice();
        ++ticks;

        // A few ticks after the simulator has handed over its last message, so that the
        // engine has cached everything and the page shows it.
        if (sim->waitUntilIdle (0))
            ++settledTicks;

        if (settledTicks < 3 && ticks < 100)
            return;

        stopTimer();

        if (settledTicks < 3 || ! savePng (*page, outputFile))
            setApplicationReturnValue (1);

        quit();
    }

    juce::File outputFile;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<Pd7Component> page;
    int ticks = 0, settledTicks = 0;
};

START_JUCE_APPLICATION (Pd7ScreenshotApplication)

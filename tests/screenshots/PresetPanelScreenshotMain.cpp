// Draws the preset panel, opened from the main window with a simulated Vornex III
// attached, and saves it as preset-panel.png for the README:
//
//   vornex_preset_screenshot <output folder>
//
// The panel is opened as a user opens it, with the "Preset Panel" button, and filled
// the way the program fills it: the connection panel's tick polls the device, and the
// panel shows the status record that the simulated processor returns. Run it under a
// display (scripts/screenshots.sh uses Xvfb).

#include "ScreenshotSupport.h"

#include "app/PresetPanel.h"

using namespace helperprogram;
using namespace screenshots;

namespace
{
/** A preset as a processor might hold it: edited, on its third scene. */
SimulatedProcessor::PresetState examplePreset()
{
    SimulatedProcessor::PresetState state;
    state.presetNumber = 42;
    state.edited = true;
    state.currentScene = 2;
    state.presetName = "Lead Crunch";

    const char* scenes[]{ "Clean Intro", "Rhythm", "Lead", "Solo Boost", "Ambient Swell", "Half Time", "Breakdown", "Outro" };

    for (int n = 0; n < 8; ++n)
        state.sceneNames[n] = scenes[n];

    return state;
}
} // namespace

//==============================================================================
class PresetScreenshotApplication final : public HelperApplication
{
public:
    PresetScreenshotApplication()
        : HelperApplication ("preset screenshot")
    {
    }

    const juce::String getApplicationName() override { return "Vornex III Mini Utility preset panel screenshot"; }

    void initialise (const juce::String& commandLine) override
    {
        outputFolder = outputFolderFrom (commandLine);

        sim = std::make_unique<SimulatedProcessor>();
        sim->setPresetState (examplePreset());
        window = openMainWindow (*sim);
        startTimer (50);
    }

    void shutdown() override
    {
        stopTimer();
        window = nullptr;
        sim = nullptr;
    }

private:
    void timerCallback() override
    {
        auto& panel = *window->getContentComponent();

        if (++ticks > 400)
            return fail ("gave up at step " + juce::String (step));

        switch (step)
        {
            case 0: // choose the device once the ports are listed
                if (chooseSimulatedDevice (panel))
                    ++step;
                break;

            case 1: // the device has answered: open the preset panel
                if (showsConnected (panel))
                {
                    findChild<juce::TextButton> (panel, [] (juce::TextButton& b)
                                                 { return b.getButtonText() == "Preset Panel"; })
                        ->triggerClick();
                    ++step;
                }
                break;

            case 2: // the dialog is open
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                {
                    page = findChild<PresetPanel> (*modal, [] (PresetPanel&)
                                                   { return true; });

                    if (page == nullptr)
                        return fail ("no preset panel");

                    ++step;
                }
                break;

            case 3: // the tick has polled the device and the panel shows its preset
                if (findChild<juce::TextEditor> (*page, [] (juce::TextEditor& e)
                                                 { return e.getText() == "Outro"; })
                        != nullptr
                    && ++settleTicks > 4)
                {
                    if (! savePng (*page, outputFolder.getChildFile ("preset-panel.png")))
                        return fail ("cannot write preset-panel.png");

                    stopTimer();
                    quit();
                }
                break;

            default:
                break;
        }
    }

    juce::File outputFolder;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> window;
    PresetPanel* page = nullptr;
    int step = 0, ticks = 0, settleTicks = 0;
};

START_JUCE_APPLICATION (PresetScreenshotApplication)

// Draws the program's main window and IR loader page with a simulated Vornex III
// attached, and saves what they show as PNG files for the README.
//
//   vornex_screenshots <output folder>
//
// Run it under a display (scripts/screenshots.sh uses Xvfb) with HOME pointing at an
// empty folder, so that the settings file it writes stays out of the way.

#include "ScreenshotSupport.h"

#include "app/V3IRLoaderDlg.h"
#include "support/IRFileGenerator.h"

using namespace helperprogram;
using namespace screenshots;

//==============================================================================
class ScreenshotApplication final : public HelperApplication
{
public:
    ScreenshotApplication()
        : HelperApplication ("screenshots")
    {
    }

    const juce::String getApplicationName() override { return "Vornex III Mini Utility screenshots"; }

    void initialise (const juce::String& commandLine) override
    {
        outputFolder = outputFolderFrom (commandLine);

        irFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("Cabinet IRs", {}, false);
        irFolder.createDirectory();
        const char* names[]{ "Closed Back 4x12.syx", "Open Back 2x12.syx", "Vintage 1x12.syx" };

        for (juce::uint32 i = 0; i < 3; ++i)
            irfile::writeTo (irFolder.getChildFile (names[i]), irfile::goodFile (irfile::makeWords (2048, i + 1)));

        sim = std::make_unique<SimulatedProcessor>();
        sim->setCommandBehaviour (73, SimulatedProcessor::CommandBehaviour::delayed (1500));
        window = openMainWindow (*sim);
        startTimer (50);
    }

    void shutdown() override
    {
        stopTimer();
        window = nullptr;
        sim = nullptr;
        irFolder.deleteRecursively();
    }

private:
    void timerCallback() override
    {
        auto& panel = *window->getContentComponent();
        ++ticks;

        if (ticks > 400)
            return fail ("gave up at step " + juce::String (step));

        switch (step)
        {
            case 0: // choose the device once the ports are listed
                if (chooseSimulatedDevice (panel))
                    ++step;
                break;

            case 1: // the device has answered
                if (showsConnected (panel))
                {
                    if (! savePng (panel, outputFolder.getChildFile ("main-window.png")))
                        return fail ("cannot write main-window.png");

                    findChild<juce::TextButton> (panel, [] (juce::TextButton& b)
                                                 { return b.getButtonText() == "IR Loader"; })
                        ->triggerClick();
                    ++step;
                }
                break;

            case 2: // the page is open: drop the folder on it
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                {
                    page = findChild<V3IRLoaderDlg> (*modal, [] (V3IRLoaderDlg&)
                                                     { return true; });

                    if (page == nullptr)
                        return fail ("no IR loader page");

                    page->filesDropped ({ irFolder.getFullPathName() }, 0, 0);
                    ++step;
                }
                break;

            case 3:
                if (! savePng (*page, outputFolder.getChildFile ("ir-loader.png")))
                    return fail ("cannot write ir-loader.png");

                page->startOrCancelTransfer();
                ++step;
                break;

            case 4: // the second file is on its way
                if (sim->getStoredIRs().size() == 2 && ++settleTicks > 10)
                {
                    if (! savePng (*page, outputFolder.getChildFile ("ir-loader-sending.png")))
                        return fail ("cannot write ir-loader-sending.png");

                    ++step;
                }
                break;

            case 5: // the upload has ended
                if (findChild<juce::Label> (*page, [] (juce::Label& l)
                                            { return l.isVisible() && l.getText().endsWith ("All files successfully submitted"); })
                    != nullptr)
                {
                    if (! savePng (*page, outputFolder.getChildFile ("ir-loader-done.png")))
                        return fail ("cannot write ir-loader-done.png");

                    stopTimer();
                    quit();
                }
                break;

            default:
                break;
        }
    }

    juce::File outputFolder, irFolder;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> window;
    V3IRLoaderDlg* page = nullptr;
    int step = 0, ticks = 0, settleTicks = 0;
};

START_JUCE_APPLICATION (ScreenshotApplication)

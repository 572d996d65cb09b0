// Opens the program's main window connected to a simulated Vornex III in this process,
// brings the device worker into the state the mode names, and then quits as closing the
// main window does:
//
//   vornex_quit_probe silent            the device never answers: the worker waits for
//                                       the answer to its device query
//   vornex_quit_probe upload <folder>   the folder's ".syx" files are being uploaded
//
// It prints the steady-clock time of the quit request and how long the application's
// shutdown spent deleting the main window (the connection panel stops the worker and the
// engine thread, closes the ports and deletes the engine):
//
//   quit requested_ns 81234567890123
//   closed window_deletion_ns 2000000
//
// vornex_bench runs it as a child process and takes the time from the quit request to
// the end of the process. It needs a display (Xvfb will do).

#include "app/V3IRLoaderDlg.h"
#include "support/HelperProgram.h"

#include <chrono>
#include <iostream>

using namespace helperprogram;

namespace
{
/** The steady clock (CLOCK_MONOTONIC on Linux), which the parent process reads too. */
long long steadyNanoseconds()
{
    return (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** Uploaded files after which the upload counts as under way. */
constexpr size_t storedBeforeQuit = 2;

constexpr int stepMs = 5;
constexpr int setupTimeoutMs = 20000;
} // namespace

//==============================================================================
class QuitProbeApplication final : public HelperApplication
{
public:
    QuitProbeApplication()
        : HelperApplication ("vornex_quit_probe")
    {
    }

    const juce::String getApplicationName() override { return "Vornex III Mini Utility quit probe"; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        mode = args[0];

        if (mode == "upload")
        {
            irFolder = juce::File (args[1]);
            fileCount = irFolder.findChildFiles (juce::File::findFiles, false, "*.syx").size();
        }

        if (mode != "silent" && ! (mode == "upload" && fileCount > (int) storedBeforeQuit))
            return fail ("usage: vornex_quit_probe silent | upload <folder with more than "
                         + juce::String ((int) storedBeforeQuit) + " .syx files>");

        sim = std::make_unique<SimulatedProcessor>();

        if (mode == "silent")
            sim->setAnswersDeviceQuery (false);

        window = openMainWindow (*sim);
        startedMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (stepMs);
    }

    void shutdown() override
    {
        stopTimer();

        if (quitRequested)
        {
            // What the program's own shutdown does: delete the main window, and with it the
            // connection panel.
            const auto start = steadyNanoseconds();
            window = nullptr;
            const auto end = steadyNanoseconds();
            std::cout << "closed window_deletion_ns " << (end - start) << std::endl;
        }

        window = nullptr;
        sim = nullptr;
    }

private:
    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounterHiRes() - startedMs > setupTimeoutMs)
            return fail ("gave up at step " + juce::String (step));

        auto& panel = *window->getContentComponent();

        switch (step)
        {
            case 0: // choose the device once its ports are listed
                if (chooseSimulatedDevice (panel))
                    step = mode == "silent" ? 10 : 20;
                break;

            case 10: // the device query has reached the device, which never answers it
                if (sim->getReceivedCount() > 0)
                {
                    // The worker's wait lasts 3000 ms; the query reached the device at most
                    // one step ago, and the panel has not reported a query that ended.
                    if (showsConnected (panel) || findLabel (panel, "(Ports opened but no device found.)"))
                        return fail ("the device query ended before the quit");

                    requestQuit();
                }
                break;

            case 20: // the device has answered: open the IR loader page
                if (showsConnected (panel))
                {
                    findChild<juce::TextButton> (panel, [] (juce::TextButton& b)
                                                 { return b.getButtonText() == "IR Loader"; })
                        ->triggerClick();
                    ++step;
                }
                break;

            case 21: // the page is open: drop the folder on it and send
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                {
                    auto* page = findChild<V3IRLoaderDlg> (*modal, [] (V3IRLoaderDlg&)
                                                           { return true; });

                    if (page == nullptr)
                        return fail ("no IR loader page");

                    page->filesDropped ({ irFolder.getFullPathName() }, 0, 0);
                    page->startOrCancelTransfer();
                    ++step;
                }
                break;

            case 22: // the upload is under way
            {
                const auto stored = sim->getStoredIRs().size();

                if (stored >= (size_t) fileCount)
                    return fail ("the upload ended before the quit");

                if (stored >= storedBeforeQuit)
                    requestQuit();
                break;
            }

            default:
                break;
        }
    }

    /** What the main window's close button does: ask the application to quit. */
    void requestQuit()
    {
        stopTimer();
        step = -1;
        quitRequested = true;
        const auto requested = steadyNanoseconds();
        window->closeButtonPressed();
        std::cout << "quit requested_ns " << requested << std::endl;
    }

    static bool findLabel (juce::Component& panel, const juce::String& text)
    {
        return findChild<juce::Label> (panel, [&text] (juce::Label& l)
                                       { return l.getText() == text; })
               != nullptr;
    }

    juce::String mode;
    juce::File irFolder;
    int fileCount = 0;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> window;
    int step = 0;
    bool quitRequested = false;
    double startedMs = 0.0;
};

START_JUCE_APPLICATION (QuitProbeApplication)

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/IRUploadHost.h"
#include "device/CommThread.h"

class MidiProcessing;
class V3IRLoaderDlg;
class Pd7Component;
class PresetPanel;

//==============================================================================
/**
    The main window's content, 475 x 250: the device and port choice, the connection
    status line and the buttons that open the pages.

    Its 100 ms timer drives the whole application: it fills the port lists, reads the
    connection state, feeds the preset panel and the emulator page, shows the progress
    and the end of the device worker's jobs, and starts the device query when the
    connection state has changed, and again every deviceQueryRetryMs while both ports
    are open and no device has answered (an answer counts only with a model byte that
    the status line names).

    The panel owns the device worker and the pages, and ends the engine's life: its
    destructor stops the worker, closes the ports and deletes the engine. The IR
    loader page starts and cancels uploads in that worker through IRUploadHost.

    Everything here runs on the message thread.
*/
class MainContentComponent final : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::ComboBox::Listener,
                                   public juce::Timer,
                                   public IRUploadHost
{
public:
    /** Obtains the engine, builds the widgets and starts the 100 ms timer. */
    MainContentComponent();

    /** Stops the timer and the worker, closes the ports, deletes the engine, then the
        pages and widgets and, last, the worker object.
    */
    ~MainContentComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The page buttons open their pages. */
    void buttonClicked (juce::Button* button) override;

    /** A choice in the device, input or output combo, also of the entry it shows; the
        next tick without a worker then starts a device query if both ports are open.
    */
    void comboBoxChanged (juce::ComboBox* combo) override;

    //==============================================================================
    /** Rebuilds both port combos from the engine's device names: "NONE" (-1), a
        separator, then name i with id i + 1. Neither combo has a selection afterwards.
    */
    void refreshPortLists();

    /** Applies a device choice: -1 selects "NONE" in both port combos; 16 selects the
        first port of each list whose name contains "Vornex III". Then opens (or
        closes) both ports.
    */
    void selectDevice (int id);

    /** Opens the input chosen in the input combo, or stops the engine and closes the
        input for "NONE" or no choice. True when it started processing.
    */
    bool openSelectedInput();

    /** The same for the output. */
    bool openSelectedOutput();

    /** The page launchers: create the page on first use and show it in a modal dialog
        window, unless it is showing already.
    */
    void openIRLoader();
    void openPd7Emulator();
    void openPresetPanel();

    /** Enables or disables each page button that exists. */
    void setPageButtonsEnabled (bool shouldBeEnabled);

    /** The 100 ms tick. */
    void timerCallback() override;

    static constexpr int vornexModelId = 16;
    static constexpr int noneId = -1;

    /** While both ports are open and no device has answered, the device query is asked
        again once this long has passed since the last one ended, by the engine's clock.
    */
    static constexpr juce::uint32 deviceQueryRetryMs = 2000;

    static constexpr juce::uint32 panelColour = 0xffd3d3d3;
    static constexpr juce::uint32 buttonColour = 0xff555555;
    static constexpr juce::uint32 dialogColour = 0xffffc0cb;
    static constexpr juce::uint32 noConnectionColour = 0xffff0000;
    static constexpr juce::uint32 connectedColour = 0xff008000;
    static constexpr juce::uint32 noDeviceColour = 0xff0000ff;

private:
    friend struct MainContentComponentTestAccess;

    // IRUploadHost: the IR loader page's Send and Cancel, reached only through that interface.
    void startIRUpload (const juce::String& folder, const juce::StringArray& fileNames, int firstSlotIndex) override;
    bool cancelRunningJob() override;
    bool collectEndedUpload() override;
    bool hasAnsweringDevice() const override;

    /** The model byte that answered the current connection's query, counting a query
        that has ended but that no tick has collected yet; -1 when none has. */
    int currentAnsweringModel() const;

    void createControls();
    void launchPage (juce::Component& page, juce::DialogWindow::LaunchOptions& options, const juce::String& title);
    void showWorkerProgress();

    /** Starts a device query worker on the connection now; the slot must be empty. */
    void startDeviceQuery();

    /** Once the device query worker has ended: deletes it and, when it asked on the
        connection now, keeps its answer and shows it on the status line; nothing while
        it still runs. The one place that takes a query's answer.
    */
    void collectEndedDeviceQuery();
    void stopWorkerForShutdown();
    void forgetTheDevicesAnswer();

    std::unique_ptr<CommThread> commThread;
    MidiProcessing* midiProcessing = nullptr; // the engine singleton; deleted by the destructor

    // The connection state the tick last acted on: -1 none yet (after construction and
    // every combo change), 0 not connected (stored by every tick that finds no
    // connection, even while a worker runs), 1 connected (a device query was started).
    juce::int32 lastConnectionState = -1;

    // The model byte that answered the current connection's device query; -1 until one
    // has, and again after every combo change and every loss of the connection.
    juce::int32 answeringModel = -1;

    // False once the connection the device query worker asked on has given way to
    // another (a combo change or a loss of the connection): its answer is then void,
    // whether the query still runs or has ended without a tick collecting it.
    bool queryAskedOnCurrentConnection = false;

    // When the tick last collected an ended device query, by the engine's clock.
    juce::uint32 lastDeviceQueryEnd = 0;

    std::unique_ptr<juce::Label> connectLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> deviceLabel;
    std::unique_ptr<juce::Label> inputLabel;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<juce::ComboBox> deviceCombo;
    std::unique_ptr<juce::ComboBox> inputCombo;
    std::unique_ptr<juce::ComboBox> outputCombo;
    std::unique_ptr<juce::TextButton> irLoaderButton;
    std::unique_ptr<juce::TextButton> pd7EmulatorButton; // never created: nothing opens the emulator page
    std::unique_ptr<juce::TextButton> presetPanelButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    std::unique_ptr<V3IRLoaderDlg> irLoaderPage;
    juce::DialogWindow::LaunchOptions irLoaderOptions;
    std::unique_ptr<Pd7Component> pd7Page;
    juce::DialogWindow::LaunchOptions pd7Options;
    std::unique_ptr<PresetPanel> presetPanelPage;
    juce::DialogWindow::LaunchOptions presetPanelOptions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

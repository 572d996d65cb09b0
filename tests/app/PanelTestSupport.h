#pragma once

#include "AppTestSupport.h"
#include "app/MainContentComponent.h"
#include "app/Pd7Component.h"
#include "app/PresetPanel.h"
#include "app/V3IRLoaderDlg.h"
#include "device/MidiProcessing.h"
#include "support/ManualClock.h"
#include "support/SimulatedProcessor.h"

#include <gtest/gtest.h>

// Reaches the connection panel's widgets and worker, as a user's clicks would.
struct MainContentComponentTestAccess
{
    static juce::Label& connectLabel (MainContentComponent& p) { return *p.connectLabel; }
    static juce::Label& status (MainContentComponent& p) { return *p.statusLabel; }
    static juce::Label& deviceLabel (MainContentComponent& p) { return *p.deviceLabel; }
    static juce::Label& inputLabel (MainContentComponent& p) { return *p.inputLabel; }
    static juce::Label& outputLabel (MainContentComponent& p) { return *p.outputLabel; }
    static juce::ComboBox& deviceCombo (MainContentComponent& p) { return *p.deviceCombo; }
    static juce::ComboBox& inputCombo (MainContentComponent& p) { return *p.inputCombo; }
    static juce::ComboBox& outputCombo (MainContentComponent& p) { return *p.outputCombo; }
    static juce::TextButton& irLoaderButton (MainContentComponent& p) { return *p.irLoaderButton; }
    static juce::TextButton& presetPanelButton (MainContentComponent& p) { return *p.presetPanelButton; }
    static juce::TextButton* pd7EmulatorButton (MainContentComponent& p) { return p.pd7EmulatorButton.get(); }
    static juce::Label& versionLabel (MainContentComponent& p) { return *p.versionLabel; }
    static juce::TooltipWindow* tooltipWindow (MainContentComponent& p) { return p.tooltipWindow.get(); }
    static CommThread* worker (MainContentComponent& p) { return p.commThread.get(); }
    static V3IRLoaderDlg* irLoaderPage (MainContentComponent& p) { return p.irLoaderPage.get(); }
    static juce::Component* presetPanelPage (MainContentComponent& p) { return p.presetPanelPage.get(); }
    static juce::Component* pd7Page (MainContentComponent& p) { return p.pd7Page.get(); }
    static juce::DialogWindow::LaunchOptions& irLoaderOptions (MainContentComponent& p) { return p.irLoaderOptions; }
    static juce::DialogWindow::LaunchOptions& presetPanelOptions (MainContentComponent& p) { return p.presetPanelOptions; }
    static juce::DialogWindow::LaunchOptions& pd7Options (MainContentComponent& p) { return p.pd7Options; }
    static int lastConnectionState (MainContentComponent& p) { return p.lastConnectionState; }
};

// Reaches the IR loader page's widgets.
struct V3IRLoaderDlgTestAccess
{
    static juce::Label& directoryHeading (V3IRLoaderDlg& d) { return *d.directoryHeading; }
    static juce::Label& pathLabel (V3IRLoaderDlg& d) { return *d.pathLabel; }
    static juce::TextButton& browseButton (V3IRLoaderDlg& d) { return *d.browseButton; }
    static juce::Label& filesHeading (V3IRLoaderDlg& d) { return *d.filesHeading; }
    static juce::TextButton& refreshButton (V3IRLoaderDlg& d) { return *d.refreshButton; }
    static juce::Label& countLabel (V3IRLoaderDlg& d) { return *d.countLabel; }
    static juce::ListBox& fileList (V3IRLoaderDlg& d) { return *d.fileList; }
    static IRLBModel& listModel (V3IRLoaderDlg& d) { return d.listModel; }
    static juce::Label& slotHeading (V3IRLoaderDlg& d) { return *d.slotHeading; }
    static juce::ComboBox& bankCombo (V3IRLoaderDlg& d) { return *d.bankCombo; }
    static juce::TextEditor& slotEditor (V3IRLoaderDlg& d) { return *d.slotEditor; }
    static juce::Label& sendHeading (V3IRLoaderDlg& d) { return *d.sendHeading; }
    static juce::TextButton& sendButton (V3IRLoaderDlg& d) { return *d.sendButton; }
    static juce::ProgressBar& progressBar (V3IRLoaderDlg& d) { return *d.progressBar; }
    static juce::Label& statusLabel (V3IRLoaderDlg& d) { return *d.statusLabel; }
    static double progress (V3IRLoaderDlg& d) { return d.progress; }
    static juce::String irDirectory (V3IRLoaderDlg& d) { return d.irDirectory; }
    static juce::ApplicationProperties& settings (V3IRLoaderDlg& d) { return d.settings; }
    static juce::LookAndFeel& progressLookAndFeel (V3IRLoaderDlg& d) { return d.progressLookAndFeel; }
    static bool dragHover (V3IRLoaderDlg& d) { return d.dragHover; }
};

namespace apptest
{
using Panel = MainContentComponentTestAccess;
using Page = V3IRLoaderDlgTestAccess;

/** Collects the alerts instead of showing message boxes, while it lives. */
struct AlertRecorder
{
    AlertRecorder();
    ~AlertRecorder();
    juce::StringArray titles, messages;
};

/** A connection panel over a simulated processor, with a private home folder for the
    settings file. Other devices may be listed before the processor's ports. With
    sharedInputThread, the virtual ports serve their inputs from one shared input
    thread, as JUCE's ALSA backend does, and the engine reaches them through the
    program's input hand-over. The engine reads the fixture's clock, which stands
    still unless a test moves it: no request times out and the preset panel asks for
    no regular status behind a test's back.
*/
class PanelFixture : public ::testing::Test
{
protected:
    explicit PanelFixture (const juce::StringArray& otherInputs = {}, const juce::StringArray& otherOutputs = {},
                           bool sharedInputThread = false);
    ~PanelFixture() override;

    MidiProcessing& engine() { return *MidiProcessing::getInstance(); }

    /** Lists the devices now instead of after the engine's first 2000 ms, then lets
        one panel tick fill the port combos.
    */
    void listDevices();

    /** Chooses an entry in the device combo as the user would. */
    void chooseDevice (int id);

    /** Chooses the port with that id in a port combo as the user would. */
    void choosePort (juce::ComboBox& combo, int id);

    /** Chooses the entry that the combo shows once more, in its popup as a user does: the
        popup opens with that entry highlighted, and Return chooses it. Returns once the
        choice has reached the panel.
    */
    void chooseShownEntryAgain (juce::ComboBox& combo);

    /** Chooses "Vornex III" and waits for the query's answer on the status line. */
    void connect();

    /** Lists the processor's vanished ports again and moves the clock as the engine's
        port watchdog needs: its next run reopens the ports by name, and the run after it
        finds them listed. Returns once the engine is connected again.
    */
    void bringTheVanishedProcessorBack();

    juce::String statusText() { return Panel::status (*panel).getText(); }
    juce::Colour statusColour() { return Panel::status (*panel).findColour (juce::Label::textColourId); }

    /** Opens the IR loader page and drops a folder of count good IR files on it. */
    V3IRLoaderDlg& openPageWithFiles (int count);

    /** Lists a pair of ports named "Midi Through Port-0" after the processor's (id 2 in
        both port combos, the processor's being 1), whose output is wired into its input,
        as Linux's MIDI thru port does. Call before listDevices.
    */
    void addEchoingPorts();

    /** What has been sent to the echoing ports so far. */
    std::vector<juce::MidiMessage> echoed() { return sim->getSystem().getSentTo (throughName); }
    size_t echoedCount() { return echoed().size(); }

    /** Waits until the engine has sent everything queued so far: a message of the test's
        own that expects no reply, queued behind it, is complete one pass after the pass
        that sent it. The engine's port watchdog, which runs after every pass, has also
        run by then. The output must be open and listed, and nothing queued may wait for
        a reply that never comes: the engine sends one request at a time, so a device
        query that nothing answers (the panel's tick repeats it every deviceQueryRetryMs
        of the clock while no device has answered) holds the message back until it times
        out, and the clock stands still.
    */
    void waitUntilTheEngineHasSentAllQueued();

    static inline const juce::String throughName{ "Midi Through Port-0" };
    static constexpr int processorPort = 1, throughPort = 2;

    ScopedHome home;
    ManualClock clock;
    std::shared_ptr<VirtualMidiSystem> system;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainContentComponent> panel;
    TempFolder irFolder;

    // What waitUntilTheEngineHasSentAllQueued queued; released when the panel deletes the engine.
    std::vector<std::unique_ptr<SysExTransaction>> markers;
};
} // namespace apptest

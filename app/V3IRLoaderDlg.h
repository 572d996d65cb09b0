#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/IRLBModel.h"
#include "app/IRUploadHost.h"

class MidiProcessing;

//==============================================================================
/**
    The IR loader page, 475 x 500: the user chooses a folder (Browse, or by dropping
    one folder on the page), reviews the ".syx" IR files found in it, sets the starting
    bank and slot, and presses Send to upload the whole list to consecutive user cab
    slots.

    Send asks the owner, the connection panel, to start an upload worker, which the
    panel keeps; while it runs the button reads "Cancel" and a progress bar shows. The
    page does not poll the worker: the connection panel's 100 ms tick drives it through
    setProgress, showProgress, setControlsEnabled, setSendButtonText and setStatusText.

    The page remembers the last folder scanned in the settings file (key "IR_Directory").

    Everything here runs on the message thread.
*/
class V3IRLoaderDlg final : public juce::Component,
                            public juce::Button::Listener,
                            public juce::ComboBox::Listener,
                            public juce::FileDragAndDropTarget
{
public:
    /** Builds the page for the connection panel that owns it (borrowed; null for a page
        that uploads nothing) and scans the folder stored in the settings file.
    */
    explicit V3IRLoaderDlg (IRUploadHost* owner);

    /** Hands the progress bar its own look-and-feel back; the settings file is written
        if a change is pending.
    */
    ~V3IRLoaderDlg() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Browse, Refresh or Send/Cancel. */
    void buttonClicked (juce::Button* button) override;

    /** The bank is read only when Send is pressed. */
    void comboBoxChanged (juce::ComboBox* combo) override;

    /** Drag and drop of one folder (message thread). */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** Send, or Cancel while the page shows an upload (the button reads "Cancel").

        Cancel never starts an upload: it takes in the end of an upload that has ended
        since the panel's last tick (the page shows its result line and reads "Send"),
        or asks the running upload to stop; with the engine stopped it only says "Please
        choose a device.", since the upload cannot end before a port is chosen again.

        Send checks the engine, then whether an upload runs (Cancel), then that a device
        answered the connection's device query (not while the query still runs), then
        the list and the slot, and has the owner start the upload.
    */
    void startOrCancelTransfer();

    /** Enables or disables Browse, Refresh, the bank combo and the slot editor; Send
        stays enabled.
    */
    void setControlsEnabled (bool shouldBeEnabled);

    void setSendButtonText (const juce::String& text);

    /** Sets the status line under the progress bar, without notification. */
    void setStatusText (const juce::String& text);

    /** Shows text in place of a percentage on the progress bar and sets the progress (0 to 1). */
    void setProgress (const juce::String& text, double value);

    /** Shows the progress bar and hides the status line, or the other way round. */
    void showProgress (bool shouldShowProgress);

    /** Draws the red dashed outline 4 pixels outside area. */
    void drawDropOutline (juce::Graphics& g, juce::Rectangle<int> area);

    /** Lists the IR files of directory, stores the folder under "IR_Directory" and
        shows it with the counts. An empty or missing folder gives an empty list.
    */
    void scanDirectory (const juce::String& directory);

    /** Gives the settings object the storage parameters of the settings file. */
    void initSettings();

    //==============================================================================
    /** Where Browse opens the folder chooser: the page's folder when it exists,
        otherwise the user's documents folder. Browse first makes the stored folder
        the page's folder.
    */
    juce::File getBrowseStartFolder() const;

    /** The slot number at the start of text: empty reads 0, leading zeros are ignored,
        and anything above maxSlot reads maxSlot + 1.
    */
    static int readSlotNumber (const juce::String& text);

    static constexpr int maxSlot = 1024;
    static constexpr int slotsPerBank = 1024;
    static constexpr int user1BankId = 3;
    static constexpr int user2BankId = 4;

    static constexpr juce::uint32 black = 0xff000000;
    static constexpr juce::uint32 white = 0xffffffff;
    static constexpr juce::uint32 darkgrey = 0xff555555;
    static constexpr juce::uint32 lightgrey = 0xffd3d3d3;
    static constexpr juce::uint32 red = 0xffff0000;

private:
    friend struct V3IRLoaderDlgTestAccess;

    void createControls();
    void browseForFolder();

    /** True from Send's start of an upload until the page is put back after its end:
        the progress bar shows, and the button reads "Cancel".
    */
    bool isShowingUpload() const;

    /** Cancel: the part of startOrCancelTransfer while the page shows an upload. */
    void cancelOrCollectUpload();

    juce::String irDirectory;
    double progress = 0.0;
    MidiProcessing* midiProcessing = nullptr; // the engine singleton, not owned
    IRUploadHost* owner = nullptr;            // the connection panel, not owned
    bool dragHover = false;
    juce::ApplicationProperties settings;

    std::unique_ptr<juce::Label> directoryHeading;
    std::unique_ptr<juce::Label> pathLabel;
    std::unique_ptr<juce::TextButton> browseButton;

    std::unique_ptr<juce::Label> filesHeading;
    std::unique_ptr<juce::TextButton> refreshButton;
    std::unique_ptr<juce::Label> countLabel;
    std::unique_ptr<juce::ListBox> fileList;
    IRLBModel listModel;

    std::unique_ptr<juce::Label> slotHeading;
    std::unique_ptr<juce::ComboBox> bankCombo;
    std::unique_ptr<juce::TextEditor> slotEditor;

    std::unique_ptr<juce::Label> sendHeading;
    std::unique_ptr<juce::TextButton> sendButton;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> statusLabel;

    juce::LookAndFeel_V3 progressLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V3IRLoaderDlg)
};

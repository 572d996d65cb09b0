/*
 * A page for uploading impulse-response files: the user picks a folder (Browse, a dropped folder,
 * or the one stored in the settings), reviews the files found there, sets a starting bank and
 * slot, and Send hands the list to the owner, which runs the upload. scanDirectory fills the list
 * model, stores the folder in the settings and refreshes the path, the count and the list. While
 * an upload is shown the Send button reads Cancel, the folder and slot controls are disabled, and
 * the progress bar takes the place of the status label. The widget setters assert that they run on
 * the message thread.
 */
#include "app/V3IRLoaderDlg.h"

#include "app/Alerts.h"
#include "app/IRFolderScan.h"
#include "app/IRSettings.h"
#include "device/MidiProcessing.h"

#include <cmath>

namespace
{
juce::Font headingFont()
{
    return juce::Font().boldened().withHeight (18.0f);
}

/** A heading label: bold, height 18, as wide as its text plus 10. */
std::unique_ptr<juce::Label> makeHeading (const juce::String& text, int x, int y)
{
    // The label is as wide as the text measured in this font, rounded up, plus 10, and exactly as
    // tall as the font.
    const auto font = headingFont();
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (font);
    label->setColour (juce::Label::textColourId, juce::Colour (V3IRLoaderDlg::black));
    label->setBounds (x, y, (int) std::ceil (font.getStringWidthFloat (text)) + 10, (int) font.getHeight());
    return label;
}

// The button reports clicks to the listener given, and buttonClicked tells the buttons apart by
// pointer.
std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, juce::Button::Listener* listener)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (V3IRLoaderDlg::darkgrey));
    button->addListener (listener);
    return button;
}
} // namespace

//==============================================================================
V3IRLoaderDlg::V3IRLoaderDlg (IRUploadHost* ownerToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD

    setBounds (0, 0, 475, 500);

    owner = ownerToUse;
    dragHover = false;
    // The engine is not owned; each use checks it for null and asks whether it is running.
    midiProcessing = MidiProcessing::getInstance();

    // The page has no look-and-feel of its own, so this is the default one: every
    // scroll bar drawn with it from now on uses this thumb colour.
    getLookAndFeel().setColour (juce::ScrollBar::thumbColourId, juce::Colour (darkgrey));

    createControls();

    // The settings need their storage parameters before the stored folder can be read; the scan
    // then lists that folder and writes it back. The widgets come first because the scan fills the
    // path label, the count label and the list.
    initSettings();
    irDirectory = IRSettings::readIRDirectory (settings);
    scanDirectory (irDirectory);
}

V3IRLoaderDlg::~V3IRLoaderDlg()
{
    // progressLookAndFeel dies before the widgets do.
    if (progressBar != nullptr)
        progressBar->setLookAndFeel (nullptr);

    // The list model dies before the list box does.
    if (fileList != nullptr)
        fileList->setModel (nullptr);
}

// The widgets sit at fixed positions on the 475 by 500 page, and each later row is placed from the
// bounds of one built before it, so the order of steps matters.
void V3IRLoaderDlg::createControls()
{
    const juce::Colour blackColour (black), whiteColour (white);

    // 1. Choose IR directory
    directoryHeading = makeHeading ("1. Choose IR directory:", 8, 8);
    addAndMakeVisible (*directoryHeading);

    browseButton = makeButton ("Browse", this);
    browseButton->setBounds (355, 6, 100, 24);
    addAndMakeVisible (*browseButton);

    pathLabel = std::make_unique<juce::Label>();
    pathLabel->setColour (juce::Label::textColourId, blackColour);
    pathLabel->setColour (juce::Label::backgroundColourId, whiteColour);
    pathLabel->setColour (juce::Label::outlineColourId, blackColour);
    pathLabel->setJustificationType (juce::Justification::centredLeft);
    pathLabel->setBounds (30, 38, 425, 24);
    addAndMakeVisible (*pathLabel);

    // 2. Review files
    filesHeading = makeHeading ("2. Review files:", 8, 80);
    addAndMakeVisible (*filesHeading);

    refreshButton = makeButton ("Refresh", this);
    refreshButton->setTooltip ("Refresh the contents of the currently selected IR directory.");
    refreshButton->setBounds (355, filesHeading->getY() - 2, 100, 24);
    addAndMakeVisible (*refreshButton);

    countLabel = std::make_unique<juce::Label>();
    countLabel->setColour (juce::Label::textColourId, blackColour);
    countLabel->setJustificationType (juce::Justification::centredLeft);
    // The count label fills the gap between the heading's right edge and the Refresh button, at
    // the heading's height.
    countLabel->setBounds (filesHeading->getRight(), filesHeading->getY(),
                           refreshButton->getX() - filesHeading->getRight(), filesHeading->getHeight());
    addAndMakeVisible (*countLabel);

    // The list box draws from listModel, whose files scanDirectory replaces.
    fileList = std::make_unique<juce::ListBox> (juce::String(), &listModel);
    fileList->setColour (juce::ListBox::outlineColourId, blackColour);
    fileList->setColour (juce::ListBox::backgroundColourId, whiteColour);
    fileList->setOutlineThickness (1);
    fileList->setBounds (30, 110, 425, 250);
    addAndMakeVisible (*fileList);

    // 3. Set starting bank & slot
    slotHeading = makeHeading ("3. Set starting bank & slot:", 8, fileList->getBottom() + 20);
    addAndMakeVisible (*slotHeading);

    bankCombo = std::make_unique<juce::ComboBox>();
    bankCombo->setEditableText (false);
    bankCombo->setColour (juce::ComboBox::backgroundColourId, whiteColour);
    bankCombo->setColour (juce::ComboBox::textColourId, blackColour);
    bankCombo->setColour (juce::ComboBox::arrowColourId, blackColour);
    bankCombo->addItem ("User 1", user1BankId);
    bankCombo->addItem ("User 2", user2BankId);
    // User 1 is shown at first; the bank is read only when Send is clicked.
    bankCombo->setSelectedItemIndex (0, juce::dontSendNotification);
    bankCombo->addListener (this);
    bankCombo->setBounds (fileList->getRight() - 190, slotHeading->getY() - 2, 100, 24);
    addAndMakeVisible (*bankCombo);

    slotEditor = std::make_unique<juce::TextEditor>();
    slotEditor->setColour (juce::TextEditor::backgroundColourId, whiteColour);
    slotEditor->setColour (juce::TextEditor::textColourId, blackColour);
    // Only digits can be typed, with no limit on their number, which is why readSlotNumber caps
    // what it reads.
    slotEditor->setInputRestrictions (0, "0123456789");
    slotEditor->setTooltip (juce::String::formatted ("Enter a value between 1 and %d", maxSlot));
    slotEditor->setText ("1", false);
    slotEditor->setBounds (fileList->getRight() - 80, slotHeading->getY() - 2, 80, 24);
    addAndMakeVisible (*slotEditor);

    // 4. Send files
    sendHeading = makeHeading ("4. Send files:", 8, slotHeading->getBottom() + 18);
    addAndMakeVisible (*sendHeading);

    sendButton = makeButton ("Send", this);
    sendButton->setBounds (355, sendHeading->getY() - 2, 100, 24);
    addAndMakeVisible (*sendButton);

    // The bar watches the progress member by reference, so setProgress only needs to change that
    // value.
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (darkgrey));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (lightgrey));
    progressBar->setLookAndFeel (&progressLookAndFeel);
    progressBar->setBounds (30, sendHeading->getY() + 30, 425, 24);
    // The bar and the status label share one rectangle, and both start hidden; showProgress shows
    // exactly one of them.
    addChildComponent (*progressBar);

    statusLabel = std::make_unique<juce::Label>();
    statusLabel->setColour (juce::Label::textColourId, blackColour);
    statusLabel->setJustificationType (juce::Justification::centred);
    statusLabel->setBounds (progressBar->getX(), progressBar->getY(), progressBar->getWidth(),
                            (int) statusLabel->getFont().getHeight());
    addChildComponent (*statusLabel);
}

//==============================================================================
void V3IRLoaderDlg::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (lightgrey));

    // A dashed frame around the list shows that a folder dragged over the page would be taken.
    if (dragHover && fileList != nullptr)
        drawDropOutline (g, fileList->getBounds());
}

void V3IRLoaderDlg::resized()
{
}

void V3IRLoaderDlg::drawDropOutline (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Expanded by 4 pixels on every side, so the dashes lie outside the list box's own outline.
    const auto r = area.expanded (4).toFloat();

    juce::Path outline;
    outline.startNewSubPath (r.getTopLeft());
    outline.lineTo (r.getTopRight());
    outline.lineTo (r.getBottomRight());
    outline.lineTo (r.getBottomLeft());
    outline.lineTo (r.getTopLeft());

    const float dashes[]{ 3.0f, 3.0f };
    juce::Path dashed;
    // A 0.75-pixel stroke, 3 pixels on and 3 off, turned into a filled path.
    juce::PathStrokeType (0.75f).createDashedStroke (dashed, outline, dashes, 2);

    g.setColour (juce::Colour (red));
    g.fillPath (dashed);
}

//==============================================================================
void V3IRLoaderDlg::buttonClicked (juce::Button* button)
{
    if (button == browseButton.get())
        browseForFolder();
    else if (button == refreshButton.get())
        scanDirectory (irDirectory);
    else if (button == sendButton.get())
        startOrCancelTransfer();
}

// Nothing to do here: Send reads the selected bank itself.
void V3IRLoaderDlg::comboBoxChanged (juce::ComboBox*)
{
}

juce::File V3IRLoaderDlg::getBrowseStartFolder() const
{
    // The stored folder is used only while it is an absolute path to an existing folder; otherwise
    // browsing starts in the user's documents folder.
    if (juce::File::isAbsolutePath (irDirectory) && juce::File (irDirectory).isDirectory())
        return juce::File (irDirectory);

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void V3IRLoaderDlg::browseForFolder()
{
    // Browse starts over from the stored folder, which becomes the page's folder even
    // when the user cancels: Refresh then scans that one. The two differ only when the
    // settings file could not be opened, so that the scan could not store its folder.
    irDirectory = IRSettings::readIRDirectory (settings);
    const auto startFolder = getBrowseStartFolder();
    countLabel->setText ({}, juce::dontSendNotification);

    juce::FileChooser chooser ("Choose Directory", startFolder, juce::String(), true);

    // Only a chosen folder is scanned; after a cancel the list keeps what it showed.
    if (chooser.browseForDirectory())
        scanDirectory (chooser.getResult().getFullPathName());
}

//==============================================================================
bool V3IRLoaderDlg::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only a single existing folder is taken, and only while Browse is enabled, so nothing is
    // taken during an upload. Two folders, or one file, are refused.
    return browseButton != nullptr && browseButton->isEnabled()
           && files.size() == 1
           && juce::File::isAbsolutePath (files[0]) && juce::File (files[0]).isDirectory();
}

void V3IRLoaderDlg::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void V3IRLoaderDlg::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void V3IRLoaderDlg::filesDropped (const juce::StringArray& files, int, int)
{
    // The hover frame is cleared whether or not the drop was a folder that could be scanned.
    if (files.size() == 1 && juce::File::isAbsolutePath (files[0]) && juce::File (files[0]).isDirectory())
        scanDirectory (files[0]);

    dragHover = false;
    repaint();
}

//==============================================================================
int V3IRLoaderDlg::readSlotNumber (const juce::String& text)
{
    int value = 0;

    // Reads digits only up to the first other character: "12" gives 12, "0005" gives 5, and empty
    // text gives 0, which the range check refuses.
    for (auto p = text.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
    {
        value = value * 10 + (int) (*p - '0');

        // Returning as soon as the value passes maxSlot keeps a long run of digits from
        // overflowing the int.
        if (value > maxSlot)
            return maxSlot + 1; // counts as out of range, however many digits follow
    }

    return value;
}

bool V3IRLoaderDlg::isShowingUpload() const
{
    // An upload is shown for as long as the progress bar is visible.
    return progressBar != nullptr && progressBar->isVisible();
}

void V3IRLoaderDlg::cancelOrCollectUpload()
{
    // Nothing more is done without an owner, or when collectEndedUpload returns true.
    if (owner == nullptr || owner->collectEndedUpload())
        return;

    // The upload runs. With the engine stopped, its wait for the device's reply lasts
    // until a port is chosen again, and Cancel could not end it.
    if (midiProcessing == nullptr || ! midiProcessing->isRunning())
    {
        showInformationAlert ("Please choose a device.");
        return;
    }

    owner->cancelRunningJob();
}

void V3IRLoaderDlg::startOrCancelTransfer()
{
    // While the button reads "Cancel" a click never starts an upload. The panel sees an
    // upload's end only at its next tick; a click before that takes in the end at once.
    if (isShowingUpload())
    {
        cancelOrCollectUpload();
        return;
    }

    if (midiProcessing == nullptr || ! midiProcessing->isRunning())
    {
        showInformationAlert ("Please choose a device.");
        return;
    }

    // A click that cancelRunningJob answers with true starts nothing; the user has to click again
    // to send.
    if (owner != nullptr && owner->cancelRunningJob())
        return;

    // Only a device that answered the query of this connection is sent files: an echo of
    // each request would otherwise pass for its reply.
    if (owner == nullptr || ! owner->hasAnsweringDevice())
    {
        showInformationAlert ("Please choose a device.");
        return;
    }

    if (listModel.files.isEmpty())
    {
        showInformationAlert ("No sysex files selected.");
        return;
    }

    const int bankId = bankCombo->getSelectedId();
    const int slot = readSlotNumber (slotEditor->getText());

    // Empty text (0) and text read as maxSlot + 1 both land here; the text is selected and focused
    // so that it can be corrected at once.
    if (slot < 1 || slot > maxSlot)
    {
        showInformationAlert (juce::String::formatted ("Please enter a cab slot between 1 and %d.", maxSlot));
        slotEditor->selectAll();
        slotEditor->grabKeyboardFocus();
        return;
    }

    // The first slot counts from zero: (bankId - 1) whole banks of slotsPerBank slots, plus the
    // slot typed less one, so slot 1 is the first slot of its bank.
    owner->startIRUpload (irDirectory, listModel.files, (bankId - 1) * slotsPerBank + (slot - 1));

    // The bar starts from zero before it is shown, the folder and slot controls are locked, and
    // the button turns into Cancel, which isShowingUpload then sends to cancelOrCollectUpload.
    progress = 0.0;
    showProgress (true);
    setControlsEnabled (false);
    setSendButtonText ("Cancel");
    setStatusText ({});
}

//==============================================================================
void V3IRLoaderDlg::setControlsEnabled (bool shouldBeEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (juce::Component* c : { static_cast<juce::Component*> (browseButton.get()),
                                static_cast<juce::Component*> (refreshButton.get()),
                                static_cast<juce::Component*> (bankCombo.get()),
                                static_cast<juce::Component*> (slotEditor.get()) })
        if (c != nullptr)
            c->setEnabled (shouldBeEnabled);
}

void V3IRLoaderDlg::setSendButtonText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    sendButton->setButtonText (text);
}

void V3IRLoaderDlg::setStatusText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    statusLabel->setText (text, juce::dontSendNotification);
}

void V3IRLoaderDlg::setProgress (const juce::String& text, double value)
{
    JUCE_ASSERT_MESSAGE_THREAD

    progressBar->setTextToDisplay (text);
    // The bar picks the value up on its own next refresh.
    progress = value;
}

void V3IRLoaderDlg::showProgress (bool shouldShowProgress)
{
    JUCE_ASSERT_MESSAGE_THREAD

    progressBar->setVisible (shouldShowProgress);
    // Exactly one of the progress bar and the status label is visible at any time.
    statusLabel->setVisible (! shouldShowProgress);
}

//==============================================================================
void V3IRLoaderDlg::initSettings()
{
    settings.setStorageParameters (IRSettings::getOptions());
}

void V3IRLoaderDlg::scanDirectory (const juce::String& directory)
{
    // The wait cursor stays up for the whole listing.
    juce::MouseCursor::showWaitCursor();

    listModel.files.clear();
    // While the listing runs, its callback writes how many files have been added so far into the
    // count label.
    listModel.files = listIRFiles (directory, [this] (int listedSoFar)
                                   {
        if (countLabel != nullptr)
            countLabel->setText (juce::String::formatted ("(Adding files %d...)", listedSoFar),
                                 juce::dontSendNotification); });

    // The folder is kept and stored whether or not any files were found in it.
    irDirectory = directory;
    IRSettings::writeIRDirectory (settings, directory);

    if (pathLabel != nullptr)
    {
        pathLabel->setText (directory, juce::dontSendNotification);
        pathLabel->setTooltip (directory);
    }

    if (countLabel != nullptr)
        countLabel->setText (juce::String::formatted ("(%d files)", listModel.files.size()),
                             juce::dontSendNotification);

    if (fileList != nullptr)
    {
        fileList->updateContent();
        // The list is scrolled back to the top for each new folder.
        fileList->setVerticalPosition (0);
    }

    juce::MouseCursor::hideWaitCursor();
}

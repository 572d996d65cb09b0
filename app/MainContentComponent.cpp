#include "app/MainContentComponent.h"

#include "app/ApplicationInfo.h"
#include "app/Pd7Component.h"
#include "app/PresetPanel.h"
#include "app/V3IRLoaderDlg.h"
#include "app/V3ReselectableComboBox.h"
#include "device/MidiProcessing.h"
#include "device/SysExNameTables.h"

#include <cmath>

namespace
{
const juce::Colour black (0xff000000);
const juce::Colour white (0xffffffff);

/** Number of items with an id; separators and headings do not count. */
int countSelectableItems (const juce::ComboBox& combo)
{
    int n = 0;

    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemId (i) != 0)
            ++n;

    return n;
}

juce::String selectedItemText (const juce::ComboBox& combo)
{
    return combo.getItemText (combo.getSelectedItemIndex());
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& text, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (text, juce::dontSendNotification);
    label->setColour (juce::Label::textColourId, colour);
    return label;
}

// Choosing the entry shown again counts as a choice: it tries the device or port again.
std::unique_ptr<juce::ComboBox> makeCombo (juce::ComboBox::Listener* listener)
{
    auto combo = std::make_unique<V3ReselectableComboBox>();
    combo->setEditableText (false);
    combo->setColour (juce::ComboBox::backgroundColourId, white);
    combo->setColour (juce::ComboBox::textColourId, black);
    combo->setColour (juce::ComboBox::arrowColourId, black);
    combo->addListener (listener);
    return combo;
}
} // namespace

//==============================================================================
MainContentComponent::MainContentComponent()
{
    JUCE_ASSERT_MESSAGE_THREAD

    setSize (475, 250);
    midiProcessing = MidiProcessing::getInstance();
    lastConnectionState = -1;
    createControls();
    startTimer (100);
}

MainContentComponent::~MainContentComponent()
{
    stopTimer();
    stopWorkerForShutdown();

    if (midiProcessing != nullptr)
    {
        midiProcessing->closePorts();
        MidiProcessing::deleteInstance();
        midiProcessing = nullptr;
    }

    // The members go in reverse order of declaration; the worker, declared first, last.
}

void MainContentComponent::stopWorkerForShutdown()
{
    if (commThread == nullptr || ! commThread->isThreadRunning())
        return;

    // The worker is told to end for good, which also ends a wait for a reply from a
    // silent device; it is never killed. It leaves a transaction that the engine still
    // holds to the engine's deletion, and frees it when the worker object is deleted.
    // Only a worker busy reading a file needs more than the 300 ms, and the engine must
    // not be deleted while it may still queue a request, so that case waits it out.
    if (! commThread->stopWorker (300))
        commThread->waitForThreadToExit (-1);
}

void MainContentComponent::createControls()
{
    const auto headingFont = juce::Font().boldened().withHeight (18.0f);
    const juce::String connectText ("Connect to device:");

    // The heading, as wide as its text plus 10.
    connectLabel = makeLabel (connectText, black);
    connectLabel->setFont (headingFont);
    connectLabel->setBounds (8, 8, (int) std::ceil (headingFont.getStringWidthFloat (connectText)) + 10,
                             (int) headingFont.getHeight());
    addAndMakeVisible (*connectLabel);

    // The status line, from the heading to a right margin equal to the left one.
    statusLabel = std::make_unique<juce::Label>();
    statusLabel->setJustificationType (juce::Justification::centredLeft);
    statusLabel->setBounds (connectLabel->getRight(), connectLabel->getY(),
                            getWidth() - 2 * connectLabel->getX() - connectLabel->getWidth(),
                            connectLabel->getHeight());
    addAndMakeVisible (*statusLabel);

    // The column headings.
    const int labelHeight = (int) juce::Label().getFont().getHeight();
    const int columnY = connectLabel->getBottom() + 10;

    deviceLabel = makeLabel ("Device:", black);
    deviceLabel->setBounds (30, columnY, 130, labelHeight);
    addAndMakeVisible (*deviceLabel);

    inputLabel = makeLabel ("Input:", black);
    inputLabel->setBounds (deviceLabel->getX() + 150, columnY, 130, labelHeight);
    addAndMakeVisible (*inputLabel);

    outputLabel = makeLabel ("Output:", black);
    outputLabel->setBounds (inputLabel->getX() + 150, columnY, 130, labelHeight);
    addAndMakeVisible (*outputLabel);

    // The combos, each under its heading.
    auto placeUnder = [] (juce::Component& combo, const juce::Component& label)
    {
        combo.setBounds (label.getX(), label.getBottom() + 10, label.getWidth(), label.getHeight() + 10);
    };

    deviceCombo = makeCombo (this);
    deviceCombo->addItem ("NONE", noneId);
    deviceCombo->addItem (getNameForId (ModelNameTable, vornexModelId), vornexModelId);
    placeUnder (*deviceCombo, *deviceLabel);
    addAndMakeVisible (*deviceCombo);

    inputCombo = makeCombo (this);
    placeUnder (*inputCombo, *inputLabel);
    addAndMakeVisible (*inputCombo);

    outputCombo = makeCombo (this);
    placeUnder (*outputCombo, *outputLabel);
    addAndMakeVisible (*outputCombo);

    // The page buttons, centred.
    presetPanelButton = std::make_unique<juce::TextButton> ("Preset Panel");
    presetPanelButton->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
    presetPanelButton->addListener (this);
    presetPanelButton->setBounds (getWidth() / 2 - 60, outputCombo->getBottom() + 20, 120, 28);
    addAndMakeVisible (*presetPanelButton);

    irLoaderButton = std::make_unique<juce::TextButton> ("IR Loader");
    irLoaderButton->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
    irLoaderButton->addListener (this);
    irLoaderButton->setBounds (presetPanelButton->getX(), presetPanelButton->getBottom() + 20, 120, 28);
    addAndMakeVisible (*irLoaderButton);

    // The version line at the bottom left.
    const auto versionText = "Version: " + ApplicationInfo::version;
    versionLabel = makeLabel (versionText, juce::Colour (buttonColour));
    const auto labelFont = versionLabel->getFont();
    versionLabel->setBounds (2, getHeight() - labelHeight,
                             (int) std::ceil (labelFont.getStringWidthFloat (versionText)) + 10, labelHeight);
    addAndMakeVisible (*versionLabel);

    // Shows the tooltips of the pages' widgets.
    tooltipWindow = std::make_unique<juce::TooltipWindow>();
}

//==============================================================================
void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (panelColour));
}

void MainContentComponent::resized()
{
}

//==============================================================================
void MainContentComponent::refreshPortLists()
{
    auto fill = [] (juce::ComboBox& combo, const juce::StringArray& names)
    {
        combo.clear(); // asynchronous change message when something was selected
        combo.addItem ("NONE", noneId);
        combo.addSeparator();

        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                combo.addItem (names[i], i + 1);
    };

    fill (*inputCombo, midiProcessing != nullptr ? midiProcessing->getInputDeviceNames() : juce::StringArray());
    fill (*outputCombo, midiProcessing != nullptr ? midiProcessing->getOutputDeviceNames() : juce::StringArray());
}

void MainContentComponent::selectDevice (int id)
{
    refreshPortLists();

    const juce::String searchText = id == vornexModelId ? getNameForId (ModelNameTable, vornexModelId)
                                                        : juce::String ("NONE");

    if (id == noneId)
    {
        inputCombo->setSelectedId (noneId, juce::dontSendNotification);
        outputCombo->setSelectedId (noneId, juce::dontSendNotification);
    }
    else
    {
        for (auto* combo : { inputCombo.get(), outputCombo.get() })
        {
            for (int i = 0; i < combo->getNumItems(); ++i)
            {
                if (combo->getItemId (i) != 0 && combo->getItemText (i).contains (searchText))
                {
                    combo->setSelectedItemIndex (i, juce::dontSendNotification);
                    break;
                }
            }
        }
    }

    openSelectedInput();
    openSelectedOutput();
}

bool MainContentComponent::openSelectedInput()
{
    if (midiProcessing == nullptr)
        return false;

    // The item's id is its index when the list was filled; the device list may have
    // changed since, so the port is found by the name the item shows.
    if (inputCombo->getSelectedId() > 0)
        return midiProcessing->openInputNamed (selectedItemText (*inputCombo)) && midiProcessing->startProcessing();

    midiProcessing->stopProcessing();
    midiProcessing->ports.closeInput();
    return false;
}

bool MainContentComponent::openSelectedOutput()
{
    if (midiProcessing == nullptr)
        return false;

    if (outputCombo->getSelectedId() > 0)
        return midiProcessing->openOutputNamed (selectedItemText (*outputCombo)) && midiProcessing->startProcessing();

    midiProcessing->stopProcessing();
    midiProcessing->ports.closeOutput();
    return false;
}

void MainContentComponent::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo != deviceCombo.get() && combo != inputCombo.get() && combo != outputCombo.get())
        return;

    // Before any port changes: the pages' requests still waiting in the engine must not
    // go out on the connection that follows.
    forgetTheDevicesAnswer();

    if (combo == deviceCombo.get())
        selectDevice (deviceCombo->getSelectedId());
    else if (combo == inputCombo.get())
        openSelectedInput();
    else
        openSelectedOutput();

    lastConnectionState = -1;
}

void MainContentComponent::forgetTheDevicesAnswer()
{
    // What answered on the connection before, or a query asked on it, says nothing
    // about the one that follows; nor does the preset the device reported there. What
    // the pages asked of that device and the engine has not sent yet goes nowhere.
    answeringModel = -1;
    queryAskedOnCurrentConnection = false;

    if (presetPanelPage != nullptr)
        presetPanelPage->connectionChanged();

    if (pd7Page != nullptr)
        pd7Page->connectionChanged();
}

//==============================================================================
void MainContentComponent::buttonClicked (juce::Button* button)
{
    if (button == irLoaderButton.get())
        openIRLoader();
    else if (button != nullptr && button == pd7EmulatorButton.get())
        openPd7Emulator();
    else if (button == presetPanelButton.get())
        openPresetPanel();
}

void MainContentComponent::launchPage (juce::Component& page, juce::DialogWindow::LaunchOptions& options,
                                       const juce::String& title)
{
    if (page.isShowing())
        return;

    options.dialogTitle = title;
    options.content.setNonOwned (&page);
    options.componentToCentreAround = this;
    options.dialogBackgroundColour = juce::Colour (dialogColour);
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    // The framework's default dialog sizes itself for its own title bar before it
    // switches to the native one, which would stretch the page by that bar; fit the
    // window to the page's own size again.
    const auto pageWidth = page.getWidth();
    const auto pageHeight = page.getHeight();

    if (auto* dialog = options.launchAsync())
    {
        dialog->setContentComponentSize (pageWidth, pageHeight);
        dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
    }
}

void MainContentComponent::openIRLoader()
{
    if (irLoaderPage == nullptr)
        irLoaderPage = std::make_unique<V3IRLoaderDlg> (this);

    launchPage (*irLoaderPage, irLoaderOptions, "Vornex III: IR Loader");
}

void MainContentComponent::openPd7Emulator()
{
    if (pd7Page == nullptr)
        pd7Page = std::make_unique<Pd7Component>();

    launchPage (*pd7Page, pd7Options, "PD-7 Emulator");
}

void MainContentComponent::openPresetPanel()
{
    if (presetPanelPage == nullptr)
        presetPanelPage = std::make_unique<PresetPanel>();

    launchPage (*presetPanelPage, presetPanelOptions, "Vornex III: Preset Panel");
}

void MainContentComponent::setPageButtonsEnabled (bool shouldBeEnabled)
{
    for (auto* button : { irLoaderButton.get(), pd7EmulatorButton.get(), presetPanelButton.get() })
        if (button != nullptr)
            button->setEnabled (shouldBeEnabled);
}

//==============================================================================
void MainContentComponent::startIRUpload (const juce::String& folder, const juce::StringArray& fileNames,
                                          int firstSlotIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Replaces an ended worker that the tick has not collected yet. An ended device
    // query is collected first, as the tick would: its answer is kept and shown.
    if (commThread != nullptr && commThread->getMode() == CommThread::deviceQueryMode)
        collectEndedDeviceQuery();

    jassert (commThread == nullptr || ! commThread->isThreadRunning());
    commThread = std::make_unique<CommThread>();
    commThread->startIRTransfer (folder, fileNames, firstSlotIndex);
}

bool MainContentComponent::hasAnsweringDevice() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only a model the status line names counts: an answer with a model byte that the
    // program does not know is no device it can talk to.
    return getNameForId (ModelNameTable, currentAnsweringModel()).isNotEmpty();
}

int MainContentComponent::currentAnsweringModel() const
{
    // A query that has ended but that no tick has collected yet has its answer already.
    int model = answeringModel;

    if (commThread != nullptr && commThread->getMode() == CommThread::deviceQueryMode
        && queryAskedOnCurrentConnection)
        commThread->getQueryResult (model);

    return model;
}

bool MainContentComponent::cancelRunningJob()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A device query is the panel's own job, not the user's: Send leaves it running.
    if (commThread == nullptr || commThread->getMode() != CommThread::irTransferMode
        || ! commThread->isThreadRunning())
        return false;

    commThread->signalThreadShouldExit();
    return true;
}

bool MainContentComponent::collectEndedUpload()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (commThread == nullptr || commThread->getMode() != CommThread::irTransferMode)
        return false;

    // Once the thread has ended, the text and index are the upload's final ones.
    juce::String text;
    int index = 0, count = 0;

    if (commThread->getStatus (text, index, count))
        return false; // still running

    commThread.reset();

    if (irLoaderPage != nullptr)
    {
        irLoaderPage->setControlsEnabled (true);
        irLoaderPage->showProgress (false);
        irLoaderPage->setSendButtonText ("Send");
        irLoaderPage->setStatusText (juce::String::formatted ("%d of %d: ", index, count) + text);
    }

    return true;
}

//==============================================================================
void MainContentComponent::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Fill the port lists until an input port is listed.
    if (countSelectableItems (*inputCombo) <= 1)
        refreshPortLists();

    // The connection state; serve the pages while connected.
    const bool connected = midiProcessing != nullptr && midiProcessing->isConnected();

    if (connected)
    {
        if (pd7Page != nullptr)
            pd7Page->updateFromDevice();

        // Only a device that answered this connection's query is asked for its status:
        // over ports that echo, the query's own echo would pass for the answer. Whatever
        // the panel still has in the engine is retired either way.
        if (presetPanelPage != nullptr)
        {
            if (hasAnsweringDevice())
                presetPanelPage->pollStatus();
            else
                presetPanelPage->processPendingTransactions();
        }
    }
    else
    {
        // Recorded even while a worker runs, so that the first tick without a worker
        // after the connection is back asks the device again.
        lastConnectionState = 0;
        forgetTheDevicesAnswer();
        statusLabel->setText ("(No connection)", juce::dontSendNotification);
        statusLabel->setColour (juce::Label::textColourId, juce::Colour (noConnectionColour));
    }

    // The page buttons are enabled only while connected.
    setPageButtonsEnabled (connected);

    // The worker's progress and end.
    if (commThread != nullptr)
        showWorkerProgress();

    // With no worker, a new connection state starts a device query. So does a connection
    // on which no device has answered yet, once deviceQueryRetryMs have passed since the
    // last query ended: a processor behind a 5-pin interface may come up after its ports.
    const juce::int32 state = connected ? 1 : 0;

    if (commThread != nullptr)
        return;

    if (state != lastConnectionState)
    {
        lastConnectionState = state;

        if (connected)
            startDeviceQuery();
    }
    else if (connected && ! hasAnsweringDevice()
             && elapsedBetween (lastDeviceQueryEnd, midiProcessing->getMillisecondCounter()) >= deviceQueryRetryMs)
    {
        startDeviceQuery();
    }
}

void MainContentComponent::startDeviceQuery()
{
    commThread = std::make_unique<CommThread>();
    commThread->startDeviceQuery();
    queryAskedOnCurrentConnection = true;
}

void MainContentComponent::showWorkerProgress()
{
    if (commThread->getMode() == CommThread::irTransferMode)
    {
        juce::String text;
        int index = 0, count = 0;
        const bool running = commThread->getStatus (text, index, count);

        if (running)
        {
            if (irLoaderPage != nullptr)
                irLoaderPage->setProgress (juce::String::formatted ("%d of %d: ", index + 1, count) + text,
                                           count > 0 ? (double) ((float) index / (float) count) : 0.0);
            return;
        }

        collectEndedUpload();
        return;
    }

    if (commThread->getMode() == CommThread::deviceQueryMode)
        collectEndedDeviceQuery();
}

void MainContentComponent::collectEndedDeviceQuery()
{
    int model = -1;

    if (commThread->getQueryResult (model))
        return; // still running

    commThread.reset();

    if (midiProcessing != nullptr)
        lastDeviceQueryEnd = midiProcessing->getMillisecondCounter();

    // An answer from a connection that has given way since is neither kept nor shown;
    // the next tick asks the connection now.
    if (! queryAskedOnCurrentConnection)
        return;

    queryAskedOnCurrentConnection = false;
    answeringModel = model;
    const auto name = getNameForId (ModelNameTable, model);

    if (name.isNotEmpty())
    {
        statusLabel->setColour (juce::Label::textColourId, juce::Colour (connectedColour));
        statusLabel->setText ("(Connected: " + name + ")", juce::dontSendNotification);
    }
    else
    {
        statusLabel->setColour (juce::Label::textColourId, juce::Colour (noDeviceColour));
        statusLabel->setText ("(Ports opened but no device found.)", juce::dontSendNotification);
    }
}

#include "app/PresetPanel.h"

#include "device/SysExCodec.h"

#include <limits>

namespace
{
const juce::Colour panelBackground (0xff555555);
const juce::Colour editedColour (0xffffbc00);    // amber
const juce::Colour notEditedColour (0xff6a4c27); // dark brown
const juce::Colour saveButtonColour (0xff4f312b);
const juce::Colour buttonColour (0xff313131);
const juce::Colour buttonTextOff (0xffa8a8a8);
const juce::Colour buttonOutline (0xff191919);
const juce::Colour lightGrey (0xffd3d3d3);

constexpr int sceneRadioGroup = 1;
constexpr int maxNameCharacters = 32;

/** Top of scene row n: the scene editors and buttons stand 38 apart. */
constexpr int sceneRowY (int n) noexcept { return 98 + 38 * n; }

bool isAtoiSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}
} // namespace

//==============================================================================
int readLeadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (isAtoiSpace (*p))
        ++p;

    bool negative = false;

    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    // Accumulate in 64 bits and stop growing at the int range, so that a long run of
    // digits saturates rather than overflowing.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (limit, value * 10 + (juce::int64) (*p - '0'));

    if (negative)
        return (int) -value;

    return (int) std::min (value, (juce::int64) std::numeric_limits<int>::max());
}

int wrapPresetNumber (int preset) noexcept
{
    if (preset < 0)
        return PresetPanel::numPresets - 1;

    if (preset >= PresetPanel::numPresets)
        return 0;

    return preset;
}

//==============================================================================
PresetPanel::PresetPanel()
    : engine (MidiProcessing::getInstance())
    , transactions (engine)
{
    JUCE_ASSERT_MESSAGE_THREAD

    setSize (panelWidth, panelHeight);
    createControls();
}

PresetPanel::~PresetPanel() = default;

void PresetPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelBackground);
}

void PresetPanel::resized()
{
}

//==============================================================================
void PresetPanel::pollStatus()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The engine's clock, which also times out the panel's transactions.
    const auto now = engine != nullptr ? engine->getMillisecondCounter() : juce::Time::getMillisecondCounter();
    const auto elapsed = elapsedBetween (lastPollTime, now);

    if ((elapsed > pollIntervalMs || refreshRequested) && countQueuedStatusQueries() < maxQueuedStatusQueries)
    {
        sendCommand (CMD_QUERY_STATUS, 0, std::nullopt);
        lastPollTime = now;
    }

    processPendingTransactions();
}

int PresetPanel::countQueuedStatusQueries() const
{
    int count = 0;

    for (const auto& t : transactions)
    {
        int command = 0;

        if (getCommandNumber (t.message, command) && command == CMD_QUERY_STATUS)
            ++count;
    }

    return count;
}

void PresetPanel::connectionChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD

    firstSerialOfConnection = transactionsQueued;
    pendingSave.reset();
}

void PresetPanel::processPendingTransactions()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto serial = transactionsRetired;

    if (transactions.retireOldestIfFinal ([this, serial] (const SysExTransaction& finished)
                                          { readFinishedTransaction (finished, serial); }))
        ++transactionsRetired;
}

void PresetPanel::readFinishedTransaction (const SysExTransaction& finished, juce::uint64 serial)
{
    // The save this query checks, if any, is decided now, whatever the answer.
    std::optional<SaveCheck> save;

    if (pendingSave.has_value() && pendingSave->querySerial == serial)
        save.swap (pendingSave);

    if (finished.getState() != SysExTransaction::complete || finished.getFunction() != SysEx::commandFunction)
        return;

    int command = 0;

    if (! getCommandNumber (finished.message, command) || command != CMD_QUERY_STATUS)
        return;

    // Asked on a connection that has given way: whatever answered is not the device now.
    if (serial < firstSerialOfConnection)
        return;

    juce::MidiMessage reply;
    finished.getReply (reply, 0);

    const bool tookStatus = takeStatusFrom (reply);

    if (tookStatus)
        serialOfShownStatus = serial;

    // A query asked before the last preset change reports the preset before it.
    const bool answersPresetChange = serial >= firstSerialAfterPresetChange;
    updateControls (refreshRequested && answersPresetChange);

    if (answersPresetChange)
        refreshRequested = false;

    if (save.has_value() && tookStatus && currentStatus().presetNumber == save->presetNumber)
        sendCommand (CMD_SAVE_PRESET, 0, (juce::uint32) save->presetNumber);
}

bool PresetPanel::takeStatusFrom (const juce::MidiMessage& reply)
{
    auto block = presetStatus;

    {
        const juce::ScopedLock sl (commandRecordLock);

        if (! parseCommandMessage (reply, &lastCommandReply) || lastCommandReply.status != 0)
            return false;

        copyIntoStatusBlock (block, lastCommandReply.data,
                             (size_t) juce::jlimit (0, SysExCommand::maxDataLength, lastCommandReply.length));
    }

    // A number that names none of the device's presets is no status of the device's: the
    // echo of a status query, for one, reads the name it carried as the number.
    if (! juce::isPositiveAndBelow (readStatusInt (block.data() + PresetStatus::presetNumberOffset), numPresets))
        return false;

    presetStatus = block;
    return true;
}

bool PresetPanel::showsStatusOfThisConnection() const
{
    return serialOfShownStatus.has_value() && *serialOfShownStatus >= firstSerialOfConnection;
}

bool PresetPanel::showsCurrentStatus() const
{
    return showsStatusOfThisConnection() && *serialOfShownStatus >= firstSerialAfterPresetChange;
}

//==============================================================================
void PresetPanel::buttonClicked (juce::Button* button)
{
    // Every button acts on the device's state: Up and Down count from its preset, a scene
    // button switches away from its scene. Before the panel shows that state the click
    // would act on nothing the device said, and it is not kept for later either.
    if (! showsStatusOfThisConnection())
        return;

    const auto status = currentStatus();

    if (button == &saveButton)
    {
        requestSave();
        return;
    }

    for (int n = 0; n < numScenes; ++n)
    {
        if (button == &sceneButtons[(size_t) n])
        {
            selectScene (n);
            return;
        }
    }

    // Up and Down count from the number that the device last reported, in 64 bits so
    // that no reported value can overflow.
    const auto reported = (juce::int64) status.presetNumber;

    if (button == &upButton)
        selectPreset (reported + 1 >= numPresets ? 0 : (int) (reported + 1));
    else if (button == &downButton)
        selectPreset (reported - 1 < 0 ? numPresets - 1 : (int) (reported - 1));
}

void PresetPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    commitEditor (editor);
}

void PresetPanel::textEditorFocusLost (juce::TextEditor& editor)
{
    commitEditor (editor);
}

void PresetPanel::requestSave()
{
    if (! showsCurrentStatus())
        return;

    const auto querySerial = transactionsQueued;

    if (sendCommand (CMD_QUERY_STATUS, 0, std::nullopt))
        pendingSave = SaveCheck{ querySerial, currentStatus().presetNumber };
}

bool PresetPanel::userChangedText (const juce::TextEditor& editor) const
{
    const auto filled = filledTexts.find (&editor);
    return editor.getText() != (filled != filledTexts.end() ? filled->second : juce::String());
}

void PresetPanel::commitEditor (juce::TextEditor& editor)
{
    // The text the panel put there may be stale by now (an editor with the focus is not
    // refreshed): committing it would undo what the device did meanwhile.
    if (! userChangedText (editor))
        return;

    // Nothing to compare the text with yet. The editor keeps the user's text as changed,
    // so that Return sends it once the panel shows the device's state.
    if (! showsStatusOfThisConnection())
        return;

    // From now on the text counts as unchanged until the user edits it again: the editor
    // keeps the focus, and so its text, while the device takes it, and typing the old text
    // back is a change again.
    filledTexts[&editor] = editor.getText();
    const auto status = currentStatus();

    if (&editor == &presetNumberEditor)
    {
        const auto preset = wrapPresetNumber (readLeadingInteger (editor.getText()));

        if (preset != status.presetNumber)
            selectPreset (preset);

        return;
    }

    if (&editor == &presetNameEditor)
    {
        const auto text = editor.getText();

        if (text != status.presetName)
            sendCommand (CMD_SET_PRESET_NAME, 0, std::nullopt, &text);

        return;
    }

    for (int n = 0; n < numScenes; ++n)
    {
        if (&editor == &sceneNameEditors[(size_t) n])
        {
            const auto text = editor.getText();

            if (text != status.sceneNames[(size_t) n])
                sendSceneName (n, text);

            return;
        }
    }
}

void PresetPanel::selectScene (int scene)
{
    sendCommand (CMD_SET_SCENE, 0, (juce::uint32) scene);
}

void PresetPanel::sendSceneName (int scene, const juce::String& name)
{
    sendCommand (CMD_SET_SCENE_NAME, scene, std::nullopt, &name);
}

void PresetPanel::selectPreset (int preset)
{
    sendCommand (CMD_SELECT_PRESET, 0, (juce::uint32) preset);
    refreshRequested = true;
    firstSerialAfterPresetChange = transactionsQueued;
    pendingSave.reset();
}

//==============================================================================
bool PresetPanel::sendCommand (int command, int p2, std::optional<juce::uint32> p3, const juce::String* name)
{
    juce::MidiMessage message;
    bool built = false;

    {
        const juce::ScopedLock sl (commandRecordLock);

        outgoingCommand.command = command;
        outgoingCommand.p1 = 0;
        outgoingCommand.p2 = p2;

        if (p3.has_value())
            outgoingCommand.p3 = *p3;

        if (name != nullptr)
        {
            outgoingCommand.length = sysExNameLength;
            toSysExName (*name, outgoingCommand.data);
        }

        built = buildCommandMessage (message, &outgoingCommand);
    }

    return built && queueMessage (message);
}

bool PresetPanel::queueMessage (const juce::MidiMessage& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Every command of the panel expects one reply.
    if (! transactions.queue (message, defaultTimeoutMs, 1))
        return false;

    ++transactionsQueued;
    return true;
}

//==============================================================================
void PresetPanel::updateControls (bool force)
{
    const auto status = currentStatus();
    const bool edited = status.edited != 0;

    editedIndicator.setColour (juce::Label::backgroundColourId, edited ? editedColour : notEditedColour);
    editedLabel.setVisible (edited);

    auto show = [this, force] (juce::TextEditor& editor, const juce::String& text)
    {
        if (force || ! editor.hasKeyboardFocus (true))
        {
            editor.setText (text, false);
            filledTexts[&editor] = text;
        }
    };

    show (presetNumberEditor, juce::String (status.presetNumber));
    show (presetNameEditor, status.presetName);

    for (size_t n = 0; n < (size_t) numScenes; ++n)
        show (sceneNameEditors[n], status.sceneNames[n]);

    if (juce::isPositiveAndBelow (status.currentScene, numScenes))
        sceneButtons[(size_t) status.currentScene].setToggleState (true, juce::dontSendNotification);
}

void PresetPanel::styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    button.setColour (juce::TextButton::buttonOnColourId, buttonColour);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOffId, buttonTextOff);
    button.setColour (juce::ComboBox::outlineColourId, buttonOutline);
}

void PresetPanel::createControls()
{
    auto addButton = [this] (juce::TextButton& button, juce::Rectangle<int> bounds, int connectedEdges, bool listen)
    {
        styleButton (button);
        button.setConnectedEdges (connectedEdges);
        button.setWantsKeyboardFocus (false);
        button.setBounds (bounds);

        if (listen)
            button.addListener (this);

        addAndMakeVisible (button);
    };

    addButton (presetsButton, { 2, 30, 84, 28 }, juce::Button::ConnectedOnRight, false);
    addButton (upButton, { 86, 2, 44, 28 }, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom, true);
    addButton (downButton, { 86, 58, 44, 28 }, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop, true);

    addButton (saveButton, { 489, 30, 84, 28 }, 0, true);
    saveButton.setColour (juce::TextButton::buttonColourId, saveButtonColour);
    saveButton.setColour (juce::TextButton::buttonOnColourId, saveButtonColour);

    editedIndicator.setBounds (499, 40, 8, 8);
    editedIndicator.setAlwaysOnTop (true);
    editedIndicator.setWantsKeyboardFocus (false);
    addAndMakeVisible (editedIndicator);

    editedLabel.setText ("EDITED", juce::dontSendNotification);
    editedLabel.setBounds (489, 62, 84, 15);
    editedLabel.setJustificationType (juce::Justification::centred);
    editedLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    editedLabel.setWantsKeyboardFocus (false);
    addChildComponent (editedLabel);

    auto addEditor = [this] (juce::TextEditor& editor, juce::Rectangle<int> bounds, juce::Colour highlightedText)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
        editor.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        editor.setColour (juce::TextEditor::highlightedTextColourId, highlightedText);
        editor.setBounds (bounds);
        editor.addListener (this);
        addAndMakeVisible (editor);
    };

    // Colours A: the number and name editors also get a light grey highlight.
    presetNumberEditor.setInputRestrictions (4, "0123456789");
    presetNumberEditor.setColour (juce::TextEditor::highlightColourId, lightGrey);
    addEditor (presetNumberEditor, { 86, 30, 44, 28 }, juce::Colours::white);

    presetNameEditor.setInputRestrictions (maxNameCharacters);
    presetNameEditor.setColour (juce::TextEditor::highlightColourId, lightGrey);
    addEditor (presetNameEditor, { 134, 30, 350, 28 }, juce::Colours::white);

    // Colours B: the scene-name editors keep the look-and-feel's highlight.
    for (int n = 0; n < numScenes; ++n)
    {
        auto& editor = sceneNameEditors[(size_t) n];
        editor.setInputRestrictions (maxNameCharacters);
        addEditor (editor, { 134, sceneRowY (n), 350, 28 }, juce::Colours::black);
    }

    sceneLabel.setText ("Scene:", juce::dontSendNotification);
    sceneLabel.setBounds (2, 98, 84, 28);
    sceneLabel.setJustificationType (juce::Justification::centred);
    sceneLabel.setColour (juce::Label::textColourId, lightGrey);
    sceneLabel.setWantsKeyboardFocus (false);
    addAndMakeVisible (sceneLabel);

    for (int n = 0; n < numScenes; ++n)
    {
        auto& button = sceneButtons[(size_t) n];
        button.setButtonText (juce::String (n + 1));
        button.setClickingTogglesState (true);
        button.setRadioGroupId (sceneRadioGroup);
        addButton (button, { 86, sceneRowY (n), 44, 28 }, 0, true);
    }
}

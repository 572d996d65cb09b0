#include "app/PresetPanel.h"

#include "device/SysExCodec.h"

#include <algorithm>
#include <limits>
#include <vector>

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
constexpr float disabledEditorAlpha = 0.5f;
constexpr int maxNameCharacters = 32;

/** Top of scene row n: the scene editors and buttons stand 38 apart. */
constexpr int sceneRowY (int n) noexcept { return 98 + 38 * n; }

bool isAtoiSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

bool isStatusQuery (const SysExTransaction& t)
{
    int command = 0;
    return t.getFunction() == SysEx::commandFunction && getCommandNumber (t.message, command)
           && command == CMD_QUERY_STATUS;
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
    updateSendingControls();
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
        if (isStatusQuery (t))
            ++count;

    return count;
}

void PresetPanel::connectionChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Whatever the engine has not sent yet was meant for the device on the connection
    // before: it would reach another device, or hold back the new one's device query.
    transactions.withdrawUnsent();

    firstSerialOfConnection = transactionsQueued;
    statusQueryTimedOut = false;
    pendingSave.reset();

    // A held edit was meant for the preset of the device before.
    for (auto& [editor, memory] : editorMemory)
        memory.heldForPreset.reset();

    updateSendingControls();
}

void PresetPanel::processPendingTransactions()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // JUCE reports a focus loss through the message loop, so this tick may come first.
    commitEditsLeftUnreported();

    const auto serial = transactionsRetired;

    if (transactions.retireOldestIfFinal ([this, serial] (const SysExTransaction& finished)
                                          { readFinishedTransaction (finished, serial); }))
    {
        ++transactionsRetired;

        // A select retired has gone out or timed out in flight: it can no longer be taken back.
        while (! queuedSelects.empty() && queuedSelects.front().serial < transactionsRetired)
            queuedSelects.pop_front();
    }

    updateSendingControls();
}

void PresetPanel::readFinishedTransaction (const SysExTransaction& finished, juce::uint64 serial)
{
    // The save this query checks, if any, is decided now, whatever the answer.
    std::optional<SaveCheck> save;

    if (pendingSave.has_value() && pendingSave->querySerial == serial)
        save.swap (pendingSave);

    // Asked on a connection that has given way: whatever answered, or failed to, is not
    // the device now.
    if (! isStatusQuery (finished) || serial < firstSerialOfConnection)
        return;

    if (finished.getState() != SysExTransaction::complete)
    {
        statusQueryTimedOut = true;
        withdrawUnsentEdits();
        return;
    }

    juce::MidiMessage reply;
    finished.getReply (reply, 0);

    // The refill that a preset change asks for comes with the first status taken in after
    // it: an answer that carries none leaves it to the next.
    const bool refillDue = presetChangeAwaitsStatus();
    const bool tookStatus = takeStatusFrom (reply);

    if (tookStatus)
    {
        serialOfShownStatus = serial;
        statusQueryTimedOut = false;
    }

    // A query asked before the last preset change reports the preset before it.
    const bool answersPresetChange = serial >= firstSerialAfterPresetChange;
    updateControls (refillDue && tookStatus && answersPresetChange);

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

        // Data that stops short of the preset number names no preset: the device answers
        // other commands that way, and so may a late reply taken for this one.
        if (lastCommandReply.length < (int) (PresetStatus::presetNumberOffset + sizeof (juce::int32)))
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

bool PresetPanel::presetChangeAwaitsStatus() const
{
    // The select took a serial, so a preset change has been asked once this is past 0.
    return firstSerialAfterPresetChange > 0
           && ! (serialOfShownStatus.has_value() && *serialOfShownStatus >= firstSerialAfterPresetChange);
}

bool PresetPanel::canActOnDevice() const
{
    return showsStatusOfThisConnection() && ! statusQueryTimedOut;
}

void PresetPanel::updateSendingControls()
{
    const bool enabled = canActOnDevice();

    for (auto* button : { &upButton, &downButton, &saveButton })
        button->setEnabled (enabled);

    for (auto& button : sceneButtons)
        button.setEnabled (enabled);

    // A disabled editor that held the focus gives it away, and reports the loss through
    // the message loop: commitEditor then keeps the user's text, unsent. The editors keep
    // their own colours when disabled, so they are faded to look it.
    auto enableEditor = [enabled] (juce::TextEditor& editor)
    {
        editor.setEnabled (enabled);
        editor.setAlpha (enabled ? 1.0f : disabledEditorAlpha);
    };

    enableEditor (presetNumberEditor);
    enableEditor (presetNameEditor);

    for (auto& editor : sceneNameEditors)
        enableEditor (editor);
}

//==============================================================================
void PresetPanel::buttonClicked (juce::Button* button)
{
    // Every button acts on the device's state: Up and Down count from its preset, a scene
    // button switches away from its scene. While the panel does not know that state the
    // click would act on nothing the device said, and it is not kept for later either.
    // The buttons are disabled then; this also covers a click delivered meanwhile.
    if (! canActOnDevice())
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

void PresetPanel::textEditorTextChanged (juce::TextEditor& editor)
{
    editorMemory[&editor].changeReported = true;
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
    const auto memory = editorMemory.find (&editor);
    return editor.getText() != (memory != editorMemory.end() ? memory->second.filledText : juce::String());
}

bool PresetPanel::shownStatusPredatesLastEditOf (const juce::TextEditor& editor) const
{
    const auto memory = editorMemory.find (&editor);

    return memory != editorMemory.end() && memory->second.lastCommandSerial.has_value()
           && (! serialOfShownStatus.has_value() || *serialOfShownStatus < *memory->second.lastCommandSerial);
}

int PresetPanel::knownPresetNumber() const
{
    return showsCurrentStatus() ? currentStatus().presetNumber : lastSelectedPreset;
}

void PresetPanel::commitEditor (juce::TextEditor& editor)
{
    auto& memory = editorMemory[&editor];
    memory.changeReported = false;

    // The text the panel put there may be stale by now (an editor with the focus is not
    // refreshed): committing it would undo what the device did meanwhile. Nothing is held
    // any more either, so the editor follows the device again.
    if (! userChangedText (editor))
    {
        memory.heldForPreset.reset();
        return;
    }

    const auto text = editor.getText();

    // A device that does not answer: the text is held, as typed and counted as changed,
    // for the preset shown, so that it is sent once the user commits it again there.
    // Without a status of this connection (the focus loss that a connection change
    // causes arrives after the change) there is no preset to hold it for, and the first
    // status fills the editor.
    if (! canActOnDevice())
    {
        if (showsStatusOfThisConnection())
        {
            memory.heldForPreset = currentStatus().presetNumber;
            memory.heldText = text;
        }
        else
        {
            memory.heldForPreset.reset();
        }

        return;
    }

    // Held text goes only to the preset it was typed for, once the panel shows that
    // preset's status after the last preset change; until then it stays held, and the
    // status fills the editor if it reports another preset.
    if (memory.heldForPreset.has_value() && text == memory.heldText
        && ! (showsCurrentStatus() && currentStatus().presetNumber == *memory.heldForPreset))
        return;

    // From now on the text counts as unchanged until the user edits it again: the editor
    // keeps the focus, and so its text, while the device takes it, and typing the old text
    // back is a change again.
    memory.filledText = text;
    memory.heldForPreset.reset();

    if (&editor == &presetNumberEditor)
    {
        // Selecting the preset the device is on already would only reload it.
        const auto preset = wrapPresetNumber (readLeadingInteger (text));

        if (preset == knownPresetNumber())
            return;

        if (const auto serial = selectPreset (preset))
        {
            memory.lastCommandSerial = *serial;
            memory.lastSentText = text;
        }

        return;
    }

    // A name is compared with what the device holds as far as the panel knows: what the
    // panel last sent it, while the status shown was asked before that.
    const auto status = currentStatus();

    auto deviceText = [&] (const juce::String& reported)
    {
        return shownStatusPredatesLastEditOf (editor) ? memory.lastSentText : reported;
    };

    // The command about to be queued takes the next serial.
    auto noteSent = [&]
    {
        memory.lastCommandSerial = transactionsQueued;
        memory.lastSentText = text;
    };

    if (&editor == &presetNameEditor)
    {
        if (text != deviceText (status.presetName))
        {
            noteSent();
            sendCommand (CMD_SET_PRESET_NAME, 0, std::nullopt, &text);
        }

        return;
    }

    for (int n = 0; n < numScenes; ++n)
    {
        if (&editor == &sceneNameEditors[(size_t) n])
        {
            if (text != deviceText (status.sceneNames[(size_t) n]))
            {
                noteSent();
                sendSceneName (n, text);
            }

            return;
        }
    }
}

void PresetPanel::commitEditsLeftUnreported()
{
    for (auto* editor : editors())
        if (editorMemory[editor].changeReported && ! editor->hasKeyboardFocus (true))
            commitEditor (*editor);
}

void PresetPanel::holdChangedTextForShownPreset()
{
    const auto shown = currentStatus().presetNumber;

    for (auto* editor : editors())
    {
        if (userChangedText (*editor))
        {
            auto& memory = editorMemory[editor];
            memory.heldForPreset = shown;
            memory.heldText = editor->getText();
        }
    }
}

void PresetPanel::withdrawUnsentEdits()
{
    // The device has fallen silent. Status queries stay, to notice its return; an edit
    // waiting behind them would reach whatever preset it comes back on.
    std::vector<juce::uint64> withdrawn;
    const auto serialOfOldest = transactionsRetired;

    transactions.withdrawUnsent ([] (const SysExTransaction& t)
                                 { return ! isStatusQuery (t); },
                                 [&] (size_t index)
                                 { withdrawn.push_back (serialOfOldest + index); });

    const auto wasWithdrawn = [&withdrawn] (juce::uint64 serial)
    { return std::find (withdrawn.begin(), withdrawn.end(), serial) != withdrawn.end(); };

    // A select withdrawn never reached the device: the preset change before it stands
    // again, and the selects after it were withdrawn too.
    const auto firstUndone = std::find_if (queuedSelects.begin(), queuedSelects.end(), [&] (const QueuedSelect& select)
                                           { return wasWithdrawn (select.serial); });

    if (firstUndone != queuedSelects.end())
    {
        firstSerialAfterPresetChange = firstUndone->firstSerialAfterPresetChangeBefore;
        lastSelectedPreset = firstUndone->lastSelectedPresetBefore;
        queuedSelects.erase (firstUndone, queuedSelects.end());

        if (showsCurrentStatus())
            refreshRequested = false;
    }

    // What the user typed for a withdrawn name or number goes back into its editor, held
    // for the preset shown: committed again there, it is sent.
    const auto status = currentStatus();

    for (auto* editor : editors())
    {
        auto& memory = editorMemory[editor];

        if (! memory.lastCommandSerial.has_value() || ! wasWithdrawn (*memory.lastCommandSerial))
            continue;

        memory.lastCommandSerial.reset();
        editor->setText (memory.lastSentText, false);
        memory.filledText = statusTextFor (*editor, status);
        memory.changeReported = false;

        if (showsStatusOfThisConnection())
        {
            memory.heldForPreset = status.presetNumber;
            memory.heldText = memory.lastSentText;
        }
        else
        {
            memory.heldForPreset.reset();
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

std::optional<juce::uint64> PresetPanel::selectPreset (int preset)
{
    // What the user typed so far was meant for the preset shown: an edit already left goes
    // to it now, and text not yet committed is held for it.
    commitEditsLeftUnreported();
    holdChangedTextForShownPreset();

    const QueuedSelect select{ transactionsQueued, firstSerialAfterPresetChange, lastSelectedPreset };
    std::optional<juce::uint64> serial;

    if (sendCommand (CMD_SELECT_PRESET, 0, (juce::uint32) preset))
    {
        queuedSelects.push_back (select);
        serial = select.serial;
    }

    refreshRequested = true;
    firstSerialAfterPresetChange = transactionsQueued;
    lastSelectedPreset = preset;
    pendingSave.reset();
    return serial;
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

    // An editor that the user is typing in keeps its text unless the preset was changed
    // through the panel. One that holds an edit the panel could not send keeps it only
    // while the device reports the preset it was held for, focused or not: on any other
    // preset the text would rename or select from the wrong one.
    for (auto* editor : editors())
    {
        auto& memory = editorMemory[editor];
        const bool keepsUsersText = memory.heldForPreset.has_value() ? *memory.heldForPreset == status.presetNumber
                                                                     : editor->hasKeyboardFocus (true);

        if (force || ! keepsUsersText)
        {
            const auto text = statusTextFor (*editor, status);
            editor->setText (text, false);
            memory.filledText = text;
            memory.heldForPreset.reset();
            memory.changeReported = false;
        }
    }

    if (juce::isPositiveAndBelow (status.currentScene, numScenes))
        sceneButtons[(size_t) status.currentScene].setToggleState (true, juce::dontSendNotification);
}

std::array<juce::TextEditor*, 2 + PresetPanel::numScenes> PresetPanel::editors()
{
    std::array<juce::TextEditor*, 2 + numScenes> all{ &presetNumberEditor, &presetNameEditor };

    for (size_t n = 0; n < (size_t) numScenes; ++n)
        all[2 + n] = &sceneNameEditors[n];

    return all;
}

juce::String PresetPanel::statusTextFor (const juce::TextEditor& editor, const PresetStatus& status) const
{
    if (&editor == &presetNumberEditor)
        return juce::String (status.presetNumber);

    if (&editor == &presetNameEditor)
        return status.presetName;

    for (size_t n = 0; n < (size_t) numScenes; ++n)
        if (&editor == &sceneNameEditors[n])
            return status.sceneNames[n];

    jassertfalse;
    return {};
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

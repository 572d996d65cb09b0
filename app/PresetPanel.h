#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PresetStatus.h"
#include "device/MidiProcessing.h"
#include "device/OwnedTransactionQueue.h"

#include <array>
#include <deque>
#include <map>
#include <optional>

//==============================================================================
/**
    The preset panel: shows the processor's current preset (number, name, unsaved
    edits, current scene and the eight scene names) and edits it.

    The panel learns the device's state only by asking: pollStatus sends the status
    query (command 46) whenever more than 750 ms have passed since the last one by
    the engine's clock (MidiProcessing::getMillisecondCounter, which also times its
    transactions out), and on every call while a preset change waits for its first
    status reply, as long as fewer than maxQueuedStatusQueries of them wait in its
    queue. Every user action is one function-0x01 command, wrapped in a transaction
    of its own and handed to the engine; the panel keeps its transactions in a
    first-in first-out queue and retires at most one per poll, the oldest, once the
    engine is done with it.

    The panel changes only what the user meant. A status reply counts only when its
    query was asked on the connection now, and a preset change that the panel asked
    for is answered only by a query asked after it. The panel acts on nothing that the
    user clicks or types unless it shows a status that the device reported on the
    connection now and none of its status queries has timed out since: until then its
    sending controls are disabled, and nothing is kept for later but the text typed
    into an editor, and that only for the preset and the connection it was typed on.
    Text changed before a preset change, too, is held for the preset it was typed on.
    When the connection changes, whatever the engine has not sent yet is taken back;
    when a status query times out, the edits it has not sent yet are, and what was
    typed for them is held. Save goes only to a number that the device reported after
    the last preset change, and only once the device, asked again, still reports it.
    An editor commits on losing the focus or on Return only when the user changed its
    text since the panel last filled it or it last committed; an edit the user has left
    is committed before the panel takes anything in, even while the editor's report of
    the focus loss is still on its way.

    Everything here runs on the message thread: the widget callbacks, and pollStatus,
    which the connection panel calls on its 100 ms tick while both ports are open and
    a device has answered the connection's device query, whether or not the panel's
    dialog is showing. While the ports are open and no device has answered, the tick
    calls processPendingTransactions alone, so that the queue still empties.
*/
class PresetPanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::TextEditor::Listener
{
public:
    static constexpr int panelWidth = 575;
    static constexpr int panelHeight = 400;
    static constexpr int numScenes = PresetStatus::numScenes;
    static constexpr int numPresets = 512;

    /** A status query goes out once more than this has passed since the last one. */
    static constexpr juce::uint32 pollIntervalMs = 750;

    /** Time-out of every transaction the panel sends. */
    static constexpr int defaultTimeoutMs = SysExTransaction::defaultTimeoutMs;

    /** pollStatus adds no status query while this many wait in the panel's queue.

        Each query asks the same question. While the device leaves them unanswered the
        engine retires one per time-out, one after the other, so without a limit they
        would pile up for as long as the silence lasts (on every tick after a preset
        change) and hold back every other sender behind them. Eight is as many as the
        100 ms tick makes within one poll interval, so a device that answers within
        that never meets the limit.
    */
    static constexpr int maxQueuedStatusQueries = 8;

    /** Takes the engine singleton and builds the widgets. Sends nothing. */
    PresetPanel();

    /** Deletes the widgets and every transaction still in the panel's queue. Runs at
        shutdown, after the engine has been deleted, so none of them is still held by it.
    */
    ~PresetPanel() override;

    //==============================================================================
    /** Fills the panel with dark grey. */
    void paint (juce::Graphics& g) override;

    /** Does nothing: every bound is set once, when the widgets are built. */
    void resized() override;

    /** Retires the oldest transaction once the engine is done with it (at most one per
        call). A completed status query first has its reply taken in: the status record
        is copied only from a well-formed command reply with status 0, and the widgets
        are refreshed either way. Called from pollStatus, and by the connection panel's
        tick while no device has answered; on the message thread.
    */
    virtual void processPendingTransactions();

    /** Sends a status query when one is due and the queue has room for it, then
        processPendingTransactions.
        Called by the connection panel on its 100 ms tick while both ports are open and
        a device has answered that connection's device query.
    */
    void pollStatus();

    /** The connection that the panel's status came from is giving way (a port change
        or a loss): whatever the engine has not sent yet of the panel's is taken back,
        replies to queries asked before count for nothing, and the sending controls are
        disabled until the new connection's first status. The widgets keep what they
        show. Called by the connection panel before it changes a port; may be called on
        every tick while there is no connection. Message thread.
    */
    void connectionChanged();

    //==============================================================================
    /** Save, Up, Down and the scene buttons each send their command. Message thread. */
    void buttonClicked (juce::Button* button) override;

    /** Return commits the editor. Message thread. */
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    /** Losing the focus commits the editor, too. Message thread. */
    void textEditorFocusLost (juce::TextEditor& editor) override;

    /** Notes that the user changed the editor's text. Message thread. */
    void textEditorTextChanged (juce::TextEditor& editor) override;

private:
    /** Lets the tests and the fault drills watch the panel's queue and widgets. */
    friend struct PresetPanelTestAccess;

    //==============================================================================
    /** Sends the editor's command if the user changed its text since the panel last
        filled it or it last committed, and the text differs from what the device holds
        as far as the panel knows: what it reported, or what the panel sent it after the
        status shown was asked. While the panel cannot act, the text is held, unsent, for
        the preset of this connection shown then, and replaced by the first status that
        reports another preset or comes from another connection.
    */
    void commitEditor (juce::TextEditor& editor);

    /** Commits each editor that the user typed in and has left, whose focus loss JUCE
        has not reported yet: the edit goes as it stood when the focus moved, before the
        panel takes in a status that would fill the editor, or asks for another preset.
    */
    void commitEditsLeftUnreported();

    /** Holds the text of every editor that the user changed and has not sent, for the
        preset shown: a preset change is about to be asked, and the text was typed for the
        preset before it.
    */
    void holdChangedTextForShownPreset();

    /** A status query of this connection timed out: takes back from the engine every
        edit of the panel's that it has not sent yet (names, selects, scenes and saves),
        keeping the status queries. A preset change withdrawn was never asked, and the
        text of a withdrawn name or number goes back into its editor, held for the preset
        shown.
    */
    void withdrawUnsentEdits();

    /** Whether the editor's text differs from what it held when the panel last filled
        it or when it last committed.
    */
    bool userChangedText (const juce::TextEditor& editor) const;

    /** Whether the status shown was asked before the editor's last command: it does not
        know of that command yet.
    */
    bool shownStatusPredatesLastEditOf (const juce::TextEditor& editor) const;

    /** Save: asks the device for its status, and saves once the answer reports the
        preset number shown now (see readFinishedTransaction). Nothing while the panel
        shows no number that the device reported on this connection after the last
        preset change.
    */
    void requestSave();

    /** Sends the scene-select command (36) for scene 0 to 7. */
    void selectScene (int scene);

    /** Sends the scene-name command (43) for scene 0 to 7. */
    void sendSceneName (int scene, const juce::String& name);

    /** Wraps the message in a new transaction, keeps it in the queue and hands it to
        the engine; false, keeping nothing, without an engine.
    */
    bool queueMessage (const juce::MidiMessage& message);

    /** Takes the status record from a completed status query asked on the connection
        now, then refreshes the widgets, and sends a save whose check this query was.
        Any other finished transaction is left alone. serial is the transaction's.
    */
    void readFinishedTransaction (const SysExTransaction& finished, juce::uint64 serial);

    /** Copies the status record of a status reply into the status block: only from a
        well-formed command reply with status 0 whose preset number is one of the
        device's. Returns whether it did.
    */
    bool takeStatusFrom (const juce::MidiMessage& reply);

    /** Whether the status block holds what the device reported on the connection now.
        Until it does, nothing the user clicks or types is sent.
    */
    bool showsStatusOfThisConnection() const;

    /** showsStatusOfThisConnection, and reported after the last preset change that the
        panel asked for: what Save needs.
    */
    bool showsCurrentStatus() const;

    /** Whether a preset change has been asked and no status asked after it has been
        taken in: the first one that is fills every editor.
    */
    bool presetChangeAwaitsStatus() const;

    /** Whether the panel acts on a click or a committed edit: it shows a status of the
        connection now, and none of its status queries has timed out since.
    */
    bool canActOnDevice() const;

    /** Enables the sending controls (Up, Down, Save, the scene buttons and the editors)
        exactly while the panel can act on them.
    */
    void updateSendingControls();

    /** Shows the status block in the widgets. Editors that hold the keyboard focus
        keep the user's text unless force is set.
    */
    void updateControls (bool force);

    /** Builds and lays out the widgets. */
    void createControls();

    /** Gives a button the panel's colours. */
    void styleButton (juce::TextButton& button);

    /** Builds one command in the shared outgoing record and queues it. Fields that are
        not given keep what the last command left in the record; a name sets 32 bytes
        of data. Returns whether it was queued.
    */
    bool sendCommand (int command, int p2, std::optional<juce::uint32> p3, const juce::String* name = nullptr);

    /** Selects a preset and asks for the next status reply to overwrite every editor.
        Returns the serial of the select, once queued.
    */
    std::optional<juce::uint64> selectPreset (int preset);

    /** The preset the device is on as far as the panel knows: the one it reported, or
        the one the panel selected after the status shown was asked.
    */
    int knownPresetNumber() const;

    /** The status queries in the queue, answered or not. */
    int countQueuedStatusQueries() const;

    /** The number editor, the name editor and the scene-name editors, in that order. */
    std::array<juce::TextEditor*, 2 + numScenes> editors();

    /** What the status shows in the editor: the number, the name or a scene's name. */
    juce::String statusTextFor (const juce::TextEditor& editor, const PresetStatus& status) const;

    PresetStatus currentStatus() const { return readPresetStatus (presetStatus); }

    //==============================================================================
    MidiProcessing* engine = nullptr;   // not owned
    OwnedTransactionQueue transactions; // lent to engine
    juce::uint32 lastPollTime = 0;
    bool refreshRequested = false;
    PresetStatus::Block presetStatus{};

    // Every transaction queued takes the next serial number. The queue is first in first
    // out, so the serial of the oldest is the number retired so far.
    juce::uint64 transactionsQueued = 0;
    juce::uint64 transactionsRetired = 0;

    // Status replies to queries with a lower serial were asked on a connection that has
    // given way since.
    juce::uint64 firstSerialOfConnection = 0;

    // Only a status query from this serial on answers the last preset change asked for.
    juce::uint64 firstSerialAfterPresetChange = 0;

    // The serial of the status query whose record the block holds; none before the first.
    std::optional<juce::uint64> serialOfShownStatus;

    // A status query of the connection now timed out, and no status has come in since:
    // the device has fallen silent, and what the panel shows may be out of date.
    bool statusQueryTimedOut = false;

    // The preset the panel last selected.
    int lastSelectedPreset = 0;

    // Each select the panel has queued and not yet retired, with the preset change that
    // stood before it: one withdrawn unsent is undone.
    struct QueuedSelect
    {
        juce::uint64 serial;
        juce::uint64 firstSerialAfterPresetChangeBefore;
        int lastSelectedPresetBefore;
    };

    std::deque<QueuedSelect> queuedSelects;

    // A Save waiting for the answer to its status query: saved only if the answer still
    // reports the preset shown when Save was clicked. The device may have changed preset
    // by itself (its own footswitch) since the panel last asked.
    struct SaveCheck
    {
        juce::uint64 querySerial;
        int presetNumber;
    };

    std::optional<SaveCheck> pendingSave;

    // What the panel remembers of each editor.
    struct EditorMemory
    {
        // The text it held when the panel last filled it or when it last committed;
        // none yet is the empty text.
        juce::String filledText;

        // The serial and the text of the last command it sent, if any.
        std::optional<juce::uint64> lastCommandSerial;
        juce::String lastSentText;

        // The user's text is held unsent for the preset shown when it was changed and
        // committed while the panel could not act, changed before a preset change was
        // asked, or sent and then withdrawn. A status of the same connection that reports
        // that preset leaves it in place, any other status fills the editor. The held text
        // is committed only while the panel shows that preset's status after the last
        // preset change; text typed after the hold began goes out as any edit. A
        // connection change, or a commit of the text the editor was filled with, ends the
        // hold.
        std::optional<int> heldForPreset;
        juce::String heldText;

        // The editor reported a change of its text since the panel last filled it or it
        // last committed.
        bool changeReported = false;
    };

    std::map<const juce::TextEditor*, EditorMemory> editorMemory;

    std::array<juce::TextButton, numScenes> sceneButtons;
    juce::TextButton saveButton{ "Save" };
    juce::TextButton presetsButton{ "Presets" };
    juce::TextButton upButton{ "Up" };
    juce::TextButton downButton{ "Down" };
    juce::TextEditor presetNumberEditor;
    juce::TextEditor presetNameEditor;
    std::array<juce::TextEditor, numScenes> sceneNameEditors;
    juce::Label editedLabel;
    juce::Label editedIndicator;
    juce::Label sceneLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

//==============================================================================
/** Reads text as a decimal integer the way the C library's atoi does: leading white
    space skipped, an optional sign, then digits up to the first other character; no
    digits give 0. Values beyond the int range saturate instead of overflowing.
*/
int readLeadingInteger (const juce::String& text) noexcept;

/** A typed preset number brought into range: below 0 becomes 511, 512 and above 0. */
int wrapPresetNumber (int preset) noexcept;

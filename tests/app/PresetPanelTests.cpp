#include <gtest/gtest.h>

#include "app/PresetPanel.h"
#include "app/PresetStatus.h"
#include "AppTestSupport.h"
#include "PresetPanelTestAccess.h"
#include "device/SysExCommand.h"
#include "support/BoundedWait.h"
#include "support/ManualClock.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

using testbytes::Bytes;

namespace
{
/** Writes a status record the way the device lays it out. */
struct StatusRecordWriter
{
    Bytes bytes = Bytes (PresetStatus::recordSize, 0);

    StatusRecordWriter& integer (size_t offset, juce::int32 value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));

        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = (juce::uint8) (bits >> (8 * i));

        return *this;
    }

    StatusRecordWriter& field (size_t offset, const Bytes& raw)
    {
        std::copy (raw.begin(), raw.end(), bytes.begin() + (std::ptrdiff_t) offset);
        return *this;
    }

    StatusRecordWriter& name (size_t offset, const char* text)
    {
        return field (offset, Bytes (text, text + std::strlen (text)));
    }
};

PresetStatus::Block blockOf (const Bytes& bytes)
{
    PresetStatus::Block block{};
    copyIntoStatusBlock (block, bytes.data(), bytes.size());
    return block;
}
} // namespace

//==============================================================================
struct NameCase
{
    const char* what;
    Bytes field;
    juce::String expected;
};

TEST (PresetStatusRecord, NameFieldsAreLatin1TextUpToZeroWithTrailingBlanksRemoved)
{
    const Bytes thirtyTwoLetters (32, 'x');

    const NameCase cases[]{
        { "plain text, zero padded", { 'C', 'l', 'e', 'a', 'n' }, "Clean" },
        { "no zero byte: all 32 bytes", thirtyTwoLetters, juce::String::repeatedString ("x", 32) },
        { "stops at the first zero byte", { 'A', 'B', 0, 'C', 'D' }, "AB" },
        { "trailing spaces and 0x09..0x0D dropped", { 'L', 'e', 'a', 'd', ' ', 0x09, 0x0A, 0x0B, 0x0C, 0x0D, ' ' }, "Lead" },
        { "leading and inner spaces kept", { ' ', 'A', ' ', ' ', 'B', ' ' }, " A  B" },
        { "0x08 and 0x0E are not trimmed", { 'A', 0x08, 'B', 0x0E }, juce::String ("A") + juce::String::charToString (8) + "B" + juce::String::charToString (0x0e) },
        { "bytes above 0x7F are U+0080..U+00FF", { 'C', 'a', 'f', 0xE9, 0xFF }, juce::String ("Caf") + juce::String::charToString (0xe9) + juce::String::charToString (0xff) },
        { "a trailing no-break space is text, not blank", { 'A', 0xA0 }, juce::String ("A") + juce::String::charToString (0xa0) },
        { "only blanks read as empty", { ' ', 0x09, ' ' }, juce::String() },
        { "empty field", {}, juce::String() },
    };

    for (const auto& c : cases)
    {
        Bytes field (PresetStatus::nameSize, 0);
        std::copy (c.field.begin(), c.field.end(), field.begin());

        // Bytes after the field must never be read: make them visible text.
        Bytes withTail = field;
        withTail.insert (withTail.end(), 8, 'Z');

        EXPECT_EQ (readStatusName (withTail.data()), c.expected) << c.what;
    }
}

TEST (PresetStatusRecord, IntegersAreSignedLittleEndian)
{
    struct IntCase
    {
        Bytes bytes;
        int expected;
    };

    const IntCase cases[]{
        { { 0x00, 0x02, 0x00, 0x00 }, 512 },
        { { 0x78, 0x56, 0x34, 0x12 }, 0x12345678 },
        { { 0xFF, 0x01, 0x00, 0x00 }, 511 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, -1 },
        { { 0x00, 0x00, 0x00, 0x80 }, std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readStatusInt (c.bytes.data()), c.expected);
}

TEST (PresetStatusRecord, EveryFieldIsReadFromItsOffset)
{
    StatusRecordWriter w;
    w.integer (0, 300).integer (4, 1).integer (8, 6).integer (12, 0x7fffffff).name (16, "Crunch Rhythm");

    for (size_t n = 0; n < 8; ++n)
        w.name (48 + 32 * n, ("Scene " + juce::String ((int) n + 1)).toRawUTF8());

    const auto status = readPresetStatus (blockOf (w.bytes));
    EXPECT_EQ (status.presetNumber, 300);
    EXPECT_EQ (status.edited, 1);
    EXPECT_EQ (status.currentScene, 6);
    EXPECT_EQ (status.presetName, "Crunch Rhythm");

    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ (status.sceneNames[n], "Scene " + juce::String ((int) n + 1)) << n;
}

TEST (PresetStatusRecord, AFullSceneNameDoesNotRunIntoTheNextOne)
{
    StatusRecordWriter w;
    w.field (16, Bytes (32, 'P'));

    for (size_t n = 0; n < 8; ++n)
        w.field (48 + 32 * n, Bytes (32, (juce::uint8) ('a' + n)));

    const auto status = readPresetStatus (blockOf (w.bytes));
    EXPECT_EQ (status.presetName, juce::String::repeatedString ("P", 32));

    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ (status.sceneNames[n], juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) ('a' + n)), 32)) << n;
}

TEST (PresetStatusRecord, CopyTakesAtMost640BytesAndKeepsWhatLiesPastAShortReply)
{
    PresetStatus::Block block{};

    Bytes longReply (1024);
    for (size_t i = 0; i < longReply.size(); ++i)
        longReply[i] = (juce::uint8) (i * 7 + 1);

    copyIntoStatusBlock (block, longReply.data(), longReply.size());
    EXPECT_TRUE (std::equal (block.begin(), block.end(), longReply.begin()));

    // A 20-byte reply rewrites the integers and the start of the name only.
    const auto before = block;
    const Bytes shortReply = StatusRecordWriter().integer (0, 42).integer (4, 0).integer (8, 3).name (16, "Solo").bytes;
    copyIntoStatusBlock (block, shortReply.data(), 20);

    EXPECT_TRUE (std::equal (block.begin(), block.begin() + 20, shortReply.begin()));
    EXPECT_TRUE (std::equal (block.begin() + 20, block.end(), before.begin() + 20));

    const auto status = readPresetStatus (block);
    EXPECT_EQ (status.presetNumber, 42);
    EXPECT_EQ (status.currentScene, 3);
    EXPECT_TRUE (status.presetName.startsWith ("Solo"));
    EXPECT_GT (status.presetName.length(), 4);

    // An empty reply changes nothing.
    const auto afterShort = block;
    copyIntoStatusBlock (block, shortReply.data(), 0);
    EXPECT_EQ (block, afterShort);
}

//==============================================================================
namespace
{
using Command = SimulatedProcessor::Command;
using PresetState = SimulatedProcessor::PresetState;
using Behaviour = SimulatedProcessor::CommandBehaviour;

/** Puts the panel in a window of its own, so that its editors can take the focus. */
void showOnDesktop (juce::Component& component)
{
    apptest::ignoreXErrors();
    component.addToDesktop (0);
    component.setVisible (true);
}

juce::Rectangle<int> sceneRow (int x, int width, int n) { return { x, 98 + 38 * n, width, 28 }; }

/** The panel's widgets, found the way a user sees them: by kind and place. */
struct PanelWidgets
{
    juce::TextEditor* number = nullptr;
    juce::TextEditor* name = nullptr;
    std::array<juce::TextEditor*, 8> sceneNames{};
    std::array<juce::TextButton*, 8> scenes{};
    juce::TextButton* up = nullptr;
    juce::TextButton* down = nullptr;
    juce::TextButton* save = nullptr;
    juce::TextButton* presets = nullptr;
    juce::Label* editedLabel = nullptr;
    juce::Label* editedIndicator = nullptr;
    juce::Label* sceneLabel = nullptr;

    template <typename WidgetType>
    static WidgetType* find (juce::Component& panel, juce::Rectangle<int> bounds)
    {
        for (auto* child : panel.getChildren())
            if (auto* widget = dynamic_cast<WidgetType*> (child))
                if (widget->getBounds() == bounds)
                    return widget;

        return nullptr;
    }

    explicit PanelWidgets (juce::Component& panel)
    {
        number = find<juce::TextEditor> (panel, { 86, 30, 44, 28 });
        name = find<juce::TextEditor> (panel, { 134, 30, 350, 28 });
        up = find<juce::TextButton> (panel, { 86, 2, 44, 28 });
        down = find<juce::TextButton> (panel, { 86, 58, 44, 28 });
        save = find<juce::TextButton> (panel, { 489, 30, 84, 28 });
        presets = find<juce::TextButton> (panel, { 2, 30, 84, 28 });
        editedIndicator = find<juce::Label> (panel, { 499, 40, 8, 8 });
        editedLabel = find<juce::Label> (panel, { 489, 62, 84, 15 });
        sceneLabel = find<juce::Label> (panel, { 2, 98, 84, 28 });

        for (int n = 0; n < 8; ++n)
        {
            sceneNames[(size_t) n] = find<juce::TextEditor> (panel, sceneRow (134, 350, n));
            scenes[(size_t) n] = find<juce::TextButton> (panel, sceneRow (86, 44, n));
        }
    }

    bool complete() const
    {
        auto all = { (juce::Component*) number, (juce::Component*) name, (juce::Component*) up, (juce::Component*) down,
                     (juce::Component*) save, (juce::Component*) presets, (juce::Component*) editedLabel,
                     (juce::Component*) editedIndicator, (juce::Component*) sceneLabel };

        return std::all_of (all.begin(), all.end(), [] (auto* c)
                            { return c != nullptr; })
               && std::all_of (sceneNames.begin(), sceneNames.end(), [] (auto* c)
                               { return c != nullptr; })
               && std::all_of (scenes.begin(), scenes.end(), [] (auto* c)
                               { return c != nullptr; });
    }

    int sceneThatIsOn() const
    {
        int on = -1;

        for (int n = 0; n < 8; ++n)
            if (scenes[(size_t) n]->getToggleState())
                on = (on == -1 ? n : -2); // -2: more than one

        return on;
    }
};

PresetState makeState (int number, bool edited, int scene, const juce::String& name)
{
    PresetState state;
    state.presetNumber = number;
    state.edited = edited;
    state.currentScene = scene;
    state.presetName = name;

    for (int n = 0; n < 8; ++n)
        state.sceneNames[n] = name + " / " + juce::String (n + 1);

    return state;
}

std::vector<Command> commandsNumbered (const std::vector<Command>& commands, int number)
{
    std::vector<Command> found;
    std::copy_if (commands.begin(), commands.end(), std::back_inserter (found),
                  [number] (const Command& c)
                  { return c.command == number; });
    return found;
}

Bytes bytesOf (const juce::MemoryBlock& block) { return testbytes::of (block); }

Bytes paddedName (const char* text)
{
    Bytes bytes (32, ' ');
    std::copy (text, text + std::strlen (text), bytes.begin());
    return bytes;
}

/** A function-0x01 reply as the device would build it, for replies the simulator
    does not make on its own.
*/
juce::MidiMessage commandReply (int command, int status, const juce::MemoryBlock& data)
{
    SysExCommand reply;
    reply.command = command;
    reply.status = status;
    reply.length = (int) data.getSize();

    // An empty block has no data pointer to copy from.
    if (! data.isEmpty())
        std::memcpy (reply.data, data.getData(), data.getSize());

    juce::MidiMessage message;
    buildCommandMessage (message, &reply);
    return message;
}
} // namespace

//==============================================================================
/** A panel talking to a simulated processor through the real engine, which runs on its
    own thread. The engine's clock, by which the panel polls and its requests time out,
    stands still unless a test moves it: no regular status query goes out and no request
    times out behind a test's back.
*/
class PresetPanelWithDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::connectEngine (sim, engine));

        panel = std::make_unique<PresetPanel>();
        widgets = std::make_unique<PanelWidgets> (*panel);
        ASSERT_TRUE (widgets->complete());
    }

    void TearDown() override
    {
        // As at shutdown: the engine goes first, then the panel with whatever is left
        // in its queue.
        MidiProcessing::deleteInstance();
        panel.reset();
    }

    /** Polls as the connection panel's tick does, with the message loop running in
        between, until the condition holds. The clock does not move, so the polls ask for
        the status only while a preset change waits for its first status reply.
    */
    bool pollUntil (const std::function<bool()>& condition, int timeoutMs = apptest::hangBoundMs)
    {
        return testwait::until (condition, timeoutMs, [this]
                                {
            panel->pollStatus();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1); });
    }

    size_t queueLength() const { return PresetPanelTestAccess::queueLength (*panel); }

    /** Brings the panel up to the device's present state: waits until everything the
        panel sent has been answered and taken in, lets a poll interval pass, polls once
        (which asks for the status) and waits until that answer is taken in too. Nothing
        is in flight afterwards that could still change what the panel shows. For a
        device that answers status queries.
    */
    void refreshFromDevice()
    {
        ASSERT_TRUE (pollUntil ([this]
                                { return queueLength() == 0; }));
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->pollStatus();
        ASSERT_TRUE (pollUntil ([this]
                                { return queueLength() == 0; }));
    }

    /** Gives the device a state and brings the panel up to it. */
    void showDeviceState (const PresetState& state)
    {
        sim.setPresetState (state);
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        ASSERT_EQ (widgets->number->getText(), juce::String (state.presetNumber));
        ASSERT_EQ (widgets->name->getText(), state.presetName);
        ASSERT_EQ (widgets->sceneNames[7]->getText(), state.sceneNames[7]);
        ASSERT_EQ (widgets->sceneThatIsOn(), state.currentScene);
    }

    size_t enabledControls() { return PresetPanelTestAccess::enabledSendingControls (*panel); }
    size_t allControls() { return PresetPanelTestAccess::sendingControls (*panel).size(); }

    /** The device stops answering status queries. Waits until the next query has gone out
        (the controls stay enabled while it is merely awaited) and timed out, and the
        panel has disabled its controls.
    */
    void silenceTheDevice()
    {
        sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::silent());
        const auto before = sim.getReceivedCommands().size();
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->pollStatus();
        ASSERT_TRUE (pollUntil ([&]
                                { return sim.getReceivedCommands().size() > before; }));
        EXPECT_EQ (enabledControls(), allControls());

        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (pollUntil ([&]
                                { return enabledControls() == 0; }));
    }

    /** The device answers status queries again, in that state. The query still awaited
        times out, and the panel enables its controls once it has taken a status in.
    */
    void letTheDeviceAnswerAgain (const PresetState& state)
    {
        sim.setPresetState (state);
        sim.resetCommandBehaviours();
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (pollUntil ([&]
                                { return enabledControls() == allControls(); }));
    }

    /** The user clicks from the focused editor into another one, and the panel hears of
        the focus loss.
    */
    void leave (juce::TextEditor& editor)
    {
        FocusLossCounter losses (editor);
        (&editor == widgets->sceneNames[0] ? widgets->sceneNames[1] : widgets->sceneNames[0])->grabKeyboardFocus();
        ASSERT_TRUE (pollUntil ([&]
                                { return losses.count >= 1; }));
    }

    /** The user clicks into the editor, then into another one. */
    void clickInAndOut (juce::TextEditor& editor)
    {
        ASSERT_TRUE (focusOn (editor));
        ASSERT_NO_FATAL_FAILURE (leave (editor));
    }

    /** Gives the keyboard focus to the seventh scene's name editor, which no row checks,
        so that no editor a row looks at keeps its text. Some editor keeps the focus: a
        window that learns late that it has the display's focus hands it to its first
        editor unless one has it already.
    */
    void parkTheFocus()
    {
        ASSERT_TRUE (focusOn (*widgets->sceneNames[6]));
        ASSERT_TRUE (apptest::deliverPostedMessages());
    }

    /** The user types text over what the editor holds. The editor reports the change
        through the message loop, which delivers it here; nothing polls meanwhile.
    */
    void typeAsUser (juce::TextEditor& editor, const juce::String& text)
    {
        editor.selectAll();
        editor.insertTextAtCaret (text);
        ASSERT_EQ (editor.getText(), text);
        ASSERT_TRUE (apptest::deliverPostedMessages());
    }

    /** A regular poll asks for the status, and the device's answer waits, complete, at the
        front of the panel's queue: the next tick takes it in. For an empty queue.
    */
    void letAStatusAnswerWait()
    {
        ASSERT_EQ (queueLength(), 0u);
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->pollStatus();
        ASSERT_EQ (queueLength(), 1u);
        const auto& query = PresetPanelTestAccess::queue (*panel)[0];
        ASSERT_TRUE (testwait::waitFor ([&]
                                        { return query.getState() == SysExTransaction::complete; },
                                        apptest::hangBoundMs));
    }

    /** The names and scene names that the device received since the first `from` commands. */
    std::vector<Command> namesSince (size_t from) const
    {
        auto names = commandsNumbered (actionsSince (from), CMD_SET_PRESET_NAME);
        const auto sceneNames = commandsNumbered (actionsSince (from), CMD_SET_SCENE_NAME);
        names.insert (names.end(), sceneNames.begin(), sceneNames.end());
        return names;
    }

    /** Commands other than status queries and markers that arrived after the first
        `from` commands.
    */
    std::vector<Command> actionsSince (size_t from) const
    {
        auto all = sim.getReceivedCommands();
        std::vector<Command> actions;

        for (size_t i = from; i < all.size(); ++i)
            if (all[i].command != CMD_QUERY_STATUS && all[i].command != markerCommand)
                actions.push_back (all[i]);

        return actions;
    }

    /** Queues a marker in the engine behind everything queued so far: once the device has
        it, it has everything the panel queued before, since the engine sends in queue
        order. The marker is a command of the test's own, which the device answers as any
        command and which changes nothing there. The fixture keeps it; deleting the engine
        releases it.
    */
    void queueMarker()
    {
        Command c;
        c.command = markerCommand;
        markers.push_back (std::make_unique<SysExTransaction> (PresetPanel::defaultTimeoutMs));
        markers.back()->setMessage (SimulatedProcessor::makeCommandMessage (c));
        engine->queueTransaction (markers.back().get());
    }

    /** How many markers the device has received. */
    size_t markersReceived() const { return commandsNumbered (sim.getReceivedCommands(), markerCommand).size(); }

    /** Waits until the device has received `count` commands besides status queries
        after the first `from`, and returns them. The message loop keeps running, so
        posted clicks and editor callbacks are delivered meanwhile.
    */
    std::vector<Command> waitForActions (size_t from, size_t count, int timeoutMs = apptest::hangBoundMs)
    {
        pollUntil ([&]
                   { return actionsSince (from).size() >= count; },
                   timeoutMs);
        return actionsSince (from);
    }

    /** Queues a marker and polls until the device has it: everything a step queued
        before has arrived by then. Returns the actions since `from`.
    */
    std::vector<Command> actionsBeforeMarker (size_t from)
    {
        EXPECT_TRUE (apptest::deliverPostedMessages()); // clicks and editor reports first
        queueMarker();
        const auto expected = markers.size();
        EXPECT_TRUE (pollUntil ([&]
                                { return markersReceived() == expected; }));
        return actionsSince (from);
    }

    /** Return in an editor. The editor reports it through the message loop, which
        delivers it here, before the next poll could show a status reply in the editor.
    */
    void pressReturn (juce::TextEditor& editor)
    {
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (apptest::deliverPostedMessages());
    }

    /** Counts the times an editor reports that it lost the keyboard focus. */
    struct FocusLossCounter : public juce::TextEditor::Listener
    {
        explicit FocusLossCounter (juce::TextEditor& e)
            : editor (e)
        {
            editor.addListener (this);
        }
        ~FocusLossCounter() override { editor.removeListener (this); }
        void textEditorFocusLost (juce::TextEditor&) override { ++count; }

        juce::TextEditor& editor;
        int count = 0;
    };

    /** Gives the editor the keyboard focus, asking again until its window, just put on
        the screen, holds the display's keyboard focus. */
    bool focusOn (juce::TextEditor& editor)
    {
        return pollUntil ([&]
                          {
            if (! editor.hasKeyboardFocus (true))
                editor.grabKeyboardFocus();

            return editor.hasKeyboardFocus (true); });
    }

    static constexpr int markerCommand = 127;

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::unique_ptr<PresetPanel> panel;
    std::unique_ptr<PanelWidgets> widgets;
    std::vector<std::unique_ptr<SysExTransaction>> markers;
};

//==============================================================================
TEST_F (PresetPanelWithDevice, StartsEmptyAndShowsTheDeviceStateAfterAPoll)
{
    EXPECT_EQ (widgets->number->getText(), "");
    EXPECT_EQ (widgets->name->getText(), "");
    EXPECT_EQ (widgets->sceneThatIsOn(), -1);
    EXPECT_FALSE (widgets->editedLabel->isVisible());
    EXPECT_FALSE (widgets->editedIndicator->isColourSpecified (juce::Label::backgroundColourId));

    auto state = makeState (300, true, 5, "Crunch Rhythm");
    state.sceneNames[2] = juce::String ("Caf") + juce::String::charToString (0xe9);
    showDeviceState (state);

    EXPECT_EQ (widgets->number->getText(), "300");
    EXPECT_EQ (widgets->name->getText(), "Crunch Rhythm");

    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (widgets->sceneNames[(size_t) n]->getText(), state.sceneNames[n]) << n;

    EXPECT_EQ (widgets->sceneThatIsOn(), 5);
    EXPECT_TRUE (widgets->editedLabel->isVisible());
    EXPECT_EQ (widgets->editedLabel->getText(), "EDITED");
    EXPECT_EQ (widgets->editedIndicator->findColour (juce::Label::backgroundColourId), juce::Colour (0xffffbc00));

    // The device saves elsewhere and moves to another scene: the panel follows.
    state.edited = false;
    state.currentScene = 0;
    showDeviceState (state);
    EXPECT_FALSE (widgets->editedLabel->isVisible());
    EXPECT_EQ (widgets->editedIndicator->findColour (juce::Label::backgroundColourId), juce::Colour (0xff6a4c27));
    EXPECT_EQ (widgets->sceneThatIsOn(), 0);

    // A scene number out of range leaves the scene buttons as they are.
    state.currentScene = 9;
    state.presetName = "Out of range";
    sim.setPresetState (state);
    widgets->name->setText ("scribble", false);
    refreshFromDevice();
    EXPECT_EQ (widgets->name->getText(), "Out of range");
    EXPECT_EQ (widgets->sceneThatIsOn(), 0);

    // Following the device sent it nothing but status queries: the scene buttons were
    // switched without reporting clicks.
    EXPECT_TRUE (actionsBeforeMarker (0).empty());
}

//==============================================================================
/** A panel over the real engine whose thread does not run: the test runs the engine's
    passes itself, so a request is sent, answered or timed out only when the test says.
*/
class PresetPanelWithoutEngineThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::connectForManualPasses (sim, engine));

        panel = std::make_unique<PresetPanel>();
        widgets = std::make_unique<PanelWidgets> (*panel);
        ASSERT_TRUE (widgets->complete());
    }

    void TearDown() override
    {
        MidiProcessing::deleteInstance();
        panel.reset();
    }

    const OwnedTransactionQueue& queue() const { return PresetPanelTestAccess::queue (*panel); }

    /** Engine passes and polls until the panel's queue is empty: two rounds for each
        request at most, as the device answers every one.
    */
    bool drain()
    {
        for (auto rounds = 2 * queue().size(); rounds > 0 && ! queue().isEmpty(); --rounds)
        {
            simtest::pass (*engine, sim);
            panel->pollStatus();
        }

        return queue().isEmpty();
    }

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::unique_ptr<PresetPanel> panel;
    std::unique_ptr<PanelWidgets> widgets;
};

// The poll asks once more than 750 ms have passed since it last asked, by the engine's
// clock, also where the millisecond counter wraps around in between.
TEST_F (PresetPanelWithoutEngineThread, StatusQueriesLeaveOnlyOnceMoreThan750msHavePassed)
{
    struct PollCase
    {
        const char* what;
        juce::uint32 firstPoll;
    };

    const PollCase cases[]{
        { "counter far from its wrap", clock.now() },
        { "750 ms later the counter has wrapped", 0xffffff00u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (drain());
        const auto received = sim.getReceivedCount();

        clock.set (c.firstPoll);
        panel->pollStatus();
        ASSERT_EQ (queue().size(), 1u);

        clock.set (c.firstPoll + 750);
        panel->pollStatus();
        EXPECT_EQ (queue().size(), 1u);

        clock.set (c.firstPoll + 751);
        panel->pollStatus();
        EXPECT_EQ (queue().size(), 2u);

        // What a status query carries.
        simtest::pass (*engine, sim);
        ASSERT_EQ (sim.getReceivedCount(), received + 1);
        const auto query = sim.getReceivedCommands().back();
        EXPECT_EQ (query.command, CMD_QUERY_STATUS);
        EXPECT_EQ (query.p1, 0);
        EXPECT_EQ (query.p2, 0);
        EXPECT_EQ (query.status, 0);
    }
}

// A request that the device leaves unanswered ends once more than 3000 ms have passed
// since it was sent; the panel retires it without touching the widgets.
TEST_F (PresetPanelWithoutEngineThread, ARequestTimesOutOnlyOnceMoreThan3000msHavePassed)
{
    sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::silent());
    panel->pollStatus();
    simtest::pass (*engine, sim);
    ASSERT_EQ (sim.getReceivedCount(), 1u);
    ASSERT_EQ (queue().size(), 1u);
    const auto sentAt = clock.now();
    auto& request = queue()[0];

    clock.set (sentAt + 3000);
    simtest::pass (*engine, sim);
    EXPECT_EQ (request.getState(), SysExTransaction::pending);

    clock.set (sentAt + 3001);
    simtest::pass (*engine, sim);
    EXPECT_EQ (request.getState(), SysExTransaction::timedOut);

    widgets->name->setText ("scribble", false);
    panel->processPendingTransactions();
    EXPECT_TRUE (queue().isEmpty());
    EXPECT_EQ (widgets->name->getText(), "scribble");
    EXPECT_EQ (widgets->number->getText(), "");
}

// However many of its transactions the engine has ended, a poll retires one, the oldest:
// here the status query, whose reply it takes in, ahead of the two actions behind it.
TEST_F (PresetPanelWithoutEngineThread, APollRetiresOneTransactionHoweverManyHaveEnded)
{
    // The panel acts only once it shows the device's state.
    sim.setPresetState (makeState (16, false, 0, "Shown"));
    panel->pollStatus();
    ASSERT_TRUE (drain());
    ASSERT_EQ (widgets->number->getText(), "16");

    sim.setPresetState (makeState (17, false, 0, "Retired"));
    clock.advance (PresetPanel::pollIntervalMs + 1);
    panel->pollStatus();
    panel->buttonClicked (widgets->scenes[4]);
    widgets->sceneNames[2]->setText ("Chorus", false);
    panel->textEditorReturnKeyPressed (*widgets->sceneNames[2]);
    ASSERT_EQ (queue().size(), 3u);

    const auto allEnded = [this]
    {
        for (const auto& t : queue())
            if (t.getState() == SysExTransaction::pending)
                return false;

        return true;
    };

    ASSERT_TRUE (simtest::passUntil (*engine, sim, allEnded, apptest::hangBoundMs));
    EXPECT_EQ (widgets->number->getText(), "16");

    // The clock stands still, so none of these polls asks for the status again.
    panel->pollStatus();
    EXPECT_EQ (queue().size(), 2u);
    EXPECT_EQ (widgets->number->getText(), "17");

    panel->pollStatus();
    EXPECT_EQ (queue().size(), 1u);

    panel->pollStatus();
    EXPECT_TRUE (queue().isEmpty());
}

// A status query asked on a connection that has given way counts for nothing when its
// answer comes: whatever answered is not the device on the connection now.
TEST_F (PresetPanelWithoutEngineThread, AnAnswerToAQueryAskedBeforeAConnectionChangeIsIgnored)
{
    sim.setPresetState (makeState (30, true, 2, "Thirty"));
    panel->pollStatus();
    ASSERT_EQ (queue().size(), 1u);

    panel->connectionChanged();
    ASSERT_TRUE (drain());
    EXPECT_EQ (widgets->number->getText(), "");
    EXPECT_EQ (widgets->name->getText(), "");
    EXPECT_FALSE (widgets->editedLabel->isVisible());

    // A query asked now is answered as usual.
    clock.advance (PresetPanel::pollIntervalMs + 1);
    panel->pollStatus();
    ASSERT_TRUE (drain());
    EXPECT_EQ (widgets->number->getText(), "30");
    EXPECT_EQ (widgets->name->getText(), "Thirty");
}

// The refresh that Up asks for is satisfied only by the answer to a status query asked
// after the click: an answer from before, taken in after it, leaves the focused name
// editor alone, and the answer for the new preset then overwrites that editor too.
TEST_F (PresetPanelWithoutEngineThread, OnlyAQueryAskedAfterAPresetChangeAnswersIt)
{
    sim.setPresetState (makeState (20, false, 0, "Twenty"));
    sim.setStoredPreset (makeState (21, false, 0, "Twenty-one"));
    panel->pollStatus();
    ASSERT_TRUE (drain());
    ASSERT_EQ (widgets->name->getText(), "Twenty");

    showOnDesktop (*panel);
    auto& name = *widgets->name;
    ASSERT_TRUE (testwait::pumpUntil ([&]
                                      {
        if (! name.hasKeyboardFocus (true))
            name.grabKeyboardFocus();

        return name.hasKeyboardFocus (true); },
                                      apptest::hangBoundMs));

    // A status answer from before the click is complete, not yet taken in.
    clock.advance (PresetPanel::pollIntervalMs + 1);
    panel->pollStatus();
    ASSERT_EQ (queue().size(), 1u);
    ASSERT_TRUE (simtest::passUntil (
        *engine, sim, [this]
        { return queue()[0].getState() == SysExTransaction::complete; },
        apptest::hangBoundMs));

    panel->buttonClicked (widgets->up);
    panel->processPendingTransactions();
    EXPECT_EQ (widgets->number->getText(), "20");
    EXPECT_EQ (name.getText(), "Twenty");

    ASSERT_TRUE (testwait::until ([&]
                                  { return widgets->number->getText() == "21"; },
                                  apptest::hangBoundMs, [&]
                                  {
        simtest::pass (*engine, sim);
        panel->pollStatus(); }));
    EXPECT_EQ (name.getText(), "Twenty-one");
    EXPECT_TRUE (name.hasKeyboardFocus (true));
}

TEST_F (PresetPanelWithDevice, AFailedOrForeignStatusReplyLeavesTheRecordButStillRefreshes)
{
    const auto shown = makeState (12, false, 1, "Shown");
    const auto other = makeState (99, true, 6, "Other");

    struct BadReplyCase
    {
        const char* what;
        std::function<void (SimulatedProcessor&)> answerQueriesBadly;
    };

    // Every status query is answered with this command reply instead of the device's own.
    const auto answerWith = [] (int status, const PresetState& record)
    {
        return [status, record] (SimulatedProcessor& s)
        {
            s.setCommandBehaviourFunction ([&s, status, record] (const Command& c, int) -> std::optional<Behaviour>
                                           {
                if (c.command != CMD_QUERY_STATUS)
                    return std::nullopt;

                s.sendToHost (commandReply (CMD_QUERY_STATUS, status, SimulatedProcessor::makeStatusRecord (record)));
                return Behaviour::silent(); });
        };
    };

    const auto otherNumbered = [other] (int number)
    {
        auto record = other;
        record.presetNumber = number;
        return record;
    };

    // The first carries a whole, different status record: only the status tells it
    // apart from a good reply. The last two carry a number that names no preset.
    const BadReplyCase cases[]{
        { "command reply with status 3 carrying a record", answerWith (3, other) },
        { "status answer echoing function 1",
          [] (SimulatedProcessor& s)
          { s.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::statusAnswerWith (0)); } },
        { "command reply with status 1 and no data",
          [] (SimulatedProcessor& s)
          { s.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::replyWithStatus (1)); } },
        { "a record of preset 512", answerWith (0, otherNumbered (512)) },
        { "a record of preset -1", answerWith (0, otherNumbered (-1)) },
    };

    for (const auto& c : cases)
    {
        sim.setCommandBehaviourFunction (nullptr);
        sim.resetCommandBehaviours();
        showDeviceState (shown);

        c.answerQueriesBadly (sim);
        sim.setPresetState (other);

        // Every retired status query rewrites the editors that have no focus, good
        // reply or not: the scribble marks when one has been taken in.
        widgets->name->setText ("scribble", false);
        widgets->number->setText ("1", false);
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->pollStatus();
        ASSERT_TRUE (pollUntil ([&]
                                { return widgets->name->getText() != "scribble"; }))
            << c.what;

        EXPECT_EQ (widgets->name->getText(), "Shown") << c.what;
        EXPECT_EQ (widgets->number->getText(), "12") << c.what;
        EXPECT_EQ (widgets->sceneNames[3]->getText(), shown.sceneNames[3]) << c.what;
        EXPECT_EQ (widgets->sceneThatIsOn(), 1) << c.what;
        EXPECT_FALSE (widgets->editedLabel->isVisible()) << c.what;
    }

    // And once the device answers properly again, the record follows it.
    sim.setCommandBehaviourFunction (nullptr);
    sim.resetCommandBehaviours();
    showDeviceState (other);
    EXPECT_TRUE (widgets->editedLabel->isVisible());
}

TEST_F (PresetPanelWithDevice, ASilentDeviceTimesRequestsOutWithoutTouchingTheWidgets)
{
    const auto shown = makeState (40, true, 3, "Before");
    showDeviceState (shown);

    sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::silent());
    sim.setPresetState (makeState (41, false, 4, "After"));
    widgets->name->setText ("scribble", false);

    // Four unanswered queries go out one after the other: each step times out the one
    // that the device holds and makes the next one due. Three have timed out in the
    // engine, and the panel has polled all along.
    const auto before = commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).size();

    for (size_t k = 1; k <= 4; ++k)
    {
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        panel->pollStatus();
        ASSERT_TRUE (pollUntil ([&]
                                { return commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).size() == before + k; }))
            << k;
    }

    EXPECT_EQ (widgets->name->getText(), "scribble");
    EXPECT_EQ (widgets->number->getText(), "40");
    EXPECT_EQ (widgets->sceneThatIsOn(), 3);
    EXPECT_TRUE (widgets->editedLabel->isVisible());

    // The timed-out requests leave the queue: once the device answers again, its
    // new state comes through.
    sim.resetCommandBehaviours();
    clock.advance (PresetPanel::defaultTimeoutMs + 1);
    panel->pollStatus();
    ASSERT_TRUE (pollUntil ([&]
                            { return widgets->name->getText() == "After"; }));
    EXPECT_EQ (widgets->number->getText(), "41");
    EXPECT_EQ (widgets->sceneThatIsOn(), 4);
}

TEST_F (PresetPanelWithDevice, NameEditorsSendTheirTextWhenItDiffersAsTyped)
{
    auto state = makeState (7, false, 2, "Lead");
    state.sceneNames[3] = "Chorus";

    struct EditorCase
    {
        const char* what;
        int scene; // -1: the preset name editor
        const char* typed;
        const char* sent; // null: nothing is sent
    };

    const EditorCase cases[]{
        { "the device's name", -1, "Lead", nullptr },
        { "trailing spaces only: sent, with the same 32 bytes", -1, "Lead   ", "Lead" },
        { "another case", -1, "lead", "lead" },
        { "a leading space", -1, " Lead", " Lead" },
        { "emptied", -1, "", "" },
        { "the scene's name", 3, "Chorus", nullptr },
        { "a scene name changed", 3, "Chorus 2", "Chorus 2" },
        { "the first scene", 0, "Intro", "Intro" },
        { "the last scene, 32 characters", 7, "abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz012345" },
    };

    for (const auto& c : cases)
    {
        showDeviceState (state);
        auto& editor = c.scene < 0 ? *widgets->name : *widgets->sceneNames[(size_t) c.scene];

        const auto from = sim.getReceivedCommands().size();
        editor.setText (c.typed, false);
        pressReturn (editor);
        const auto actions = actionsBeforeMarker (from);

        if (c.sent == nullptr)
        {
            EXPECT_TRUE (actions.empty()) << c.what;
            continue;
        }

        ASSERT_EQ (actions.size(), 1u) << c.what;
        EXPECT_EQ (actions[0].command, c.scene < 0 ? CMD_SET_PRESET_NAME : CMD_SET_SCENE_NAME) << c.what;
        EXPECT_EQ (actions[0].p1, 0) << c.what;
        EXPECT_EQ (actions[0].p2, c.scene < 0 ? 0 : c.scene) << c.what;
        EXPECT_EQ (actions[0].length, 32) << c.what;
        EXPECT_EQ (bytesOf (actions[0].data), paddedName (c.sent)) << c.what;
    }
}

TEST_F (PresetPanelWithDevice, FieldsACommandDoesNotSetGoOutAsTheLastCommandLeftThem)
{
    showDeviceState (makeState (7, false, 2, "Lead"));
    auto from = sim.getReceivedCommands().size();

    widgets->number->setText ("300", false);
    pressReturn (*widgets->number);
    widgets->name->setText ("Kept", false);
    pressReturn (*widgets->name);

    auto actions = waitForActions (from, 2);
    ASSERT_EQ (actions.size(), 2u);
    EXPECT_EQ (actions[0].command, CMD_SELECT_PRESET);
    EXPECT_EQ (actions[0].p3, 300u);
    EXPECT_EQ (actions[1].command, CMD_SET_PRESET_NAME);
    EXPECT_EQ (actions[1].p3, 300u);

    // The status query that follows carries the same p3 and the name's 32 bytes again.
    ASSERT_TRUE (pollUntil ([&]
                            { return commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).back().length == 32; }));
    const auto query = commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).back();
    EXPECT_EQ (query.p2, 0);
    EXPECT_EQ (query.p3, 300u);
    EXPECT_EQ (bytesOf (query.data), paddedName ("Kept"));

    // A scene-name command keeps p3, and a scene command after it keeps its data.
    showDeviceState (makeState (300, false, 2, "Kept"));
    from = sim.getReceivedCommands().size();
    widgets->sceneNames[5]->setText ("Bridge", false);
    pressReturn (*widgets->sceneNames[5]);
    ASSERT_EQ (waitForActions (from, 1).size(), 1u);
    widgets->scenes[2]->triggerClick(); // already on: one command
    actions = waitForActions (from, 2);

    ASSERT_EQ (actions.size(), 2u);
    EXPECT_EQ (actions[0].command, CMD_SET_SCENE_NAME);
    EXPECT_EQ (actions[0].p2, 5);
    EXPECT_EQ (actions[0].p3, 300u);
    EXPECT_EQ (actions[1].command, CMD_SET_SCENE);
    EXPECT_EQ (actions[1].p2, 0);
    EXPECT_EQ (actions[1].p3, 2u);
    EXPECT_EQ (actions[1].length, 32);
    EXPECT_EQ (bytesOf (actions[1].data), paddedName ("Bridge"));

    // On the wire: 23 bytes of envelope and 37 packed bytes of the kept name.
    const auto received = sim.getReceived();
    EXPECT_EQ (received.back().getRawDataSize(), 60);
}

TEST_F (PresetPanelWithDevice, AFocusedEditorKeepsTheUsersTextUntilThePresetChanges)
{
    showOnDesktop (*panel);

    auto state = makeState (20, false, 0, "Device");
    showDeviceState (state);

    FocusLossCounter losses (*widgets->name);
    ASSERT_TRUE (focusOn (*widgets->name));
    widgets->name->setText ("User typing", false);

    // A regular status reply refreshes the other editors only.
    state.presetName = "Renamed on device";
    state.sceneNames[0] = "New scene name";
    sim.setPresetState (state);
    clock.advance (PresetPanel::pollIntervalMs + 1);
    panel->pollStatus();
    ASSERT_TRUE (pollUntil ([&]
                            { return widgets->sceneNames[0]->getText() == "New scene name"; }));
    EXPECT_EQ (widgets->name->getText(), "User typing");

    // After Up the next status reply overwrites every editor, the focused one too.
    widgets->up->triggerClick();
    ASSERT_TRUE (pollUntil ([&]
                            { return widgets->number->getText() == "21"; }));
    EXPECT_EQ (widgets->name->getText(), "Renamed on device");

    // The editor kept the focus throughout (a loss is reported through the message loop).
    EXPECT_TRUE (widgets->name->hasKeyboardFocus (true));
    ASSERT_TRUE (apptest::deliverPostedMessages());
    EXPECT_EQ (losses.count, 0);
}

// Losing the focus commits an edit as Return does, once: an edit that Return has committed
// is not sent again when the focus goes.
TEST_F (PresetPanelWithDevice, LosingTheFocusCommitsAnEditOnce)
{
    showDeviceState (makeState (20, false, 0, "Device"));
    showOnDesktop (*panel);

    // No status reply comes back meanwhile, so the device's name stays "Device" for the
    // panel: only the panel's memory of what it committed keeps it from sending again.
    sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::silent());

    FocusLossCounter losses (*widgets->name);
    const auto from = sim.getReceivedCommands().size();

    struct Edit
    {
        const char* typed;
        bool pressReturn;
    };

    const Edit edits[]{ { "By Return", true }, { "By focus loss", false } };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.typed);
        ASSERT_TRUE (focusOn (*widgets->name));
        widgets->name->setText (edit.typed, false);

        if (edit.pressReturn)
            pressReturn (*widgets->name);

        const auto lossesBefore = losses.count;
        widgets->sceneNames[4]->grabKeyboardFocus();
        ASSERT_TRUE (pollUntil ([&]
                                { return losses.count > lossesBefore; }));
    }

    const auto actions = actionsBeforeMarker (from);
    ASSERT_EQ (actions.size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (actions[i].command, CMD_SET_PRESET_NAME);
        EXPECT_EQ (bytesOf (actions[i].data), paddedName (edits[i].typed));
    }
}

//==============================================================================
// With no engine nothing would ever finish a transaction, and the first one would
// hold back the queue for good: no poll and no action queues one.
TEST (PresetPanelWithoutEngine, NoPollOrActionQueuesATransaction)
{
    SimulatedProcessor sim;
    sim.install();
    MidiProcessing::getInstance();
    MidiProcessing::deleteInstance(); // for the rest of the run, as after shutdown
    ASSERT_EQ (MidiProcessing::getInstance(), nullptr);

    PresetPanel panel;
    PanelWidgets widgets (panel);
    ASSERT_TRUE (widgets.complete());

    const auto commit = [&panel] (juce::TextEditor& editor, const juce::String& text)
    {
        editor.setText (text, false);
        panel.textEditorReturnKeyPressed (editor);
    };

    const std::pair<const char*, std::function<void()>> steps[]{
        { "poll", [&]
          { panel.pollStatus(); } },
        { "up", [&]
          { panel.buttonClicked (widgets.up); } },
        { "poll after a preset change", [&]
          { panel.pollStatus(); } },
        { "down", [&]
          { panel.buttonClicked (widgets.down); } },
        { "save", [&]
          { panel.buttonClicked (widgets.save); } },
        { "scene 3", [&]
          { panel.buttonClicked (widgets.scenes[2]); } },
        { "preset number", [&]
          { commit (*widgets.number, "300"); } },
        { "preset name", [&]
          { commit (*widgets.name, "Lead"); } },
        { "scene name", [&]
          { commit (*widgets.sceneNames[5], "Chorus"); } },
    };

    for (const auto& [what, step] : steps)
    {
        step();
        EXPECT_EQ (PresetPanelTestAccess::queueLength (panel), 0u) << what;
    }
}

//==============================================================================
TEST (PresetNumberText, ReadsLikeAtoiWithoutOverflowing)
{
    struct TextCase
    {
        const char* text;
        int expected;
    };

    const TextCase cases[]{
        { "300", 300 },
        { "0042", 42 },
        { "", 0 },
        { "abc", 0 },
        { "12ab3", 12 },
        { " \t\n\v\f\r7", 7 },
        { "+15", 15 },
        { "-3", -3 },
        { "- 3", 0 },
        { "+-3", 0 },
        { "3 4", 3 },
        { "99999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999", std::numeric_limits<int>::min() },
        { "2147483647", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readLeadingInteger (c.text), c.expected) << '"' << c.text << '"';
}

TEST (PresetNumberText, NumbersOutsideThePresetRangeWrapToItsOtherEnd)
{
    const std::pair<int, int> cases[]{
        { 0, 0 },
        { 1, 1 },
        { 511, 511 },
        { 512, 0 },
        { 9999, 0 },
        { std::numeric_limits<int>::max(), 0 },
        { -1, 511 },
        { std::numeric_limits<int>::min(), 511 },
    };

    for (const auto& [typed, wrapped] : cases)
        EXPECT_EQ (wrapPresetNumber (typed), wrapped) << typed;
}

//==============================================================================
TEST_F (PresetPanelWithDevice, CommittingTheNumberSelectsItsPresetUnlessItIsCurrent)
{
    struct NumberCase
    {
        int device;
        const char* typed;
        int selected; // -1: nothing is sent
    };

    const NumberCase cases[]{
        { 5, "6", 6 },
        { 5, "511", 511 },
        { 5, "0", 0 },
        { 5, "512", 0 },
        { 5, "9999", 0 },
        { 5, "", 0 },
        { 5, "5", -1 },
        { 5, "0005", -1 },
        { 5, " 42x", 42 }, // as atoi reads it; typing cannot produce this, pasting a filtered text neither
        { 5, "-3", 511 },
        { 0, "512", -1 },
        { 0, "", -1 },
        { 511, "-1", -1 },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.device) + " \"" + c.typed + "\"";
        showDeviceState (makeState (c.device, false, 0, "Numbers"));

        const auto from = sim.getReceivedCommands().size();
        widgets->number->setText (c.typed, false);
        pressReturn (*widgets->number);
        const auto actions = actionsBeforeMarker (from);

        if (c.selected < 0)
        {
            EXPECT_TRUE (actions.empty()) << what;
            continue;
        }

        ASSERT_EQ (actions.size(), 1u) << what;
        EXPECT_EQ (actions[0].command, CMD_SELECT_PRESET) << what;
        EXPECT_EQ (actions[0].p1, 0) << what;
        EXPECT_EQ (actions[0].p2, 0) << what;
        EXPECT_EQ (actions[0].p3, (juce::uint32) c.selected) << what;

        // The panel then shows the preset it selected.
        EXPECT_TRUE (pollUntil ([&]
                                { return widgets->number->getText() == juce::String (c.selected); }))
            << what;
    }
}

TEST_F (PresetPanelWithDevice, UpAndDownStepFromTheDevicesNumberAndWrap)
{
    struct StepCase
    {
        int device;
        bool up;
        int selected;
    };

    const StepCase cases[]{
        { 511, true, 0 },
        { 0, false, 511 },
        { 300, true, 301 },
        { 300, false, 299 },
        { 0, true, 1 },
        { 511, false, 510 },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.device) + (c.up ? " Up" : " Down");
        showDeviceState (makeState (c.device, true, 0, "Steps"));

        // The editor's text plays no part.
        widgets->number->setText ("17", false);

        const auto from = sim.getReceivedCommands().size();
        (c.up ? widgets->up : widgets->down)->triggerClick();
        const auto actions = waitForActions (from, 1);

        ASSERT_EQ (actions.size(), 1u) << what;
        EXPECT_EQ (actions[0].command, CMD_SELECT_PRESET) << what;
        EXPECT_EQ (actions[0].p2, 0) << what;
        EXPECT_EQ (actions[0].p3, (juce::uint32) c.selected) << what;
        EXPECT_TRUE (pollUntil ([&]
                                { return widgets->number->getText() == juce::String (c.selected); }))
            << what;
    }
}

// Before the panel shows a status of the device's, nothing the user clicks or types is
// sent, nor kept for later: Up and Down would count from nothing the device reported, and
// the editors' texts have nothing to be compared with. The sending controls are disabled,
// so a click changes nothing on screen either; a click that reaches the panel all the
// same is dropped. Text typed into an editor stays, unsent, until the first status fills
// the editor: it was typed for no preset of the device's. Once the panel shows the device's
// preset, the controls act on it.
TEST_F (PresetPanelWithDevice, BeforeAnyStatusReplyNothingTheUserDoesIsSent)
{
    sim.setPresetState (makeState (250, false, 0, "Never asked"));
    const std::array<juce::Button*, 4> buttons{ widgets->save, widgets->up, widgets->down, widgets->scenes[3] };

    for (auto* button : buttons)
    {
        EXPECT_FALSE (button->isEnabled());
        button->triggerClick();
        panel->buttonClicked (button);
    }

    const std::array<std::pair<juce::TextEditor*, const char*>, 3> typedEarly{
        std::pair (widgets->number, "12"), std::pair (widgets->sceneNames[5], "Verse"),
        std::pair (widgets->name, "Typed early")
    };

    for (auto [editor, typed] : typedEarly)
    {
        EXPECT_FALSE (editor->isEnabled());
        editor->setText (typed, false);
        panel->textEditorReturnKeyPressed (*editor);
        panel->textEditorFocusLost (*editor);
    }

    // Nothing polls, so whatever had been queued would still be in the panel's queue.
    ASSERT_TRUE (apptest::deliverPostedMessages());
    EXPECT_EQ (queueLength(), 0u);
    EXPECT_EQ (sim.getReceivedCount(), 0u);
    EXPECT_EQ (widgets->sceneThatIsOn(), -1);

    for (auto [editor, typed] : typedEarly)
        EXPECT_EQ (editor->getText(), typed);

    // The way out: the device's first status enables the controls and fills every editor.
    ASSERT_NO_FATAL_FAILURE (refreshFromDevice());

    for (auto* button : buttons)
        EXPECT_TRUE (button->isEnabled());

    const std::array<std::pair<juce::TextEditor*, const char*>, 3> filled{
        std::pair (widgets->number, "250"), std::pair (widgets->sceneNames[5], "Never asked / 6"),
        std::pair (widgets->name, "Never asked")
    };

    for (auto [editor, text] : filled)
    {
        EXPECT_TRUE (editor->isEnabled());
        EXPECT_EQ (editor->getText(), text);
    }

    // Return in the name editor sends nothing; Up steps from the device's preset.
    const auto from = sim.getReceivedCommands().size();
    pressReturn (*widgets->name);
    widgets->up->triggerClick();
    const auto actions = actionsBeforeMarker (from);
    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0].command, CMD_SELECT_PRESET);
    EXPECT_EQ (actions[0].p3, 251u);
}

TEST_F (PresetPanelWithDevice, SaveStoresThePresetUnderTheNumberTheDeviceLastReported)
{
    showDeviceState (makeState (123, true, 4, "Unsaved"));
    ASSERT_TRUE (widgets->editedLabel->isVisible());
    widgets->number->setText ("77", false);

    const auto from = sim.getReceivedCommands().size();
    widgets->save->triggerClick();
    const auto actions = waitForActions (from, 1);

    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0].command, CMD_SAVE_PRESET);
    EXPECT_EQ (actions[0].p1, 0);
    EXPECT_EQ (actions[0].p2, 0);
    EXPECT_EQ (actions[0].p3, 123u);

    // The device saved: the edited state goes.
    refreshFromDevice();
    EXPECT_FALSE (widgets->editedLabel->isVisible());
    EXPECT_EQ (widgets->editedIndicator->findColour (juce::Label::backgroundColourId), juce::Colour (0xff6a4c27));
    EXPECT_EQ (sim.getPresetState().presetNumber, 123);
}

// Save goes only to a preset number that the device reported on the connection now,
// after the last preset change the panel asked for, and only once the device, asked
// again, still reports it: otherwise the device would store the preset it holds under
// another preset's number. Clicked in those moments, Save sends nothing, now or later;
// clicked again once the panel shows the device's preset, it saves that one.
TEST_F (PresetPanelWithDevice, SaveGoesOnlyToThePresetTheDeviceReportsNow)
{
    struct SaveCase
    {
        const char* what;
        std::function<void()> beforeSave; // once the panel shows preset 5
        int presetShown;                  // once the panel has taken in the answers
    };

    const SaveCase cases[]{
        { "Up waits for the device's answer", [&]
          { widgets->up->triggerClick(); },
          6 },
        { "the device moved to another preset by itself since the last poll", [&]
          { sim.setPresetState (makeState (7, true, 0, "Seven")); },
          7 },
        { "the connection changed since the last status", [&]
          { panel->connectionChanged(); },
          5 },
    };

    sim.setStoredPreset (makeState (6, true, 0, "Six"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showDeviceState (makeState (5, true, 0, "Five"));
        c.beforeSave();
        ASSERT_TRUE (apptest::deliverPostedMessages());

        const auto from = sim.getReceivedCommands().size();
        widgets->save->triggerClick();
        ASSERT_TRUE (apptest::deliverPostedMessages());

        // Once the panel has taken in every answer, a save it decided on has been sent.
        ASSERT_TRUE (pollUntil ([&]
                                { return queueLength() == 0 && widgets->number->getText() == juce::String (c.presetShown); }));
        EXPECT_TRUE (commandsNumbered (actionsBeforeMarker (from), CMD_SAVE_PRESET).empty());

        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        ASSERT_EQ (widgets->number->getText(), juce::String (c.presetShown));
        const auto fromAgain = sim.getReceivedCommands().size();
        widgets->save->triggerClick();
        const auto actions = waitForActions (fromAgain, 1);
        ASSERT_EQ (actions.size(), 1u);
        EXPECT_EQ (actions[0].command, CMD_SAVE_PRESET);
        EXPECT_EQ (actions[0].p3, (juce::uint32) c.presetShown);
    }
}

// An editor commits only what the user changed since the panel last filled it or since it
// last committed:
// - untouched, it commits nothing when it loses the focus, though the device has moved to
//   another preset meanwhile and the editor, which the poll leaves alone while it has the
//   focus, still shows what the panel put there before;
// - an edit committed and then typed back to the text from before is a change again, and
//   is sent, by Return or by the loss of the focus: after a status reply that left the
//   focused editor alone, and also at once, before any newer status has come in, however
//   the status from before the edit compares. The device and the editor then hold what was
//   typed last.
TEST_F (PresetPanelWithDevice, AnEditorCommitsOnlyWhatTheUserChangedSinceItWasFilledOrCommitted)
{
    showOnDesktop (*panel);

    struct EditorCase
    {
        const char* what;
        juce::TextEditor* editor;
        int scene;           // of a scene-name editor; -1 for the others
        const char* edit;    // committed, then typed back; null: the user does not touch the editor
        bool statusBetween;  // a status reply comes in between the edit and typing it back
        bool leavesByReturn; // false: by moving the focus elsewhere
    };

    const EditorCase cases[]{
        { "the name, untouched", widgets->name, -1, nullptr, true, false },
        { "scene name 4, untouched", widgets->sceneNames[3], 3, nullptr, true, false },
        { "the number, untouched", widgets->number, -1, nullptr, true, false },
        { "the name, typed back after a status, Return", widgets->name, -1, "Beta", true, true },
        { "scene name 2, typed back after a status, focus lost", widgets->sceneNames[1], 1, "Beta", true, false },
        { "the name, typed back at once, Return", widgets->name, -1, "Beta", false, true },
        { "the number, typed back at once, Return", widgets->number, -1, "21", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showDeviceState (makeState (20, false, 0, "Twenty"));
        const auto shownBefore = c.editor->getText();
        const bool isNumber = c.editor == widgets->number;

        FocusLossCounter losses (*c.editor);
        ASSERT_TRUE (focusOn (*c.editor));

        // The user commits an edit.
        const auto beforeEdit = sim.getReceivedCommands().size();

        if (c.edit != nullptr)
        {
            c.editor->setText (c.edit, false);
            pressReturn (*c.editor);
        }

        if (c.statusBetween)
        {
            // The device takes the edit. A regular status reply comes in while the editor
            // keeps the focus: the device has moved to another preset, or keeps the edit.
            // The last scene's new name marks the reply.
            if (c.edit != nullptr)
            {
                ASSERT_EQ (waitForActions (beforeEdit, 1).size(), 1u);
            }

            auto deviceNow = c.edit != nullptr ? sim.getPresetState() : makeState (21, false, 0, "Twenty-one");
            deviceNow.sceneNames[7] = "Twenty-one / 8";
            sim.setPresetState (deviceNow);
            clock.advance (PresetPanel::pollIntervalMs + 1);
            panel->pollStatus();
            ASSERT_TRUE (pollUntil ([&]
                                    { return widgets->sceneNames[7]->getText() == "Twenty-one / 8"; }));
            EXPECT_EQ (c.editor->getText(), c.edit != nullptr ? juce::String (c.edit) : shownBefore);
        }

        const auto from = c.statusBetween ? sim.getReceivedCommands().size() : beforeEdit;

        if (c.edit != nullptr)
            c.editor->setText (shownBefore, false);

        if (c.leavesByReturn)
        {
            pressReturn (*c.editor);
        }
        else
        {
            // The user clicks into another editor.
            widgets->sceneNames[0]->grabKeyboardFocus();
            ASSERT_TRUE (pollUntil ([&]
                                    { return losses.count >= 1; }));
        }

        const auto actions = actionsBeforeMarker (from);

        if (c.edit == nullptr)
        {
            EXPECT_TRUE (actions.empty());
            EXPECT_EQ (sim.getPresetState().presetNumber, 21);
            EXPECT_EQ (sim.getPresetState().presetName, "Twenty-one");
            continue;
        }

        // The edit, unless it went out before, then the text typed back.
        ASSERT_EQ (actions.size(), c.statusBetween ? 1u : 2u);
        const auto& typedBack = actions.back();

        if (isNumber)
        {
            EXPECT_EQ (typedBack.command, CMD_SELECT_PRESET);
            EXPECT_EQ (typedBack.p3, (juce::uint32) shownBefore.getIntValue());
            EXPECT_EQ (sim.getPresetState().presetNumber, shownBefore.getIntValue());
        }
        else
        {
            EXPECT_EQ (typedBack.command, c.scene < 0 ? CMD_SET_PRESET_NAME : CMD_SET_SCENE_NAME);
            EXPECT_EQ (typedBack.p2, c.scene < 0 ? 0 : c.scene);
            EXPECT_EQ (bytesOf (typedBack.data), paddedName (shownBefore.toRawUTF8()));
            const auto deviceAfter = sim.getPresetState();
            EXPECT_EQ (c.scene < 0 ? deviceAfter.presetName : deviceAfter.sceneNames[c.scene], shownBefore);
        }

        // Once the panel has taken in what the device reports now, the editor shows it.
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        EXPECT_EQ (c.editor->getText(), shownBefore);
    }
}

// A device that falls silent: from the first status query that times out, the panel's
// sending controls are disabled. The text the user was typing is neither sent nor replaced
// when the device answers again; the panel enables itself then, and Return, or leaving the
// editor, sends the text. Sent, it is held no longer: the editor, without the focus, shows
// the name that the device then gives the preset by itself.
TEST_F (PresetPanelWithDevice, ADeviceFallenSilentDisablesTheControlsAndKeepsTheTypedText)
{
    showOnDesktop (*panel);

    for (const bool sendsByReturn : { true, false })
    {
        SCOPED_TRACE (sendsByReturn ? "sent by Return" : "sent by leaving the editor");
        auto state = makeState (20, false, 0, "Device");
        ASSERT_NO_FATAL_FAILURE (parkTheFocus());
        ASSERT_NO_FATAL_FAILURE (showDeviceState (state));

        ASSERT_TRUE (focusOn (*widgets->name));
        widgets->name->setText ("Half typed", false);

        const auto from = sim.getReceivedCommands().size();
        ASSERT_NO_FATAL_FAILURE (silenceTheDevice());
        EXPECT_FALSE (widgets->name->hasKeyboardFocus (true));

        // The device answers again, on the same preset with another scene name; the name
        // editor keeps the text.
        state.sceneNames[2] = "Back";
        ASSERT_NO_FATAL_FAILURE (letTheDeviceAnswerAgain (state));
        EXPECT_EQ (widgets->sceneNames[2]->getText(), "Back");
        EXPECT_EQ (widgets->name->getText(), "Half typed");
        EXPECT_TRUE (actionsSince (from).empty());

        if (sendsByReturn)
        {
            ASSERT_NO_FATAL_FAILURE (pressReturn (*widgets->name));
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE (clickInAndOut (*widgets->name));
        }

        const auto actions = waitForActions (from, 1);
        ASSERT_EQ (actions.size(), 1u);
        EXPECT_EQ (actions[0].command, CMD_SET_PRESET_NAME);
        EXPECT_EQ (bytesOf (actions[0].data), paddedName ("Half typed"));

        ASSERT_FALSE (widgets->name->hasKeyboardFocus (true));
        state = sim.getPresetState();
        state.presetName = "Renamed on the device";
        sim.setPresetState (state);
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        EXPECT_EQ (widgets->name->getText(), "Renamed on the device");
    }
}

// Text held while the panel could not act belongs to the preset and the connection it was
// typed on. A status that reports another preset, or comes from another connection, fills
// the editor with the device's value: a click into the editor and out again then sends
// nothing. After a connection change, the editor's focus loss reaches the panel only once
// the change has been made.
TEST_F (PresetPanelWithDevice, AHeldEditIsDroppedOnAnotherPresetOrConnection)
{
    showOnDesktop (*panel);

    struct Case
    {
        const char* what;
        bool deviceFallsSilent;
        bool connectionChanges; // after the device fell silent, if it does
        PresetState deviceAfter;
    };

    const Case cases[]{
        { "silent, then back on another preset", true, false, makeState (21, false, 0, "Twenty-one") },
        { "connection changed, then on another preset", false, true, makeState (21, false, 0, "Twenty-one") },
        { "connection changed, then on the same preset number", false, true, makeState (20, false, 0, "Other twenty") },
        { "silent, connection changed, then on the same preset number", true, true,
          makeState (20, false, 0, "Other twenty") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showDeviceState (makeState (20, false, 0, "Twenty"));
        ASSERT_TRUE (focusOn (*widgets->name));
        widgets->name->setText ("Meant for twenty", false);
        const auto from = sim.getReceivedCommands().size();

        if (c.deviceFallsSilent)
        {
            ASSERT_NO_FATAL_FAILURE (silenceTheDevice());
        }

        if (c.connectionChanges)
            panel->connectionChanged();

        ASSERT_TRUE (apptest::deliverPostedMessages()); // the focus loss
        ASSERT_FALSE (widgets->name->hasKeyboardFocus (true));
        EXPECT_EQ (widgets->name->getText(), "Meant for twenty");

        ASSERT_NO_FATAL_FAILURE (letTheDeviceAnswerAgain (c.deviceAfter));
        EXPECT_EQ (widgets->number->getText(), juce::String (c.deviceAfter.presetNumber));
        EXPECT_EQ (widgets->name->getText(), c.deviceAfter.presetName);

        // The hold ended when the editor was filled: back on 20, the editor shows 20's name.
        auto deviceNow = c.deviceAfter;

        if (deviceNow.presetNumber != 20)
        {
            deviceNow = makeState (20, false, 0, "Twenty");
            sim.setPresetState (deviceNow);
            ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
            EXPECT_EQ (widgets->name->getText(), deviceNow.presetName);
        }

        ASSERT_NO_FATAL_FAILURE (clickInAndOut (*widgets->name));
        EXPECT_TRUE (actionsBeforeMarker (from).empty());
        EXPECT_EQ (sim.getPresetState().presetName, deviceNow.presetName);
    }
}

// Text held while the device was silent, then typed back to what the device holds and
// committed, is held no longer: the editor follows the device again, when the device
// renames the preset by itself and when it moves to another preset, and Save goes to the
// number shown.
TEST_F (PresetPanelWithDevice, AHeldEditTypedBackLetsTheEditorFollowTheDeviceAgain)
{
    showOnDesktop (*panel);

    struct Case
    {
        const char* what;
        juce::TextEditor* editor;
        const char* typed;
        const char* typedBack;
        std::function<juce::String (const PresetState&)> deviceValue;
    };

    const Case cases[]{
        { "the name", widgets->name, "Half typed", "Twenty", [] (const PresetState& s)
          { return s.presetName; } },
        { "the number", widgets->number, "25", "20", [] (const PresetState& s)
          { return juce::String (s.presetNumber); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto twenty = makeState (20, false, 0, "Twenty");
        showDeviceState (twenty);
        const auto from = sim.getReceivedCommands().size();

        ASSERT_TRUE (focusOn (*c.editor));
        c.editor->setText (c.typed, false);
        ASSERT_NO_FATAL_FAILURE (silenceTheDevice());
        ASSERT_NO_FATAL_FAILURE (letTheDeviceAnswerAgain (twenty));
        ASSERT_EQ (c.editor->getText(), c.typed);

        ASSERT_TRUE (focusOn (*c.editor));
        c.editor->setText (c.typedBack, false);
        pressReturn (*c.editor);
        ASSERT_NO_FATAL_FAILURE (leave (*c.editor));

        for (const auto& deviceNow : { makeState (20, false, 0, "Twenty renamed"), makeState (21, false, 0, "Twenty-one") })
        {
            sim.setPresetState (deviceNow);
            ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
            EXPECT_EQ (c.editor->getText(), c.deviceValue (deviceNow)) << deviceNow.presetName;
        }

        widgets->save->triggerClick();
        const auto actions = waitForActions (from, 1);
        ASSERT_EQ (actions.size(), 1u);
        EXPECT_EQ (actions[0].command, CMD_SAVE_PRESET);
        EXPECT_EQ (juce::String (actions[0].p3), widgets->number->getText());
    }
}

// Text changed before Up, Down or a typed number was typed for the preset shown then: until
// the new preset's status is shown, committing it sends nothing, and that status fills the
// editor. This holds for text held while the device was silent, too. Text typed after the
// change goes out as any edit: a name typed right after a typed number is meant for it.
// Either way, an edit made once the new preset is shown goes out to it.
TEST_F (PresetPanelWithDevice, TextChangedBeforeAPresetChangeIsNotSentToTheNewPreset)
{
    showOnDesktop (*panel);

    enum class Change
    {
        up,
        down,
        typedNumber
    };

    struct Case
    {
        const char* what;
        juce::TextEditor* editor;
        Change change;
        bool heldWhileSilent; // the text was held while the device was silent, which came back on 20
        bool commitsByLeaving;
        bool textSent;
        int newPreset;
    };

    const Case cases[]{
        { "Up, then Return (name)", widgets->name, Change::up, false, false, false, 21 },
        { "Down, then leaving (name)", widgets->name, Change::down, false, true, false, 19 },
        { "Up, then Return (scene 3's name)", widgets->sceneNames[2], Change::up, false, false, false, 21 },
        { "a name held while silent, back on 20, Up, Return", widgets->name, Change::up, true, false, false, 21 },
        { "a typed number, then a name typed after it", widgets->name, Change::typedNumber, false, false, true, 30 },
    };

    const auto twenty = makeState (20, false, 0, "Twenty");

    for (const auto& other : { makeState (19, false, 0, "Nineteen"), makeState (21, false, 0, "Twenty-one"),
                               makeState (30, false, 0, "Thirty") })
        sim.setStoredPreset (other);

    const auto deviceText = [&] (const Case& c)
    {
        const auto state = sim.getPresetState();
        return c.editor == widgets->name ? state.presetName : state.sceneNames[2];
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (parkTheFocus());
        ASSERT_NO_FATAL_FAILURE (showDeviceState (twenty));
        const juce::String typed ("Typed in this row");

        if (c.heldWhileSilent)
        {
            ASSERT_TRUE (focusOn (*c.editor));
            ASSERT_NO_FATAL_FAILURE (typeAsUser (*c.editor, typed));
            ASSERT_NO_FATAL_FAILURE (silenceTheDevice());
            ASSERT_NO_FATAL_FAILURE (letTheDeviceAnswerAgain (twenty));
            ASSERT_EQ (c.editor->getText(), typed);
        }

        const auto from = sim.getReceivedCommands().size();

        if (c.change == Change::typedNumber)
        {
            ASSERT_TRUE (focusOn (*widgets->number));
            ASSERT_NO_FATAL_FAILURE (typeAsUser (*widgets->number, juce::String (c.newPreset)));
            ASSERT_NO_FATAL_FAILURE (pressReturn (*widgets->number));
        }

        ASSERT_TRUE (focusOn (*c.editor));

        if (! c.heldWhileSilent)
        {
            ASSERT_NO_FATAL_FAILURE (typeAsUser (*c.editor, typed));
        }

        if (c.change != Change::typedNumber)
        {
            (c.change == Change::up ? widgets->up : widgets->down)->triggerClick();
            ASSERT_TRUE (apptest::deliverPostedMessages());
        }

        // The user commits before the new preset's status is shown.
        if (c.change != Change::typedNumber)
        {
            ASSERT_NE (widgets->number->getText(), juce::String (c.newPreset));
        }

        if (c.commitsByLeaving)
        {
            ASSERT_NO_FATAL_FAILURE (leave (*c.editor));
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE (pressReturn (*c.editor));
        }

        ASSERT_TRUE (pollUntil ([&]
                                { return widgets->number->getText() == juce::String (c.newPreset); }));
        actionsBeforeMarker (from); // whatever the commit queued has reached the device
        const auto names = namesSince (from);

        if (c.textSent)
        {
            ASSERT_EQ (names.size(), 1u);
            EXPECT_EQ (bytesOf (names[0].data), paddedName (typed.toRawUTF8()));
            EXPECT_EQ (deviceText (c), typed);
        }
        else
        {
            EXPECT_TRUE (names.empty());
            EXPECT_NE (deviceText (c), typed);
        }

        // Once the new status is in, the editor shows what the device holds.
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        EXPECT_EQ (c.editor->getText(), deviceText (c));

        // An edit on the new preset goes out to it.
        const juce::String meantForNew ("Meant for the new preset");
        ASSERT_TRUE (focusOn (*c.editor));
        ASSERT_NO_FATAL_FAILURE (typeAsUser (*c.editor, meantForNew));
        ASSERT_NO_FATAL_FAILURE (pressReturn (*c.editor));
        ASSERT_TRUE (pollUntil ([&]
                                { return namesSince (from).size() == names.size() + 1; }));
        EXPECT_EQ (sim.getPresetState().presetNumber, c.newPreset);
        EXPECT_EQ (deviceText (c), meantForNew);
    }
}

// An edit that the user typed and then left is committed as it stood when the focus moved,
// though the panel's tick takes a status in before JUCE reports the focus loss: the device
// receives the text once, and the editor shows it. Return keeps the focus, so the status
// never touched the editor there. An Up that reaches the panel before the report finds the
// edit sent to the preset it was made on.
TEST_F (PresetPanelWithDevice, AnEditLeftIsSentThoughAStatusComesInBeforeTheFocusLossIsReported)
{
    showOnDesktop (*panel);

    enum class Commit
    {
        byLeaving,
        byReturn
    };

    enum class BeforeTheReport
    {
        tickTakesAStatusIn,
        upIsClicked
    };

    struct Case
    {
        const char* what;
        juce::TextEditor* editor;
        Commit commit;
        BeforeTheReport beforeTheReport;
    };

    const Case cases[]{
        { "the name, left", widgets->name, Commit::byLeaving, BeforeTheReport::tickTakesAStatusIn },
        { "scene 5's name, left", widgets->sceneNames[4], Commit::byLeaving, BeforeTheReport::tickTakesAStatusIn },
        { "the name, by Return", widgets->name, Commit::byReturn, BeforeTheReport::tickTakesAStatusIn },
        { "the name, left, then Up", widgets->name, Commit::byLeaving, BeforeTheReport::upIsClicked },
    };

    sim.setStoredPreset (makeState (21, false, 0, "Twenty-one"));

    const auto statusQueriesQueued = [this]
    {
        const auto& queue = PresetPanelTestAccess::queue (*panel);
        int count = 0;

        for (const auto& t : queue)
        {
            Command command;
            count += SimulatedProcessor::decodeCommand (t.message, command) && command.command == CMD_QUERY_STATUS ? 1 : 0;
        }

        return count;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (parkTheFocus());
        ASSERT_NO_FATAL_FAILURE (showDeviceState (makeState (20, false, 0, "Twenty")));
        const juce::String typed ("Typed and left");
        ASSERT_TRUE (focusOn (*c.editor));
        ASSERT_NO_FATAL_FAILURE (typeAsUser (*c.editor, typed));
        const auto from = sim.getReceivedCommands().size();

        if (c.beforeTheReport == BeforeTheReport::tickTakesAStatusIn)
        {
            ASSERT_NO_FATAL_FAILURE (letAStatusAnswerWait());
        }

        // The focus moves, or Return is pressed; JUCE posts its report. Before it arrives,
        // the tick takes the status in, or the click on Up reaches the panel.
        if (c.commit == Commit::byLeaving)
            widgets->sceneNames[0]->grabKeyboardFocus();
        else
            c.editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        ASSERT_EQ (c.editor->hasKeyboardFocus (true), c.commit == Commit::byReturn);

        if (c.beforeTheReport == BeforeTheReport::tickTakesAStatusIn)
        {
            panel->processPendingTransactions();
            ASSERT_EQ (statusQueriesQueued(), 0);
        }
        else
        {
            panel->buttonClicked (widgets->up);
        }

        ASSERT_TRUE (apptest::deliverPostedMessages());

        const auto actions = actionsBeforeMarker (from);
        const auto names = namesSince (from);
        ASSERT_EQ (names.size(), 1u);
        EXPECT_EQ (bytesOf (names[0].data), paddedName (typed.toRawUTF8()));

        if (c.beforeTheReport == BeforeTheReport::upIsClicked)
        {
            // The name went to 20, before the select.
            ASSERT_EQ (actions.size(), 2u);
            EXPECT_EQ (actions[0].command, CMD_SET_PRESET_NAME);
            EXPECT_EQ (actions[1].command, CMD_SELECT_PRESET);
            EXPECT_EQ (actions[1].p3, 21u);
            continue;
        }

        ASSERT_EQ (actions.size(), 1u);
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        EXPECT_EQ (c.editor->getText(), typed);
    }
}

// The refill that a preset change asks for comes with the first status actually taken in
// after it. Answers with status 1 carry none: the editor that keeps the focus is not refilled
// from the record of the preset before, and the first good answer after them shows the new
// preset in every editor.
TEST_F (PresetPanelWithDevice, AFailedAnswerToAPresetChangeLeavesTheRefillToTheNextGoodOne)
{
    showOnDesktop (*panel);

    struct Case
    {
        const char* what;
        juce::TextEditor* focused;
        std::function<void()> changePreset;
        PresetState newPreset;
    };

    const Case cases[]{
        { "a typed number, the focus kept in the number", widgets->number, [&]
          {
              typeAsUser (*widgets->number, "30");
              pressReturn (*widgets->number);
          },
          makeState (30, true, 5, "Thirty") },
        { "Up, the focus in the name", widgets->name, [&]
          { widgets->up->triggerClick(); },
          makeState (21, true, 6, "Twenty-one") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim.setCommandBehaviourFunction (nullptr);
        sim.setStoredPreset (c.newPreset);
        ASSERT_NO_FATAL_FAILURE (parkTheFocus());
        ASSERT_NO_FATAL_FAILURE (showDeviceState (makeState (20, false, 0, "Twenty")));
        ASSERT_TRUE (focusOn (*c.focused));

        // The status queries after the change are answered with status 1, until the test
        // lets the device answer properly again.
        auto failedAnswers = std::make_shared<std::atomic<int>> (0);
        sim.setCommandBehaviourFunction ([failedAnswers] (const Command& command, int)
                                         {
            if (command.command != CMD_QUERY_STATUS)
                return std::optional<Behaviour>();

            ++*failedAnswers;
            return std::optional<Behaviour> (Behaviour::replyWithStatus (1)); });

        c.changePreset();
        ASSERT_TRUE (apptest::deliverPostedMessages());
        const auto focusedText = c.focused->getText();
        ASSERT_TRUE (apptest::deliverPostedMessages());
        ASSERT_TRUE (pollUntil ([&]
                                { return *failedAnswers > 0 && queueLength() == 0; }));
        EXPECT_EQ (c.focused->getText(), focusedText);

        sim.setCommandBehaviourFunction (nullptr);
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());

        EXPECT_TRUE (c.focused->hasKeyboardFocus (true));
        EXPECT_EQ (widgets->number->getText(), juce::String (c.newPreset.presetNumber));
        EXPECT_EQ (widgets->name->getText(), c.newPreset.presetName);

        for (size_t n = 0; n < 8; ++n)
            EXPECT_EQ (widgets->sceneNames[n]->getText(), c.newPreset.sceneNames[n]) << n;

        EXPECT_EQ (widgets->sceneThatIsOn(), c.newPreset.currentScene);
    }
}

// A status answer with status 0 whose data stops short of the preset number names no preset,
// as the device answers other commands: it shows nothing new, enables nothing and confirms
// no Save, so Save cannot store the device's preset under a number it no longer reports. Once
// the device reports its preset again, Save stores it under that number.
TEST_F (PresetPanelWithDevice, AStatusAnswerWithoutThePresetNumberIsNoReport)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        PresetState deviceAfter;
        bool controlsEnabledMeanwhile;
    };

    const Case cases[]{
        { "after Up", [&]
          {
              widgets->up->triggerClick();
              ASSERT_TRUE (apptest::deliverPostedMessages());
          },
          makeState (21, true, 0, "Twenty-one"), true },
        { "after a connection change to a device on 33", [&]
          {
              panel->connectionChanged();
              sim.setPresetState (makeState (33, true, 0, "Thirty-three"));
          },
          makeState (33, true, 0, "Thirty-three"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim.setCommandBehaviourFunction (nullptr);
        sim.setStoredPreset (c.deviceAfter);
        ASSERT_NO_FATAL_FAILURE (showDeviceState (makeState (20, true, 0, "Twenty")));
        const auto from = sim.getReceivedCommands().size();
        const auto queriesBefore = commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).size();

        // From now on every status query is answered with status 0 and no data.
        sim.setCommandBehaviourFunction ([this] (const Command& command, int)
                                         {
            if (command.command != CMD_QUERY_STATUS)
                return std::optional<Behaviour>();

            sim.sendToHost (commandReply (CMD_QUERY_STATUS, 0, {}));
            return std::optional<Behaviour> (Behaviour::silent()); });

        ASSERT_NO_FATAL_FAILURE (c.change());
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        ASSERT_GT (commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).size(), queriesBefore);
        EXPECT_EQ (widgets->number->getText(), "20");
        EXPECT_EQ (enabledControls(), c.controlsEnabledMeanwhile ? allControls() : 0u);

        // Save, clicked as a user does; and once more as a click that reached the panel
        // although the button was disabled.
        widgets->save->triggerClick();
        ASSERT_TRUE (apptest::deliverPostedMessages());
        panel->buttonClicked (widgets->save);
        ASSERT_TRUE (pollUntil ([&]
                                { return queueLength() == 0; }));
        EXPECT_TRUE (commandsNumbered (actionsBeforeMarker (from), CMD_SAVE_PRESET).empty());

        // The way out: the device reports its preset again, and Save stores it there.
        sim.setCommandBehaviourFunction (nullptr);
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        ASSERT_EQ (widgets->number->getText(), juce::String (c.deviceAfter.presetNumber));
        const auto fromSave = sim.getReceivedCommands().size();
        widgets->save->triggerClick();
        const auto actions = waitForActions (fromSave, 1);
        ASSERT_EQ (actions.size(), 1u);
        EXPECT_EQ (actions[0].command, CMD_SAVE_PRESET);
        EXPECT_EQ (actions[0].p3, (juce::uint32) c.deviceAfter.presetNumber);
    }
}

// An edit queued behind status queries that a device fallen silent leaves unanswered is
// taken back when the first of them times out, and what was typed is held for the preset
// shown; the status queries still go out. A device back on another preset is not renamed,
// and the editor shows its name; back on the same preset, the editor shows the text, and the
// user's next commit sends it. A typed number is held the same way: its preset change was
// never asked, so the device's first status does not fill the editor.
TEST_F (PresetPanelWithDevice, AnEditQueuedBehindASilentDeviceIsHeldForItsPreset)
{
    showOnDesktop (*panel);

    struct Case
    {
        const char* what;
        juce::TextEditor* editor;
        const char* typed;
        PresetState deviceAfter;
        bool samePreset;
    };

    const Case cases[]{
        { "a name, back on another preset", widgets->name, "Renamed while silent", makeState (21, false, 0, "Twenty-one"),
          false },
        { "a name, back on the same preset", widgets->name, "Renamed while silent", makeState (20, false, 0, "Twenty"),
          true },
        { "a number, back on the same preset", widgets->number, "25", makeState (20, false, 0, "Twenty"), true },
    };

    sim.setStoredPreset (makeState (25, false, 0, "Twenty-five"));

    const auto queriesReceived = [this]
    { return commandsNumbered (sim.getReceivedCommands(), CMD_QUERY_STATUS).size(); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (parkTheFocus());
        ASSERT_NO_FATAL_FAILURE (showDeviceState (makeState (20, false, 0, "Twenty")));
        const auto from = sim.getReceivedCommands().size();

        // The device stops answering: one status query awaits its answer, and two more
        // wait in the engine behind it.
        sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::silent());
        const auto queriesBefore = queriesReceived();
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->pollStatus();
        ASSERT_TRUE (pollUntil ([&]
                                { return queriesReceived() == queriesBefore + 1; }));

        for (int i = 0; i < 2; ++i)
        {
            clock.advance (PresetPanel::pollIntervalMs + 1);
            panel->pollStatus();
        }

        ASSERT_EQ (queueLength(), 3u);

        // Before the first one times out the panel still acts: the edit waits behind them.
        ASSERT_TRUE (focusOn (*c.editor));
        ASSERT_NO_FATAL_FAILURE (typeAsUser (*c.editor, c.typed));
        ASSERT_NO_FATAL_FAILURE (pressReturn (*c.editor));
        ASSERT_EQ (queueLength(), 4u);

        // The first times out, and the panel greys out. The queries behind it stay: each
        // goes out once the one before has timed out, though nothing polls meanwhile.
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (pollUntil ([&]
                                { return enabledControls() == 0 && queriesReceived() == queriesBefore + 2; }));
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (testwait::waitFor ([&]
                                        { return queriesReceived() == queriesBefore + 3; },
                                        apptest::hangBoundMs));

        ASSERT_NO_FATAL_FAILURE (letTheDeviceAnswerAgain (c.deviceAfter));
        ASSERT_NO_FATAL_FAILURE (refreshFromDevice());
        EXPECT_TRUE (actionsBeforeMarker (from).empty());
        EXPECT_EQ (sim.getPresetState().presetNumber, c.deviceAfter.presetNumber);
        EXPECT_EQ (sim.getPresetState().presetName, c.deviceAfter.presetName);

        if (! c.samePreset)
        {
            EXPECT_EQ (c.editor->getText(), c.deviceAfter.presetName);
            ASSERT_NO_FATAL_FAILURE (clickInAndOut (*c.editor));
            EXPECT_TRUE (actionsBeforeMarker (from).empty());
            EXPECT_EQ (sim.getPresetState().presetName, c.deviceAfter.presetName);
            continue;
        }

        EXPECT_EQ (c.editor->getText(), c.typed);
        ASSERT_TRUE (focusOn (*c.editor));
        ASSERT_NO_FATAL_FAILURE (pressReturn (*c.editor));
        const auto actions = actionsBeforeMarker (from);
        ASSERT_EQ (actions.size(), 1u);

        if (c.editor == widgets->number)
        {
            EXPECT_EQ (actions[0].command, CMD_SELECT_PRESET);
            EXPECT_EQ (actions[0].p3, 25u);
        }
        else
        {
            EXPECT_EQ (actions[0].command, CMD_SET_PRESET_NAME);
            EXPECT_EQ (bytesOf (actions[0].data), paddedName (c.typed));
            EXPECT_EQ (sim.getPresetState().presetName, c.typed);
        }
    }
}

TEST_F (PresetPanelWithDevice, SwitchingScenesSendsOneCommandForEachButtonThatChanges)
{
    showDeviceState (makeState (9, false, 2, "Scenes"));

    auto from = sim.getReceivedCommands().size();
    widgets->scenes[5]->triggerClick();
    auto actions = waitForActions (from, 2);

    ASSERT_EQ (actions.size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (actions[i].command, CMD_SET_SCENE) << i;
        EXPECT_EQ (actions[i].p1, 0) << i;
        EXPECT_EQ (actions[i].p2, 0) << i;
    }

    // The one switched off first, then the one switched on.
    EXPECT_EQ (actions[0].p3, 2u);
    EXPECT_EQ (actions[1].p3, 5u);
    EXPECT_EQ (widgets->sceneThatIsOn(), 5);

    // Once the panel has taken in a status reply sent after both commands, nothing in
    // flight can switch the buttons back.
    refreshFromDevice();
    ASSERT_EQ (widgets->sceneThatIsOn(), 5);

    // The button that is already on: one command. "Presets" sends nothing.
    from = sim.getReceivedCommands().size();
    widgets->scenes[5]->triggerClick();
    widgets->presets->triggerClick();
    actions = actionsBeforeMarker (from);

    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0].command, CMD_SET_SCENE);
    EXPECT_EQ (actions[0].p3, 5u);
    EXPECT_EQ (widgets->sceneThatIsOn(), 5);
}

TEST_F (PresetPanelWithDevice, WidgetsStandWhereTheyBelongInThePanelsColours)
{
    // In use: the panel shows the device's state, so its controls are enabled.
    showDeviceState (makeState (1, false, 0, "In use"));
    EXPECT_EQ (panel->getWidth(), 575);
    EXPECT_EQ (panel->getHeight(), 400);

    struct ButtonCase
    {
        juce::TextButton* button;
        const char* text;
        int connectedEdges;
    };

    std::vector<ButtonCase> buttons{
        { widgets->presets, "Presets", juce::Button::ConnectedOnRight },
        { widgets->up, "Up", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom },
        { widgets->down, "Down", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop },
        { widgets->save, "Save", 0 },
    };

    for (int n = 0; n < 8; ++n)
        buttons.push_back ({ widgets->scenes[(size_t) n], nullptr, 0 });

    const juce::Colour buttonBody (0xff313131);

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& b = *buttons[i].button;
        const auto text = buttons[i].text != nullptr ? juce::String (buttons[i].text) : juce::String ((int) i - 3);
        const auto body = (&b == widgets->save) ? juce::Colour (0xff4f312b) : buttonBody;

        EXPECT_EQ (b.getButtonText(), text);
        EXPECT_EQ (b.getConnectedEdgeFlags(), buttons[i].connectedEdges) << text;
        EXPECT_FALSE (b.getWantsKeyboardFocus()) << text;
        EXPECT_TRUE (b.isVisible()) << text;
        EXPECT_EQ (b.findColour (juce::TextButton::buttonColourId), body) << text;
        EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId), body) << text;
        EXPECT_EQ (b.findColour (juce::TextButton::textColourOnId), juce::Colour (0xffffffff)) << text;
        EXPECT_EQ (b.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffa8a8a8)) << text;
        EXPECT_EQ (b.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff191919)) << text;

        const bool isScene = i >= 4;
        EXPECT_EQ (b.getClickingTogglesState(), isScene) << text;
        EXPECT_EQ (b.getRadioGroupId(), isScene ? 1 : 0) << text;
    }

    struct EditorCase
    {
        juce::TextEditor* editor;
        juce::Colour highlightedText;
        bool lightGreyHighlight;
        int maxLength;
    };

    std::vector<EditorCase> editors{ { widgets->number, juce::Colours::white, true, 4 },
                                     { widgets->name, juce::Colours::white, true, 32 } };

    for (auto* e : widgets->sceneNames)
        editors.push_back ({ e, juce::Colours::black, false, 32 });

    for (size_t i = 0; i < editors.size(); ++i)
    {
        auto& e = *editors[i].editor;
        EXPECT_TRUE (e.getWantsKeyboardFocus()) << i;
        EXPECT_TRUE (e.isVisible()) << i;
        EXPECT_EQ (e.findColour (juce::TextEditor::backgroundColourId), juce::Colours::white) << i;
        EXPECT_EQ (e.findColour (juce::TextEditor::textColourId), juce::Colours::black) << i;
        EXPECT_EQ (e.findColour (juce::TextEditor::highlightedTextColourId), editors[i].highlightedText) << i;
        EXPECT_EQ (e.isColourSpecified (juce::TextEditor::highlightColourId), editors[i].lightGreyHighlight) << i;

        if (editors[i].lightGreyHighlight)
        {
            EXPECT_EQ (e.findColour (juce::TextEditor::highlightColourId), juce::Colour (0xffd3d3d3)) << i;
        }

        // What typing lets in: digits only in the number editor, and at most the length.
        e.setText ({}, false);
        e.insertTextAtCaret ("12a3456789 abcdefghijklmnopqrstuvwxyz");
        const auto expected = editors[i].maxLength == 4 ? juce::String ("1234")
                                                        : juce::String ("12a3456789 abcdefghijklmnopqrstuvwxyz").substring (0, 32);
        EXPECT_EQ (e.getText(), expected) << i;
    }

    EXPECT_EQ (widgets->sceneLabel->getText(), "Scene:");
    EXPECT_EQ (widgets->sceneLabel->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (widgets->sceneLabel->findColour (juce::Label::textColourId), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (widgets->editedLabel->getText(), "EDITED");
    EXPECT_EQ (widgets->editedLabel->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (widgets->editedLabel->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_FALSE (widgets->editedLabel->isVisible());
    EXPECT_TRUE (widgets->editedIndicator->isAlwaysOnTop());
    EXPECT_TRUE (widgets->editedIndicator->isVisible());

    for (auto* label : { widgets->sceneLabel, widgets->editedLabel, widgets->editedIndicator })
        EXPECT_FALSE (label->getWantsKeyboardFocus());

    // The panel's own background, between the widgets.
    const auto snapshot = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (300, 80), juce::Colour (0xff555555));
    EXPECT_EQ (snapshot.getPixelAt (540, 200), juce::Colour (0xff555555));
}

TEST_F (PresetPanelWithDevice, OnlyAPresetChangeMakesEveryPollAskForTheStatus)
{
    struct ActionCase
    {
        const char* what;
        std::function<void()> act;
        int queries; // status queries that reach the device from the action and five polls
    };

    // After a preset change every poll asks; otherwise none of the five does, since the
    // clock stands still. Save asks once, for its check.
    const ActionCase cases[]{
        { "Up", [&]
          { widgets->up->triggerClick(); },
          5 },
        { "Down", [&]
          { widgets->down->triggerClick(); },
          5 },
        { "another number", [&]
          { widgets->number->setText ("99", false); pressReturn (*widgets->number); },
          5 },
        { "the current number", [&]
          { widgets->number->setText ("64", false); pressReturn (*widgets->number); },
          0 },
        { "a new name", [&]
          { widgets->name->setText ("Renamed", false); pressReturn (*widgets->name); },
          0 },
        { "a new scene name", [&]
          { widgets->sceneNames[1]->setText ("Renamed", false); pressReturn (*widgets->sceneNames[1]); },
          0 },
        { "Save", [&]
          { widgets->save->triggerClick(); },
          1 },
        { "another scene", [&]
          { widgets->scenes[6]->triggerClick(); },
          0 },
    };

    constexpr int pollsAfterAction = 5;

    const auto timeOutHeldRequest = [this]
    { clock.advance (PresetPanel::defaultTimeoutMs + 1); };

    for (const auto& c : cases)
    {
        sim.setCommandBehaviourFunction (nullptr);
        timeOutHeldRequest(); // the last case's marker
        showDeviceState (makeState (64, false, 0, "Refresh"));

        // From here on nothing completes, so nothing clears a requested refresh.
        sim.setCommandBehaviourFunction ([] (const Command&, int)
                                         { return std::optional<Behaviour> (Behaviour::silent()); });

        const auto from = sim.getReceivedCommands().size();
        c.act();
        ASSERT_TRUE (apptest::deliverPostedMessages()) << c.what;

        for (int i = 0; i < pollsAfterAction; ++i)
            panel->pollStatus();

        // Waits, without polling, until the marker has reached the device: every request
        // queued before it has gone out by then. The device holds every request, so each
        // step times out the one it holds and lets the next go out.
        queueMarker();
        const auto expected = markers.size();
        ASSERT_TRUE (testwait::until ([&]
                                      { return markersReceived() == expected; },
                                      apptest::hangBoundMs, [&]
                                      {
            timeOutHeldRequest();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }))
            << c.what;

        const auto all = sim.getReceivedCommands();
        const auto queries = std::count_if (all.begin() + (std::ptrdiff_t) from, all.end(), [] (auto& x)
                                            { return x.command == CMD_QUERY_STATUS; });

        EXPECT_EQ (queries, c.queries) << c.what;
    }
}

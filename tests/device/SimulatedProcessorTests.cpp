/*
 * Tests the simulated processor through a port holder on its backend, with no engine in between.
 * Each test, or each case of a table, builds its own Host, which lists the simulator's ports,
 * opens them by name, sends a message, waits for the simulator to go idle and collects what
 * arrived. The tests cover the device query answer and per-command behaviours: status replies,
 * silence, delays and occurrence-picking functions. They also cover the preset state that commands
 * change and the status record reports, IR uploads, controller messages the simulator sends on its
 * own, the recording of malformed input, and dead ports after vanishing.
 */
#include <gtest/gtest.h>

#include "device/MidiPorts.h"
#include "device/SysExCodec.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"

#include <memory>

using testbytes::Bytes;
using Behaviour = SimulatedProcessor::CommandBehaviour;

namespace
{
/** The host side of the simulator: a port holder over its ports, no engine. */
struct Host
{
    Host()
    {
        // Names are listed before the ports are opened by name, the same order the vanishing test
        // repeats by hand.
        refresh();
        open();
    }

    // Takes the backend's current device lists; after vanish they come back empty.
    void refresh()
    {
        ports.setInputNames (ports.listInputDevices());
        ports.setOutputNames (ports.listOutputDevices());
    }

    // Opening again is the only way back after vanishing, since ports opened earlier stay dead.
    void open()
    {
        ports.openInputByName ("Vornex III");
        ports.openOutputByName ("Vornex III");
    }

    /** Sends, waits until the simulator has delivered what it answered, and takes it. */
    std::vector<juce::MidiMessage> exchange (const juce::MidiMessage& message)
    {
        ports.sendMessageNow (message);
        return take();
    }

    std::vector<juce::MidiMessage> take()
    {
        // The 2000 ms bound also covers delayed answers; a failed wait is recorded but whatever
        // has arrived is still returned.
        EXPECT_TRUE (sim.waitUntilIdle (2000));
        juce::MidiBuffer buffer;
        ports.takeIncoming (buffer);
        std::vector<juce::MidiMessage> messages;

        for (const auto m : buffer)
            messages.push_back (m.getMessage());

        return messages;
    }

    SimulatedProcessor sim;
    // Declared after sim, so sim already exists when its backend is created here, and the ports
    // are destroyed before the simulator.
    MidiPortHolder ports{ sim.createBackend() };
};

const Bytes deviceQuery{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 };

// Runs a one-argument codec builder; a builder that returns false fails the test, but the message
// is still returned for the assertions that follow.
juce::MidiMessage built (bool (*builder) (juce::MidiMessage&, int), int value)
{
    juce::MidiMessage m;
    EXPECT_TRUE (builder (m, value));
    return m;
}

// A failed parse fails the test and returns a default-constructed command.
SysExCommand parsed (const juce::MidiMessage& reply)
{
    SysExCommand c;
    EXPECT_TRUE (parseCommandMessage (reply, &c));
    return c;
}
} // namespace

//==============================================================================
TEST (SimulatedProcessor, AnswersTheDeviceQueryWithItsModelAndResultCode)
{
    struct Case
    {
        juce::uint8 model;
        juce::uint8 result;
        bool answers;
    };

    // Two models, a nonzero result code, and one simulator that leaves the query unanswered.
    const Case cases[]{ { 0x10, 0, true }, { 0x06, 0, true }, { 0x10, 3, true }, { 0x10, 0, false } };

    for (auto& c : cases)
    {
        // One number per case, e.g. model 0x10, result 3, answering: 16000 + 30 + 1 = 16031.
        SCOPED_TRACE ((int) c.model * 1000 + c.result * 10 + (int) c.answers);
        Host host;
        host.sim.setModel (c.model);
        host.sim.setQueryResultCode (c.result);
        host.sim.setAnswersDeviceQuery (c.answers);

        auto answers = host.exchange (testbytes::message (deviceQuery));

        if (! c.answers)
        {
            // Nothing may arrive within the idle wait when the query is not answered.
            EXPECT_TRUE (answers.empty());
            continue;
        }

        ASSERT_EQ (answers.size(), 1u);
        EXPECT_EQ (testbytes::of (answers[0]), testbytes::frame (c.model, 0x64, { 0x00, c.result }));
    }
}

TEST (SimulatedProcessor, AnswersEachCommandAsItsBehaviourSays)
{
    Host host;
    host.sim.setCommandBehaviour (CMD_SAVE_PRESET, Behaviour::replyWithStatus (2));
    host.sim.setCommandBehaviour (CMD_SET_SCENE, Behaviour::statusAnswerWith (0));
    host.sim.setCommandBehaviour (CMD_IR_STORE, Behaviour::silent());

    // Select preset has no behaviour set, so the default answer echoes the preset in p3 with
    // status 0 and no data.
    auto reply = host.exchange (built (buildSelectPresetCommand, 7));
    ASSERT_EQ (reply.size(), 1u);
    auto c = parsed (reply[0]);
    EXPECT_EQ (c.command, CMD_SELECT_PRESET);
    EXPECT_EQ (c.p3, 7u);
    EXPECT_EQ (c.status, 0);
    EXPECT_EQ (c.length, 0);

    reply = host.exchange (built (buildSavePresetCommand, 7));
    ASSERT_EQ (reply.size(), 1u);
    EXPECT_EQ (parsed (reply[0]).status, 2);

    reply = host.exchange (built (buildSelectSceneCommand, 3));
    ASSERT_EQ (reply.size(), 1u);
    // statusAnswerWith gives a frame of another shape from replyWithStatus, so it is compared byte
    // for byte.
    EXPECT_EQ (testbytes::of (reply[0]), testbytes::frame (0x10, 0x64, { 0x01, 0x00 }));

    EXPECT_TRUE (host.exchange (built (buildIRStoreCommand, 2048)).empty());

    // After the reset, the IR store that was silent gets the default status 0 answer.
    host.sim.resetCommandBehaviours();
    reply = host.exchange (built (buildIRStoreCommand, 2048));
    ASSERT_EQ (reply.size(), 1u);
    EXPECT_EQ (parsed (reply[0]).status, 0);
}

TEST (SimulatedProcessor, ABehaviourFunctionPicksOutOneOccurrenceAndADelayHoldsTheAnswerBack)
{
    Host host;
    // The function sees each command with its occurrence count and returning nullopt falls back to
    // the default; the statuses { 0, 0, 5, 0 } show that occurrences count from 0, so occurrence 2
    // is the third IR data command.
    host.sim.setCommandBehaviourFunction ([] (const SimulatedProcessor::Command& c, int occurrence) -> std::optional<Behaviour>
                                          {
        if (c.command == CMD_IR_DATA && occurrence == 2)
            return Behaviour::replyWithStatus (5);

        return std::nullopt; });
    host.sim.setCommandBehaviour (CMD_QUERY_STATUS, Behaviour::delayed (100));

    const juce::uint8 chunk[1024]{};
    std::vector<int> statuses;

    for (int i = 0; i < 4; ++i)
    {
        juce::MidiMessage m;
        ASSERT_TRUE (buildIRDataCommand (m, chunk));
        auto reply = host.exchange (m);
        ASSERT_EQ (reply.size(), 1u);
        statuses.push_back (parsed (reply[0]).status);
    }

    EXPECT_EQ (statuses, (std::vector<int>{ 0, 0, 5, 0 }));

    juce::MidiMessage query;
    ASSERT_TRUE (buildStatusQueryCommand (query));
    const auto sentAt = juce::Time::getMillisecondCounter();
    auto reply = host.exchange (query);
    // The answer must have been held back at least the 100 ms of the delay.
    EXPECT_GE (juce::Time::getMillisecondCounter() - sentAt, 100u);
    ASSERT_EQ (reply.size(), 1u);
    EXPECT_EQ (parsed (reply[0]).command, CMD_QUERY_STATUS);
}

//==============================================================================
TEST (SimulatedProcessor, PresetCommandsChangeTheStateThatTheStatusQueryReturns)
{
    Host host;
    SimulatedProcessor::PresetState stored;
    stored.presetNumber = 12;
    stored.presetName = "Stored Twelve";
    stored.sceneNames[7] = "Last";
    host.sim.setStoredPreset (stored);

    juce::MidiMessage m;
    // Trailing spaces are trimmed: the state reads "Crunch".
    ASSERT_TRUE (buildPresetNameCommand (m, "Crunch   "));
    host.exchange (m);
    ASSERT_TRUE (buildSceneNameCommand (m, 2, "Lead"));
    host.exchange (m);
    host.exchange (built (buildSelectSceneCommand, 2));

    auto state = host.sim.getPresetState();
    EXPECT_EQ (state.presetName, "Crunch");
    EXPECT_EQ (state.sceneNames[2], "Lead");
    EXPECT_EQ (state.currentScene, 2);
    // Renaming and changing scene mark the preset edited; saving clears it.
    EXPECT_TRUE (state.edited);

    host.exchange (built (buildSavePresetCommand, 0));
    EXPECT_FALSE (host.sim.getPresetState().edited);

    // Selecting preset 12 loads the stored preset, replacing the edited name.
    host.exchange (built (buildSelectPresetCommand, 12));
    state = host.sim.getPresetState();
    EXPECT_EQ (state.presetNumber, 12);
    EXPECT_EQ (state.presetName, "Stored Twelve");

    // A command whose answer reports a failure changes nothing.
    host.sim.setCommandBehaviour (CMD_SET_PRESET_NAME, Behaviour::replyWithStatus (1));
    ASSERT_TRUE (buildPresetNameCommand (m, "Refused"));
    host.exchange (m);
    // The refused rename left the name loaded from the stored preset.
    EXPECT_EQ (host.sim.getPresetState().presetName, "Stored Twelve");

    ASSERT_TRUE (buildStatusQueryCommand (m));
    auto reply = host.exchange (m);
    ASSERT_EQ (reply.size(), 1u);
    auto c = parsed (reply[0]);
    EXPECT_EQ (c.status, 0);
    // 304 matches the offsets below: the preset name at 16, and 32 bytes per scene name from 48,
    // so eight scenes end at 48 + 32 * 8.
    ASSERT_EQ (c.length, 304);

    const auto record = SimulatedProcessor::makeStatusRecord (host.sim.getPresetState());
    EXPECT_EQ (Bytes (c.data, c.data + c.length), testbytes::of (record));

    // The record's layout: little-endian numbers, then the names.
    EXPECT_EQ (Bytes (c.data, c.data + 12), (Bytes{ 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (juce::String ((const char*) c.data + 16, 13), "Stored Twelve");
    // The name is NUL-terminated right after its 13 characters.
    EXPECT_EQ (c.data[16 + 13], 0);
    EXPECT_EQ (juce::String ((const char*) c.data + 48 + 32 * 7, 4), "Last");
}

TEST (SimulatedProcessor, StoresAnIRUploadByteForByteUnderItsSlot)
{
    Host host;
    // 8192 bytes make eight chunks of 1024; the pattern, e.g. byte 1 = 138, differs across chunk
    // boundaries, so a chunk stored out of place would show.
    Bytes ir (8192);

    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (juce::uint8) ((i * 131 + 7) & 0xFF);

    juce::MidiMessage m;
    ASSERT_TRUE (buildIRBeginCommand (m));
    host.exchange (m);

    for (int k = 0; k < 8; ++k)
    {
        ASSERT_TRUE (buildIRDataCommand (m, ir.data() + 1024 * k));
        // Every data message has the same fixed size for its 1024 bytes.
        EXPECT_EQ (m.getRawDataSize(), 1194);
        host.exchange (m);
    }

    // Stored under slot 2049 only because an upload was begun and all eight chunks sent before it.
    host.exchange (built (buildIRStoreCommand, 2049));

    juce::MemoryBlock stored;
    ASSERT_TRUE (host.sim.getStoredIR (2049, stored));
    EXPECT_EQ (testbytes::of (stored), ir);
    // Exactly one IR is stored, the one under 2049.
    EXPECT_EQ (host.sim.getStoredIRs().size(), 1u);

    // A store without an upload begun stores nothing.
    host.exchange (built (buildIRStoreCommand, 2050));
    EXPECT_FALSE (host.sim.getStoredIR (2050, stored));
}

//==============================================================================
TEST (SimulatedProcessor, ControllerMessagesFollowTheDevicesLayout)
{
    Host host;
    // Messages the simulator sends on its own are collected with take alone and arrive in the
    // order they were sent.
    host.sim.sendDisplayLines (2, "ABC", "DE");
    host.sim.sendSwitchColour (1, 4, 10, 20, 30);
    host.sim.sendSwitchRing (3, 11, 2);
    host.sim.sendSwitchLabel (1, 4, 1, "ABC");
    host.sim.sendSwitchHighlight (0, 0, 0x7F);

    auto messages = host.take();
    ASSERT_EQ (messages.size(), 5u);

    // The example of the display message, byte for byte.
    EXPECT_EQ (testbytes::of (messages[0]),
               (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x26, 0x03, 0x41, 0x42, 0x43, 0x02, 0x44, 0x45, 0x62, 0xF7 }));
    // The switch label message is also checked byte for byte.
    EXPECT_EQ (testbytes::of (messages[3]),
               (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x15, 0x04, 0x02, 0x01, 0x03, 0x41, 0x42, 0x43, 0x55, 0xF7 }));

    SwitchColourUpdate colour;
    ASSERT_TRUE (parseSwitchColourMessage (messages[1], colour));
    EXPECT_EQ ((int) colour.controller, 1);
    EXPECT_EQ ((int) colour.switchNumber, 4);
    EXPECT_EQ ((int) colour.green, 20);

    SwitchRingUpdate ring;
    ASSERT_TRUE (parseSwitchRingMessage (messages[2], ring));
    EXPECT_EQ ((int) ring.controller, 3);
    EXPECT_EQ ((int) ring.switchNumber, 11);
    EXPECT_EQ ((int) ring.ringState, 2);

    SwitchHighlightUpdate highlight;
    ASSERT_TRUE (parseSwitchHighlightMessage (messages[4], highlight));
    EXPECT_EQ ((int) highlight.highlight, 0x7F);
}

TEST (SimulatedProcessor, RecordsEverythingButAnswersOnlyWellFormedMessages)
{
    Host host;
    // A well-formed frame with 15 zero bytes; flipping the low bit of the byte before the end
    // marker spoils the checksum while keeping every byte within seven bits.
    auto badChecksum = testbytes::frame (0x10, 0x01, Bytes (15, 0));
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    const Bytes noteOn{ 0x90, 0x3C, 0x64 };

    EXPECT_TRUE (host.exchange (testbytes::message (badChecksum)).empty());
    EXPECT_TRUE (host.exchange (testbytes::message (noteOn)).empty());

    auto received = host.sim.getReceived();
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (testbytes::of (received[0]), badChecksum);
    EXPECT_EQ (testbytes::of (received[1]), noteOn);
    // Both malformed messages are recorded as received, but neither counts as a command.
    EXPECT_TRUE (host.sim.getReceivedCommands().empty());
}

TEST (SimulatedProcessor, VanishingKillsTheOpenPortsUntilTheyAreOpenedAgain)
{
    Host host;
    host.sim.vanish();
    host.refresh();
    EXPECT_TRUE (host.ports.getInputNames().isEmpty());

    // Ports killed by vanishing pass nothing to the simulator, so its received count stays at 0.
    EXPECT_TRUE (host.exchange (testbytes::message (deviceQuery)).empty());
    EXPECT_EQ (host.sim.getReceivedCount(), 0u);

    host.sim.reappear();
    host.refresh();
    EXPECT_TRUE (host.exchange (testbytes::message (deviceQuery)).empty()); // the old ports stay dead

    // Freshly opened ports reach the simulator again and the query is answered once.
    host.open();
    EXPECT_EQ (host.exchange (testbytes::message (deviceQuery)).size(), 1u);
}

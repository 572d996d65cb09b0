#pragma once

#include "VirtualMidiPorts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

//==============================================================================
/**
    A simulated Vornex III on the far side of virtual MIDI ports.

    Typical use with the engine:

        SimulatedProcessor sim;             // plugs its two ports into a virtual MIDI system
        sim.install();                      // the next MidiProcessing::getInstance() uses it
        auto* engine = MidiProcessing::getInstance();
        engine->timerCallback();            // refresh the device lists now instead of in 2 s
        engine->openInputByName ("Vornex III");
        engine->openOutputByName ("Vornex III");
        engine->startProcessing();
        ...
        ASSERT_TRUE (sim.waitForReceivedCount (1, 2000));
        MidiProcessing::deleteInstance();   // before the simulator goes

    (simtest::connectEngine in SimulatedConnection.h does the steps up to startProcessing.)

    Ports: the host lists the processor's input as inputPortName ("Vornex III MIDI In")
    and its output as outputPortName ("Vornex III MIDI Out"). Other devices can be added
    to the same system (getSystem()) to test port choice.

    What it answers (all replies carry the simulator's model byte, 0x10 by default):
    - the device query (function 0) with a status answer F0 00 3A 5C <model> 64 00
      <result> cs F7; setModel, setQueryResultCode, setAnswersDeviceQuery;
    - every function-0x01 command with a command reply that echoes the command and its
      p1, p2, p3, with status 0 and no data; per command (setCommandBehaviour, or
      setCommandBehaviourFunction for conditions such as "the third 72") another status,
      a status answer echoing function 1 instead, silence, or a delay;
    - commands 36, 38, 39, 40, 43 change the preset state; 46 returns it as the 304-byte
      status record (makeStatusRecord). A command takes effect unless its behaviour
      reports a failure (a status or result code other than 0); a silenced command
      still takes effect (the answer is lost, not the command);
    - 71 opens an IR upload, each 72 appends its data (1024 bytes), 73 stores what was
      gathered under its p3 slot index (getStoredIR).
    Messages with a wrong header or checksum are recorded but not answered.

    It sends controller messages and anything raw on request, each delivered on the
    simulator's own thread as the platform's MIDI input thread would, after an optional
    delay. vanish() takes both ports out of the device lists (open ports go dead);
    reappear() lists them again.

    Everything the host sent to it is recorded; the wait helpers block with a bound
    (optionally pumping the JUCE message loop, for tests whose code runs on timers).

    All members are thread-safe. The simulator must outlive its own member calls only;
    ports the host still holds when it is destroyed simply go quiet.
*/
class SimulatedProcessor
{
public:
    /** The host's MIDI input on which the processor sends. */
    static const juce::String inputPortName;
    /** The host's MIDI output to which the processor listens. */
    static const juce::String outputPortName;

    /** A simulator in a virtual MIDI system of its own. */
    SimulatedProcessor();

    /** A simulator plugged into an existing virtual MIDI system. */
    explicit SimulatedProcessor (std::shared_ptr<VirtualMidiSystem> system);

    ~SimulatedProcessor();

    /** The next MidiProcessing::getInstance() builds the engine over this system. */
    void install();

    /** A port backend over the simulator's system (for a MidiPortHolder of a test). */
    std::unique_ptr<MidiPortBackend> createBackend();

    VirtualMidiSystem& getSystem() noexcept { return *system; }
    std::shared_ptr<VirtualMidiSystem> getSharedSystem() const { return system; }

    //==============================================================================
    // Device query

    void setModel (juce::uint8 modelByte);
    void setQueryResultCode (juce::uint8 resultCode);
    void setAnswersDeviceQuery (bool shouldAnswer);
    void setQueryDelay (int delayMs);

    //==============================================================================
    // Commands (function 0x01)

    /** A command as it arrived, decoded by the simulator itself. */
    struct Command
    {
        int command = 0;
        int p1 = 0;
        int p2 = 0;
        juce::uint32 p3 = 0;
        int status = 0;
        int length = 0;
        juce::MemoryBlock data; // unpacked, length bytes
    };

    /** How the simulator answers one command. */
    struct CommandBehaviour
    {
        enum class Answer
        {
            commandReply, // a function-0x01 reply carrying status
            statusAnswer, // a status answer (function 0x64) echoing function 1, with statusResult
            silence       // no answer at all
        };

        Answer answer = Answer::commandReply;
        int status = 0;
        juce::uint8 statusResult = 0;
        int delayMs = 0;

        static CommandBehaviour replyWithStatus (int s)
        {
            CommandBehaviour b;
            b.status = s;
            return b;
        }
        static CommandBehaviour statusAnswerWith (juce::uint8 r)
        {
            CommandBehaviour b;
            b.answer = Answer::statusAnswer;
            b.statusResult = r;
            return b;
        }
        static CommandBehaviour silent()
        {
            CommandBehaviour b;
            b.answer = Answer::silence;
            return b;
        }
        static CommandBehaviour delayed (int ms)
        {
            CommandBehaviour b;
            b.delayMs = ms;
            return b;
        }
    };

    /** Behaviour for every command of that number from now on. */
    void setCommandBehaviour (int command, const CommandBehaviour& behaviour);

    /** Back to status-0 replies for every command. */
    void resetCommandBehaviours();

    /** Asked first for every command, with how many commands of that number arrived
        before it (0 for the first); returning nothing falls back to the per-command table.
        Called on the thread that sends to the simulator (the engine thread).
    */
    using BehaviourFunction = std::function<std::optional<CommandBehaviour> (const Command&, int occurrence)>;
    void setCommandBehaviourFunction (BehaviourFunction function);

    /** Every well-formed command received, in arrival order. */
    std::vector<Command> getReceivedCommands() const;

    /** A function-0x01 message carrying the command (data from c.data, length from its size). */
    static juce::MidiMessage makeCommandMessage (const Command& c, juce::uint8 model = 0x10);

    /** The device's reply to c: c echoed with the status and no data. A test that holds a
        command (CommandBehaviour::silent) releases it by sending this with sendToHost.
    */
    static juce::MidiMessage makeCommandReply (const Command& c, int status = 0, juce::uint8 model = 0x10);

    /** Decodes a function-0x01 message (header and checksum checked); false otherwise. */
    static bool decodeCommand (const juce::MidiMessage& message, Command& out);

    //==============================================================================
    // Preset state

    struct PresetState
    {
        int presetNumber = 0;
        bool edited = false;
        int currentScene = 0;
        juce::String presetName;
        juce::String sceneNames[8];
    };

    PresetState getPresetState() const;
    void setPresetState (const PresetState& state);

    /** Stores a preset that command 39 then loads (by presetNumber). Command 38 stores
        the current state here too.
    */
    void setStoredPreset (const PresetState& state);

    /** The status record as command 46 returns it: 304 bytes, little-endian int32
        presetNumber, edited, currentScene, reserved; the name in 32 bytes; eight scene
        names of 32 bytes. Names are written one byte per character, zero-filled.
    */
    static juce::MemoryBlock makeStatusRecord (const PresetState& state);

    //==============================================================================
    // IR uploads

    /** True, with the bytes, when command 73 stored something under the slot index. */
    bool getStoredIR (int slotIndex, juce::MemoryBlock& out) const;
    std::map<int, juce::MemoryBlock> getStoredIRs() const;

    //==============================================================================
    // Sending to the host (on the simulator's thread, after delayMs)

    void sendToHost (const juce::MidiMessage& message, int delayMs = 0);
    void sendBytesToHost (const std::vector<juce::uint8>& bytes, int delayMs = 0);

    /** An unfinished SysEx packet, handed to the host's partial-SysEx callback. */
    void sendPartialSysexToHost (const std::vector<juce::uint8>& bytes, int delayMs = 0);

    /** Controller messages (function 0x02) in the device's layout. */
    void sendDisplayLines (int controller, const juce::String& line1, const juce::String& line2, int delayMs = 0);
    void sendSwitchColour (int controller, int switchIndex, juce::uint8 red, juce::uint8 green, juce::uint8 blue, int delayMs = 0);
    void sendSwitchRing (int controller, int switchIndex, juce::uint8 ringState, int delayMs = 0);
    void sendSwitchLabel (int controller, int switchIndex, juce::uint8 labelState, const juce::String& text, int delayMs = 0);
    void sendSwitchHighlight (int controller, int switchIndex, juce::uint8 highlight, int delayMs = 0);

    /** A framed message: F0 00 3A 5C model function payload checksum F7. */
    static juce::MidiMessage makeMessage (juce::uint8 model, juce::uint8 function, const std::vector<juce::uint8>& payload);

    /** Messages handed to the host's input so far (reached a port or not). */
    size_t getDeliveredCount() const;

    /** Waits until everything scheduled so far has been handed over. */
    bool waitUntilIdle (int timeoutMs) const;

    //==============================================================================
    // Presence in the device lists

    void vanish();
    void reappear();

    //==============================================================================
    // What the host sent

    std::vector<juce::MidiMessage> getReceived() const;
    size_t getReceivedCount() const;
    void clearReceived();

    /** Waits until predicate (called under the record's lock) holds for the received
        messages, or timeoutMs passed. With pumpMessageLoop the JUCE message loop runs
        meanwhile (call it on the message thread then).
    */
    bool waitForReceived (std::function<bool (const std::vector<juce::MidiMessage>&)> predicate,
                          int timeoutMs, bool pumpMessageLoop = false) const;

    bool waitForReceivedCount (size_t count, int timeoutMs, bool pumpMessageLoop = false) const;

private:
    struct Scheduled;

    void handleFromHost (const juce::MidiMessage& message);
    void handleCommand (const Command& command);
    void schedule (std::vector<juce::uint8> bytes, bool partial, int delayMs);
    void deliveryLoop();

    std::shared_ptr<VirtualMidiSystem> system;

    mutable std::mutex lock;
    mutable std::condition_variable changed;

    // Guarded by lock.
    juce::uint8 model = 0x10;
    juce::uint8 queryResultCode = 0;
    bool answersQuery = true;
    int queryDelayMs = 0;
    std::map<int, CommandBehaviour> behaviours;
    BehaviourFunction behaviourFunction;
    std::map<int, int> commandCounts;
    std::vector<Command> receivedCommands;
    PresetState preset;
    std::map<int, PresetState> storedPresets;
    bool uploadOpen = false;
    juce::MemoryBlock upload;
    std::map<int, juce::MemoryBlock> storedIRs;
    std::vector<juce::MidiMessage> received;
    std::vector<Scheduled> queue;
    juce::uint64 nextSequence = 0;
    size_t delivered = 0;
    bool delivering = false;
    bool quitting = false;

    std::thread deliveryThread;

    JUCE_DECLARE_NON_COPYABLE (SimulatedProcessor)
};

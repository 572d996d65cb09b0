#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/MidiPortBackend.h"
#include "device/MidiPorts.h"
#include "device/MillisecondClock.h"
#include "device/SysExTransaction.h"
#include "device/Gen3ReplyMatcher.h"
#include "device/LegacyReplyMatcher.h"
#include "device/SysExMultiMsgTimer.h"

#include <atomic>
#include <deque>
#include <memory>

//==============================================================================
/**
    The transaction engine: the one place where SysEx traffic meets the MIDI ports.

    Any thread hands it requests with queueTransaction. The engine thread
    ("MidiProcessing") sends them one at a time, offers every received SysEx
    message to the reply matcher of the device family that sent it, completes or
    times out the transaction in flight and then sends the next. In the same loop
    it watches the open ports and reopens a port that has vanished from the device
    list. A timer on the message thread refreshes the device-name lists every
    2000 ms.

    Threads: getInstance, queueTransaction, isRunning, isConnected, isOutputOpen and
    the device-name copies may be called from any thread. Creation, deletion,
    startProcessing, stopProcessing, closePorts and port changes for the connection
    panel belong to the message thread; sending, matching, time-outs and the
    watchdog to the engine thread.

    Lock order: pendingLock around a transaction's queued lock; the ports' port lock
    around the flags and saved-names locks (the watchdog); every other engine lock is
    taken alone, and none is held while a matcher runs, a message is sent or a
    transaction is called.

    A transaction the engine still holds when it is deleted ends as timed out and is
    released (its queued flag cleared), so its creator can always delete it.
*/
class MidiProcessing final : private juce::Thread,
                             public juce::Timer
{
public:
    JUCE_DECLARE_SINGLETON (MidiProcessing, true)

    /** Stops the engine thread, releases every transaction still held (as timed out),
        closes both ports and stops the timer. Only deleteInstance calls it, on the
        message thread.
    */
    ~MidiProcessing() override;

    /** The engine built by the next first call of getInstance uses this backend instead
        of JUCE's MIDI devices. For tests; has no effect once the engine exists.
    */
    static void setBackendForNextInstance (std::unique_ptr<MidiPortBackend> backend);

    /** The engine built by the next first call of getInstance reads this clock instead of
        the framework's millisecond counter. For tests; has no effect once the engine exists.
    */
    static void setClockForNextInstance (MillisecondClock clock);

    /** The engine's millisecond counter. Its time-outs, its watchdog, its reconnect step and
        the preset panel's poll all measure by it. Any thread.
    */
    juce::uint32 getMillisecondCounter() const;

    //==============================================================================
    /** Appends t to the pending queue and sets its queued flag; false for null. Any thread. */
    bool queueTransaction (SysExTransaction* t);

    /** Takes t back while it still waits in the pending queue: it ends timed out without
        being sent, exactly as one whose turn comes while the output is closed, and its
        creator may delete it. False, changing nothing, when t is not waiting there (in
        flight, finished or never queued). For a creator whose request has lost its
        meaning, such as one asked on a connection that has given way. Any thread.
    */
    bool withdrawTransaction (SysExTransaction* t);

    /** Reads the open ports' names back as the names the watchdog reopens by, sets the
        port flags and starts the engine thread. False, changing nothing else, when no
        port is open. Message thread; on the engine thread itself (the reconnect step) it
        sets the names and flags only, and neither starts nor waits for the thread.
    */
    bool startProcessing();

    /** Stops the engine thread (up to 5000 ms) and clears both port flags. Transactions
        stay queued. On the engine thread itself it only asks the thread to end after
        its pass. Message thread.
    */
    void stopProcessing();

    /** stopProcessing, then closes both ports; true when either was open. Message thread;
        on the engine thread itself in the reconnect step's failure path.
    */
    bool closePorts();

    /** Whether the engine thread runs. Any thread. */
    bool isRunning() const;

    /** Both port flags, read in one hold of flagsLock. Any thread. */
    bool isConnected() const;

    /** The output flag: the engine sends only while it is set. Any thread. */
    bool isOutputOpen() const;

    void setInputOpen (bool isOpen);
    void setOutputOpen (bool isOpen);

    /** Copies of the device-name lists of the last refresh. Any thread. */
    juce::StringArray getInputDeviceNames() const;
    juce::StringArray getOutputDeviceNames() const;

    /** Forward to the same operations of ports. Message thread. */
    bool openInput (int index);
    bool openOutput (int index);
    bool openInputByName (const juce::String& text);
    bool openOutputByName (const juce::String& text);

    /** A port chosen by the connection panel: opens the input that the platform lists
        now under exactly this name (MidiPortHolder::openInputNamed), and in the same
        hold of the port lock makes the watchdog follow the choice. From then on it
        reopens the input by this name; when nothing opened, the input counts as closed
        and nothing reopens the port that was open before. Message thread.
    */
    bool openInputNamed (const juce::String& name);

    /** The same for the output. Message thread. */
    bool openOutputNamed (const juce::String& name);

    /** Close one port of ports; true when it was open. */
    bool closeInput();
    bool closeOutput();

    /** Leaves the reconnect mode. Any thread. */
    void cancelReconnect();

    //==============================================================================
    /** The device-list refresh, every 2000 ms on the message thread. Tests may call it
        directly on the message thread instead of waiting for the timer.
    */
    void timerCallback() override;

    //==============================================================================
    // One engine pass and its parts. They belong to the engine thread; a test may call
    // them on its own thread while the engine thread is stopped.

    /** Routes one received SysEx message to a reply matcher: the third-generation one
        for the maker's header with a model byte of 0x10 or above, the older-model one
        for every other message. Returns what the matcher returns.
    */
    bool matchReply (SysExTransaction* current, const juce::MidiMessage& message);

    /** Takes the oldest pending transaction into out; false while paused or when none waits. */
    bool takeNextPending (SysExTransaction*& out);

    /** One engine pass: match received messages, retire the transaction in flight once
        complete or timed out, send the next.
    */
    void processMessages();

    /** The port watchdog: more than 1000 ms after its last run, sets the port flags from
        the device lists and reopens a vanished port by its saved name.
    */
    void checkPorts();

    /** The reconnect step, run instead of a pass while reconnectMode is set. */
    void tryReconnect();

    /** Opens the first input and output containing the texts and starts processing;
        on failure closes the ports. Never starts or waits for the engine thread when run
        on it.
    */
    bool reopenPortsByName (const juce::String& inputText, const juce::String& outputText);

    /** Adds an outgoing message to bufferedOutgoing (used while directPortsMode is off). */
    bool addOutgoing (const juce::MidiMessage& message);

    /** Moves everything in bufferedIncoming into out (used while directPortsMode is off). */
    bool takeBufferedIncoming (juce::MidiBuffer& out);

private:
    MidiProcessing();

    /** Fixed when the engine is built, before its thread can start; never changed. */
    const MillisecondClock millisecondClock;

    /** The engine loop, on the engine thread: a pass (or the reconnect step) and a 1 ms
        sleep until the thread is told to exit.
    */
    void run() override;

    /** Ends every transaction still held as timed out and clears its queued flag. */
    void releaseHeldTransactions();

    /** Whether the caller runs on the engine thread. */
    bool isEngineThread() const;

    /** Where startProcessing, stopProcessing and closePorts run: the message thread, or
        the engine thread itself (the reconnect step).
    */
    bool isMessageOrEngineThread() const;

    /** Where an engine pass and its parts run: the engine thread, or any one thread while
        the engine thread does not run (a test that runs the passes itself).
    */
    bool mayRunEnginePass() const;

    void setSavedNames (const juce::String& inputText, const juce::String& outputText);

    /** openInputNamed or openOutputNamed, in one hold of the port lock: the watchdog
        reopens by the name of the port opened, or by none when nothing opened, which
        also clears that port's flag.
    */
    bool openChosenPort (bool isInput, const juce::String& name);

    /** Lets the engine's tests reach the switches that nothing in the program sets. */
    friend struct MidiProcessingTestAccess;

public:
    //==============================================================================
    /** The multi-message sender; nothing in the program starts it. */
    SysExMultiMsgTimer multiMsgTimer;

private:
    std::deque<SysExTransaction*> inFlightQueue; // engine thread only; at most one entry

public:
    /** The two ports, the received-message buffer and the device-name lists. The
        connection panel opens ports by index through it.
    */
    MidiPortHolder ports;

private:
    std::atomic<bool> directPortsMode{ true };

    LegacyDeviceState legacyState;

public:
    /** Reply matcher and foot-controller display for models 0x10 and up; the emulator
        page reads the display through it.
    */
    Gen3DeviceState gen3State;

private:
    std::deque<SysExTransaction*> pendingQueue;
    juce::CriticalSection pendingLock;

    juce::MidiBuffer bufferedOutgoing;
    juce::CriticalSection bufferedOutgoingLock;
    juce::MidiBuffer bufferedIncoming;
    juce::CriticalSection bufferedIncomingLock;

    bool inputOpen = false;
    bool outputOpen = false;
    juce::CriticalSection flagsLock;

    juce::String savedInputName;
    juce::String savedOutputName;
    juce::CriticalSection savedNamesLock; // startProcessing writes them while the watchdog may read them

    juce::String reconnectInputName;
    juce::String reconnectOutputName;
    juce::CriticalSection reconnectLock;
    bool reconnectMode = false;
    juce::uint32 lastReconnectAttempt = 0;
    juce::uint32 lastPortCheck = 0;

    std::atomic<bool> paused{ false };
    std::atomic<bool> monitorEnabled{ false };
    juce::MidiBuffer monitorBuffer;
    juce::CriticalSection monitorLock;
    std::atomic<juce::int32> monitorByteCount{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiProcessing)
};

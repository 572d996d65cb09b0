#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/SysExSplitter.h"
#include "device/SysExTransaction.h"

#include <memory>

class MidiProcessing;

/**
    Sends a block of several SysEx messages to the device one message at a time.

    On each tick of its timer the sender looks at the transaction it sent last, ends the run
    when the device reports an error, the transaction timed out or the output is closed, and
    otherwise hands the next message of the block to the engine as a new SysExTransaction.
    At most one message of a run is in flight. Each message gets a time-out by its function
    byte, and the sender keeps a progress fraction.

    The engine holds one sender as a member and is its owner. Only startRun() starts a run.
*/
class SysExMultiMsgTimer final : private juce::Timer
{
public:
    /** The sender's states. stoppedState to timedOutState are final. */
    enum RunState
    {
        idleState = 0,         /**< constructed, never run */
        runningState = 1,      /**< the only state in which a tick does anything */
        heldState = 2,         /**< counts as running for stop(); a tick does nothing in it */
        stoppedState = 3,      /**< stopped from outside */
        doneState = 4,         /**< every message sent and the last one retired */
        deviceErrorState = 5,  /**< a status answer reported a result code that is not tolerated */
        outputClosedState = 6, /**< the output was not open when the next message was due */
        timedOutState = 7      /**< the transaction in flight timed out */
    };

    /** A time-out for the messages of one function; only the low 8 bits of functionId count. */
    struct FunctionTimeout
    {
        int functionId = 0;
        int timeoutMs = 0;
    };

    /** Everything a run is set up with. */
    struct RunSetup
    {
        /** The block of SysEx messages to send. */
        juce::MemoryBlock block;
        /** Model byte of the messages' header (0xFE: any model of this maker, 0xFF: any SysEx). */
        juce::uint8 modelByte = 0x10;
        /** Number of messages of the run for the progress fraction; 0 computes no progress. */
        juce::uint32 totalMessages = 0;
        /** Result codes of status answers that do not stop the run. */
        juce::Array<int> toleratedCodes;
        /** Per-function time-outs; the first entry for a function byte wins. */
        juce::Array<FunctionTimeout> functionTimeouts;
        /** When set, each message's transaction expects no reply. */
        bool noReplyExpected = false;
        /** Interval of the tick in milliseconds. */
        int timerIntervalMs = 10;
    };

    /** A sender with no owner, in idleState. */
    SysExMultiMsgTimer();

    /** A sender owned by the given engine (borrowed, not owned), in idleState. */
    explicit SysExMultiMsgTimer (MidiProcessing* engineOwner);

    /** Stops a running sender and deletes what it still owns. Called on the thread that
        destroys the engine, after the engine thread has stopped. */
    ~SysExMultiMsgTimer() override;

    //==============================================================================
    /** Sets up and starts a run on the message thread. Returns false, changing nothing, while
        a run is in runningState or heldState or while the transaction kept from an earlier
        run is still held by the engine. Resets the counts, the progress and the error code,
        sets runningState and starts the timer. */
    bool startRun (const RunSetup& setup);

    /** Index of the first functionTimeouts entry whose functionId has the given low 8 bits,
        or -1 when there is none. */
    int findTimeoutIndex (int functionByte) const;

    /** The state, read under stateLock. */
    RunState getState() const;

    /** Writes the state under stateLock. */
    void setState (RunState newState);

    /** Moves the progress fraction on by one hand-over and counts it. */
    void advanceProgress();

    /** In runningState or heldState: stops the timer, sets stoppedState and returns true;
        otherwise false. */
    bool stop();

    /** Deletes the held message. */
    void clearHeldMessage();

    /** Deletes the transaction sent last, under transactionLock, and returns true. While the
        engine still holds that transaction it is left alone and the result is false. */
    bool deleteCurrentTransaction();

    /** Sets the owning engine (borrowed). */
    void setOwner (MidiProcessing* engineOwner);

    /** The progress fraction, 0 to 0.9999. */
    double getProgress() const;

    /** The number of messages handed to the engine so far. */
    juce::uint32 getSentCount() const;

    /** The result code that stopped the run, 0 while none did. */
    int getDeviceErrorCode() const;

    /** Whether a transaction of the run is kept (in flight, or the one that ended it). */
    bool hasCurrentTransaction() const;

    /** Whether the tick timer runs. */
    bool isTicking() const;

    /** The interval the tick was started with, in milliseconds; 0 while it does not run. */
    using juce::Timer::getTimerInterval;

    /** One tick of a run; the timer calls it on the message thread. Tests may call it
        directly on the message thread instead of waiting for the timer. */
    void timerCallback() override;

private:
    /** Stops the timer, then writes the final state under stateLock. */
    void finishRun (RunState finalState);

    double progress = 0.0;
    MidiProcessing* owner = nullptr;
    SysExSplitter splitter;
    juce::uint32 totalMessages = 0;
    juce::CriticalSection stateLock;
    RunState state = idleState;
    std::unique_ptr<juce::MidiMessage> heldMessage;
    juce::CriticalSection progressLock;
    juce::uint32 sentCount = 0;
    int deviceErrorCode = 0;
    juce::CriticalSection transactionLock;
    std::unique_ptr<SysExTransaction> current;
    juce::Array<int> toleratedCodes;
    bool noReplyExpected = false;
    juce::Array<FunctionTimeout> functionTimeouts;
    int defaultTimeoutMs = SysExTransaction::defaultTimeoutMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SysExMultiMsgTimer)
};

#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/SysExTransaction.h"

#include <atomic>
#include <memory>
#include <vector>

class MidiProcessing;

/**
    The device worker: runs the device query or an IR upload on a thread of its own, so
    that their request-and-reply steps never block the message thread.

    Every request goes to the engine as a SysExTransaction; the worker polls it every 1 ms
    until the engine has retired it, and never has more than one of them in the engine.
    Progress (status text and file index) is published under statusLock.

    A worker does one job per start. Its owner deletes it only after its thread has ended.

    Stopping. Cancel (signalThreadShouldExit alone) is read at the start of each file and
    after each data chunk; it never ends a wait for a transaction. A stop at shutdown also
    ends such a wait within about 1 ms: stopWorker / requestShutdown, or the framework's
    stopThread, whose wake-up (notify) after the exit request the wait recognises. The
    worker then stops polling, keeps the transaction that the engine may still hold, and
    ends ("Thread exited" for an upload, -1 for a query). The engine's deletion releases
    that transaction, and the worker's destructor, which runs after it, frees it.
*/
class CommThread final : public juce::Thread
{
public:
    enum Mode
    {
        irTransferMode = 0,
        deviceQueryMode = 1
    };

    /** The final texts of an upload. */
    static constexpr const char* allSubmittedText = "All files successfully submitted";
    static constexpr const char* timedOutText = "Message timed out";
    static constexpr const char* exitedText = "Thread exited";

    /** Time-out of every request, in milliseconds. */
    static constexpr int transactionTimeoutMs = SysExTransaction::defaultTimeoutMs;

    /** No file is sent to a slot index of this value or more. */
    static constexpr int slotIndexLimit = 6144;

    /** Data chunks per IR and their size in bytes. */
    static constexpr int chunkCount = 8;
    static constexpr int chunkSize = 1024;

    /** Thread "IR CommThread", not started; engine = MidiProcessing::getInstance(). */
    CommThread();

    /** Releases the fields and a transaction that a shutdown left behind, once the engine
        no longer holds it. The owner deletes the worker only after its thread has ended. */
    ~CommThread() override;

    //==============================================================================
    /** Starts the device query; false, changing nothing, while the thread runs. Message thread. */
    bool startDeviceQuery();

    /** Starts an upload of the named files of the folder to consecutive slots from
        firstSlotIndex; false, changing nothing, while the thread runs. Message thread. */
    bool startIRTransfer (const juce::String& directory, const juce::StringArray& fileNames, int firstSlotIndex);

    /** The status text, the file index and the number of files, in one hold of statusLock;
        returns whether the thread runs. Any thread. */
    bool getStatus (juce::String& text, int& index, int& count) const;

    /** While the thread runs: true, nothing copied. After it has ended: model = the query's
        result (the answering model byte, or -1), false. Any thread. */
    bool getQueryResult (int& model) const;

    /** The job of the last start. Written before the thread starts. */
    int getMode() const noexcept { return mode; }

    /** Asks the worker to end for good: the exit request, plus the end of any wait for a
        transaction. Any thread; used at shutdown. */
    void requestShutdown();

    /** requestShutdown, then waits up to timeOutMs for the thread to end. Never kills the
        thread: returns false when it has not ended in time. Message thread. */
    bool stopWorker (int timeOutMs);

    //==============================================================================
    /** The thread body: the job of the mode. Called by the framework on the worker thread. */
    void run() override;

    /** The device query. Worker thread. */
    void runDeviceQuery();

    /** The IR upload. Worker thread. */
    void runIRTransfer();

    /** Polls t every 1 ms until the engine has retired it: 1 complete, 2 timed out, 0 for
        no transaction. A shutdown request ends the wait early with 0; the transaction is
        then kept by the worker until the engine has let go of it. Worker thread. */
    int waitForTransaction (SysExTransaction* t);

    /** Writes the status text and file index together under statusLock. Worker thread. */
    void setStatus (const juce::String& text, int index);

private:
    /** Queues the message as a transaction with transactionTimeoutMs and waits for it.
        Returns the finished transaction (state 1 or 2), or null when a shutdown ended the
        wait. */
    std::unique_ptr<SysExTransaction> sendAndWait (const juce::MidiMessage& message);

    /** One upload step: command 71, 72 (with the chunk) or 73 (with the slot index).
        True when the device answered with a command reply of status 0. */
    bool runUploadStep (int command, const juce::uint8* chunk, int slotIndex);

    /** Frees the transactions abandoned at shutdown that the engine has released. */
    void freeReleasedAbandoned();

    MidiProcessing* engine = nullptr;
    juce::String directory;
    juce::StringArray fileNames;
    juce::int32 firstSlotIndex = 0;
    juce::int32 queryResult = 0;
    juce::int32 mode = irTransferMode;
    juce::String statusText;
    juce::int32 currentFileIndex = 0;
    juce::CriticalSection statusLock;

    /** Set at shutdown: ends a wait for a transaction, which Cancel does not. */
    std::atomic<bool> shutdownRequested{ false };

    /** Set by the worker when a shutdown ended one of its waits. */
    std::atomic<bool> waitAbandoned{ false };

    /** Transactions whose wait a shutdown ended while the engine still held them; freed
        once the engine has released them (its deletion does). Worker thread while it
        runs, then the owner's thread. */
    std::vector<std::unique_ptr<SysExTransaction>> abandoned;

    /** Lets the tests see which transactions a shutdown left with the worker. */
    friend struct CommThreadTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommThread)
};

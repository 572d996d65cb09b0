/*
 * Sends a run of SysEx messages one at a time on the message thread. startRun loads the splitter
 * and resets the counts, and each timer tick inspects the transaction sent last. When that
 * transaction completed with no untolerated status result, the tick builds the next message's
 * transaction and queues it on the owning engine; otherwise it waits or ends the run. Three locks
 * guard separate state: stateLock the run state, progressLock the counters, and transactionLock
 * the current transaction and deviceErrorCode. timerCallback takes stateLock through getState
 * while it holds transactionLock.
 */
#include "device/SysExMultiMsgTimer.h"

#include "device/MidiProcessing.h"
#include "device/SysExCodec.h"

SysExMultiMsgTimer::SysExMultiMsgTimer() = default;

SysExMultiMsgTimer::SysExMultiMsgTimer (MidiProcessing* engineOwner)
    : owner (engineOwner)
{
}

SysExMultiMsgTimer::~SysExMultiMsgTimer()
{
    // A running sender is stopped first, so no further tick queues a new transaction while the one
    // it keeps is being torn down.
    const auto s = getState();

    if (s == runningState || s == heldState)
        stop();

    // This frees the transaction only when the engine no longer has it queued; otherwise the
    // release below drops it without freeing it.
    deleteCurrentTransaction();

    // The engine releases whatever it holds before its members are destroyed, so a
    // transaction can only still be held here when the sender outlives that release
    // (a sender destroyed on its own while its engine runs). Freeing it then would leave
    // the engine with a dangling pointer, so it is left to the engine instead.
    {
        const juce::ScopedLock tl (transactionLock);
        [[maybe_unused]] auto* stillHeld = current.release();
    }

    clearHeldMessage();
    // stop() above acts only in runningState or heldState, so this stops the timer in every other
    // state too.
    stopTimer();
}

//==============================================================================
bool SysExMultiMsgTimer::startRun (const RunSetup& setup)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const juce::ScopedLock tl (transactionLock);

    if (owner == nullptr)
        return false;

    const auto s = getState();

    if (s == runningState || s == heldState)
        return false;

    // Resetting current here would free a transaction the engine still queues, so a new run is
    // refused until the engine lets go.
    if (current != nullptr && current->isQueued())
        return false;

    current.reset();
    clearHeldMessage();

    splitter.setData (setup.block.getData(), setup.block.getSize(), setup.modelByte);
    totalMessages = setup.totalMessages;
    toleratedCodes = setup.toleratedCodes;
    functionTimeouts = setup.functionTimeouts;
    noReplyExpected = setup.noReplyExpected;
    deviceErrorCode = 0;

    {
        const juce::ScopedLock pl (progressLock);
        sentCount = 0;
        progress = 0.0;
    }

    setState (runningState);
    // jmax keeps the interval at 1 ms or more, so a setup interval of 0 or below still starts the
    // tick.
    startTimer (juce::jmax (1, setup.timerIntervalMs));
    return true;
}

int SysExMultiMsgTimer::findTimeoutIndex (int functionByte) const
{
    // Only the low 8 bits are compared, so a functionId of 0x164 matches function byte 0x64.
    for (int i = 0; i < functionTimeouts.size(); ++i)
        if ((functionTimeouts.getReference (i).functionId & 0xFF) == (functionByte & 0xFF))
            return i;

    return -1;
}

SysExMultiMsgTimer::RunState SysExMultiMsgTimer::getState() const
{
    const juce::ScopedLock sl (stateLock);
    return state;
}

void SysExMultiMsgTimer::setState (RunState newState)
{
    const juce::ScopedLock sl (stateLock);
    state = newState;
}

void SysExMultiMsgTimer::advanceProgress()
{
    const juce::ScopedLock pl (progressLock);

    // Progress uses the count before this hand-over. With totalMessages 4 the calls give 0, 0.25
    // and 0.5, and the fourth gives 0.9999, so progress never reaches 1.0.
    if (totalMessages != 0)
    {
        const auto ratio = static_cast<double> (sentCount) / static_cast<double> (totalMessages);

        if (ratio < 1.0)
            progress = ratio;

        if (sentCount == totalMessages - 1)
            progress = 0.9999;
    }

    ++sentCount;
}

bool SysExMultiMsgTimer::stop()
{
    const juce::ScopedLock sl (stateLock);

    if (state != runningState && state != heldState)
        return false;

    stopTimer();
    state = stoppedState;
    return true;
}

void SysExMultiMsgTimer::clearHeldMessage()
{
    heldMessage.reset();
}

bool SysExMultiMsgTimer::deleteCurrentTransaction()
{
    const juce::ScopedLock tl (transactionLock);

    // Never free a transaction that the engine may still use.
    if (current != nullptr && current->isQueued())
        return false;

    current.reset();
    return true;
}

void SysExMultiMsgTimer::setOwner (MidiProcessing* engineOwner)
{
    owner = engineOwner;
}

double SysExMultiMsgTimer::getProgress() const
{
    const juce::ScopedLock pl (progressLock);
    return progress;
}

juce::uint32 SysExMultiMsgTimer::getSentCount() const
{
    const juce::ScopedLock pl (progressLock);
    return sentCount;
}

int SysExMultiMsgTimer::getDeviceErrorCode() const
{
    const juce::ScopedLock tl (transactionLock);
    return deviceErrorCode;
}

bool SysExMultiMsgTimer::hasCurrentTransaction() const
{
    const juce::ScopedLock tl (transactionLock);
    return current != nullptr;
}

bool SysExMultiMsgTimer::isTicking() const
{
    return isTimerRunning();
}

//==============================================================================
void SysExMultiMsgTimer::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const juce::ScopedLock tl (transactionLock);

    if (owner == nullptr)
        return;

    if (getState() != runningState)
        return;

    // Starting as pending means that, with no transaction kept, the timed-out ending below cannot
    // fire.
    int lastState = SysExTransaction::pending;
    bool outputClosed = false;
    bool mayHandOver = true;

    if (current != nullptr)
    {
        const auto function = current->getFunction();
        lastState = current->getState();
        const auto numReplies = current->getNumReplies();

        if (lastState == SysExTransaction::timedOut)
        {
            // Looked up for a diagnostic; the sender shows no text.
            [[maybe_unused]] const auto functionName = getNameForId (SysExFunctionNameTable, function);
            mayHandOver = false;
        }
        else if (lastState == SysExTransaction::complete)
        {
            // The loop stops at the first untolerated result. With tolerated codes {3} and results
            // 3 then 5, the code becomes 5. Replies for another function, or that are not status
            // answers, are skipped.
            for (size_t i = 0; i < numReplies && deviceErrorCode == 0; ++i)
            {
                juce::MidiMessage reply;
                StatusAnswer answer;

                if (current->getReply (reply, i)
                    && parseStatusMessage (reply, answer)
                    && answer.function == function
                    && answer.result != 0
                    && ! toleratedCodes.contains (answer.result))
                {
                    deviceErrorCode = answer.result;
                }
            }

            // A transaction that reported an error is kept, so hasCurrentTransaction still shows
            // the one that ended the run.
            if (deviceErrorCode != 0)
                mayHandOver = false;
            else
                current.reset();
        }
        else
        {
            // Any other state means the transaction is still in flight, so this tick hands nothing
            // over and the next tick looks again.
            mayHandOver = false;
        }
    }

    if (mayHandOver)
    {
        if (! owner->isOutputOpen())
        {
            outputClosed = true;
        }
        else
        {
            juce::MemoryBlock block;

            if (splitter.getNextMessage (block))
            {
                auto t = std::make_unique<SysExTransaction> (defaultTimeoutMs);
                t->setMessage (juce::MidiMessage (block.getData(), static_cast<int> (block.getSize()), 0.0));

                // With no matching entry, the transaction keeps the default time-out it was built
                // with.
                const auto k = findTimeoutIndex (t->getFunction());

                if (k != -1)
                    t->setTimeout (functionTimeouts.getReference (k).timeoutMs);

                if (noReplyExpected)
                    t->expectedReplies = 0;

                // current owns the transaction and the engine gets only its pointer, so current
                // must outlive the engine's use of it.
                current = std::move (t);
                owner->queueTransaction (current.get());
                advanceProgress();
            }
        }
    }

    // The order of these tests decides the final state. Done needs nothing in flight and the
    // splitter exhausted, and a device error outranks a time-out.
    if (current == nullptr && splitter.getPosition() >= splitter.getDataSize())
        finishRun (doneState);
    else if (deviceErrorCode != 0)
        finishRun (deviceErrorState);
    else if (lastState == SysExTransaction::timedOut)
        finishRun (timedOutState);
    else if (outputClosed)
        finishRun (outputClosedState);
}

void SysExMultiMsgTimer::finishRun (RunState finalState)
{
    stopTimer();
    setState (finalState);
}

/*
 * Runs an engine thread that sends queued SysEx transactions one at a time over the MidiPortHolder
 * it owns and matches the replies to them. Callers queue transactions. Each pass of run takes the
 * received messages, feeds SysEx ones to matchReply, retires the transaction in flight once it
 * completes or times out, and sends the next pending one if the output is open. The same thread
 * checks the ports about once a second and reopens vanished ones by their saved names; in
 * reconnect mode it instead retries opening the reconnect names. A message-thread timer refreshes
 * the device lists. The backend and clock come from a process-wide slot that must be filled before
 * the instance is built.
 */
#include "device/MidiProcessing.h"
#include "device/SysExCodec.h"

#include <algorithm>
#include <mutex>

JUCE_IMPLEMENT_SINGLETON (MidiProcessing)

namespace
{
/** The backend and the clock that the next engine will be built with; null means JUCE's. */
struct NextBackend
{
    // Guards both fields between the setters and the next constructor.
    std::mutex lock;
    // Moved out by the next constructor, which leaves it null, so later instances get JUCE's
    // backend unless a new one is set.
    std::unique_ptr<MidiPortBackend> backend;
    MillisecondClock clock;
};

NextBackend& getNextBackend()
{
    // A function-local static built on first use, so setters called before any instance exists
    // still find it.
    static NextBackend next;
    return next;
}

std::unique_ptr<MidiPortBackend> takeNextBackend()
{
    auto& next = getNextBackend();
    const std::lock_guard<std::mutex> lock (next.lock);
    return std::move (next.backend);
}

MillisecondClock takeNextClock()
{
    auto& next = getNextBackend();
    const std::lock_guard<std::mutex> lock (next.lock);
    auto clock = std::move (next.clock);
    // Cleared explicitly after the move, so the next instance falls back to the system clock
    // unless a new clock is set.
    next.clock = nullptr;
    return clock != nullptr ? clock : systemMillisecondClock();
}

// Because the checks below return on <=, each interval counts as passed only after more than 1000
// ms.
constexpr juce::uint32 portCheckIntervalMs = 1000;
constexpr juce::uint32 reconnectIntervalMs = 1000;
constexpr int deviceListRefreshIntervalMs = 2000;
constexpr int threadStopTimeoutMs = 5000;
} // namespace

//==============================================================================
void MidiProcessing::setBackendForNextInstance (std::unique_ptr<MidiPortBackend> backend)
{
    auto& next = getNextBackend();
    const std::lock_guard<std::mutex> lock (next.lock);
    next.backend = std::move (backend);
}

void MidiProcessing::setClockForNextInstance (MillisecondClock clock)
{
    auto& next = getNextBackend();
    const std::lock_guard<std::mutex> lock (next.lock);
    next.clock = std::move (clock);
}

// The pending clock and backend are taken during member initialisation, so they must be set before
// the singleton is created.
MidiProcessing::MidiProcessing()
    : juce::Thread ("MidiProcessing")
    , millisecondClock (takeNextClock())
    , multiMsgTimer (this)
    , ports (takeNextBackend())
{
    // The device lists stay empty until the first timer tick, 2000 ms after construction.
    JUCE_ASSERT_MESSAGE_THREAD

    startTimer (deviceListRefreshIntervalMs);
}

MidiProcessing::~MidiProcessing()
{
    JUCE_ASSERT_MESSAGE_THREAD

    stopTimer();
    // The thread is stopped first, so releaseHeldTransactions can empty inFlightQueue, which
    // otherwise only the engine pass touches, without a lock.
    stopProcessing();

    // Nobody may be left waiting on a transaction that this engine will never retire.
    releaseHeldTransactions();

    clearSingletonInstance();
}

void MidiProcessing::releaseHeldTransactions()
{
    std::deque<SysExTransaction*> held;
    // The in-flight transaction comes first, then the pending ones in queue order. Each is marked
    // timed out and unqueued, which hands it back to its creator.
    held.swap (inFlightQueue);

    {
        const juce::ScopedLock sl (pendingLock);
        held.insert (held.end(), pendingQueue.begin(), pendingQueue.end());
        pendingQueue.clear();
    }

    for (auto* t : held)
    {
        t->setState (SysExTransaction::timedOut);
        t->setQueued (false);
    }
}

juce::uint32 MidiProcessing::getMillisecondCounter() const
{
    return millisecondClock();
}

//==============================================================================
bool MidiProcessing::queueTransaction (SysExTransaction* t)
{
    if (t == nullptr)
        return false;

    const juce::ScopedLock sl (pendingLock);
    // Marked queued and appended under pendingLock, so the engine thread takes transactions whole
    // and in first-in, first-out order.
    t->setQueued (true);
    pendingQueue.push_back (t);
    return true;
}

bool MidiProcessing::withdrawTransaction (SysExTransaction* t)
{
    {
        const juce::ScopedLock sl (pendingLock);
        // Only pending transactions can be withdrawn. One already in flight gives false and is
        // left to the engine to retire.
        const auto found = std::find (pendingQueue.begin(), pendingQueue.end(), t);

        if (found == pendingQueue.end())
            return false;

        pendingQueue.erase (found);
    }

    // Out of the queue, the engine thread can no longer take it.
    t->setState (SysExTransaction::timedOut);
    t->setQueued (false);
    return true;
}

bool MidiProcessing::startProcessing()
{
    jassert (isMessageOrEngineThread());

    juce::String inputText, outputText;
    const bool hasInput = ports.getInputName (inputText);
    const bool hasOutput = ports.getOutputName (outputText);

    // These become the names the port check reopens by. With no port open both are cleared and the
    // thread is not started.
    setSavedNames (inputText, outputText);

    if (! hasInput && ! hasOutput)
        return false;

    directPortsMode = true;
    setInputOpen (hasInput);
    setOutputOpen (hasOutput);

    // On the engine thread (the reconnect step) the thread runs already. Starting it from
    // there would take the thread's start/stop lock, which stopProcessing holds on the message
    // thread while it waits for this very thread to end. A stop under way wins: the thread
    // ends after this pass, and the stop then clears the flags set here.
    if (isEngineThread())
        return true;

    // A thread that was told to end itself (the reconnect step's failure path) may still be
    // finishing its pass; let it end so that it can be started afresh.
    if (isThreadRunning() && threadShouldExit())
        waitForThreadToExit (threadStopTimeoutMs);

    startThread();
    return true;
}

bool MidiProcessing::isEngineThread() const
{
    // Compares the running thread with this one, so the result is false on the message thread and
    // on any other thread.
    return juce::Thread::getCurrentThread() == static_cast<const juce::Thread*> (this);
}

bool MidiProcessing::isMessageOrEngineThread() const
{
    return isEngineThread() || juce::MessageManager::existsAndIsCurrentThread();
}

bool MidiProcessing::mayRunEnginePass() const
{
    // A pass may run elsewhere only while the thread is not running, so two passes never share the
    // unlocked in-flight queue and timestamps.
    return isEngineThread() || ! isThreadRunning();
}

void MidiProcessing::stopProcessing()
{
    jassert (isMessageOrEngineThread());

    if (isEngineThread())
        signalThreadShouldExit(); // the thread cannot wait for itself: it ends after this pass
    else
        stopThread (threadStopTimeoutMs);

    // The flags are cleared even on the engine thread, which is still finishing its pass.
    setInputOpen (false);
    setOutputOpen (false);
    directPortsMode = true;
}

bool MidiProcessing::closePorts()
{
    jassert (isMessageOrEngineThread());

    stopProcessing();

    // Both ports are closed before their results are combined, so the first close never keeps the
    // second from running.
    const bool inputWasOpen = ports.closeInput();
    const bool outputWasOpen = ports.closeOutput();
    return inputWasOpen || outputWasOpen;
}

bool MidiProcessing::isRunning() const
{
    return isThreadRunning();
}

bool MidiProcessing::isConnected() const
{
    const juce::ScopedLock sl (flagsLock);
    return inputOpen && outputOpen;
}

bool MidiProcessing::isOutputOpen() const
{
    const juce::ScopedLock sl (flagsLock);
    return outputOpen;
}

void MidiProcessing::setInputOpen (bool isOpen)
{
    const juce::ScopedLock sl (flagsLock);
    inputOpen = isOpen;
}

void MidiProcessing::setOutputOpen (bool isOpen)
{
    const juce::ScopedLock sl (flagsLock);
    outputOpen = isOpen;
}

juce::StringArray MidiProcessing::getInputDeviceNames() const { return ports.getInputNames(); }
juce::StringArray MidiProcessing::getOutputDeviceNames() const { return ports.getOutputNames(); }

bool MidiProcessing::openInput (int index) { return ports.openInput (index); }
bool MidiProcessing::openOutput (int index) { return ports.openOutput (index); }
bool MidiProcessing::openInputByName (const juce::String& text) { return ports.openInputByName (text); }
bool MidiProcessing::openOutputByName (const juce::String& text) { return ports.openOutputByName (text); }
bool MidiProcessing::openInputNamed (const juce::String& name) { return openChosenPort (true, name); }
bool MidiProcessing::openOutputNamed (const juce::String& name) { return openChosenPort (false, name); }

bool MidiProcessing::openChosenPort (bool isInput, const juce::String& name)
{
    jassert (isMessageOrEngineThread());

    // The watchdog looks at the ports and reopens them under the same lock, so it never
    // finds a port closed by this choice while the port before is still the one to reopen.
    const juce::ScopedLock portChange (ports.getPortLock());
    // ports takes portLock again inside this call. JUCE's CriticalSection is re-entrant, so the
    // nested lock on the same thread does not block.
    const bool opened = isInput ? ports.openInputNamed (name) : ports.openOutputNamed (name);

    {
        // A failed choice clears the saved name, so the port check does not reopen the port this
        // choice was meant to replace.
        const juce::ScopedLock sl (savedNamesLock);
        (isInput ? savedInputName : savedOutputName) = opened ? name : juce::String();
    }

    // An opened port's flag is set by startProcessing, which follows every opening; a
    // port that did not open counts as closed from now on.
    if (! opened && isInput)
        setInputOpen (false);
    else if (! opened)
        setOutputOpen (false);

    return opened;
}

bool MidiProcessing::closeInput() { return ports.closeInput(); }
bool MidiProcessing::closeOutput() { return ports.closeOutput(); }

void MidiProcessing::cancelReconnect()
{
    const juce::ScopedLock sl (reconnectLock);
    // run reads this only at the start of a pass, so a reconnect attempt already under way still
    // finishes.
    reconnectMode = false;
}

void MidiProcessing::setSavedNames (const juce::String& inputText, const juce::String& outputText)
{
    const juce::ScopedLock sl (savedNamesLock);
    savedInputName = inputText;
    savedOutputName = outputText;
}

//==============================================================================
void MidiProcessing::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto inputs = ports.listInputDevices();
    const auto outputs = ports.listOutputDevices();

    ports.setInputNames (inputs);
    ports.setOutputNames (outputs);
}

//==============================================================================
void MidiProcessing::run()
{
    while (! threadShouldExit())
    {
        bool reconnecting = false;

        {
            const juce::ScopedLock sl (reconnectLock);
            // Copied under the lock once per pass, so each pass follows one mode even if
            // cancelReconnect runs during it.
            reconnecting = reconnectMode;
        }

        if (reconnecting)
        {
            tryReconnect();
        }
        else
        {
            processMessages();
            checkPorts();
        }

        // Timeouts and intervals are measured by the clock, not by counting these 1 ms pauses.
        juce::Thread::sleep (1);
    }
}

bool MidiProcessing::matchReply (SysExTransaction* current, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 1 || message.getRawData()[0] != SysEx::startByte)
        return false;

    juce::uint8 model = 0;

    // A readable model at or above modelVornex3 goes to gen3State; anything else, including a
    // model that cannot be read, goes to legacyState.
    if (getSysExModel (message, model) && model >= SysEx::modelVornex3)
        return gen3State.matchReply (current, message);

    return legacyState.matchReply (current, message);
}

bool MidiProcessing::takeNextPending (SysExTransaction*& out)
{
    // While paused, pending transactions stay queued; one already in flight still completes or
    // times out.
    if (paused)
        return false;

    const juce::ScopedLock sl (pendingLock);

    if (pendingQueue.empty())
        return false;

    out = pendingQueue.front();
    pendingQueue.pop_front();
    return true;
}

void MidiProcessing::processMessages()
{
    jassert (mayRunEnginePass());

    // A transaction counts as current only when exactly one is in flight, which holds because the
    // send step below sends only into an empty queue.
    auto* current = inFlightQueue.size() == 1 ? inFlightQueue.front() : nullptr;

    juce::MidiBuffer received;

    if (directPortsMode)
        ports.takeIncoming (received);
    else
        takeBufferedIncoming (received);

    if (monitorEnabled)
    {
        const juce::ScopedLock sl (monitorLock);
        monitorBuffer.addEvents (received, 0, -1, 0);
    }

    for (const auto metadata : received)
    {
        const auto message = metadata.getMessage();

        // The count covers every received message, not only SysEx.
        if (monitorEnabled)
            monitorByteCount += message.getRawDataSize();

        if (message.getRawDataSize() < 1 || message.getRawData()[0] != SysEx::startByte)
            continue;

        // matchReply runs for every SysEx message even with nothing in flight. Only a match while
        // a transaction is current records a reply, stamped with the clock.
        if (matchReply (current, message) && current != nullptr)
            current->addReply (message, getMillisecondCounter());
    }

    if (current != nullptr)
    {
        // A transaction that expects no reply completes on the first pass after it was sent.
        if (current->expectedReplies == 0)
            current->setState (SysExTransaction::complete);

        const auto state = current->getRawState();
        const bool timedOut = current->checkTimedOut (getMillisecondCounter());

        // Once the current transaction is retired, the next one can be sent in this same pass.
        if (state == SysExTransaction::complete || timedOut)
        {
            inFlightQueue.pop_front();
            current->setQueued (false); // from here on the creator owns it again
        }
    }

    SysExTransaction* next = nullptr;

    if (inFlightQueue.empty() && takeNextPending (next))
    {
        // With the output closed, pending transactions fail as timed out, one per pass, instead of
        // waiting.
        if (isOutputOpen())
        {
            // The transaction is marked sent and put in flight before the send, so its timeout
            // counts from just before the message leaves.
            next->markSent (getMillisecondCounter());
            inFlightQueue.push_back (next);

            if (directPortsMode)
                ports.sendMessageNow (next->message);
            else
                addOutgoing (next->message);
        }
        else
        {
            next->setState (SysExTransaction::timedOut);
            next->setQueued (false);
        }
    }
}

void MidiProcessing::checkPorts()
{
    jassert (mayRunEnginePass());

    const auto now = getMillisecondCounter();

    // Checks only in direct mode, and at most once per interval of the clock.
    if (! directPortsMode || elapsedBetween (lastPortCheck, now) <= portCheckIntervalMs)
        return;

    // Looking at the ports and reopening them is one step: a port change on the message
    // thread cannot be seen half done (closed, not yet reopened) and answered with a
    // reopening of the old port.
    const juce::ScopedLock portChange (ports.getPortLock());

    const bool inputListed = ports.isInputStillListed();
    // The flags follow the listing on every check, so a vanished port counts as closed even before
    // any reopening.
    setInputOpen (inputListed);

    const bool outputListed = ports.isOutputStillListed();
    setOutputOpen (outputListed);

    juce::String inputText, outputText;

    {
        const juce::ScopedLock sl (savedNamesLock);
        inputText = savedInputName;
        outputText = savedOutputName;
    }

    // An empty saved name is skipped, since empty text would open the first listed input. The
    // saved name is matched as a substring, so a saved "Keys" can reopen as "Keys (2)". A reopened
    // port's flag stays false until the next check finds it listed.
    if (inputText.isNotEmpty() && ! inputListed)
    {
        ports.closeInput();
        ports.openInputByName (inputText);
    }

    if (outputText.isNotEmpty() && ! outputListed)
    {
        ports.closeOutput();
        ports.openOutputByName (outputText);
    }

    // Stamped even when reopening failed, so a missing device is retried once per interval.
    lastPortCheck = now;
}

void MidiProcessing::tryReconnect()
{
    jassert (mayRunEnginePass());

    const auto now = getMillisecondCounter();

    if (elapsedBetween (lastReconnectAttempt, now) <= reconnectIntervalMs)
        return;

    // On success reconnect mode ends and the regular port check takes over; on failure the stamp
    // holds the next attempt back by the interval.
    if (reopenPortsByName (reconnectInputName, reconnectOutputName))
    {
        {
            const juce::ScopedLock sl (reconnectLock);
            reconnectMode = false;
        }

        lastReconnectAttempt = 0;
    }
    else
    {
        lastReconnectAttempt = now;
    }
}

bool MidiProcessing::reopenPortsByName (const juce::String& inputText, const juce::String& outputText)
{
    jassert (mayRunEnginePass());

    // When no input opens, the output is left untouched and the thread keeps running, so it tries
    // again after the interval.
    if (! ports.openInputByName (inputText))
        return false;

    if (ports.openOutputByName (outputText))
    {
        // On the engine thread, startProcessing only saves the names and sets the flags, since the
        // thread already runs.
        startProcessing();
        return true;
    }

    // On the engine thread, closePorts signals the thread to end after this pass, so a failed
    // output stops reconnect retries until processing is started again.
    closePorts();
    return false;
}

bool MidiProcessing::addOutgoing (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (bufferedOutgoingLock);
    // In buffered mode, messages are queued here at position 0 instead of being sent through the
    // holder.
    bufferedOutgoing.addEvent (message, 0);
    return true;
}

bool MidiProcessing::takeBufferedIncoming (juce::MidiBuffer& out)
{
    const juce::ScopedLock sl (bufferedIncomingLock);

    if (! bufferedIncoming.isEmpty())
    {
        out.addEvents (bufferedIncoming, 0, -1, 0);
        bufferedIncoming.clear();
    }

    return true;
}

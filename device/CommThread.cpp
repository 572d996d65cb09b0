#include "device/CommThread.h"

#include "device/MidiProcessing.h"
#include "device/SysExCodec.h"

#include <algorithm>

CommThread::CommThread()
    : juce::Thread ("IR CommThread")
    , engine (MidiProcessing::getInstance())
{
}

CommThread::~CommThread()
{
    freeReleasedAbandoned();

    // A transaction the engine still holds must not be freed under it. That can only
    // happen when the worker is deleted before the engine that holds the transaction;
    // it is then left to the engine rather than freed.
    for (auto& t : abandoned)
        [[maybe_unused]] auto* stillHeld = t.release();
}

//==============================================================================
bool CommThread::startDeviceQuery()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return false;

    freeReleasedAbandoned();
    queryResult = 0;
    mode = deviceQueryMode;
    shutdownRequested = false;
    waitAbandoned = false;
    startThread();
    return true;
}

bool CommThread::startIRTransfer (const juce::String& folder, const juce::StringArray& names, int firstSlot)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        return false;

    freeReleasedAbandoned();
    directory = folder;
    fileNames = names;
    firstSlotIndex = firstSlot;
    mode = irTransferMode;
    shutdownRequested = false;
    waitAbandoned = false;
    startThread();
    return true;
}

bool CommThread::getStatus (juce::String& text, int& index, int& count) const
{
    const juce::ScopedLock sl (statusLock);
    text = statusText;
    index = currentFileIndex;
    count = fileNames.size();
    return isThreadRunning();
}

bool CommThread::getQueryResult (int& model) const
{
    if (isThreadRunning())
        return true;

    model = queryResult;
    return false;
}

void CommThread::setStatus (const juce::String& text, int index)
{
    jassert (juce::Thread::getCurrentThread() == this);

    const juce::ScopedLock sl (statusLock);
    statusText = text;
    currentFileIndex = index;
}

void CommThread::requestShutdown()
{
    shutdownRequested = true;
    signalThreadShouldExit();
    notify();
}

bool CommThread::stopWorker (int timeOutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    requestShutdown();
    return waitForThreadToExit (timeOutMs);
}

//==============================================================================
void CommThread::run()
{
    if (mode == irTransferMode)
        runIRTransfer();
    else if (mode == deviceQueryMode)
        runDeviceQuery();
}

int CommThread::waitForTransaction (SysExTransaction* t)
{
    jassert (juce::Thread::getCurrentThread() == this);

    if (t == nullptr)
        return 0;

    for (;;)
    {
        const auto state = t->getState();

        if (state == SysExTransaction::complete)
            return 1;

        if (state == SysExTransaction::timedOut)
            return 2;

        // Cancel alone (the exit request) never ends a wait. A stop at shutdown does:
        // requestShutdown, or the framework's stopThread, which raises the exit request
        // and wakes this wait.
        const bool woken = wait (1);

        if (shutdownRequested || (woken && threadShouldExit()))
        {
            waitAbandoned = true;
            return 0;
        }
    }
}

std::unique_ptr<SysExTransaction> CommThread::sendAndWait (const juce::MidiMessage& message)
{
    auto t = std::make_unique<SysExTransaction> (transactionTimeoutMs);
    t->setMessage (message);

    if (engine == nullptr || ! engine->queueTransaction (t.get()))
    {
        // Never handed over: it can only end as timed out.
        t->setState (SysExTransaction::timedOut);
        return t;
    }

    if (waitForTransaction (t.get()) == 0)
    {
        // The engine may still hold it: keep it until the engine lets go.
        abandoned.push_back (std::move (t));
        return nullptr;
    }

    return t;
}

void CommThread::freeReleasedAbandoned()
{
    abandoned.erase (std::remove_if (abandoned.begin(), abandoned.end(),
                                     [] (const std::unique_ptr<SysExTransaction>& t)
                                     { return ! t->isQueued(); }),
                     abandoned.end());
}

//==============================================================================
void CommThread::runDeviceQuery()
{
    jassert (juce::Thread::getCurrentThread() == this);

    juce::MidiMessage query;
    buildDeviceQueryMessage (query);

    queryResult = -1;

    const auto t = sendAndWait (query);

    if (t != nullptr && t->getState() == SysExTransaction::complete)
    {
        juce::MidiMessage reply;

        if (t->getReply (reply, 0))
        {
            const auto* bytes = reply.getRawData();
            const auto size = reply.getRawDataSize();

            if (size > 7 && bytes[0] == SysEx::startByte && bytes[SysEx::functionOffset] == SYSEX_STATUS_MSG && bytes[7] == 0)
                queryResult = bytes[SysEx::modelOffset];
        }
    }
}

bool CommThread::runUploadStep (int command, const juce::uint8* chunk, int slotIndex)
{
    juce::MidiMessage message;
    bool built = false;

    // The builders take commandRecordLock themselves, only while they build.
    if (command == CMD_IR_BEGIN)
        built = buildIRBeginCommand (message);
    else if (command == CMD_IR_DATA)
        built = buildIRDataCommand (message, chunk);
    else if (command == CMD_IR_STORE)
        built = buildIRStoreCommand (message, slotIndex);

    if (! built)
        return false;

    const auto t = sendAndWait (message);

    if (t == nullptr || t->getState() != SysExTransaction::complete)
        return false;

    juce::MidiMessage reply;

    if (! t->getReply (reply, 0))
        return false;

    // Parsed into lastCommandReply under commandRecordLock; a reply that is no command
    // reply (a status answer, say) fails the step whatever the previous reply said.
    return getCommandReplyStatus (reply) == 0;
}

void CommThread::runIRTransfer()
{
    jassert (juce::Thread::getCurrentThread() == this);

    const int fileCount = fileNames.size();
    int i = 0;
    bool ok = true;
    bool exitSeen = false;
    int slot = firstSlotIndex;

    // The folder as the scan took it: an absolute path as given (a relative one, which the
    // page never passes, is taken against the working directory rather than asserting).
    // Each file is then exactly that folder, a separator and the listed name. The name is
    // never parsed as a path: File's path helpers take a name that starts with "~" for an
    // absolute path, so "~cab.syx" would be read from the working directory instead of the
    // folder, a file other than the one listed.
    const auto folderPath = juce::File::addTrailingSeparator (
        juce::File::getCurrentWorkingDirectory().getChildFile (directory).getFullPathName());

    juce::HeapBlock<juce::uint8> irBuffer;

    while (i < fileCount)
    {
        if (slot >= slotIndexLimit)
        {
            ok = false;
            break;
        }

        const bool exitNow = threadShouldExit();
        exitSeen = exitNow;

        // A fresh, zeroed buffer per file: the part of the chunks that a short IR does
        // not fill is sent as zeros, never as what the previous file left.
        irBuffer.calloc (irBufferByteCount);

        setStatus (fileNames[i], i);

        juce::MemoryBlock fileData;

        if (! readIRFile (juce::File::createFileWithoutCheckingPath (folderPath + fileNames[i]), fileData))
        {
            ok = false;
            ++i;
            break;
        }

        if (! decodeIRFile (fileData, irBuffer.get(), irBufferWordCount))
        {
            ok = false;
            ++i;
            break;
        }

        if (! exitNow)
            ok = runUploadStep (CMD_IR_BEGIN, nullptr, 0);

        int chunksSent = 0;

        for (int k = 0; k < chunkCount && ok && ! exitSeen; ++k)
        {
            ok = runUploadStep (CMD_IR_DATA, irBuffer.get() + k * chunkSize, 0);
            ++chunksSent;
            exitSeen = threadShouldExit();
        }

        if (chunksSent == chunkCount && ok && ! exitSeen)
            ok = runUploadStep (CMD_IR_STORE, nullptr, slot);

        ++slot;
        ++i;

        if (! ok || exitSeen)
            break;
    }

    if (exitSeen || waitAbandoned)
        setStatus (exitedText, i);
    else if (ok && i == fileCount)
        setStatus (allSubmittedText, i);
    else
        setStatus (timedOutText, i);

    irBuffer.free();
}

#include "device/SysExMultiMsgTimer.h"

#if __has_include("device/SysExTransaction.h")
 #include "device/SysExTransaction.h"
 #define VORNEX_HAS_TRANSACTION 1
#else
 #define VORNEX_HAS_TRANSACTION 0
class SysExTransaction {}; // placeholder until the transaction record is in the tree
#endif

SysExMultiMsgTimer::SysExMultiMsgTimer() = default;

SysExMultiMsgTimer::SysExMultiMsgTimer (MidiProcessing* engineOwner)
    : owner (engineOwner)
{
}

SysExMultiMsgTimer::~SysExMultiMsgTimer()
{
    const auto s = getState();

    if (s == runningState || s == heldState)
        stop();

    deleteCurrentTransaction();
    clearHeldMessage();
    stopTimer();
}

bool SysExMultiMsgTimer::startRun (const RunSetup&)
{
    return false;
}

int SysExMultiMsgTimer::findTimeoutIndex (int functionByte) const
{
    for (int i = 0; i < functionTimeouts.size(); ++i)
        if ((functionTimeouts.getReference (i).functionId & 0xFF) == (functionByte & 0xFF))
            return i;

    return -1;
}

int SysExMultiMsgTimer::getState() const
{
    const juce::ScopedLock sl (stateLock);
    return state;
}

void SysExMultiMsgTimer::setState (int newState)
{
    const juce::ScopedLock sl (stateLock);
    state = newState;
}

void SysExMultiMsgTimer::advanceProgress()
{
    const juce::ScopedLock sl (progressLock);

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

void SysExMultiMsgTimer::deleteCurrentTransaction()
{
    const juce::ScopedLock sl (transactionLock);
    current.reset();
}

void SysExMultiMsgTimer::setOwner (MidiProcessing* engineOwner)
{
    owner = engineOwner;
}

double SysExMultiMsgTimer::getProgress() const
{
    const juce::ScopedLock sl (progressLock);
    return progress;
}

juce::uint32 SysExMultiMsgTimer::getSentCount() const
{
    const juce::ScopedLock sl (progressLock);
    return sentCount;
}

int SysExMultiMsgTimer::getDeviceErrorCode() const
{
    return deviceErrorCode;
}

bool SysExMultiMsgTimer::isTicking() const
{
    return isTimerRunning();
}

void SysExMultiMsgTimer::timerCallback()
{
}

void SysExMultiMsgTimer::finishRun (int finalState)
{
    stopTimer();
    setState (finalState);
}

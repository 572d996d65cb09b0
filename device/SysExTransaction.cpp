/*
 * Carries one SysEx request through its life. It starts with the message F0 F7 in the pending
 * state. The engine stamps the send time, adds replies until expectedReplies of them are stored,
 * and polls for time-out. getState reads pending for as long as the queued flag is set. Each field
 * group has its own CriticalSection.
 */
#include "device/SysExTransaction.h"

namespace
{
const juce::uint8 emptySysEx[]{ 0xF0, 0xF7 };

/** |now - then| taken from the signed 32-bit difference, so a wrap of the counter
    between the two readings gives the small interval that really passed.
*/
juce::uint32 elapsedBetween (juce::uint32 then, juce::uint32 now) noexcept
{
    // Example: then 0xFFFFFFF0 and now 0x10 give 0x20, which is 32 ms.
    const auto difference = (juce::int32) (now - then);
    // If now reads earlier than then, the negative difference is flipped to its size.
    return difference < 0 ? 0u - (juce::uint32) difference : (juce::uint32) difference;
}
} // namespace

SysExTransaction::SysExTransaction (int timeout)
    : message (emptySysEx, (int) sizeof (emptySysEx), 0.0)
    , timeoutMs (timeout)
{
}

SysExTransaction::~SysExTransaction() = default;

int SysExTransaction::getState() const
{
    {
        const juce::ScopedLock sl (queuedLock);

        // queuedLock is released before stateLock is taken, so these two locks are never held
        // together.
        if (queued)
            return pending;
    }

    const juce::ScopedLock sl (stateLock);
    return state;
}

size_t SysExTransaction::getNumReplies() const
{
    const juce::ScopedLock sl (repliesLock);
    return replies.size();
}

bool SysExTransaction::getReply (juce::MidiMessage& out, size_t index) const
{
    const juce::ScopedLock sl (repliesLock);

    if (index >= replies.size())
        return false;

    out = replies[index];
    return true;
}

bool SysExTransaction::addReply (const juce::MidiMessage& reply)
{
    return addReply (reply, juce::Time::getMillisecondCounter());
}

bool SysExTransaction::addReply (const juce::MidiMessage& reply, juce::uint32 nowMs)
{
    // A final state drops the reply before it is stored.
    if (getRawState() == complete)
        return false;

    const juce::ScopedLock sl (repliesLock);
    replies.push_back (reply);

    // With expectedReplies 0, the count after the push is at least 1 and never equal to it, so
    // such replies never complete the transaction.
    if (replies.size() != expectedReplies)
    {
        // Not the last reply yet: the device gets another full time-out for the next one.
        markSent (nowMs);
        return false;
    }

    // stateLock is taken while repliesLock is still held, which follows the documented nesting
    // order.
    setState (complete);
    return true;
}

bool SysExTransaction::checkTimedOut()
{
    return checkTimedOut (juce::Time::getMillisecondCounter());
}

bool SysExTransaction::checkTimedOut (juce::uint32 nowMs)
{
    if (getRawState() == complete)
        return false;

    const juce::ScopedLock sl (timeLock);

    // A send time of 0 means not sent, so an unsent transaction never times out.
    if (sendTime == 0)
        return false;

    // The test is strictly greater: sent at 5000 with timeoutMs 1000, it is not timed out at 6000
    // but is at 6001.
    if (elapsedBetween (sendTime, nowMs) > (juce::uint32) timeoutMs)
    {
        setState (timedOut);
        return true;
    }

    return false;
}

void SysExTransaction::markSent()
{
    markSent (juce::Time::getMillisecondCounter());
}

void SysExTransaction::markSent (juce::uint32 nowMs)
{
    const juce::ScopedLock sl (timeLock);
    sendTime = nowMs;
}

juce::uint8 SysExTransaction::getFunction() const
{
    const auto* bytes = message.getRawData();

    // The F0 F7 default has no byte 5, so it yields 0.
    if (bytes != nullptr && message.getRawDataSize() > 5 && bytes[0] == 0xF0)
        return bytes[5];

    return 0;
}

void SysExTransaction::setMessage (const juce::MidiMessage& m)
{
    message = m;
}

bool SysExTransaction::isQueued() const
{
    const juce::ScopedLock sl (queuedLock);
    return queued;
}

void SysExTransaction::setQueued (bool shouldBeQueued)
{
    const juce::ScopedLock sl (queuedLock);
    queued = shouldBeQueued;
}

int SysExTransaction::getRawState() const
{
    const juce::ScopedLock sl (stateLock);
    return state;
}

void SysExTransaction::setState (int newState)
{
    const juce::ScopedLock sl (stateLock);
    state = newState;
}

void SysExTransaction::setTimeout (int ms)
{
    timeoutMs = ms;
}

void SysExTransaction::reset (int newTimeoutMs)
{
    // No lock is taken here.
    state = pending;
    queued = false;
    sendTime = 0;
    expectedReplies = 1;
    timeoutMs = newTimeoutMs;
}

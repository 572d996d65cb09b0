#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

//==============================================================================
/**
    One SysEx request to the device together with the replies matched to it.

    The creator builds it on the heap, sets the message (and expectedReplies to 0 when
    the message expects no answer), hands it to MidiProcessing::queueTransaction and from
    then on only polls getState(). The engine thread sends it, feeds it the replies that
    the reply matchers accept, completes it or times it out, and finally clears the
    queued flag. Once getState() reads complete or timedOut the creator may read the
    replies and delete it.

    Each group of fields has its own lock. Where two are held at once they nest as
    repliesLock around timeLock and around stateLock, and timeLock around stateLock.
*/
class SysExTransaction
{
public:
    /** Values of state. complete and timedOut are final. */
    static constexpr int pending = 0;
    static constexpr int complete = 1;
    static constexpr int timedOut = 2;

    /** Message F0 F7, no replies, pending, not queued, not sent, one reply expected. */
    explicit SysExTransaction (int timeoutMs);
    ~SysExTransaction();

    /** 0 while the engine holds the transaction (queued), otherwise the state.
        A final value (1 or 2) is the creator's leave to read the replies and delete it.
        Any thread.
    */
    int getState() const;

    /** Number of replies received so far. Any thread. */
    size_t getNumReplies() const;

    /** Copies reply index into out and returns true; false with out unchanged when
        index is not below the number of replies. Any thread.
    */
    bool getReply (juce::MidiMessage& out, size_t index) const;

    /** Takes a matched reply. Returns true when it completes the transaction; a reply
        that does not complete it restarts the clock, and a reply arriving after
        completion is dropped. Called on the engine thread.
    */
    bool addReply (const juce::MidiMessage& reply);

    /** As addReply(reply), with the millisecond-counter reading given; a reply that does
        not complete the transaction stamps sendTime with nowMs.
    */
    bool addReply (const juce::MidiMessage& reply, juce::uint32 nowMs);

    /** Times the transaction out (and returns true) when more than timeoutMs have
        passed since it was sent or last answered. Called on the engine thread.
    */
    bool checkTimedOut();

    /** As checkTimedOut(), with the millisecond-counter reading given. */
    bool checkTimedOut (juce::uint32 nowMs);

    /** Stamps sendTime with the millisecond counter now. Called on the engine thread. */
    void markSent();

    /** Stamps sendTime with the given millisecond-counter reading. */
    void markSent (juce::uint32 nowMs);

    /** The function byte (byte 5) of the message, or 0 when it has none. Any thread. */
    juce::uint8 getFunction() const;

    /** Copies m into message. Creator, before queueing. */
    void setMessage (const juce::MidiMessage& m);

    bool isQueued() const;
    /** Sets the hand-over flag. Called by the engine (and by queueTransaction). */
    void setQueued (bool shouldBeQueued);

    /** The state, ignoring the queued flag. */
    int getRawState() const;
    /** Called on the engine thread. */
    void setState (int newState);

    /** Creator, before queueing. */
    void setTimeout (int ms);

    /** Back to the constructed state, queued flag, send time, expected replies and the
        given time-out; message and replies stay. Takes no lock: only for a transaction
        the engine does not hold.
    */
    void reset (int newTimeoutMs);

    //==============================================================================
    juce::CriticalSection stateLock;
    juce::int32 state = pending;

    juce::CriticalSection queuedLock;
    bool queued = false;

    /** The request; written by the creator before queueing. */
    juce::MidiMessage message;

    /** The matched replies, in arrival order. */
    std::vector<juce::MidiMessage> replies;
    juce::CriticalSection repliesLock;

    juce::CriticalSection timeLock;
    /** Millisecond-counter reading at sending or at the last non-completing reply; 0 = not sent. */
    juce::uint32 sendTime = 0;

    juce::int32 timeoutMs = 0;

    /** Replies that complete the transaction; 0 = none expected. Written by the creator
        before queueing, and raised by a reply matcher on the engine thread.
    */
    size_t expectedReplies = 1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SysExTransaction)
};

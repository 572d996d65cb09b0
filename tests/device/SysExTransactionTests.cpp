/*
 * Checks SysExTransaction, the record of one SysEx request and its replies that an engine thread
 * and the thread that created it share. Each test builds a transaction and sets fields such as
 * expectedReplies and timeoutMs directly. It then drives the transaction with setMessage,
 * markSent, addReply and checkTimedOut, using fixed millisecond readings, and reads back getState,
 * getRawState and the stored replies. The readings cover the strict time-out boundary, wrapping of
 * the 32-bit counter, and the rule that an earlier reply restarts the clock. The last case runs
 * the engine side on its own thread while the test polls, and checks that the hand-over ends
 * complete with every reply kept.
 */
#include <gtest/gtest.h>
#include "device/SysExTransaction.h"
#include "support/TestBytes.h"

#include <thread>

using testbytes::Bytes;

namespace
{
// Builds a distinct reply for each tag, so that stored replies can be told apart by index.
juce::MidiMessage reply (juce::uint8 tag)
{
    return testbytes::message (testbytes::frame (0x10, 0x01, { tag }));
}
} // namespace

TEST (SysExTransaction, NewTransactionIsPendingEmptyAndUnsent)
{
    SysExTransaction t (3000);
    EXPECT_EQ (t.getState(), SysExTransaction::pending);
    EXPECT_EQ (t.getNumReplies(), 0u);
    EXPECT_EQ (t.getFunction(), 0);
    // Even an empty message holds the SysEx start and end bytes.
    EXPECT_EQ (testbytes::of (t.message), (Bytes{ 0xF0, 0xF7 }));
    EXPECT_FALSE (t.isQueued());
    EXPECT_EQ (t.sendTime, 0u);
    EXPECT_EQ (t.timeoutMs, 3000);
    EXPECT_EQ (t.expectedReplies, 1u);

    // Never sent: however late it is, it does not time out.
    EXPECT_FALSE (t.checkTimedOut (0x7FFFFFFFu));
    // The failed check leaves the state untouched as well.
    EXPECT_EQ (t.getRawState(), SysExTransaction::pending);
}

TEST (SysExTransaction, FunctionIsByteFiveOfAnF0MessageLongerThanFiveBytes)
{
    struct Case
    {
        Bytes bytes;
        int function;
    };
    // The frame helper's second argument lands at byte five, so the first case reads 0x64. A
    // five-byte message and one that does not begin with 0xF0 both give 0. In every case the
    // message is stored unchanged.
    const Case cases[]{
        { testbytes::frame (0x10, 0x64, { 0x01 }), 0x64 },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x7A }, 0x7A },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10 }, 0 },
        { { 0x90, 0x00, 0x3A, 0x5C, 0x10, 0x7A }, 0 },
    };

    for (const auto& c : cases)
    {
        SysExTransaction t (3000);
        t.setMessage (testbytes::message (c.bytes));
        EXPECT_EQ (t.getFunction(), c.function) << c.bytes.size();
        EXPECT_EQ (testbytes::of (t.message), c.bytes);
    }
}

TEST (SysExTransaction, StateReadsPendingForAsLongAsTheEngineHoldsIt)
{
    // Whichever final state is written, getState keeps answering pending until setQueued(false),
    // so the creator never reads a result while the transaction is still queued.
    for (int finalState : { SysExTransaction::complete, SysExTransaction::timedOut })
    {
        SysExTransaction t (3000);
        t.setQueued (true);
        t.setState (finalState);

        EXPECT_TRUE (t.isQueued());
        EXPECT_EQ (t.getState(), SysExTransaction::pending);
        EXPECT_EQ (t.getRawState(), finalState);

        t.setQueued (false);
        EXPECT_EQ (t.getState(), finalState);
    }
}

TEST (SysExTransaction, RepliesCompleteAtTheExpectedCountAndLateOnesAreDropped)
{
    struct Case
    {
        size_t expected;
        std::vector<bool> results; // addReply's answer for each reply in turn
        int finalState;
        size_t kept;
    };

    // With one reply expected, the first reply returns true and completes the transaction, and the
    // two after it return false and are not stored. With three expected and only two given, both
    // are kept and the state stays pending.
    const Case cases[]{
        { 1, { true }, SysExTransaction::complete, 1 },
        { 1, { true, false, false }, SysExTransaction::complete, 1 },
        { 2, { false, true }, SysExTransaction::complete, 2 },
        { 3, { false, false }, SysExTransaction::pending, 2 },
        // No reply expected: replies are kept but never complete it (the engine does).
        { 0, { false, false }, SysExTransaction::pending, 2 },
    };

    for (const auto& c : cases)
    {
        SysExTransaction t (3000);
        t.expectedReplies = c.expected;

        for (size_t i = 0; i < c.results.size(); ++i)
            EXPECT_EQ (t.addReply (reply ((juce::uint8) i)), c.results[i]) << c.expected << " reply " << i;

        EXPECT_EQ (t.getRawState(), c.finalState) << c.expected;
        ASSERT_EQ (t.getNumReplies(), c.kept) << c.expected;

        for (size_t i = 0; i < c.kept; ++i)
        {
            juce::MidiMessage out;
            ASSERT_TRUE (t.getReply (out, i));
            EXPECT_EQ (testbytes::of (out), testbytes::of (reply ((juce::uint8) i)));
        }
    }
}

TEST (SysExTransaction, GetReplyOutOfRangeLeavesOutUnchanged)
{
    SysExTransaction t (3000);
    t.expectedReplies = 3;
    t.addReply (reply (1));
    t.addReply (reply (2));

    const auto sentinel = testbytes::message ({ 0xF0, 0x55, 0xF7 });

    // Index 2 is one past the two stored replies, and (size_t) -1 is the largest possible index.
    for (size_t index : { (size_t) 2, (size_t) 3, (size_t) -1 })
    {
        auto out = sentinel;
        EXPECT_FALSE (t.getReply (out, index)) << index;
        EXPECT_EQ (testbytes::of (out), testbytes::of (sentinel)) << index;
    }
}

TEST (SysExTransaction, TimesOutOnlyWhenMoreThanTheTimeoutHasPassed)
{
    struct Case
    {
        int timeout;
        juce::uint32 sentAt;
        juce::uint32 now;
        bool timesOut;
    };

    // Counting is modulo 2^32: 0x7FFFFFF0 to 0x80000010 is only 32 ms, and the reading 5000 after
    // a send at 9000 is 4000 ms away, which is over the 3000 ms limit.
    const Case cases[]{
        { 3000, 1000, 1000, false },
        { 3000, 1000, 4000, false }, // exactly the time-out is not yet late
        { 3000, 1000, 4001, true },
        { 50, 123456, 123507, true },
        { 3000, 0xFFFFFF00u, 0x00000100u, false }, // counter wrapped: 512 ms passed
        { 3000, 0xFFFFF000u, 0x00000800u, true },  // wrapped, 6144 ms passed
        { 3000, 0x7FFFFFF0u, 0x80000010u, false }, // across the sign change of the difference
        { 3000, 9000, 5000, true },                // the distance counts whichever way round
        { 3000, 9000, 6000, false },
    };

    for (const auto& c : cases)
    {
        // setTimeout replaces the constructor's 10 ms before the send, so each case runs with its
        // own limit.
        SysExTransaction t (10);
        t.setTimeout (c.timeout);
        t.markSent (c.sentAt);

        EXPECT_EQ (t.checkTimedOut (c.now), c.timesOut) << c.sentAt << " -> " << c.now;
        EXPECT_EQ (t.getRawState(), c.timesOut ? SysExTransaction::timedOut : SysExTransaction::pending)
            << c.sentAt << " -> " << c.now;
    }
}

TEST (SysExTransaction, EveryEarlierReplyRestartsTheClock)
{
    SysExTransaction t (3000);
    t.expectedReplies = 2;
    t.markSent (1000);

    // The first reply arrives 2900 ms after the send.
    EXPECT_FALSE (t.addReply (reply (1), 3900));
    // The reply's reading replaces sendTime, so the time-out is now measured from 3900 instead of
    // 1000.
    EXPECT_EQ (t.sendTime, 3900u);

    // Measured from the send the time would have run out; from the reply it runs out only
    // once more than 3000 ms have passed.
    EXPECT_FALSE (t.checkTimedOut (4001));
    // 6900 is exactly 3000 ms after the reply, which is still within the limit.
    EXPECT_FALSE (t.checkTimedOut (6900));
    EXPECT_EQ (t.getRawState(), SysExTransaction::pending);
    EXPECT_TRUE (t.checkTimedOut (6901));
    EXPECT_EQ (t.getRawState(), SysExTransaction::timedOut);

    // Without a reading given, the reply restarts the clock at the framework's counter.
    SysExTransaction u (3000);
    u.expectedReplies = 2;
    u.markSent (1000);
    const auto before = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (u.addReply (reply (1)));
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_GE (u.sendTime, before);
    EXPECT_LE (u.sendTime, after);

    EXPECT_TRUE (u.addReply (reply (2)));
    EXPECT_EQ (u.getRawState(), SysExTransaction::complete);
}

TEST (SysExTransaction, SecondReplyLateByOneMillisecondTimesOut)
{
    SysExTransaction t (3000);
    t.expectedReplies = 2;
    t.markSent (juce::Time::getMillisecondCounter());
    t.addReply (reply (1));

    // sendTime now holds the counter reading that addReply took itself, so 3001 ms past it is one
    // over the limit.
    EXPECT_TRUE (t.checkTimedOut (t.sendTime + 3001));
    EXPECT_EQ (t.getRawState(), SysExTransaction::timedOut);
}

TEST (SysExTransaction, CompleteIsFinal)
{
    SysExTransaction t (3000);
    t.markSent (1000);
    ASSERT_TRUE (t.addReply (reply (1)));

    // A reading 99000 ms after the send does not turn a completed transaction into a timed-out
    // one.
    EXPECT_FALSE (t.checkTimedOut (100000));
    EXPECT_EQ (t.getRawState(), SysExTransaction::complete);
    EXPECT_FALSE (t.addReply (reply (2)));
    EXPECT_EQ (t.getNumReplies(), 1u);
}

TEST (SysExTransaction, ResetRestoresTheConstructedValuesButKeepsMessageAndReplies)
{
    SysExTransaction t (3000);
    const auto request = testbytes::message (testbytes::frame (0x10, 0x01, { 0x2E }));
    t.setMessage (request);
    t.expectedReplies = 0;
    t.addReply (reply (7));
    t.setQueued (true);
    t.setState (SysExTransaction::timedOut);
    t.markSent (4242);

    // Sets the state, the queued flag, sendTime and expectedReplies back to their constructed
    // values and takes the new time-out, but keeps the request and the reply stored earlier.
    t.reset (500);

    EXPECT_EQ (t.getRawState(), SysExTransaction::pending);
    EXPECT_FALSE (t.isQueued());
    EXPECT_EQ (t.sendTime, 0u);
    EXPECT_EQ (t.expectedReplies, 1u);
    EXPECT_EQ (t.timeoutMs, 500);
    EXPECT_EQ (testbytes::of (t.message), testbytes::of (request));
    EXPECT_EQ (t.getNumReplies(), 1u);

    // The new time-out applies.
    t.markSent (1000);
    // With 500 ms, 1500 is exactly the limit and 1501 is one past it.
    EXPECT_FALSE (t.checkTimedOut (1500));
    EXPECT_TRUE (t.checkTimedOut (1501));
}

TEST (SysExTransaction, EngineAndCreatorThreadsHandOverCleanly)
{
    // The engine side adds replies and completes the transaction while the creator polls.
    SysExTransaction t (3000);
    t.expectedReplies = 50;
    t.setQueued (true);

    // The engine side marks the send with the counter, adds 50 replies with a time-out check after
    // each, and only then releases the transaction.
    std::thread engine ([&t]
                        {
        t.markSent();

        for (int i = 0; i < 50; ++i)
        {
            t.addReply (reply ((juce::uint8) i));
            t.checkTimedOut();
        }

        t.setQueued (false); });

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // Reads the state, the count and the latest reply while the engine writes them. Because
    // getState answers pending while the transaction is queued, the loop ends only after
    // setQueued(false) or at the 5 s deadline.
    while (t.getState() == SysExTransaction::pending && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MidiMessage out;
        t.getReply (out, t.getNumReplies() > 0 ? t.getNumReplies() - 1 : 0);
    }

    engine.join();
    // After the join the creator's view has to be complete, with all 50 replies stored.
    EXPECT_EQ (t.getState(), SysExTransaction::complete);
    EXPECT_EQ (t.getNumReplies(), 50u);
}

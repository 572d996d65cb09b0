#include <gtest/gtest.h>

#include "device/MidiProcessing.h"
#include "device/SysExMultiMsgTimer.h"
#include "support/IRFileGenerator.h"
#include "support/BoundedWait.h"
#include "support/ManualClock.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"

#include <functional>
#include <optional>

// The sender is the engine's member and ticks on the message thread. These tests keep
// the engine thread stopped and run its passes themselves (processMessages on the test
// thread), so every hand-over, send and retirement happens at a step the test chooses.
// The engine measures time-outs by the fixture's clock, which moves only when a test
// moves it. Each test case runs in its own process, with its own engine.

namespace
{
using RunSetup = SysExMultiMsgTimer::RunSetup;

constexpr int boundMs = 5000;

const std::vector<juce::uint8> deviceQuery{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 };

/** n device queries back to back; they carry the model byte 0x7F. */
juce::MemoryBlock queries (int n)
{
    juce::MemoryBlock block;

    for (int i = 0; i < n; ++i)
        block.append (deviceQuery.data(), deviceQuery.size());

    return block;
}

RunSetup queryRun (int messages, juce::uint32 total)
{
    RunSetup setup;
    setup.block = queries (messages);
    setup.modelByte = 0x7F;
    setup.totalMessages = total;
    setup.timerIntervalMs = 1;
    return setup;
}

/** A run of one IR data message (function 0x7B), which nothing answers. */
RunSetup irDataRun (juce::Array<SysExMultiMsgTimer::FunctionTimeout> timeouts)
{
    const auto words = irfile::makeWords (4, 1);
    RunSetup setup;
    setup.block = irfile::dataMessage (words.data(), words.size());
    setup.modelByte = 0x10;
    setup.totalMessages = 1;
    setup.functionTimeouts = std::move (timeouts);
    setup.timerIntervalMs = 1;
    return setup;
}

bool isFinal (int state)
{
    return state >= SysExMultiMsgTimer::stoppedState;
}
} // namespace

//==============================================================================
class MultiMsgTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::makeEngine (sim, engine));
        ASSERT_NO_FATAL_FAILURE (simtest::openSimulatorPorts (*engine));
        engine->setOutputOpen (true);
        sender = &engine->multiMsgTimer;
    }

    void TearDown() override
    {
        MidiProcessing::deleteInstance();
    }

    /** Runs ticks only (no engine pass) until the predicate holds. */
    bool tickUntil (std::function<bool()> predicate, int timeoutMs = boundMs)
    {
        return testwait::pumpUntil (predicate, timeoutMs);
    }

    /** Runs ticks and engine passes by turns until the predicate holds. */
    bool runUntil (std::function<bool()> predicate, int timeoutMs = boundMs)
    {
        return testwait::until (predicate, timeoutMs, [this]
                                {
                                    engine->processMessages();
                                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1); });
    }

    /** One tick hands the first message of a run over, one engine pass sends it: it is
        sent at the clock's present reading. */
    void handOverAndSend()
    {
        sender->timerCallback();
        ASSERT_EQ (sender->getSentCount(), 1u);
        engine->processMessages();
        ASSERT_EQ (sim.getReceivedCount(), 1u);
    }

    /** One engine pass sends the handed-over message; once the simulator's answer has
        reached the host, the next pass completes and retires it. */
    void sendAndRetire()
    {
        engine->processMessages();
        ASSERT_TRUE (sim.waitUntilIdle (boundMs));
        engine->processMessages();
    }

    bool runsToFinalState (int timeoutMs = boundMs)
    {
        return runUntil ([this]
                         { return isFinal (sender->getState()); },
                         timeoutMs);
    }

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    SysExMultiMsgTimer* sender = nullptr;
};

//==============================================================================
TEST_F (MultiMsgTimerTest, ANewSenderIsIdleAndCannotBeStopped)
{
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::idleState);
    EXPECT_EQ (sender->getProgress(), 0.0);
    EXPECT_EQ (sender->getSentCount(), 0u);
    EXPECT_EQ (sender->getDeviceErrorCode(), 0);
    EXPECT_FALSE (sender->hasCurrentTransaction());
    EXPECT_FALSE (sender->isTicking());
    EXPECT_FALSE (sender->stop());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::idleState);

    // Nothing in the program starts a run: a tick of an idle sender hands nothing over.
    sender->timerCallback();
    engine->processMessages();
    EXPECT_EQ (sim.getReceivedCount(), 0u);
    EXPECT_EQ (sender->getSentCount(), 0u);

    SysExMultiMsgTimer ownerless;
    EXPECT_FALSE (ownerless.startRun (queryRun (1, 1)));
    EXPECT_EQ (ownerless.getState(), SysExMultiMsgTimer::idleState);
}

TEST_F (MultiMsgTimerTest, ProgressIsTheShareHandedOverBeforeTheLatestCappedBelowOne)
{
    struct ProgressCase
    {
        juce::uint32 total;
        std::vector<double> afterEachHandOver;
    };

    const ProgressCase cases[]{
        { 4, { 0.0, 0.25, 0.5, 0.9999 } },
        { 1, { 0.9999 } },
        { 3, { 0.0, 1.0 / 3.0, 0.9999 } },
        { 0, { 0.0, 0.0, 0.0 } },
        { 2, { 0.0, 0.9999, 0.9999, 0.9999 } }, // more hand-overs than announced
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("total " + juce::String (c.total));

        // A run of an empty block; the message loop does not run, so no tick interferes.
        auto setup = queryRun (0, c.total);
        ASSERT_TRUE (sender->startRun (setup));
        EXPECT_EQ (sender->getProgress(), 0.0);
        EXPECT_EQ (sender->getSentCount(), 0u);

        for (size_t k = 0; k < c.afterEachHandOver.size(); ++k)
        {
            sender->advanceProgress();
            EXPECT_DOUBLE_EQ (sender->getProgress(), c.afterEachHandOver[k]) << "hand-over " << k + 1;
            EXPECT_EQ (sender->getSentCount(), k + 1);
        }

        EXPECT_TRUE (sender->stop());
        EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::stoppedState);
    }
}

TEST_F (MultiMsgTimerTest, ARunSendsOneMessageAtATimeAndEndsDone)
{
    sim.setQueryDelay (30);
    ASSERT_TRUE (sender->startRun (queryRun (4, 4)));
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::runningState);
    EXPECT_TRUE (sender->isTicking());

    const double expectedProgress[]{ 0.0, 0.25, 0.5, 0.9999 };

    for (juce::uint32 k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE ("message " + juce::String (k));
        ASSERT_TRUE (runUntil ([this, k]
                               { return sender->getSentCount() >= k; }));
        EXPECT_EQ (sender->getSentCount(), k);
        EXPECT_DOUBLE_EQ (sender->getProgress(), expectedProgress[k - 1]);
        EXPECT_TRUE (sender->hasCurrentTransaction());

        // Never more than one message in flight: the device has seen at most this one.
        EXPECT_LE (sim.getReceivedCount(), (size_t) k);
        EXPECT_GE (sim.getReceivedCount(), (size_t) k - 1);
    }

    ASSERT_TRUE (runsToFinalState());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::doneState);
    EXPECT_FALSE (sender->isTicking());
    EXPECT_FALSE (sender->hasCurrentTransaction());
    EXPECT_EQ (sim.getReceivedCount(), 4u);
    EXPECT_DOUBLE_EQ (sender->getProgress(), 0.9999);

    // A final state is left by nothing.
    EXPECT_FALSE (sender->stop());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::doneState);
}

TEST_F (MultiMsgTimerTest, ErrorCodesOfStatusAnswersStopTheRunUnlessTolerated)
{
    struct ErrorCase
    {
        const char* name;
        juce::uint8 resultCode;
        juce::Array<int> tolerated;
        int expectedState;
        int expectedError;
        juce::uint32 expectedSent;
    };

    const ErrorCase cases[]{
        { "clean answers", 0, {}, SysExMultiMsgTimer::doneState, 0, 3 },
        { "result 3, nothing tolerated", 3, {}, SysExMultiMsgTimer::deviceErrorState, 3, 1 },
        { "result 3, tolerated", 3, { 3 }, SysExMultiMsgTimer::doneState, 0, 3 },
        { "result 3, other codes tolerated", 3, { 1, 2, 4 }, SysExMultiMsgTimer::deviceErrorState, 3, 1 },
        { "result 127, tolerated among others", 127, { 5, 127 }, SysExMultiMsgTimer::doneState, 0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        sim.setQueryResultCode (c.resultCode);

        auto setup = queryRun (3, 3);
        setup.toleratedCodes = c.tolerated;
        ASSERT_TRUE (sender->startRun (setup));
        EXPECT_EQ (sender->getDeviceErrorCode(), 0);

        ASSERT_TRUE (runsToFinalState());
        EXPECT_EQ (sender->getState(), c.expectedState);
        EXPECT_EQ (sender->getDeviceErrorCode(), c.expectedError);
        EXPECT_EQ (sender->getSentCount(), c.expectedSent);
        EXPECT_EQ (sim.getReceivedCount(), (size_t) c.expectedSent);
        EXPECT_FALSE (sender->isTicking());

        // The transaction that reported the error stays until it is deleted.
        EXPECT_EQ (sender->hasCurrentTransaction(), c.expectedError != 0);
        EXPECT_TRUE (sender->deleteCurrentTransaction());
        EXPECT_FALSE (sender->hasCurrentTransaction());
    }
}

TEST_F (MultiMsgTimerTest, AClosedOutputEndsTheRunUnlessItWasComplete)
{
    struct OutputCase
    {
        const char* name;
        int messages;
        bool closeBeforeStart;
        int expectedState;
        juce::uint32 expectedSent;
    };

    const OutputCase cases[]{
        { "closed before the first message", 2, true, SysExMultiMsgTimer::outputClosedState, 0 },
        { "closed after the first of two", 2, false, SysExMultiMsgTimer::outputClosedState, 1 },
        { "closed after the only message", 1, false, SysExMultiMsgTimer::doneState, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        engine->setOutputOpen (! c.closeBeforeStart);
        ASSERT_TRUE (sender->startRun (queryRun (c.messages, (juce::uint32) c.messages)));

        if (! c.closeBeforeStart)
        {
            ASSERT_TRUE (tickUntil ([this]
                                    { return sender->getSentCount() == 1; }));
            sendAndRetire();
            engine->setOutputOpen (false);
        }

        ASSERT_TRUE (tickUntil ([this]
                                { return isFinal (sender->getState()); }));
        EXPECT_EQ (sender->getState(), c.expectedState);
        EXPECT_EQ (sender->getSentCount(), c.expectedSent);
        EXPECT_EQ (sim.getReceivedCount(), (size_t) c.expectedSent);
        EXPECT_FALSE (sender->hasCurrentTransaction());
    }
}

TEST_F (MultiMsgTimerTest, WithoutRepliesEachMessageLeavesOnTheTickAfterTheEnginesNextPass)
{
    sim.setAnswersDeviceQuery (false);
    auto setup = queryRun (3, 3);
    setup.noReplyExpected = true;
    ASSERT_TRUE (sender->startRun (setup));

    for (juce::uint32 k = 1; k <= 3; ++k)
    {
        SCOPED_TRACE ("message " + juce::String (k));
        ASSERT_TRUE (tickUntil ([this, k]
                                { return sender->getSentCount() == k; }));
        EXPECT_EQ (sim.getReceivedCount(), (size_t) k - 1);

        engine->processMessages(); // sends it
        EXPECT_EQ (sim.getReceivedCount(), (size_t) k);

        // Sent but not yet complete: no further message however many ticks pass.
        for (int tick = 0; tick < 3; ++tick)
            sender->timerCallback();

        EXPECT_EQ (sender->getSentCount(), k);

        engine->processMessages(); // completes it without a reply
    }

    ASSERT_TRUE (tickUntil ([this]
                            { return isFinal (sender->getState()); }));
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::doneState);
    EXPECT_EQ (sim.getReceivedCount(), 3u);
}

//==============================================================================
TEST_F (MultiMsgTimerTest, TimeOutsAreChosenByTheLowByteOfTheFunctionFirstEntryFirst)
{
    using Entry = SysExMultiMsgTimer::FunctionTimeout;

    // Lookup alone.
    ASSERT_TRUE (sender->startRun (irDataRun ({ Entry{ 0x17B, 1 }, Entry{ 0x7B, 2 }, Entry{ 0x7C, 3 } })));
    EXPECT_EQ (sender->findTimeoutIndex (0x7B), 0);
    EXPECT_EQ (sender->findTimeoutIndex (0x7C), 2);
    EXPECT_EQ (sender->findTimeoutIndex (0x64), -1);
    EXPECT_TRUE (sender->stop());

    struct TimeoutCase
    {
        const char* name;
        juce::Array<Entry> entries;
    };

    // Each list gives the 0x7B message a time-out of 40 ms only if the right entry is used;
    // any other choice leaves 60 s or the default 3000 ms, and the message would still be
    // waiting 41 ms after its send.
    const TimeoutCase cases[]{
        { "an entry for 0x17B applies to function 0x7B", { Entry{ 0x17B, 40 } } },
        { "of two entries for one function the first wins", { Entry{ 0x7B, 40 }, Entry{ 0x7B, 60000 } } },
        { "entries for other functions are passed over", { Entry{ 0x7C, 60000 }, Entry{ 0x7B, 40 }, Entry{ 0x7B, 60000 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        ASSERT_TRUE (sender->startRun (irDataRun (c.entries)));
        ASSERT_NO_FATAL_FAILURE (handOverAndSend());

        clock.advance (40);
        engine->processMessages();
        sender->timerCallback();
        EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::runningState);

        clock.advance (1);
        engine->processMessages();
        sender->timerCallback();
        EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::timedOutState);
        EXPECT_EQ (sim.getReceivedCount(), 1u);
        EXPECT_EQ (sender->getDeviceErrorCode(), 0);

        // The timed-out transaction stays until it is deleted; a new run deletes it.
        EXPECT_TRUE (sender->hasCurrentTransaction());
    }
}

TEST_F (MultiMsgTimerTest, AMessageWithoutAnEntryGetsTheDefault3000Ms)
{
    ASSERT_TRUE (sender->startRun (irDataRun ({ SysExMultiMsgTimer::FunctionTimeout{ 0x7C, 40 } })));
    ASSERT_NO_FATAL_FAILURE (handOverAndSend());

    clock.advance (3000);
    engine->processMessages();
    sender->timerCallback();
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::runningState);
    EXPECT_TRUE (sender->hasCurrentTransaction());

    clock.advance (1);
    engine->processMessages();
    sender->timerCallback();
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::timedOutState);
    EXPECT_EQ (sim.getReceivedCount(), 1u);
}

TEST_F (MultiMsgTimerTest, TheTickRunsAtTheSetUpIntervalAndAtLeast1ms)
{
    struct IntervalCase
    {
        const char* name;
        std::optional<int> setUp;
        int expected;
    };

    const IntervalCase cases[]{
        { "not set", std::nullopt, 10 },
        { "25 ms", 25, 25 },
        { "1 ms", 1, 1 },
        { "0 ms", 0, 1 },
        { "-5 ms", -5, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RunSetup setup;
        setup.block = queries (1);
        setup.modelByte = 0x7F;

        if (c.setUp.has_value())
            setup.timerIntervalMs = *c.setUp;

        // The message loop does not run, so the tick never comes; only its interval counts.
        ASSERT_TRUE (sender->startRun (setup));
        EXPECT_TRUE (sender->isTicking());
        EXPECT_EQ (sender->getTimerInterval(), c.expected);

        EXPECT_TRUE (sender->stop());
        EXPECT_EQ (sender->getTimerInterval(), 0);
    }
}

//==============================================================================
TEST_F (MultiMsgTimerTest, StoppingMidFlightNeverFreesWhatTheEngineHolds)
{
    sim.setAnswersDeviceQuery (false);
    ASSERT_TRUE (sender->startRun (queryRun (2, 2)));
    ASSERT_TRUE (tickUntil ([this]
                            { return sender->getSentCount() == 1; }));
    engine->processMessages(); // on the wire, unanswered

    // A second start is refused while a run goes on.
    EXPECT_FALSE (sender->startRun (queryRun (1, 1)));

    EXPECT_TRUE (sender->stop());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::stoppedState);
    EXPECT_FALSE (sender->isTicking());
    EXPECT_FALSE (sender->stop());

    // The engine still holds the message: it is neither deleted nor replaced by a new run.
    EXPECT_FALSE (sender->deleteCurrentTransaction());
    EXPECT_TRUE (sender->hasCurrentTransaction());
    EXPECT_FALSE (sender->startRun (queryRun (1, 1)));

    // A stopped sender's tick does nothing.
    engine->processMessages();
    sender->timerCallback();
    EXPECT_EQ (sim.getReceivedCount(), 1u);
    EXPECT_EQ (sender->getSentCount(), 1u);
    // TearDown deletes the engine, which releases the message; the sender, destroyed
    // with the engine, then frees it (a leak or a double free shows under the sanitizers).
}

TEST_F (MultiMsgTimerTest, ABlockWithoutAHeaderKeepsTickingUntilStopped)
{
    RunSetup setup;
    setup.block = juce::MemoryBlock ("\x01\x02\x03\xF7", 4);
    setup.modelByte = 0x10;
    setup.timerIntervalMs = 1;
    ASSERT_TRUE (sender->startRun (setup));

    for (int tick = 0; tick < 5; ++tick)
    {
        engine->processMessages();
        sender->timerCallback();
    }

    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::runningState);
    EXPECT_TRUE (sender->isTicking());
    EXPECT_EQ (sender->getSentCount(), 0u);
    EXPECT_TRUE (sender->stop());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::stoppedState);

    // An empty block, by contrast, is done on its first tick.
    ASSERT_TRUE (sender->startRun (queryRun (0, 0)));
    ASSERT_TRUE (runsToFinalState());
    EXPECT_EQ (sender->getState(), SysExMultiMsgTimer::doneState);
    EXPECT_EQ (sim.getReceivedCount(), 0u);
}

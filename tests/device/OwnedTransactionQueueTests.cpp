#include <gtest/gtest.h>

#include "device/MidiProcessing.h"
#include "device/OwnedTransactionQueue.h"
#include "support/ManualClock.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"

#include <memory>
#include <vector>

using testbytes::Bytes;
using Behaviour = SimulatedProcessor::CommandBehaviour;

/** Puts in transactions that no engine holds: the situations the engine, which ends the
    transactions of one sender in the order it took them, never makes by itself.
*/
struct OwnedTransactionQueueTestAccess
{
    static void keepAtFront (OwnedTransactionQueue& q, std::unique_ptr<SysExTransaction> t)
    {
        q.transactions.push_front (std::move (t));
    }

    static void keepAtBack (OwnedTransactionQueue& q, std::unique_ptr<SysExTransaction> t)
    {
        q.transactions.push_back (std::move (t));
    }
};

namespace
{
using Access = OwnedTransactionQueueTestAccess;

constexpr int statusQuery = 46;
constexpr int selectPreset = 39;

juce::MidiMessage command (int number)
{
    SimulatedProcessor::Command c;
    c.command = number;
    return SimulatedProcessor::makeCommandMessage (c);
}

/** A footswitch press: a message the device never answers. */
juce::MidiMessage footswitch (juce::uint8 sw)
{
    return SimulatedProcessor::makeMessage (0x10, 0x02, { 0x00, sw, 0x7F });
}

std::vector<Bytes> messagesOf (const OwnedTransactionQueue& q)
{
    std::vector<Bytes> messages;

    for (const auto& t : q)
        messages.push_back (testbytes::of (t.message));

    return messages;
}

std::vector<Bytes> bytesOf (const std::vector<juce::MidiMessage>& messages)
{
    std::vector<Bytes> bytes;

    for (const auto& m : messages)
        bytes.push_back (testbytes::of (m));

    return bytes;
}
} // namespace

//==============================================================================
/** A queue lending to the engine over a simulated processor. The engine's thread does
    not run: the test makes each engine pass, and moves the clock by which the engine
    times transactions out.
*/
class OwnedTransactionQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::connectForManualPasses (sim, engine));
        queue = std::make_unique<OwnedTransactionQueue> (engine);
    }

    void TearDown() override
    {
        // As at shutdown: the engine goes first and lets go of what it held, then the
        // queue deletes what is left.
        MidiProcessing::deleteInstance();
        queue.reset();
    }

    void pass() { simtest::pass (*engine, sim); }

    /** Retires as the pages' update does, noting each transaction handed over first. */
    bool retire()
    {
        return queue->retireOldestIfFinal ([this] (const SysExTransaction& t)
                                           { read.push_back ({ testbytes::of (t.message), t.getState(), t.getNumReplies() }); });
    }

    struct Read
    {
        Bytes message;
        int state;
        size_t replies;

        bool operator== (const Read& other) const
        {
            return message == other.message && state == other.state && replies == other.replies;
        }
    };

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::unique_ptr<OwnedTransactionQueue> queue;
    std::vector<Read> read;
};

//==============================================================================
TEST (OwnedTransactionQueueWithoutEngine, KeepsNothingAndRetiresNothing)
{
    OwnedTransactionQueue queue (nullptr);

    EXPECT_FALSE (queue.queue (footswitch (1), SysExTransaction::defaultTimeoutMs, 0));
    EXPECT_FALSE (queue.queue (command (statusQuery), SysExTransaction::defaultTimeoutMs, 1));
    EXPECT_TRUE (queue.isEmpty());

    bool handedOver = false;
    EXPECT_FALSE (queue.retireOldestIfFinal ([&] (const SysExTransaction&)
                                             { handedOver = true; }));
    EXPECT_FALSE (handedOver);
}

TEST_F (OwnedTransactionQueueTest, KeepsEachTransactionAsAskedAndLendsThemToTheEngineInOrder)
{
    ASSERT_TRUE (queue->queue (footswitch (3), 1234, 0));
    ASSERT_TRUE (queue->queue (command (statusQuery), 3000, 1));

    ASSERT_EQ (queue->size(), 2u);
    EXPECT_EQ (messagesOf (*queue), (std::vector<Bytes>{ testbytes::of (footswitch (3)), testbytes::of (command (statusQuery)) }));
    EXPECT_EQ ((*queue)[0].timeoutMs, 1234);
    EXPECT_EQ ((*queue)[0].expectedReplies, 0u);
    EXPECT_EQ ((*queue)[1].timeoutMs, 3000);
    EXPECT_EQ ((*queue)[1].expectedReplies, 1u);

    // Lent, not given: the engine holds both, and the queue still has them.
    for (const auto& t : *queue)
    {
        EXPECT_TRUE (t.isQueued());
        EXPECT_EQ (t.getState(), SysExTransaction::pending);
    }

    pass();
    pass();
    EXPECT_EQ (bytesOf (sim.getReceived()), messagesOf (*queue));
}

// Each call looks at the oldest only and retires at most that one, once the engine has
// ended it, complete or timed out; the replies can be read before it goes.
TEST_F (OwnedTransactionQueueTest, RetiresTheOldestOnlyOncePerCallAndOnlyOnceItIsFinal)
{
    sim.setCommandBehaviour (selectPreset, Behaviour::silent());
    ASSERT_TRUE (queue->queue (command (statusQuery), 3000, 1));
    ASSERT_TRUE (queue->queue (command (selectPreset), 3000, 1));
    ASSERT_TRUE (queue->queue (footswitch (5), 3000, 0));

    // Sent, not yet answered.
    pass();
    EXPECT_FALSE (retire());
    EXPECT_EQ (queue->size(), 3u);

    // The status query answered; the preset change sent and never answered.
    pass();
    EXPECT_TRUE (retire());
    EXPECT_FALSE (retire());
    EXPECT_EQ (queue->size(), 2u);

    // The preset change times out; the footswitch goes out and is done at once.
    clock.advance (3001);
    pass();
    pass();
    ASSERT_EQ ((*queue)[1].getState(), SysExTransaction::complete);

    EXPECT_TRUE (retire());
    EXPECT_EQ (queue->size(), 1u);
    EXPECT_TRUE (retire());
    EXPECT_TRUE (queue->isEmpty());
    EXPECT_FALSE (retire());

    EXPECT_EQ (read, (std::vector<Read>{ { testbytes::of (command (statusQuery)), SysExTransaction::complete, 1 },
                                         { testbytes::of (command (selectPreset)), SysExTransaction::timedOut, 0 },
                                         { testbytes::of (footswitch (5)), SysExTransaction::complete, 0 } }));
}

TEST_F (OwnedTransactionQueueTest, APendingOldestHoldsBackFinishedOnesBehindIt)
{
    ASSERT_TRUE (queue->queue (footswitch (1), 3000, 0));
    ASSERT_TRUE (queue->queue (footswitch (2), 3000, 0));
    pass();
    pass();
    pass();
    ASSERT_EQ ((*queue)[1].getState(), SysExTransaction::complete);

    // One that nothing has ended yet, in front of the two the engine has.
    auto unfinished = std::make_unique<SysExTransaction> (3000);
    auto* oldest = unfinished.get();
    Access::keepAtFront (*queue, std::move (unfinished));

    for (int call = 0; call < 3; ++call)
        EXPECT_FALSE (retire());

    EXPECT_EQ (queue->size(), 3u);
    EXPECT_TRUE (read.empty());

    oldest->setState (SysExTransaction::timedOut);
    EXPECT_TRUE (retire());
    EXPECT_EQ (queue->size(), 2u);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].state, SysExTransaction::timedOut);
}

// At shutdown the engine is deleted first, which ends what it held; the queue then
// deletes everything left, whatever its state (a leak shows under the leak checker of the
// sanitizer run).
TEST_F (OwnedTransactionQueueTest, DestructionDeletesWhatIsLeftWhateverItsState)
{
    ASSERT_TRUE (queue->queue (footswitch (1), 3000, 0));
    pass();
    ASSERT_TRUE (queue->queue (command (statusQuery), 3000, 1));
    ASSERT_TRUE (queue->queue (footswitch (2), 3000, 0));
    pass();
    Access::keepAtBack (*queue, std::make_unique<SysExTransaction> (3000));

    MidiProcessing::deleteInstance();

    std::vector<int> states;

    for (const auto& t : *queue)
        states.push_back (t.getState());

    EXPECT_EQ (states, (std::vector<int>{ SysExTransaction::complete, SysExTransaction::timedOut,
                                          SysExTransaction::timedOut, SysExTransaction::pending }));

    queue.reset();
}

// What the engine has not sent yet is taken back: it ends timed out and unsent, the engine
// sends nothing of it afterwards, and it is retired as usual behind the one in flight,
// which the engine keeps until its answer or its time-out.
TEST_F (OwnedTransactionQueueTest, WithdrawingTakesBackWhatTheEngineHasNotSentYet)
{
    ASSERT_TRUE (queue->queue (command (statusQuery), 3000, 1));
    ASSERT_TRUE (queue->queue (command (selectPreset), 3000, 1));
    ASSERT_TRUE (queue->queue (footswitch (4), 3000, 0));
    sim.setCommandBehaviour (statusQuery, Behaviour::silent());
    pass();
    ASSERT_EQ (sim.getReceivedCount(), 1u);

    EXPECT_EQ (queue->withdrawUnsent(), 2u);
    EXPECT_EQ ((*queue)[0].getState(), SysExTransaction::pending);

    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_FALSE ((*queue)[i].isQueued()) << i;
        EXPECT_EQ ((*queue)[i].getState(), SysExTransaction::timedOut) << i;
        EXPECT_EQ ((*queue)[i].sendTime, 0u) << i;
    }

    // Nothing is left to withdraw, and a transaction the engine does not hold is refused.
    EXPECT_EQ (queue->withdrawUnsent(), 0u);
    SysExTransaction neverQueued (3000);
    EXPECT_FALSE (engine->withdrawTransaction (&neverQueued));
    EXPECT_EQ (neverQueued.getRawState(), SysExTransaction::pending);

    clock.advance (3001);

    for (int i = 0; i < 3; ++i)
        pass();

    EXPECT_EQ (sim.getReceivedCount(), 1u);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (retire()) << i;

    EXPECT_EQ (read, (std::vector<Read>{ { testbytes::of (command (statusQuery)), SysExTransaction::timedOut, 0 },
                                         { testbytes::of (command (selectPreset)), SysExTransaction::timedOut, 0 },
                                         { testbytes::of (footswitch (4)), SysExTransaction::timedOut, 0 } }));
}

#include <gtest/gtest.h>

#include "device/MidiProcessing.h"
#include "support/BoundedWait.h"
#include "support/ManualClock.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"

#include <atomic>
#include <functional>
#include <thread>

using testbytes::Bytes;
using Command = SimulatedProcessor::Command;
using Behaviour = SimulatedProcessor::CommandBehaviour;

/** Reaches the engine's switches, which nothing in the program sets. */
struct MidiProcessingTestAccess
{
    static void setPaused (MidiProcessing& e, bool shouldPause) { e.paused = shouldPause; }
    static void setMonitorEnabled (MidiProcessing& e, bool enabled) { e.monitorEnabled = enabled; }
    static void setDirectPortsMode (MidiProcessing& e, bool direct) { e.directPortsMode = direct; }

    static void startReconnecting (MidiProcessing& e, const juce::String& inputText, const juce::String& outputText)
    {
        e.reconnectInputName = inputText;
        e.reconnectOutputName = outputText;

        const juce::ScopedLock sl (e.reconnectLock);
        e.reconnectMode = true;
    }

    static bool isReconnecting (MidiProcessing& e)
    {
        const juce::ScopedLock sl (e.reconnectLock);
        return e.reconnectMode;
    }

    static void addBufferedIncoming (MidiProcessing& e, const juce::MidiMessage& m)
    {
        const juce::ScopedLock sl (e.bufferedIncomingLock);
        e.bufferedIncoming.addEvent (m, 0);
    }

    static std::vector<Bytes> bufferedOutgoing (MidiProcessing& e)
    {
        const juce::ScopedLock sl (e.bufferedOutgoingLock);
        return testbytes::eventsOf (e.bufferedOutgoing);
    }

    static std::vector<Bytes> monitored (MidiProcessing& e)
    {
        const juce::ScopedLock sl (e.monitorLock);
        return testbytes::eventsOf (e.monitorBuffer);
    }

    static int monitoredByteCount (MidiProcessing& e) { return e.monitorByteCount; }

    /** Lets the next watchdog call run at once, as after construction. */
    static void resetWatchdogClock (MidiProcessing& e) { e.lastPortCheck = 0; }
};

namespace
{
using Access = MidiProcessingTestAccess;

juce::MidiMessage command (int number, juce::uint32 p3 = 0)
{
    Command c;
    c.command = number;
    c.p3 = p3;
    return SimulatedProcessor::makeCommandMessage (c);
}

int commandNumberOf (const juce::MidiMessage& m)
{
    Command c;
    return SimulatedProcessor::decodeCommand (m, c) ? c.command : -1;
}

std::vector<int> commandNumbersOf (const std::vector<juce::MidiMessage>& messages)
{
    std::vector<int> numbers;

    for (auto& m : messages)
        numbers.push_back (commandNumberOf (m));

    return numbers;
}

/** A footswitch press: a message the device never answers. */
juce::MidiMessage footswitch (juce::uint8 sw)
{
    return SimulatedProcessor::makeMessage (0x10, 0x02, { 0x00, sw, 0x7F });
}

using testwait::waitFor;

/** How long a test waits for something that must happen: only a starved machine comes near it. */
constexpr int boundMs = 10000;

/** The time-out these tests give their transactions: the program's usual one. */
constexpr juce::uint32 transactionTimeoutMs = 3000;

/** The engine's intervals, as the program has them. */
constexpr juce::uint32 portCheckIntervalMs = 1000;
constexpr juce::uint32 reconnectIntervalMs = 1000;
constexpr int deviceListRefreshIntervalMs = 2000;

int waitForFinalState (const SysExTransaction& t, int timeoutMs = boundMs)
{
    waitFor ([&]
             { return t.getState() != SysExTransaction::pending; },
             timeoutMs);
    return t.getState();
}

int replyCommandOf (const SysExTransaction& t)
{
    juce::MidiMessage reply;
    return t.getReply (reply, 0) ? commandNumberOf (reply) : -1;
}
} // namespace

//==============================================================================
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine measures every interval by this clock, which stands still until the
        // test moves it: nothing here waits for real time to pass.
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::makeEngine (sim, engine));
    }

    void TearDown() override
    {
        MidiProcessing::deleteInstance();
    }

    SysExTransaction& make (const juce::MidiMessage& message, int timeoutMs = (int) transactionTimeoutMs, size_t expectedReplies = 1)
    {
        transactions.push_back (std::make_unique<SysExTransaction> (timeoutMs));
        auto& t = *transactions.back();
        t.setMessage (message);
        t.expectedReplies = expectedReplies;
        return t;
    }

    /** Refreshes the lists now and opens the simulator's ports; the thread stays stopped. */
    void openSimulatorPorts (bool input = true, bool output = true)
    {
        simtest::openSimulatorPorts (*engine, input, output);
    }

    void connect()
    {
        openSimulatorPorts();
        ASSERT_TRUE (engine->startProcessing());
    }

    /** Ports open and flags set, but no engine thread: the test runs the passes itself. */
    void prepareManualPasses()
    {
        openSimulatorPorts();
        simtest::stopForManualPasses (*engine);
    }

    /** One engine pass by hand, then everything the simulator answered is handed over. */
    void pass()
    {
        simtest::pass (*engine, sim);
    }

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::vector<std::unique_ptr<SysExTransaction>> transactions;
};

//==============================================================================
TEST_F (EngineTest, TheSecondOfTwoBackToBackTransactionsLeavesInThePassThatCompletesTheFirst)
{
    prepareManualPasses();
    auto& first = make (command (46));
    auto& second = make (command (39, 5));
    ASSERT_TRUE (engine->queueTransaction (&first));
    ASSERT_TRUE (engine->queueTransaction (&second));

    pass();
    EXPECT_EQ (commandNumbersOf (sim.getReceived()), std::vector<int>{ 46 });
    EXPECT_EQ (first.getState(), SysExTransaction::pending);

    pass();
    EXPECT_EQ (first.getState(), SysExTransaction::complete);
    EXPECT_EQ (commandNumbersOf (sim.getReceived()), (std::vector<int>{ 46, 39 }));
    EXPECT_EQ (second.getState(), SysExTransaction::pending);

    pass();
    EXPECT_EQ (second.getState(), SysExTransaction::complete);
    EXPECT_EQ (replyCommandOf (first), 46);
    EXPECT_EQ (replyCommandOf (second), 39);
}

TEST_F (EngineTest, BackToBackTransactionsCompleteInOrderOnTheEngineThread)
{
    connect();
    auto& first = make (command (46));
    auto& second = make (command (39, 5));
    engine->queueTransaction (&first);
    engine->queueTransaction (&second);

    EXPECT_EQ (waitForFinalState (second), SysExTransaction::complete);
    EXPECT_EQ (first.getState(), SysExTransaction::complete);
    EXPECT_EQ (replyCommandOf (first), 46);
    EXPECT_EQ (replyCommandOf (second), 39);
    EXPECT_EQ (commandNumbersOf (sim.getReceived()), (std::vector<int>{ 46, 39 }));
}

TEST_F (EngineTest, TransactionsExpectingNoReplyLeaveOnConsecutivePasses)
{
    prepareManualPasses();
    SysExTransaction* sent[3];

    for (int i = 0; i < 3; ++i)
    {
        sent[i] = &make (footswitch ((juce::uint8) i), (int) transactionTimeoutMs, 0);
        engine->queueTransaction (sent[i]);
    }

    for (int passNumber = 1; passNumber <= 4; ++passNumber)
    {
        SCOPED_TRACE (passNumber);
        pass();
        EXPECT_EQ (sim.getReceivedCount(), (size_t) std::min (passNumber, 3));

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (sent[i]->getState(), i < passNumber - 1 ? SysExTransaction::complete : SysExTransaction::pending);
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (sent[i]->getNumReplies(), 0u);
}

TEST_F (EngineTest, AQueuedTransactionWaitsForStartAndIsSentOrEndsAtOnceWithoutAnOutput)
{
    struct Case
    {
        bool outputOpen;
        int finalState;
        size_t received;
    };

    const Case cases[]{ { true, SysExTransaction::complete, 1 }, { false, SysExTransaction::timedOut, 0 } };

    // One engine per process: the second case reuses it with the output closed again.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.outputOpen);
        engine->closePorts();
        sim.clearReceived();
        openSimulatorPorts (true, c.outputOpen);

        auto& t = make (command (46));
        engine->queueTransaction (&t);
        EXPECT_EQ (t.getState(), SysExTransaction::pending);
        EXPECT_FALSE (engine->isRunning());

        // The clock stands still, so the final state is never the 3000 ms time-out.
        ASSERT_TRUE (engine->startProcessing());
        EXPECT_EQ (waitForFinalState (t), c.finalState);
        EXPECT_EQ (sim.getReceivedCount(), c.received);
    }
}

TEST_F (EngineTest, ATransactionInFlightAcrossAStopEndsOnTheFirstPassAfterTheRestart)
{
    struct Case
    {
        const char* name;
        bool replyWaiting;
        int finalState;
    };

    // The reply, late but waiting in the input buffer at the restart, still wins over the time-out.
    const Case cases[]{
        { "reply waiting", true, SysExTransaction::complete },
        { "no reply", false, SysExTransaction::timedOut },
    };

    sim.setCommandBehaviour (50, Behaviour::silent());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        connect();

        auto& t = make (command (50));
        engine->queueTransaction (&t);
        ASSERT_TRUE (sim.waitForReceivedCount (1, boundMs));
        engine->stopProcessing();
        EXPECT_FALSE (engine->isRunning());

        if (c.replyWaiting)
        {
            sim.sendToHost (SimulatedProcessor::makeCommandReply (sim.getReceivedCommands().back()));
            ASSERT_TRUE (sim.waitUntilIdle (boundMs));
        }

        // Sent before the advance, so its time is up by now.
        clock.advance (transactionTimeoutMs + 1);
        EXPECT_EQ (t.getState(), SysExTransaction::pending);
        ASSERT_TRUE (engine->startProcessing());
        EXPECT_EQ (waitForFinalState (t), c.finalState);
    }
}

TEST_F (EngineTest, AnUnansweredTransactionTimesOutAndTheQueueMovesOn)
{
    connect();
    sim.setCommandBehaviour (50, Behaviour::silent());
    auto& unanswered = make (command (50));
    auto& next = make (command (46));
    engine->queueTransaction (&unanswered);
    engine->queueTransaction (&next);

    ASSERT_TRUE (sim.waitForReceivedCount (1, boundMs));
    clock.advance (transactionTimeoutMs + 1);
    EXPECT_EQ (waitForFinalState (unanswered), SysExTransaction::timedOut);
    EXPECT_EQ (waitForFinalState (next), SysExTransaction::complete);
    EXPECT_FALSE (unanswered.isQueued());
    EXPECT_EQ (commandNumbersOf (sim.getReceived()), (std::vector<int>{ 50, 46 }));
}

TEST_F (EngineTest, ATransactionTimesOutOnThePassMoreThanItsTimeOutAfterItsSendOrItsLastReply)
{
    struct Case
    {
        const char* name;
        size_t expectedReplies;
        juce::uint32 firstReplyAfterMs; // 0: no reply
    };

    const Case cases[]{
        { "unanswered", 1, 0 },
        { "one of two replies", 2, 2000 },
    };

    prepareManualPasses();
    sim.setCommandBehaviour (50, Behaviour::silent());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& t = make (command (50), (int) transactionTimeoutMs, c.expectedReplies);
        engine->queueTransaction (&t);
        const auto receivedBefore = sim.getReceivedCount();
        const auto sentAt = clock.now();
        pass();
        ASSERT_EQ (sim.getReceivedCount(), receivedBefore + 1);

        if (c.firstReplyAfterMs > 0)
        {
            clock.set (sentAt + c.firstReplyAfterMs);
            sim.sendToHost (SimulatedProcessor::makeCommandReply (sim.getReceivedCommands().back()));
            ASSERT_TRUE (sim.waitUntilIdle (boundMs));
            pass();
            ASSERT_EQ (t.getNumReplies(), 1u);
        }

        const auto lastStamp = sentAt + c.firstReplyAfterMs;

        clock.set (lastStamp + transactionTimeoutMs);
        pass();
        EXPECT_EQ (t.getState(), SysExTransaction::pending);
        EXPECT_TRUE (t.isQueued());

        clock.set (lastStamp + transactionTimeoutMs + 1);
        pass();
        EXPECT_EQ (t.getState(), SysExTransaction::timedOut);
        EXPECT_FALSE (t.isQueued());
    }
}

//==============================================================================
TEST_F (EngineTest, ReceivedSysExGoesToTheMatcherOfItsDeviceFamily)
{
    struct Case
    {
        const char* name;
        juce::uint8 inFlightFunction;
        Bytes message;
        bool isReply;
    };

    // Another maker's message with a good checksum and 0x10 where the model byte would be:
    // the third-generation rule would take it as the answer to function 32.
    const auto foreign61 = testbytes::withGoodChecksum ({ 0xF0, 0x00, 0x20, 0x33, 0x10, 0x61, 0x00, 0x00, 0x00, 0xF7 });

    // Function 0x7A answers a function-70 request only for the older models, and 0x61 a
    // function-32 request only for the third generation: the answer tells which matcher ran.
    const Case cases[]{
        { "0x7A from model 0x10", 70, testbytes::frame (0x10, 0x7A, { 0, 0, 0, 0 }), false },
        { "0x7A from model 0x7F", 70, testbytes::frame (0x7F, 0x7A, { 0, 0, 0, 0 }), false },
        { "0x7A from model 0x0F", 70, testbytes::frame (0x0F, 0x7A, { 0, 0, 0, 0 }), true },
        { "0x7A from model 0x06", 70, testbytes::frame (0x06, 0x7A, { 0, 0, 0, 0 }), true },
        { "0x61 from model 0x10", 32, testbytes::frame (0x10, 0x61, { 0, 0 }), true },
        { "0x61 from model 0x20", 32, testbytes::frame (0x20, 0x61, { 0, 0 }), true },
        { "0x61 from model 0x0F", 32, testbytes::frame (0x0F, 0x61, { 0, 0 }), false },
        { "0x61 from another maker", 32, foreign61, false },
        { "a note-on", 32, { 0x90, 0x3C, 0x64 }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& inFlight = make (SimulatedProcessor::makeMessage (0x10, c.inFlightFunction, {}));
        EXPECT_EQ (engine->matchReply (&inFlight, testbytes::message (c.message)), c.isReply);
    }
}

TEST_F (EngineTest, ControllerTrafficWithNothingInFlightReachesTheDisplayCache)
{
    connect();

    // An older model's function-2 message is not third-generation traffic.
    sim.sendToHost (SimulatedProcessor::makeMessage (0x06, 0x02, { 0x16, 3, 'O', 'L', 'D', 0 }));
    sim.sendDisplayLines (0, "ABC", "DE");
    sim.sendSwitchLabel (3, 11, 1, "TAP");

    ControllerDisplayCache display;
    ASSERT_TRUE (waitFor ([&]
                          { return engine->gen3State.takeControllerDisplay (3, display); },
                          boundMs));
    EXPECT_TRUE (display.switches[11].labelChanged);
    EXPECT_EQ (display.switches[11].labelText, "TAP");

    ASSERT_TRUE (engine->gen3State.takeControllerDisplay (0, display));
    EXPECT_EQ (display.lines.line1, "ABC");
    EXPECT_EQ (display.lines.line2, "DE");

    EXPECT_FALSE (engine->gen3State.takeControllerDisplay (1, display));
}

//==============================================================================
TEST_F (EngineTest, StartingNeedsAnOpenPortAndSetsTheFlagsFromTheOpenPorts)
{
    struct Case
    {
        bool input, output;
        bool starts;
    };

    const Case cases[]{
        { false, false, false },
        { false, true, true },
        { true, false, true },
        { true, true, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.input) + "/" + juce::String ((int) c.output));
        engine->closePorts();
        openSimulatorPorts (c.input, c.output);

        EXPECT_EQ (engine->startProcessing(), c.starts);
        EXPECT_EQ (engine->isRunning(), c.starts);
        EXPECT_EQ (engine->isOutputOpen(), c.output);
        EXPECT_EQ (engine->isConnected(), c.input && c.output);
    }
}

TEST_F (EngineTest, OpeningInputThenOutputConnectsTheRunningEngine)
{
    openSimulatorPorts (true, false);
    ASSERT_TRUE (engine->startProcessing());
    EXPECT_TRUE (engine->isRunning());
    EXPECT_FALSE (engine->isOutputOpen());

    ASSERT_TRUE (engine->openOutputByName ("Vornex III"));
    ASSERT_TRUE (engine->startProcessing());
    EXPECT_TRUE (engine->isRunning());
    EXPECT_TRUE (engine->isConnected());

    auto& t = make (command (46));
    engine->queueTransaction (&t);
    EXPECT_EQ (waitForFinalState (t), SysExTransaction::complete);
}

TEST_F (EngineTest, StoppingKeepsThePortsButClearsTheFlagsUntilTheNextStart)
{
    connect();
    engine->stopProcessing();

    EXPECT_FALSE (engine->isRunning());
    EXPECT_FALSE (engine->isConnected());
    EXPECT_FALSE (engine->isOutputOpen());

    juce::String name;
    EXPECT_TRUE (engine->ports.getInputName (name));
    EXPECT_TRUE (engine->ports.getOutputName (name));

    ASSERT_TRUE (engine->startProcessing());
    EXPECT_TRUE (engine->isConnected());

    EXPECT_TRUE (engine->closePorts());
    EXPECT_FALSE (engine->isRunning());
    EXPECT_FALSE (engine->ports.getInputName (name));
    EXPECT_FALSE (engine->closePorts());
}

//==============================================================================
TEST_F (EngineTest, TheWatchdogNoticesAVanishedDeviceAndReopensItWhenListedAgain)
{
    connect();
    auto& before = make (command (46));
    engine->queueTransaction (&before);
    ASSERT_EQ (waitForFinalState (before), SysExTransaction::complete);

    // The watchdog ran in the first pass; it runs again once its interval has passed.
    sim.vanish();
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return ! engine->isOutputOpen() && ! engine->isConnected(); },
                          boundMs));

    // With the output gone, a new transaction ends at once without being sent (the clock
    // stands still, so no time-out ends it).
    const auto receivedBefore = sim.getReceivedCount();
    auto& lost = make (command (46));
    engine->queueTransaction (&lost);
    EXPECT_EQ (waitForFinalState (lost), SysExTransaction::timedOut);
    EXPECT_EQ (sim.getReceivedCount(), receivedBefore);

    // One run reopens both ports by their saved names, the next finds them listed and
    // sets the flags.
    sim.reappear();
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    auto& system = sim.getSystem();
    ASSERT_TRUE (waitFor ([&]
                          { return system.getOpenInputPortCount (SimulatedProcessor::inputPortName) == 1
                                   && system.getOpenOutputPortCount (SimulatedProcessor::outputPortName) == 1; },
                          boundMs));
    EXPECT_FALSE (engine->isConnected());

    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return engine->isConnected(); },
                          boundMs));

    // Both ports were reopened: the command goes out and its reply comes back.
    auto& after = make (command (46));
    engine->queueTransaction (&after);
    EXPECT_EQ (waitForFinalState (after), SysExTransaction::complete);
}

TEST_F (EngineTest, TheWatchdogRunsOnlyOnceMoreThan1000msHavePassedSinceItsLastRun)
{
    prepareManualPasses();
    const auto firstRun = clock.now();
    engine->checkPorts();
    ASSERT_TRUE (engine->isConnected());

    sim.vanish();
    engine->timerCallback();

    clock.set (firstRun + portCheckIntervalMs);
    engine->checkPorts();
    EXPECT_TRUE (engine->isOutputOpen());

    clock.set (firstRun + portCheckIntervalMs + 1);
    engine->checkPorts();
    EXPECT_FALSE (engine->isOutputOpen());
    EXPECT_FALSE (engine->isConnected());
}

TEST_F (EngineTest, TheWatchdogNeverSeesAPortChangeHalfDone)
{
    sim.getSystem().addInputDevice ("Keyboard");
    connect();
    engine->stopProcessing(); // saved names stay those of the simulator
    Access::resetWatchdogClock (*engine);

    // The watchdog runs while the message thread is between closing the simulator's
    // input and naming the keyboard's: it must wait, then find the new port listed.
    std::thread watchdog;
    sim.getSystem().setOpenHook ([&] (const juce::String& device)
                                 {
        if (device == "Keyboard")
        {
            watchdog = std::thread ([&] { engine->checkPorts(); });
            juce::Thread::sleep (100);
        } });

    ASSERT_TRUE (engine->openInput (engine->getInputDeviceNames().indexOf ("Keyboard")));
    watchdog.join();
    sim.getSystem().setOpenHook (nullptr);

    juce::String name;
    ASSERT_TRUE (engine->ports.getInputName (name));
    EXPECT_EQ (name, "Keyboard");
    EXPECT_EQ (sim.getSystem().getStartedInputPortCount (SimulatedProcessor::inputPortName), 0);
}

// Two units of one model list under one name: the lists number them, so the watchdog
// tells the unit that was open from its twin, and reopens that unit when it is back.
TEST_F (EngineTest, TheWatchdogTellsAVanishedUnitFromItsTwinOfTheSameName)
{
    sim.getSystem().addInputDevice (SimulatedProcessor::inputPortName);
    sim.getSystem().addOutputDevice (SimulatedProcessor::outputPortName);
    connect();

    const auto firstUnitIn = SimulatedProcessor::inputPortName + " (1)";
    juce::String name;
    ASSERT_TRUE (engine->ports.getInputName (name));
    EXPECT_EQ (name, firstUnitIn);

    sim.vanish(); // the simulator is the first unit; its twin stays listed
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return ! engine->isConnected(); },
                          boundMs));

    // The watchdog closed both ports and did not take the twin in their place.
    ASSERT_TRUE (waitFor ([&]
                          {
                              const juce::ScopedLock portChange (engine->ports.getPortLock());
                              return ! engine->ports.getInputName (name) && ! engine->ports.getOutputName (name); },
                          boundMs));

    // One run reopens both ports, the next finds them listed and sets the flags.
    sim.reappear();
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          {
                              const juce::ScopedLock portChange (engine->ports.getPortLock());
                              return engine->ports.getInputName (name) && engine->ports.getOutputName (name); },
                          boundMs));
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return engine->isConnected(); },
                          boundMs));
    ASSERT_TRUE (engine->ports.getInputName (name));
    EXPECT_EQ (name, firstUnitIn);

    // The unit reopened is the simulator: its reply comes back.
    auto& after = make (command (46));
    engine->queueTransaction (&after);
    EXPECT_EQ (waitForFinalState (after), SysExTransaction::complete);
}

// The engine over inputs that share one input thread, as JUCE serves them on Linux,
// reached through the program's input hand-over.
class EngineOnSharedInputThreadTest : public EngineTest
{
protected:
    void SetUp() override
    {
        sim.getSystem().setSharedInputThread (true);
        clock.install();
        MidiProcessing::setBackendForNextInstance (createInputHandOverBackend (sim.createBackend()));
        engine = MidiProcessing::getInstance();
        ASSERT_NE (engine, nullptr);
    }
};

// Only the input vanishes and comes back, so the output stays open while the watchdog
// closes the input and later reopens it: the reopened input receives the replies.
TEST_F (EngineOnSharedInputThreadTest, AnInputTheWatchdogReopensBesideTheOpenOutputReceives)
{
    connect();
    auto& before = make (command (46));
    engine->queueTransaction (&before);
    ASSERT_EQ (waitForFinalState (before), SysExTransaction::complete);

    auto& system = sim.getSystem();
    system.setInputListed (SimulatedProcessor::inputPortName, false);
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    juce::String name;
    ASSERT_TRUE (waitFor ([&]
                          { return ! engine->ports.getInputName (name); },
                          boundMs));
    ASSERT_TRUE (engine->ports.getOutputName (name));

    // One run reopens the input, the next finds it listed and sets the flag.
    system.setInputListed (SimulatedProcessor::inputPortName, true);
    engine->timerCallback();
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return engine->ports.getInputName (name); },
                          boundMs));
    clock.advance (portCheckIntervalMs + 1);
    ASSERT_TRUE (waitFor ([&]
                          { return engine->isConnected(); },
                          boundMs));

    auto& after = make (command (46));
    engine->queueTransaction (&after);
    EXPECT_EQ (waitForFinalState (after), SysExTransaction::complete);
}

TEST_F (EngineTest, DeviceListsStayEmptyUntilTheTimerRefreshesThem)
{
    // The refresh is the engine's timer, started at construction.
    EXPECT_TRUE (engine->isTimerRunning());
    EXPECT_EQ (engine->getTimerInterval(), deviceListRefreshIntervalMs);

    EXPECT_TRUE (engine->getInputDeviceNames().isEmpty());
    EXPECT_TRUE (engine->getOutputDeviceNames().isEmpty());

    engine->timerCallback();
    EXPECT_EQ (engine->getInputDeviceNames(), juce::StringArray (SimulatedProcessor::inputPortName));
    EXPECT_EQ (engine->getOutputDeviceNames(), juce::StringArray (SimulatedProcessor::outputPortName));
}

//==============================================================================
// The engine as the program makes it: no clock of the test's is installed.
class EngineOnTheProgramsClockTest : public EngineTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (simtest::makeEngine (sim, engine));
    }
};

// It reads the framework's millisecond counter, afresh on every call: its reading lies
// between two of the counter's taken around it, and the counter has moved on since the
// engine was made, so a reading kept from then would lie before them.
TEST_F (EngineOnTheProgramsClockTest, ReadsTheFrameworksMillisecondCounter)
{
    const auto made = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (waitFor ([&]
                          { return juce::Time::getMillisecondCounter() != made; },
                          boundMs));

    const auto before = juce::Time::getMillisecondCounter();
    const auto reading = engine->getMillisecondCounter();
    const auto after = juce::Time::getMillisecondCounter();

    // Distances from the first counter reading, so that a wrap of the counter in between
    // changes nothing.
    EXPECT_LE (reading - before, after - before) << "before " << before << ", engine " << reading << ", after " << after;
}

//==============================================================================
TEST_F (EngineTest, GetInstanceAfterDeleteInstanceIsNull)
{
    EXPECT_EQ (MidiProcessing::getInstance(), engine);
    EXPECT_FALSE (engine->queueTransaction (nullptr));

    MidiProcessing::deleteInstance();
    engine = nullptr;

    EXPECT_EQ (MidiProcessing::getInstance(), nullptr);
    EXPECT_EQ (MidiProcessing::getInstanceWithoutCreating(), nullptr);
}

class EngineDeletionTest : public EngineTest,
                           public ::testing::WithParamInterface<bool>
{
};

TEST_P (EngineDeletionTest, ReleasesEveryHeldTransactionAsTimedOut)
{
    const bool stopFirst = GetParam();

    connect();
    sim.setCommandBehaviour (50, Behaviour::silent());
    auto& inFlight = make (command (50));
    auto& waiting1 = make (command (46));
    auto& waiting2 = make (command (39, 1));
    engine->queueTransaction (&inFlight);
    ASSERT_TRUE (sim.waitForReceivedCount (1, boundMs));
    engine->queueTransaction (&waiting1);
    engine->queueTransaction (&waiting2);

    if (stopFirst)
    {
        // Stopping for a port change keeps them held.
        engine->stopProcessing();

        for (auto* t : { &inFlight, &waiting1, &waiting2 })
            EXPECT_EQ (t->getState(), SysExTransaction::pending);
    }

    MidiProcessing::deleteInstance();
    engine = nullptr;

    for (auto* t : { &inFlight, &waiting1, &waiting2 })
    {
        EXPECT_FALSE (t->isQueued());
        EXPECT_EQ (t->getState(), SysExTransaction::timedOut);
    }

    EXPECT_EQ (sim.getReceivedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P (RunningOrStopped, EngineDeletionTest, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& paramInfo)
                          {
                              return paramInfo.param ? std::string ("StoppedFirst") : std::string ("WhileRunning");
                          });

TEST_F (EngineTest, DeletionReleasesTransactionsOfAnEngineThatNeverRan)
{
    auto& first = make (command (46));
    auto& second = make (command (39, 2));
    engine->queueTransaction (&first);
    engine->queueTransaction (&second);
    EXPECT_EQ (first.getState(), SysExTransaction::pending);

    MidiProcessing::deleteInstance();
    engine = nullptr;

    for (auto* t : { &first, &second })
    {
        EXPECT_FALSE (t->isQueued());
        EXPECT_EQ (t->getState(), SysExTransaction::timedOut);
        EXPECT_EQ (t->getNumReplies(), 0u);
    }
}

//==============================================================================
TEST_F (EngineTest, ReopeningByNameStartsOrClosesAsTheOutputAllows)
{
    struct Case
    {
        const char* inputText;
        const char* outputText;
        bool reopens;
        bool portsOpenAfter;
    };

    const Case cases[]{
        { "Vornex III", "Vornex III", true, true },
        { "Nothing", "Vornex III", false, true },  // the input fails first: nothing is closed
        { "Vornex III", "Nothing", false, false }, // the output fails: both ports are closed
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputText) + " / " + c.outputText);
        engine->closePorts();
        openSimulatorPorts();

        EXPECT_EQ (engine->reopenPortsByName (c.inputText, c.outputText), c.reopens);
        EXPECT_EQ (engine->isRunning(), c.reopens);
        EXPECT_EQ (engine->isConnected(), c.reopens);

        juce::String name;
        EXPECT_EQ (engine->ports.getInputName (name), c.portsOpenAfter);
        EXPECT_EQ (engine->ports.getOutputName (name), c.portsOpenAfter);
    }
}

TEST_F (EngineTest, ReconnectAttemptsComeMoreThan1000msApart)
{
    sim.getSystem().addInputDevice ("Keyboard");
    engine->timerCallback();
    Access::startReconnecting (*engine, "Vornex III", "Nothing");
    const auto failedAttempt = clock.now();
    engine->tryReconnect();
    ASSERT_TRUE (Access::isReconnecting (*engine));
    ASSERT_FALSE (engine->isRunning());

    // From here on an attempt would succeed: only the interval holds it back.
    Access::startReconnecting (*engine, "Vornex III", "Vornex III");

    clock.set (failedAttempt + reconnectIntervalMs);
    engine->tryReconnect();
    EXPECT_TRUE (Access::isReconnecting (*engine));
    EXPECT_FALSE (engine->isRunning());

    // The attempt that succeeds runs on the engine thread, as in the program: run from
    // here, it would start that thread, which would then reconnect beside this one.
    ASSERT_TRUE (engine->openInputByName ("Keyboard"));
    ASSERT_TRUE (engine->startProcessing());

    // Each of the thread's reconnect steps reads the engine's clock first. However much
    // real time these steps take, the clock still says 1000 ms: none of them tries.
    constexpr int stepsAtTheBoundary = 5;
    const auto readsAtTheBoundary = clock.reads();
    ASSERT_TRUE (waitFor ([&]
                          { return clock.reads() >= readsAtTheBoundary + stepsAtTheBoundary; },
                          boundMs));
    EXPECT_TRUE (Access::isReconnecting (*engine));
    EXPECT_FALSE (engine->isConnected());

    // One millisecond more and the next step tries, and succeeds. The second read from
    // here on comes from a step after it, so that attempt has ended by then.
    clock.set (failedAttempt + reconnectIntervalMs + 1);
    const auto readsAfterTheMove = clock.reads();
    ASSERT_TRUE (waitFor ([&]
                          { return clock.reads() >= readsAfterTheMove + 2; },
                          boundMs));
    EXPECT_FALSE (Access::isReconnecting (*engine));
    EXPECT_TRUE (engine->isConnected());
}

TEST_F (EngineTest, TheReconnectStepRunsInsteadOfPassesUntilItSucceeds)
{
    sim.getSystem().addInputDevice ("Keyboard");
    engine->timerCallback();
    ASSERT_TRUE (engine->openInputByName ("Keyboard"));
    ASSERT_TRUE (engine->startProcessing());

    Access::startReconnecting (*engine, "Vornex III", "Vornex III");
    ASSERT_TRUE (waitFor ([&]
                          { return ! Access::isReconnecting (*engine) && engine->isConnected(); },
                          boundMs));

    auto& t = make (command (46));
    engine->queueTransaction (&t);
    EXPECT_EQ (waitForFinalState (t), SysExTransaction::complete);
}

TEST_F (EngineTest, AReconnectSucceedingWhileTheMessageThreadStopsTheEngineLetsTheStopEnd)
{
    sim.getSystem().addInputDevice ("Keyboard");
    engine->timerCallback();
    ASSERT_TRUE (engine->openInputByName ("Keyboard"));
    ASSERT_TRUE (engine->startProcessing());

    // The reconnect's output opening (on the engine thread, the only juce::Thread that opens
    // ports here) holds the reconnect back until the message thread is inside stopProcessing.
    // The engine thread then reads that it has been told to exit: the stop tells it while it
    // holds the thread's start/stop lock, which it keeps until the thread has ended. Only then
    // does the reconnect go on to start processing.
    std::atomic<bool> reconnectOpening{ false };
    std::atomic<bool> stopUnderWay{ false };
    sim.getSystem().setOpenHook ([&] (const juce::String& device)
                                 {
        if (device != SimulatedProcessor::outputPortName || juce::Thread::getCurrentThread() == nullptr)
            return;

        reconnectOpening = true;
        stopUnderWay = waitFor ([] { return juce::Thread::currentThreadShouldExit(); }, 10000); });

    Access::startReconnecting (*engine, "Vornex III", "Vornex III");
    const bool reconnectReachedTheOpening = waitFor ([&]
                                                     { return reconnectOpening.load(); },
                                                     5000);
    engine->stopProcessing();
    sim.getSystem().setOpenHook (nullptr);

    ASSERT_TRUE (reconnectReachedTheOpening);
    EXPECT_TRUE (stopUnderWay);
    EXPECT_FALSE (engine->isRunning());
    EXPECT_FALSE (engine->isConnected());
    EXPECT_FALSE (Access::isReconnecting (*engine));

    // The stop won, as any stop does: the reconnected ports stay open for the next start.
    juce::String name;
    ASSERT_TRUE (engine->ports.getOutputName (name));
    EXPECT_EQ (name, SimulatedProcessor::outputPortName);

    ASSERT_TRUE (engine->startProcessing());
    EXPECT_TRUE (engine->isConnected());
    auto& t = make (command (46));
    engine->queueTransaction (&t);
    EXPECT_EQ (waitForFinalState (t), SysExTransaction::complete);
}

TEST_F (EngineTest, AFailedReconnectOnTheEngineThreadEndsTheThreadWithoutWaitingForItself)
{
    connect();
    Access::startReconnecting (*engine, "Vornex III", "Nothing");

    ASSERT_TRUE (waitFor ([&]
                          { return ! engine->isRunning(); },
                          boundMs));
    EXPECT_FALSE (engine->isConnected());

    juce::String name;
    EXPECT_FALSE (engine->ports.getInputName (name));
    EXPECT_FALSE (engine->ports.getOutputName (name));

    engine->cancelReconnect();
    EXPECT_FALSE (Access::isReconnecting (*engine));

    // The engine starts again normally afterwards.
    openSimulatorPorts();
    ASSERT_TRUE (engine->startProcessing());
    auto& t = make (command (46));
    engine->queueTransaction (&t);
    EXPECT_EQ (waitForFinalState (t), SysExTransaction::complete);
}

//==============================================================================
TEST_F (EngineTest, WhilePausedNothingIsHandedOut)
{
    prepareManualPasses();
    auto& t = make (command (46));
    engine->queueTransaction (&t);

    Access::setPaused (*engine, true);
    pass();
    pass();
    EXPECT_EQ (sim.getReceivedCount(), 0u);
    EXPECT_EQ (t.getState(), SysExTransaction::pending);

    Access::setPaused (*engine, false);
    pass();
    pass();
    EXPECT_EQ (t.getState(), SysExTransaction::complete);
}

TEST_F (EngineTest, TheMonitorCopiesEveryReceivedEventAndCountsItsBytes)
{
    prepareManualPasses();
    Access::setMonitorEnabled (*engine, true);

    const Bytes noteOn{ 0x90, 0x3C, 0x64 };
    const auto display = testbytes::frame (0x10, 0x02, { 0x06, 1, 'A', 0 });
    sim.sendBytesToHost (noteOn);
    sim.sendBytesToHost (display);
    ASSERT_TRUE (sim.waitUntilIdle (boundMs));

    pass();
    EXPECT_EQ (Access::monitored (*engine), (std::vector<Bytes>{ noteOn, display }));
    EXPECT_EQ (Access::monitoredByteCount (*engine), (int) (noteOn.size() + display.size()));

    Access::setMonitorEnabled (*engine, false);
    sim.sendBytesToHost (noteOn);
    ASSERT_TRUE (sim.waitUntilIdle (boundMs));
    pass();
    EXPECT_EQ (Access::monitored (*engine).size(), 2u);
}

TEST_F (EngineTest, WithoutDirectPortsTrafficGoesThroughTheEnginesOwnBuffers)
{
    prepareManualPasses();
    Access::setDirectPortsMode (*engine, false);

    auto& t = make (command (46));
    engine->queueTransaction (&t);
    pass();

    EXPECT_EQ (sim.getReceivedCount(), 0u);
    EXPECT_EQ (Access::bufferedOutgoing (*engine), std::vector<Bytes>{ testbytes::of (command (46)) });

    // A reply at the ports is not looked at; one in the engine's incoming buffer is.
    sim.sendToHost (command (46));
    ASSERT_TRUE (sim.waitUntilIdle (boundMs));
    pass();
    EXPECT_EQ (t.getState(), SysExTransaction::pending);

    Access::addBufferedIncoming (*engine, command (46));
    pass();
    EXPECT_EQ (t.getState(), SysExTransaction::complete);
}

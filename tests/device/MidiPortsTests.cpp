#include <gtest/gtest.h>

#include "device/MidiPorts.h"
#include "support/BoundedWait.h"
#include "support/TestBytes.h"
#include "support/VirtualMidiPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using testbytes::Bytes;

namespace
{
juce::StringArray names (std::initializer_list<const char*> list)
{
    juce::StringArray result;

    for (auto* n : list)
        result.add (n);

    return result;
}

/** A virtual system with the given devices in both directions, a holder over it and
    the holder's lists refreshed, as the engine's timer would. With sharedInputThread,
    the system serves its inputs from one shared input thread, as JUCE's ALSA backend
    does, and the holder reaches it through the program's input hand-over.
*/
struct PortsFixture
{
    using Wrap = std::function<std::unique_ptr<MidiPortBackend> (std::unique_ptr<MidiPortBackend>)>;

    /** wrap, when given, comes between the holder and the backend it would have. */
    explicit PortsFixture (const juce::StringArray& deviceNames, bool sharedInputThread = false, const Wrap& wrap = {})
        : ports (wrapped (sharedInputThread ? overSharedInputThread (*midi) : midi->createBackend(), wrap))
    {
        for (auto& n : deviceNames)
        {
            midi->addInputDevice (n);
            midi->addOutputDevice (n);
        }

        refresh();
    }

    void refresh()
    {
        ports.setInputNames (ports.listInputDevices());
        ports.setOutputNames (ports.listOutputDevices());
    }

    Bytes takeAll()
    {
        juce::MidiBuffer buffer;
        ports.takeIncoming (buffer);
        Bytes all;

        for (const auto m : buffer)
            for (int i = 0; i < m.numBytes; ++i)
                all.push_back (m.data[i]);

        return all;
    }

    static std::unique_ptr<MidiPortBackend> wrapped (std::unique_ptr<MidiPortBackend> backend, const Wrap& wrap)
    {
        return wrap != nullptr ? wrap (std::move (backend)) : std::move (backend);
    }

    static std::unique_ptr<MidiPortBackend> overSharedInputThread (VirtualMidiSystem& system)
    {
        system.setSharedInputThread (true);
        return createInputHandOverBackend (system.createBackend());
    }

    std::shared_ptr<VirtualMidiSystem> midi = VirtualMidiSystem::create();
    MidiPortHolder ports;
};

using testbytes::eventsOf;

const Bytes sysexA = testbytes::frame (0x10, 0x01, { 1, 2, 3 });
const Bytes sysexB = testbytes::frame (0x10, 0x02, { 0x26, 0 });
} // namespace

//==============================================================================
TEST (MidiPorts, CallbackHandsWholeMessagesToItsOwnerOnly)
{
    MidiPortHolder holder (VirtualMidiSystem::create()->createBackend());
    OASMidiInputCallback callback;

    // Without an owner a message goes nowhere (and nothing breaks).
    callback.handleIncomingMidiMessage (nullptr, testbytes::message (sysexA));

    callback.setOwner (&holder);
    callback.handlePartialSysexMessage (nullptr, sysexA.data(), 3, 0.0);
    callback.handleIncomingMidiMessage (nullptr, testbytes::message (sysexB));

    juce::MidiBuffer taken;
    EXPECT_TRUE (holder.takeIncoming (taken));
    EXPECT_EQ (eventsOf (taken), std::vector<Bytes>{ sysexB });
}

TEST (MidiPorts, MessagesArrivingBetweenTwoTakesAreHandedOverTogetherInArrivalOrder)
{
    PortsFixture f (names ({ "Dev" }));
    ASSERT_TRUE (f.ports.openInput (0));

    const Bytes noteOn{ 0x90, 0x3C, 0x64 };
    f.midi->deliver ("Dev", testbytes::message (sysexA));
    f.midi->deliverPartialSysex ("Dev", sysexB.data(), 4); // a packet of a message not yet whole
    f.midi->deliver ("Dev", testbytes::message (noteOn));
    f.midi->deliver ("Dev", testbytes::message (sysexB));

    juce::MidiBuffer taken;
    ASSERT_TRUE (f.ports.takeIncoming (taken));
    EXPECT_EQ (eventsOf (taken), (std::vector<Bytes>{ sysexA, noteOn, sysexB }));

    for (const auto m : taken)
        EXPECT_EQ (m.samplePosition, 0);

    // The buffer is empty afterwards: a second take leaves what out holds untouched.
    juce::MidiBuffer again;
    again.addEvent (testbytes::message (noteOn), 7);
    EXPECT_TRUE (f.ports.takeIncoming (again));
    EXPECT_EQ (eventsOf (again), std::vector<Bytes>{ noteOn });
}

TEST (MidiPorts, EveryOpenFailsUntilTheListsHaveBeenFilled)
{
    auto midi = VirtualMidiSystem::create();
    midi->addInputDevice ("Vornex III");
    midi->addOutputDevice ("Vornex III");
    MidiPortHolder ports (midi->createBackend());

    EXPECT_FALSE (ports.openInput (0));
    EXPECT_FALSE (ports.openOutput (0));
    EXPECT_FALSE (ports.openInputByName ({}));
    EXPECT_FALSE (ports.openOutputByName ("Vornex III"));
    EXPECT_EQ (midi->getOpenInputPortCount ("Vornex III"), 0);
    EXPECT_EQ (midi->getOpenOutputPortCount ("Vornex III"), 0);
}

//==============================================================================
TEST (MidiPorts, OpeningByIndexReplacesThePortAndNamesItAfterTheListEntry)
{
    struct Case
    {
        int index;
        bool opens;
        const char* openName; // the device open afterwards, if any
    };

    const Case cases[]{
        { 0, true, "A" },
        { 2, true, "C" },
        { 3, false, nullptr },
        { 5, false, nullptr },
        { -1, false, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        PortsFixture f (names ({ "A", "B", "C" }));

        // Another port is open first: opening always closes it, whatever follows.
        ASSERT_TRUE (f.ports.openOutput (1));
        ASSERT_TRUE (f.ports.openInput (1));

        EXPECT_EQ (f.ports.openOutput (c.index), c.opens);
        EXPECT_EQ (f.ports.openInput (c.index), c.opens);
        EXPECT_EQ (f.midi->getOpenOutputPortCount ("B"), 0);
        EXPECT_EQ (f.midi->getOpenInputPortCount ("B"), 0);
        EXPECT_EQ (f.midi->getInputPortsDeletedWhileStarted(), 0);

        juce::String outName = "unchanged", inName = "unchanged";
        EXPECT_EQ (f.ports.getOutputName (outName), c.opens);
        EXPECT_EQ (f.ports.getInputName (inName), c.opens);

        if (c.opens)
        {
            EXPECT_EQ (outName, c.openName);
            EXPECT_EQ (inName, c.openName);
            EXPECT_EQ (f.midi->getOpenOutputPortCount (c.openName), 1);
            EXPECT_EQ (f.midi->getStartedInputPortCount (c.openName), 1);
        }
        else
        {
            EXPECT_EQ (outName, "unchanged");
            EXPECT_EQ (inName, "unchanged");
        }
    }
}

TEST (MidiPorts, APortThatRefusesToOpenLeavesTheDirectionClosed)
{
    PortsFixture f (names ({ "A", "B" }));
    ASSERT_TRUE (f.ports.openInput (0));
    ASSERT_TRUE (f.ports.openOutput (0));

    f.midi->setInputRefusesToOpen ("B", true);
    f.midi->setOutputRefusesToOpen ("B", true);

    EXPECT_FALSE (f.ports.openInput (1));
    EXPECT_FALSE (f.ports.openOutput (1));

    juce::String name;
    EXPECT_FALSE (f.ports.getInputName (name));
    EXPECT_FALSE (f.ports.getOutputName (name));
    EXPECT_EQ (f.midi->getOpenInputPortCount ("A"), 0);
    EXPECT_EQ (f.midi->getOpenOutputPortCount ("A"), 0);
}

TEST (MidiPorts, IndexCountsInThePlatformsPresentOrderNotInTheLastRefresh)
{
    PortsFixture f (names ({ "A", "B", "C" }));

    // "A" leaves the platform's list after the refresh: index 1 of the refreshed list
    // ("B") now opens the platform's second device, "C", under the name "B".
    f.midi->setOutputListed ("A", false);
    ASSERT_TRUE (f.ports.openOutput (1));

    juce::String name;
    ASSERT_TRUE (f.ports.getOutputName (name));
    EXPECT_EQ (name, "B");
    EXPECT_EQ (f.midi->getOpenOutputPortCount ("C"), 1);

    // Index 2 no longer exists on the platform.
    EXPECT_FALSE (f.ports.openOutput (2));
}

// A port chosen by its name opens the device that the platform lists under exactly that
// name when it opens, whatever the index of the name in the last refresh.
TEST (MidiPorts, ANamedPortIsLookedUpInThePlatformsPresentList)
{
    struct Case
    {
        const char* name;
        const char* opens; // null: nothing opens
    };

    const Case cases[]{
        { "B Vornex III", "B Vornex III" },
        { "C", "C" },
        { "Vornex III", nullptr },   // a part of a name is not the name
        { "b vornex iii", nullptr }, // nor is another case
        { "A", nullptr },            // no longer listed
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PortsFixture f (names ({ "A", "B Vornex III", "C" }));
        f.midi->setInputListed ("A", false);
        f.midi->setOutputListed ("A", false);

        // Another port is open first, one that the last refresh did not list: the choice
        // closes it, whatever follows.
        f.midi->addInputDevice ("Elsewhere");
        f.midi->addOutputDevice ("Elsewhere");
        ASSERT_TRUE (f.ports.openInputNamed ("Elsewhere"));
        ASSERT_TRUE (f.ports.openOutputNamed ("Elsewhere"));

        EXPECT_EQ (f.ports.openInputNamed (c.name), c.opens != nullptr);
        EXPECT_EQ (f.ports.openOutputNamed (c.name), c.opens != nullptr);
        EXPECT_EQ (f.midi->getOpenInputPortCount ("Elsewhere"), 0);
        EXPECT_EQ (f.midi->getOpenOutputPortCount ("Elsewhere"), 0);

        juce::String inName, outName;
        EXPECT_EQ (f.ports.getInputName (inName), c.opens != nullptr);
        EXPECT_EQ (f.ports.getOutputName (outName), c.opens != nullptr);

        if (c.opens != nullptr)
        {
            EXPECT_EQ (inName, c.opens);
            EXPECT_EQ (outName, c.opens);
            EXPECT_EQ (f.midi->getStartedInputPortCount (c.opens), 1);
            EXPECT_EQ (f.midi->getOpenOutputPortCount (c.opens), 1);
        }
        else
        {
            EXPECT_EQ (f.midi->getOpenOutputPortCount ("C") + f.midi->getOpenInputPortCount ("C"), 0);
        }
    }
}

//==============================================================================
TEST (MidiPorts, OpeningByNameTakesTheFirstEntryContainingTheTextCaseSensitively)
{
    struct Case
    {
        const char* text;
        const char* refusing; // a device that refuses to open, or null
        bool opens;
        const char* expectedName; // the open port afterwards ("X" = the earlier port stays)
    };

    const Case cases[]{
        { "Vornex III", nullptr, true, "B Vornex III" },
        { "vornex iii", nullptr, false, "X" },                  // no entry contains it: nothing closed
        { "Vornex III", "B Vornex III", true, "Vornex III C" }, // the next containing entry
        { "", nullptr, true, "A" },
        { "", "A", true, "B Vornex III" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " / " + (c.refusing != nullptr ? c.refusing : "-"));
        PortsFixture f (names ({ "A", "B Vornex III", "Vornex III C", "X" }));
        ASSERT_TRUE (f.ports.openInput (3));
        ASSERT_TRUE (f.ports.openOutput (3));

        if (c.refusing != nullptr)
        {
            f.midi->setInputRefusesToOpen (c.refusing, true);
            f.midi->setOutputRefusesToOpen (c.refusing, true);
        }

        EXPECT_EQ (f.ports.openInputByName (c.text), c.opens);
        EXPECT_EQ (f.ports.openOutputByName (c.text), c.opens);

        juce::String inName, outName;
        EXPECT_TRUE (f.ports.getInputName (inName));
        EXPECT_TRUE (f.ports.getOutputName (outName));
        EXPECT_EQ (inName, c.expectedName);
        EXPECT_EQ (outName, c.expectedName);
    }
}

TEST (MidiPorts, OpeningByNameWhenEveryContainingEntryRefusesClosesTheDirection)
{
    PortsFixture f (names ({ "Vornex III 1", "Other", "Vornex III 2" }));
    ASSERT_TRUE (f.ports.openOutput (1));
    f.midi->setOutputRefusesToOpen ("Vornex III 1", true);
    f.midi->setOutputRefusesToOpen ("Vornex III 2", true);

    EXPECT_FALSE (f.ports.openOutputByName ("Vornex III"));

    juce::String name;
    EXPECT_FALSE (f.ports.getOutputName (name));
    EXPECT_EQ (f.midi->getOpenOutputPortCount ("Other"), 0);
}

//==============================================================================
TEST (MidiPorts, ClosingStopsTheInputBeforeDeletingItAndClearsTheName)
{
    PortsFixture f (names ({ "Dev" }));
    EXPECT_FALSE (f.ports.closeInput());
    EXPECT_FALSE (f.ports.closeOutput());

    ASSERT_TRUE (f.ports.openInput (0));
    ASSERT_TRUE (f.ports.openOutput (0));
    EXPECT_TRUE (f.ports.closeInput());
    EXPECT_TRUE (f.ports.closeOutput());
    EXPECT_FALSE (f.ports.closeInput());

    EXPECT_EQ (f.midi->getOpenInputPortCount ("Dev"), 0);
    EXPECT_EQ (f.midi->getOpenOutputPortCount ("Dev"), 0);
    EXPECT_EQ (f.midi->getInputPortsDeletedWhileStarted(), 0);

    juce::String name = "kept";
    EXPECT_FALSE (f.ports.getInputName (name));
    EXPECT_FALSE (f.ports.getOutputName (name));
    EXPECT_EQ (name, "kept");

    // Nothing reaches the buffer from a closed input.
    EXPECT_EQ (f.midi->deliver ("Dev", testbytes::message (sysexA)), 0);
    EXPECT_TRUE (f.takeAll().empty());
}

TEST (MidiPorts, DestroyingTheHolderClosesBothPorts)
{
    auto midi = VirtualMidiSystem::create();
    midi->addInputDevice ("Dev");
    midi->addOutputDevice ("Dev");

    {
        MidiPortHolder ports (midi->createBackend());
        ports.setInputNames (ports.listInputDevices());
        ports.setOutputNames (ports.listOutputDevices());
        ASSERT_TRUE (ports.openInput (0));
        ASSERT_TRUE (ports.openOutput (0));
    }

    EXPECT_EQ (midi->getOpenInputPortCount ("Dev"), 0);
    EXPECT_EQ (midi->getOpenOutputPortCount ("Dev"), 0);
    EXPECT_EQ (midi->getInputPortsDeletedWhileStarted(), 0);
}

TEST (MidiPorts, SendGoesThroughTheOpenOutputOnly)
{
    PortsFixture f (names ({ "A", "B" }));

    f.ports.sendMessageNow (testbytes::message (sysexA)); // nothing open: dropped silently

    ASSERT_TRUE (f.ports.openOutput (1));
    f.ports.sendMessageNow (testbytes::message (sysexB));

    f.ports.closeOutput();
    f.ports.sendMessageNow (testbytes::message (sysexA));

    EXPECT_TRUE (f.midi->getSentTo ("A").empty());
    auto sent = f.midi->getSentTo ("B");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (testbytes::of (sent[0]), sysexB);
}

//==============================================================================
TEST (MidiPorts, StillListedMeansTheExactNameIsInTheLastRefreshedList)
{
    PortsFixture f (names ({ "Vornex III MIDI", "Other" }));
    EXPECT_FALSE (f.ports.isInputStillListed());
    EXPECT_FALSE (f.ports.isOutputStillListed());

    ASSERT_TRUE (f.ports.openInput (0));
    ASSERT_TRUE (f.ports.openOutput (0));
    EXPECT_TRUE (f.ports.isInputStillListed());
    EXPECT_TRUE (f.ports.isOutputStillListed());

    // A name that only contains, or differs in case from, the open port's does not count.
    f.ports.setInputNames (names ({ "Vornex III MIDI 2", "vornex iii midi", "Other" }));
    f.ports.setOutputNames (names ({ "Other", "Vornex III MIDI" }));
    EXPECT_FALSE (f.ports.isInputStillListed());
    EXPECT_TRUE (f.ports.isOutputStillListed());

    // The device leaving the platform counts only after the next refresh.
    f.midi->setOutputListed ("Vornex III MIDI", false);
    EXPECT_TRUE (f.ports.isOutputStillListed());
    f.refresh();
    EXPECT_FALSE (f.ports.isOutputStillListed());
}

TEST (MidiPorts, ListsAreCopiesOfTheLastRefresh)
{
    PortsFixture f (names ({ "A", "B" }));
    EXPECT_EQ (f.ports.getInputNames(), names ({ "A", "B" }));
    EXPECT_EQ (f.ports.getOutputNames(), names ({ "A", "B" }));

    f.midi->addInputDevice ("C");
    EXPECT_EQ (f.ports.getInputNames(), names ({ "A", "B" }));
    f.refresh();
    EXPECT_EQ (f.ports.getInputNames(), names ({ "A", "B", "C" }));
}

// As the framework's getDevices lists them: every entry of a name that occurs more than
// once, in any case, is numbered in list order, and the order stays the platform's.
TEST (MidiPorts, ListsNumberDevicesThatShareANameInTheirOrder)
{
    PortsFixture f (names ({ "Twin", "Other", "twin", "Twin" }));
    const auto listed = names ({ "Twin (1)", "Other", "twin (2)", "Twin (3)" });
    EXPECT_EQ (f.ports.getInputNames(), listed);
    EXPECT_EQ (f.ports.getOutputNames(), listed);

    ASSERT_TRUE (f.ports.openInput (2));
    ASSERT_TRUE (f.ports.openOutput (2));
    EXPECT_EQ (f.midi->getStartedInputPortCount ("twin"), 1);
    EXPECT_EQ (f.midi->getOpenOutputPortCount ("twin"), 1);

    juce::String name;
    ASSERT_TRUE (f.ports.getInputName (name));
    EXPECT_EQ (name, "twin (2)");
    EXPECT_TRUE (f.ports.isInputStillListed());
}

//==============================================================================
TEST (MidiPorts, ASendNeverMeetsAPortBeingReplacedOnAnotherThread)
{
    PortsFixture f (names ({ "A", "B" }));
    f.midi->setSendDurationMicroseconds (200);
    ASSERT_TRUE (f.ports.openOutput (0));

    std::atomic<bool> done{ false };

    std::thread sender ([&]
                        {
        const auto message = testbytes::message (sysexA);

        while (! done)
            f.ports.sendMessageNow (message); });

    // The sender is under way before the ports start changing: on a busy machine the
    // changes could otherwise all be over before its thread first runs.
    EXPECT_TRUE (testwait::waitFor ([&]
                                    { return f.midi->getSentTo ("A").size() > 0; },
                                    5000));

    for (int i = 0; i < 300; ++i)
    {
        f.ports.openOutput (i % 2);

        if (i % 7 == 0)
            f.ports.closeOutput();
    }

    done = true;
    sender.join();

    EXPECT_EQ (f.midi->getPortLifetimeViolations(), 0);
    EXPECT_GT (f.midi->getSentTo ("A").size() + f.midi->getSentTo ("B").size(), 0u);
}

namespace
{
/** Far longer than any wait below takes, even under a sanitizer on a starved machine. */
constexpr int hangBoundMs = 30000;

/**
    The input device "Dev" on a thread of its own, as the platform's input thread,
    delivering one message after another for as long as the test allows it.

    The test allows deliveries up to a count, so a port change that waits for a
    delivery in progress waits at most for the deliveries allowed, however the threads
    are scheduled: a device that delivers without pause can keep such a change waiting
    for as long as it runs.
*/
class DeliveringDevice
{
public:
    DeliveringDevice (VirtualMidiSystem& systemToUse, const juce::MidiMessage& messageToDeliver)
        : system (systemToUse)
        , message (messageToDeliver)
        , thread ([this]
                  { run(); })
    {
    }

    ~DeliveringDevice()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }

        changed.notify_all();
        thread.join();
    }

    /** Deliveries ended so far. */
    int delivered()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return deliveredCount;
    }

    /** Lets the device go on until total deliveries have ended. */
    void allowUpTo (int total)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            allowed = std::max (allowed, total);
        }

        changed.notify_all();
    }

    /** Waits until total deliveries have ended; false when that takes a hang bound. */
    bool waitUntilDelivered (int total)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (hangBoundMs), [&]
                                 { return deliveredCount >= total; });
    }

    /** Waits until every delivery allowed has ended. */
    bool waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (hangBoundMs), [&]
                                 { return deliveredCount >= allowed; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            changed.wait (lock, [this]
                          { return quit || deliveredCount < allowed; });

            if (quit)
                return;

            lock.unlock();
            system.deliver ("Dev", message);
            lock.lock();
            ++deliveredCount;
            changed.notify_all();
        }
    }

    VirtualMidiSystem& system;
    const juce::MidiMessage message;
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;        // guarded by mutex
    int deliveredCount = 0; // guarded by mutex
    bool quit = false;      // guarded by mutex
    std::thread thread;     // last: it starts once the members above exist
};

/**
    Passes everything on to the backend it wraps, except that each message its inputs
    deliver reaches the holder's callback only after a pause on the delivering thread.
    The pause widens the window in which a close that does not wait for a delivery in
    progress would return while a message is still on its way into the buffer.
*/
class SlowDeliveryBackend final : public MidiPortBackend
{
public:
    explicit SlowDeliveryBackend (std::unique_ptr<MidiPortBackend> backendToWrap)
        : inner (std::move (backendToWrap))
    {
    }

    juce::StringArray listInputNames() override { return inner->listInputNames(); }
    juce::StringArray listOutputNames() override { return inner->listOutputNames(); }
    std::unique_ptr<MidiOutputPort> openOutput (int index) override { return inner->openOutput (index); }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        // The holder passes its one callback to every open.
        if (slow == nullptr)
            slow = std::make_unique<SlowCallback> (callback);

        jassert (&slow->target == &callback);
        return inner->openInput (index, *slow);
    }

private:
    struct SlowCallback final : public juce::MidiInputCallback
    {
        explicit SlowCallback (juce::MidiInputCallback& targetToUse)
            : target (targetToUse)
        {
        }

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            // Work rather than yields: a yield on a busy machine can give the core away
            // for a whole time slice, and the test makes thousands of deliveries.
            for (int i = 0; i < 20000; ++i)
                spins.fetch_add (1, std::memory_order_relaxed);

            target.handleIncomingMidiMessage (source, message);
        }

        juce::MidiInputCallback& target;
        std::atomic<int> spins{ 0 };
    };

    std::unique_ptr<SlowCallback> slow; // first: it outlives the inner backend's ports
    std::unique_ptr<MidiPortBackend> inner;
};

void checkNothingLandsAfterCloseInput (bool sharedInputThread)
{
    PortsFixture f (names ({ "Dev" }), sharedInputThread, [] (std::unique_ptr<MidiPortBackend> backend)
                    { return std::make_unique<SlowDeliveryBackend> (std::move (backend)); });

    if (sharedInputThread)
    {
        ASSERT_TRUE (f.ports.openOutput (0));
    }

    DeliveringDevice device (*f.midi, testbytes::message (sysexA));

    // Starts a run of deliveries, waits until one has begun and ended after the call
    // (the one under way at the call may have begun before), then makes the port
    // change while the rest of the run goes on.
    constexpr int run = 20;
    const auto duringDeliveries = [&] (const std::function<bool()>& portChange)
    {
        const auto before = device.delivered();
        device.allowUpTo (before + run);
        return device.waitUntilDelivered (before + 2) && portChange();
    };

    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (f.ports.openInput (0));
        ASSERT_TRUE (duringDeliveries ([&]
                                       { return f.ports.openInput (0); }));
        ASSERT_TRUE (duringDeliveries ([&]
                                       { return f.ports.closeInput(); }));

        const auto beforeClose = f.takeAll();

        // The delivery that may have been under way as the close returned ends, and at
        // least one more begins after it.
        device.allowUpTo (device.delivered() + 2);
        ASSERT_TRUE (device.waitUntilIdle());

        ASSERT_FALSE (beforeClose.empty());
        ASSERT_TRUE (f.takeAll().empty());
    }

    EXPECT_EQ (f.midi->getInputPortsDeletedWhileStarted(), 0);
}
} // namespace

// Also over the input hand-over with the output open, where closing the input leaves
// the platform's input started: what it still delivers must go nowhere.
TEST (MidiPorts, NothingLandsInTheBufferOnceCloseInputHasReturned)
{
    for (const bool sharedInputThread : { false, true })
    {
        SCOPED_TRACE (sharedInputThread ? "input hand-over" : "direct");
        checkNothingLandsAfterCloseInput (sharedInputThread);
    }
}

//==============================================================================
// Over inputs that share one input thread, as JUCE serves them on Linux: whichever way
// the input before was closed, the input opened next receives, and once the holder has
// closed its ports nothing of them stays open on the platform.
TEST (MidiPorts, OverASharedInputThreadEveryNewInputReceives)
{
    struct Case
    {
        const char* what;
        std::function<void (MidiPortHolder&)> openInputB;
    };

    const Case cases[]{
        { "switched with the output open", [] (MidiPortHolder& p)
          {
              EXPECT_TRUE (p.openOutput (0));
              EXPECT_TRUE (p.openInput (0));
              EXPECT_TRUE (p.openInput (1));
          } },
        { "reopened with the output open", [] (MidiPortHolder& p)
          {
              EXPECT_TRUE (p.openOutput (0));
              EXPECT_TRUE (p.openInput (1));
              EXPECT_TRUE (p.openInput (1));
          } },
        { "closed, the output open, then another opened", [] (MidiPortHolder& p)
          {
              EXPECT_TRUE (p.openOutput (0));
              EXPECT_TRUE (p.openInput (0));
              EXPECT_TRUE (p.closeInput());
              EXPECT_TRUE (p.openInput (1));
          } },
        { "switched with no output", [] (MidiPortHolder& p)
          {
              EXPECT_TRUE (p.openInput (0));
              EXPECT_TRUE (p.openInput (1));
          } },
        { "opened after every port was closed", [] (MidiPortHolder& p)
          {
              EXPECT_TRUE (p.openOutput (0));
              EXPECT_TRUE (p.openInput (0));
              EXPECT_TRUE (p.closeInput());
              EXPECT_TRUE (p.closeOutput());
              EXPECT_TRUE (p.openInput (1));
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PortsFixture f (names ({ "A", "B" }), true);
        c.openInputB (f.ports);

        EXPECT_EQ (f.midi->deliver ("B", testbytes::message (sysexA)), 1);
        EXPECT_EQ (f.takeAll(), sysexA);

        f.ports.closeInput();
        f.ports.closeOutput();

        for (auto* device : { "A", "B" })
        {
            EXPECT_EQ (f.midi->getOpenInputPortCount (device), 0) << device;
            EXPECT_EQ (f.midi->getOpenOutputPortCount (device), 0) << device;
        }

        EXPECT_EQ (f.midi->getInputPortsDeletedWhileStarted(), 0);
    }
}

// Stopping an input of the hand-over leaves the platform's input started; the hand-over's
// own gate must then wait for a delivery in progress, as stop() promises.
TEST (MidiPorts, StoppingAnInputOfTheHandOverWaitsForADeliveryInProgress)
{
    struct SlowCallback final : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            inside = true;
            ++entered;

            // Long enough that a stop() that did not wait would return in the middle.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (5);

            while (std::chrono::steady_clock::now() < end)
                std::this_thread::yield();

            inside = false;
        }

        std::atomic<bool> inside{ false };
        std::atomic<int> entered{ 0 };
    } callback;

    auto midi = VirtualMidiSystem::create();
    midi->addInputDevice ("Dev");
    midi->setSharedInputThread (true);
    auto backend = createInputHandOverBackend (midi->createBackend());
    auto port = backend->openInput (0, callback);
    ASSERT_NE (port, nullptr);
    port->start();

    const auto message = testbytes::message (sysexA);
    std::thread device ([&]
                        { midi->deliver ("Dev", message); });
    ASSERT_TRUE (testwait::waitFor ([&]
                                    { return callback.entered.load() == 1; },
                                    5000));
    port->stop();
    EXPECT_FALSE (callback.inside.load());
    device.join();

    // The platform's input still runs; the gate drops what it delivers.
    EXPECT_EQ (midi->deliver ("Dev", message), 1);
    EXPECT_EQ (callback.entered.load(), 1);
}

//==============================================================================
TEST (MidiPorts, TheProgramsBackendRefusesIndicesOutsideThePlatformsList)
{
    auto backend = createJuceMidiPortBackend();
    OASMidiInputCallback callback;

    const int inputs = backend->listInputNames().size();
    const int outputs = backend->listOutputNames().size();

    EXPECT_EQ (backend->openInput (-1, callback), nullptr);
    EXPECT_EQ (backend->openInput (inputs, callback), nullptr);
    EXPECT_EQ (backend->openOutput (-1), nullptr);
    EXPECT_EQ (backend->openOutput (outputs), nullptr);
}

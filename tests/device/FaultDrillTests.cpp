#include <gtest/gtest.h>

#include "device/CommThread.h"
#include "device/MidiProcessing.h"
#include "device/SysExTransaction.h"
#include "support/BoundedWait.h"
#include "support/CommThreadTestAccess.h"
#include "support/ForcedThreadKills.h"
#include "support/IRFileGenerator.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"
#include "support/UploadTestFixture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>

// Fault drills: the worker and the engine against a simulated processor that misbehaves
// the way a real MIDI line does. Each test case runs in its own process (one engine per
// process), so every case builds its engine over a fresh simulator.

namespace
{
using testbytes::Bytes;
using Behaviour = SimulatedProcessor::CommandBehaviour;
using Command = SimulatedProcessor::Command;
using Rng = std::mt19937;

constexpr int runBoundMs = 10000;
constexpr int firstSlot = 2048;

using testwait::waitFor;

using uploadtest::commandNumbers;
using uploadtest::uploadSequence;

juce::MidiMessage commandMessage (int number)
{
    Command c;
    c.command = number;
    return SimulatedProcessor::makeCommandMessage (c);
}

//==============================================================================
// Garbage that a MIDI line can carry.

int uniform (Rng& rng, int low, int high)
{
    return std::uniform_int_distribution<int> (low, high) (rng);
}

juce::uint8 dataByte (Rng& rng) { return (juce::uint8) uniform (rng, 0, 0x7F); }

using testbytes::checksumOf;

bool checksumHolds (const Bytes& m)
{
    return m.size() >= 2 && checksumOf (m) == m[m.size() - 2];
}

/** A damaged message whose checksum byte might still hold by chance: make sure it does not. */
Bytes withFailingChecksum (Bytes m)
{
    if (checksumHolds (m))
        m[m.size() - 2] = (juce::uint8) ((m[m.size() - 2] + 1) & 0x7F);

    return m;
}

/** Random bytes are never the maker's header by chance. */
Bytes withoutMakersHeader (Bytes m)
{
    if (m.size() > 3 && m[0] == 0xF0 && m[1] == 0x00 && m[2] == 0x3A && m[3] == 0x5C)
        m[1] = 0x01;

    return m;
}

/** What the device answers to c, as bytes. */
Bytes replyTo (const Command& c, int status, juce::uint8 model = 0x10)
{
    return testbytes::of (SimulatedProcessor::makeCommandReply (c, status, model));
}

/** One message put on the host's input. */
struct Injection
{
    Bytes bytes;
    bool partial = false; // handed over as a packet of an unfinished SysEx
    int delayMs = 0;
};

using GarbageMaker = std::function<std::vector<Injection> (Rng&, const Command&)>;

/** Builds one to three messages, the first ahead of the reply and the others 0 to 3 ms
    later, so that garbage lands before, around and after the replies. */
GarbageMaker someOf (std::function<Injection (Rng&, const Command&)> one)
{
    return [one] (Rng& rng, const Command& c)
    {
        std::vector<Injection> items;
        const int count = uniform (rng, 1, 3);

        for (int i = 0; i < count; ++i)
        {
            auto item = one (rng, c);
            item.delayMs = i == 0 ? 0 : uniform (rng, 0, 3);
            items.push_back (std::move (item));
        }

        return items;
    };
}

Injection randomBytes (Rng& rng, const Command&)
{
    // Four bytes or more: a run of any bytes, status or data, as a broken driver hands over.
    Bytes b ((size_t) uniform (rng, 4, 48));

    for (auto& x : b)
        x = (juce::uint8) uniform (rng, 0, 0xFF);

    return { withoutMakersHeader (b) };
}

Injection randomSysEx (Rng& rng, const Command&)
{
    Bytes b{ 0xF0 };

    for (int i = uniform (rng, 1, 80); i > 0; --i)
        b.push_back (dataByte (rng));

    b.push_back (0xF7);
    return { withoutMakersHeader (b) };
}

/** Status 0 or a failure: garbage taken as a reply by mistake shows either way, as a
    step that fails or as one that went on without its own reply. */
int anyStatus (Rng& rng) { return uniform (rng, 0, 1) == 0 ? 0 : 5; }

Injection truncatedReply (Rng& rng, const Command& c)
{
    const auto whole = replyTo (c, anyStatus (rng));
    Bytes cut (whole.begin(), whole.begin() + uniform (rng, 1, (int) whole.size() - 2));

    switch (uniform (rng, 0, 2))
    {
        case 0:
            return { withFailingChecksum (cut) }; // stops short, no F7

        case 1:
            cut.push_back (0xF7); // closed early: the checksum lands on a data byte
            return { withFailingChecksum (cut) };

        default:
            return { cut, true }; // the first packet of a SysEx whose rest never comes
    }
}

Injection badChecksumReply (Rng& rng, const Command& c)
{
    // The echo of the very command in flight, with status 0 or a failure status.
    auto m = replyTo (c, anyStatus (rng));
    auto& checksum = m[m.size() - 2];
    checksum = (juce::uint8) ((checksum + uniform (rng, 1, 0x7F)) & 0x7F);
    return { m };
}

Injection foreignMakersReply (Rng& rng, const Command& c)
{
    // The same reply under another maker's identifier, framed with a checksum that holds.
    static const std::vector<Bytes> identifiers{ { 0x00, 0x20, 0x33 }, { 0x00, 0x21, 0x1D }, { 0x00, 0x01, 0x74 }, { 0x43 } };
    const auto reply = replyTo (c, anyStatus (rng));
    const auto& id = identifiers[(size_t) uniform (rng, 0, (int) identifiers.size() - 1)];

    Bytes m{ 0xF0 };
    m.insert (m.end(), id.begin(), id.end());
    m.insert (m.end(), reply.begin() + 4, reply.end());
    m[m.size() - 2] = checksumOf (m);
    return { m };
}

Injection channelMessage (Rng& rng, const Command&)
{
    const auto channel = (juce::uint8) uniform (rng, 0, 15);
    const std::vector<Bytes> kinds{
        { (juce::uint8) (0x90 | channel), dataByte (rng), (juce::uint8) uniform (rng, 1, 0x7F) }, // note-on
        { (juce::uint8) (0x80 | channel), dataByte (rng), dataByte (rng) },                       // note-off
        { (juce::uint8) (0xB0 | channel), dataByte (rng), dataByte (rng) },                       // controller
        { (juce::uint8) (0xC0 | channel), dataByte (rng) },                                       // program change
        { (juce::uint8) (0xE0 | channel), dataByte (rng), dataByte (rng) },                       // pitch bend
        { (juce::uint8) (0xD0 | channel), dataByte (rng) },                                       // channel pressure
        { 0xF2, dataByte (rng), dataByte (rng) },                                                 // song position
        { 0xF8 },                                                                                 // clock
        { 0xFE },                                                                                 // active sensing
    };

    return { kinds[(size_t) uniform (rng, 0, (int) kinds.size() - 1)] };
}

Injection otherModelsMessage (Rng& rng, const Command&)
{
    // Well-formed traffic of other models on the same line: older models' broadcasts
    // (tuner, query states, tempo, preset number, resync, looper, knob, modifier), an
    // unasked answer to a device query, and another controller's display on newer models.
    static const juce::uint8 olderModels[]{ 0x03, 0x06, 0x07 };
    static const juce::uint8 broadcasts[]{ 13, 14, 16, 20, 33, 35, 56, 57 };

    const auto older = olderModels[uniform (rng, 0, 2)];
    Bytes payload;

    for (int i = uniform (rng, 2, 12); i > 0; --i)
        payload.push_back (dataByte (rng));

    switch (uniform (rng, 0, 3))
    {
        case 0:
        case 1:
            return { testbytes::frame (older, broadcasts[uniform (rng, 0, 7)], payload) };

        case 2:
            return { testbytes::frame (uniform (rng, 0, 1) == 0 ? older : (juce::uint8) 0x10, 0x64, { 0x00, 0x00 }) };

        default:
            return { testbytes::frame ((juce::uint8) uniform (rng, 0x11, 0x14), 0x02,
                                       { 0x06, 3, 'A', 'm', 'p', 2, 'O', 'n' }) };
    }
}

/** Garbage that the reply rules take as the reply of a command in flight. */
GarbageMaker once (std::function<Bytes (const Command&)> make)
{
    return [make] (Rng&, const Command& c)
    { return std::vector<Injection>{ { make (c) } }; };
}

struct GarbageCase
{
    const char* name;
    GarbageMaker make;
    juce::uint32 seed;
    /** 0: garbage with every command; otherwise only ahead of the reply to this command's
        occurrence (counted from 0 in the run). */
    int onlyCommand;
    int onlyOccurrence;
    /** The garbage is taken as the reply and fails its step. */
    bool failsTheStep;
};

void PrintTo (const GarbageCase& c, std::ostream* os) { *os << c.name; }

// Chunk 3 of the second file is the twelfth 72 of the run (occurrence 11).
const GarbageCase garbageCases[]{
    { "RandomBytes", someOf (randomBytes), 11, 0, 0, false },
    { "RandomSysExBodies", someOf (randomSysEx), 12, 0, 0, false },
    { "TruncatedReplies", someOf (truncatedReply), 13, 0, 0, false },
    { "RepliesWithABadChecksum", someOf (badChecksumReply), 14, 0, 0, false },
    { "OtherMakersSysEx", someOf (foreignMakersReply), 15, 0, 0, false },
    { "NoteOnsAndOtherChannelMessages", someOf (channelMessage), 16, 0, 0, false },
    { "OtherModelsBroadcasts", someOf (otherModelsMessage), 17, 0, 0, false },

    // Other models' messages that the reply rules take as a command's reply, whatever
    // model the command went to: a good status lets the upload go on, anything else
    // ends it with its failure text.
    { "NewerModelsCommandReplyWithStatus0", once ([] (const Command& c)
                                                  { return replyTo (c, 0, 0x11); }),
      0, 72, 11, false },
    { "OlderModelsCommandReplyWithStatus3", once ([] (const Command& c)
                                                  { return replyTo (c, 3, 0x06); }),
      0, 72, 11, true },
    { "OlderModelsMultiMessageStart", once ([] (const Command&)
                                            { return testbytes::frame (0x06, 50, Bytes (8, 0)); }),
      0, 72, 11, true },
    { "StatusAnswerEchoingFunction1", once ([] (const Command&)
                                            { return testbytes::frame (0x10, 0x64, { 0x01, 0x00 }); }),
      0, 72, 11, true },
};
} // namespace

//==============================================================================
class FaultDrill : public UploadTestFixture
{
protected:
    FaultDrill()
        : UploadTestFixture ("vornex-fault-drill-")
    {
    }

    void TearDown() override
    {
        UploadTestFixture::TearDown();
        blocker.reset(); // after the engine, like the worker
    }

    /** Writes files of different lengths and returns their names; expectedIRs gets each
        file's IR as the device must store it. */
    juce::StringArray writeFiles (int count)
    {
        static const size_t wordCounts[]{ 2048, 700, 1500 };
        juce::StringArray names;
        expectedIRs.clear();

        for (int f = 0; f < count; ++f)
        {
            const auto words = irfile::makeWords (wordCounts[f % 3], (juce::uint32) (f + 40));
            const auto name = "ir-" + juce::String (f) + ".syx";
            EXPECT_TRUE (irfile::writeTo (folder.getChildFile (name), irfile::goodFile (words)));
            expectedIRs.push_back (irfile::littleEndianBytes (words, 8192));
            names.add (name);
        }

        return names;
    }

    /** The stored slots as file indices; each stored IR must be exactly its file's. */
    std::set<int> storedFiles()
    {
        std::set<int> files;

        for (const auto& entry : sim.getStoredIRs())
        {
            const int file = entry.first - firstSlot;
            files.insert (file);

            if (juce::isPositiveAndBelow (file, (int) expectedIRs.size()))
            {
                EXPECT_TRUE (entry.second == expectedIRs[(size_t) file]) << "bytes stored for file " << file;
            }
        }

        return files;
    }

    struct Status
    {
        juce::String text;
        int index = -1;
        int count = -1;
    };

    Status status() const
    {
        Status s;
        worker->getStatus (s.text, s.index, s.count);
        return s;
    }

    /** A request of another sender that the device leaves unanswered: it holds the
        engine for its whole time-out, so nothing queued behind it is sent meanwhile. */
    SysExTransaction& makeBlocker()
    {
        sim.setCommandBehaviour (46, Behaviour::silent());
        blocker = std::make_unique<SysExTransaction> (CommThread::transactionTimeoutMs);
        blocker->setMessage (commandMessage (46));
        return *blocker;
    }

    bool deviceHasReceived (int command, int count = 1) const
    {
        const auto numbers = commandNumbers (sim.getReceivedCommands());
        return std::count (numbers.begin(), numbers.end(), command) >= count;
    }

    std::unique_ptr<SysExTransaction> blocker;
    std::vector<juce::MemoryBlock> expectedIRs;
};

//==============================================================================
class FaultDrillGarbage : public FaultDrill,
                          public ::testing::WithParamInterface<GarbageCase>
{
};

TEST_P (FaultDrillGarbage, StoresExactlyTheFilesBytesOrEndsWithTheFailureText)
{
    const auto& c = GetParam();
    Rng rng (c.seed);
    std::atomic<int> injected{ 0 };

    // Called on the engine thread as each command reaches the device: the garbage is
    // scheduled ahead of the reply, which follows 0 to 2 ms later.
    sim.setCommandBehaviourFunction ([this, &c, &rng, &injected] (const Command& cmd, int occurrence) -> std::optional<Behaviour>
                                     {
        if (c.onlyCommand != 0 && (cmd.command != c.onlyCommand || occurrence != c.onlyOccurrence))
            return std::nullopt;

        for (const auto& item : c.make (rng, cmd))
        {
            if (item.partial)
                sim.sendPartialSysexToHost (item.bytes, item.delayMs);
            else
                sim.sendBytesToHost (item.bytes, item.delayMs);

            ++injected;
        }

        return Behaviour::delayed (c.onlyCommand != 0 ? 0 : uniform (rng, 0, 2)); });

    const auto names = writeFiles (3);
    worker = std::make_unique<CommThread>();
    ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, firstSlot));
    ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
    ASSERT_TRUE (sim.waitUntilIdle (2000));
    sim.setCommandBehaviourFunction (nullptr);

    const auto s = status();
    EXPECT_EQ (s.count, 3);

    if (c.failsTheStep)
    {
        EXPECT_EQ (s.text, "Message timed out");
        EXPECT_EQ (s.index, 2);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence (1, { 71, 72, 72, 72, 72 }));
        EXPECT_EQ (storedFiles(), (std::set<int>{ 0 }));
        EXPECT_EQ (injected.load(), 1);
    }
    else
    {
        EXPECT_EQ (s.text, "All files successfully submitted");
        EXPECT_EQ (s.index, 3);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence (3));
        EXPECT_EQ (storedFiles(), (std::set<int>{ 0, 1, 2 }));
        EXPECT_GE (injected.load(), c.onlyCommand != 0 ? 1 : 30);
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, FaultDrillGarbage, ::testing::ValuesIn (garbageCases),
                          [] (const ::testing::TestParamInfo<GarbageCase>& param)
                          { return std::string (param.param.name); });

//==============================================================================
TEST_F (FaultDrill, ADeviceThatFallsSilentAndVanishesMidUploadIsNamedAgainWhenItReturns)
{
    // The engine's clock stands still until the test moves it, so this is the send time
    // of every request up to the first move, the unanswered chunk's among them.
    const auto sentAt = clock.now();

    // From chunk 3 of the second file on, the device answers nothing: it has gone.
    std::atomic<bool> gone{ false };

    sim.setCommandBehaviourFunction ([&gone] (const Command& cmd, int occurrence) -> std::optional<Behaviour>
                                     {
        if (cmd.command == 72 && occurrence == 11)
            gone = true;

        return gone ? std::optional<Behaviour> (Behaviour::silent()) : std::nullopt; });

    const auto names = writeFiles (3);
    worker = std::make_unique<CommThread>();
    ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, firstSlot));
    ASSERT_TRUE (waitFor ([&]
                          { return gone.load(); },
                          runBoundMs));

    // It drops out of the device lists; the next refresh of the lists shows it, and the
    // watchdog's next run, due once more than 1000 ms have passed, sees the ports gone.
    sim.vanish();
    engine->timerCallback();
    clock.advance (1001);
    ASSERT_TRUE (waitFor ([&]
                          { return ! engine->isConnected(); },
                          runBoundMs));

    // The chunk's time-out has not run out, so the upload still waits for its reply.
    EXPECT_TRUE (worker->isThreadRunning());

    // Once it has, the unanswered chunk ends the upload with the failure text.
    clock.set (sentAt + (juce::uint32) CommThread::transactionTimeoutMs + 1);
    ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));

    const auto s = status();
    EXPECT_EQ (s.text, "Message timed out");
    EXPECT_EQ (s.index, 2);
    EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence (1, { 71, 72, 72, 72, 72 }));
    EXPECT_EQ (storedFiles(), (std::set<int>{ 0 }));

    // While it is gone a device query ends without waiting for a reply: the clock stands
    // still, so no time-out can have ended it.
    sim.setCommandBehaviourFunction (nullptr);
    const auto receivedWhileGone = sim.getReceivedCount();
    auto queryModel = [this]
    {
        worker = std::make_unique<CommThread>();
        EXPECT_TRUE (worker->startDeviceQuery());
        EXPECT_TRUE (worker->waitForThreadToExit (runBoundMs));
        int model = 99;
        EXPECT_FALSE (worker->getQueryResult (model));
        return model;
    };

    EXPECT_EQ (queryModel(), -1);
    EXPECT_EQ (sim.getReceivedCount(), receivedWhileGone);

    // It comes back: after the next refresh of the lists the watchdog's next run reopens
    // both ports, the run after it finds them listed, and a new query names the device again.
    sim.reappear();
    engine->timerCallback();
    clock.advance (1001);
    ASSERT_TRUE (waitFor ([&]
                          {
                              auto& system = sim.getSystem();
                              return system.getOpenInputPortCount (SimulatedProcessor::inputPortName) == 1
                                  && system.getOpenOutputPortCount (SimulatedProcessor::outputPortName) == 1; },
                          runBoundMs));
    clock.advance (1001);
    ASSERT_TRUE (waitFor ([&]
                          { return engine->isConnected(); },
                          runBoundMs));
    EXPECT_EQ (queryModel(), 16);
    EXPECT_EQ (testbytes::of (sim.getReceived().back()), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));

    // And the line carries an upload again.
    worker = std::make_unique<CommThread>();
    ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), { names[1] }, firstSlot + 1));
    ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
    EXPECT_EQ (status().text, "All files successfully submitted");
    EXPECT_EQ (storedFiles(), (std::set<int>{ 0, 1 }));
}

//==============================================================================
// Shutdown at the phases of a job that the worker's own tests do not reach: before a
// request has gone out, while a store waits for its reply, between two files, and after
// the end. Each runs in a process of its own, since a request held for a silent device
// stays in the engine until the engine goes.
namespace
{
enum class Hold
{
    behindAnotherRequest,  // another sender's unanswered request holds the engine from the start
    betweenFiles,          // that request arrives just as the first file's store is answered
    secondStoreUnanswered, // the device never answers the second file's store
    runToTheEnd            // nothing holds the job: it ends before the stop
};

/** The request whose wait the stop ended, which the engine still held. */
enum class Held
{
    nothing,      // the job had ended: no wait to end
    queuedUnsent, // still in the engine's queue, behind another request
    sentUnanswered
};

struct ShutdownPhase
{
    const char* name;
    bool query;
    Hold hold;
    const char* expectedText; // upload
    int expectedIndex;        // upload
    int expectedModel;        // query
    std::vector<int> expectedCommands;
    std::set<int> expectedStored;
    size_t expectedReceived;
    Held held;
    int heldRequest; // its command number; 0 for the device query
};

void PrintTo (const ShutdownPhase& p, std::ostream* os) { *os << p.name; }

const ShutdownPhase shutdownPhases[]{
    { "UploadBeforeItsFirstSend", false, Hold::behindAnotherRequest, "Thread exited", 1, 0, { 46 }, {}, 1, Held::queuedUnsent, 71 },
    { "UploadBetweenFiles", false, Hold::betweenFiles, "Thread exited", 2, 0, uploadSequence (1, { 46 }), { 0 }, 11, Held::queuedUnsent, 71 },
    { "UploadWaitingForAStoreReply", false, Hold::secondStoreUnanswered, "Thread exited", 2, 0, uploadSequence (2), { 0, 1 }, 20, Held::sentUnanswered, 73 },
    { "UploadAfterItsEnd", false, Hold::runToTheEnd, "All files successfully submitted", 2, 0, uploadSequence (2), { 0, 1 }, 20, Held::nothing, 0 },
    { "QueryBeforeItsSend", true, Hold::behindAnotherRequest, "", 0, -1, { 46 }, {}, 1, Held::queuedUnsent, 0 },
    { "QueryAfterItsEnd", true, Hold::runToTheEnd, "", 0, 16, {}, {}, 1, Held::nothing, 0 },
};

/** The command number of a request, or 0 for the device query (function 0). */
int requestNumber (const SysExTransaction& t)
{
    Command c;
    return SimulatedProcessor::decodeCommand (t.message, c) ? c.command : (t.getFunction() == 0 ? 0 : -1);
}

bool wasSent (const SysExTransaction& t)
{
    const juce::ScopedLock sl (t.timeLock);
    return t.sendTime != 0;
}
} // namespace

class FaultDrillShutdown : public FaultDrill,
                           public ::testing::WithParamInterface<ShutdownPhase>
{
};

TEST_P (FaultDrillShutdown, TheStopEndsTheWaitTheEngineEndsOnItsOwnAndReleasesWhatItHeld)
{
    const auto& p = GetParam();
    const auto killsBefore = forcedThreadKillCount();
    const auto names = writeFiles (2);

    if (p.hold == Hold::behindAnotherRequest)
    {
        ASSERT_TRUE (engine->queueTransaction (&makeBlocker()));
        ASSERT_TRUE (sim.waitForReceivedCount (1, runBoundMs));
    }
    else if (p.hold == Hold::betweenFiles)
    {
        // Queued on the engine thread as the store arrives, so it goes out as soon as the
        // store is answered, ahead of the second file's first request.
        auto* other = &makeBlocker();
        sim.setCommandBehaviourFunction ([this, other] (const Command& cmd, int occurrence) -> std::optional<Behaviour>
                                         {
            if (cmd.command == 73 && occurrence == 0)
                engine->queueTransaction (other);

            return std::nullopt; });
    }
    else if (p.hold == Hold::secondStoreUnanswered)
    {
        sim.setCommandBehaviourFunction ([] (const Command& cmd, int occurrence) -> std::optional<Behaviour>
                                         { return cmd.command == 73 && occurrence == 1 ? std::optional<Behaviour> (Behaviour::silent()) : std::nullopt; });
    }

    worker = std::make_unique<CommThread>();

    if (p.query)
    {
        ASSERT_TRUE (worker->startDeviceQuery());
    }
    else
    {
        ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, firstSlot));
    }

    // Bring the job to its phase.
    switch (p.hold)
    {
        case Hold::behindAnotherRequest:
            if (! p.query)
            {
                ASSERT_TRUE (waitFor ([&]
                                      { return status().text == names[0]; },
                                      runBoundMs));
            }
            break;

        case Hold::betweenFiles:
            ASSERT_TRUE (waitFor ([&]
                                  { return status().index == 1 && deviceHasReceived (46); },
                                  runBoundMs));
            break;

        case Hold::secondStoreUnanswered:
            ASSERT_TRUE (waitFor ([&]
                                  { return deviceHasReceived (73, 2); },
                                  runBoundMs));
            break;

        case Hold::runToTheEnd:
            ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
            break;
    }

    // The connection panel's shutdown: stop the worker, then close the ports and delete
    // the engine, then the worker. The engine's clock stands still, so no reply's time-out
    // can end a wait here: only the stop can. The bound only guards against a hang.
    ASSERT_TRUE (worker->stopWorker (runBoundMs)) << "the stop did not end the worker's wait";
    ASSERT_FALSE (worker->isThreadRunning());

    if (p.query)
    {
        int model = 99;
        EXPECT_FALSE (worker->getQueryResult (model));
        EXPECT_EQ (model, p.expectedModel);
    }
    else
    {
        const auto s = status();
        EXPECT_EQ (s.text, p.expectedText);
        EXPECT_EQ (s.index, p.expectedIndex);
    }

    // A job still under way left its wait while the engine held the request, not timed
    // out and unanswered, and the worker kept it; a job that had ended left nothing.
    const auto kept = CommThreadTestAccess::abandonedRequests (*worker);
    ASSERT_EQ (kept.size(), p.held == Held::nothing ? 0u : 1u);
    const auto* request = kept.empty() ? nullptr : kept.front();

    if (request != nullptr)
    {
        EXPECT_EQ (requestNumber (*request), p.heldRequest);
        EXPECT_TRUE (request->isQueued());
        EXPECT_EQ (request->getRawState(), SysExTransaction::pending);
        EXPECT_EQ (request->getNumReplies(), 0u);
        EXPECT_EQ (wasSent (*request), p.held == Held::sentUnanswered);
    }

    // The engine's thread is asked to end and ends on its own: stopThread kills a thread
    // that has not ended within the engine's 5000 ms. The deletion then releases every
    // request the engine still held, as timed out, so all of them may now be deleted.
    engine->closePorts();
    EXPECT_FALSE (engine->isRunning());
    EXPECT_EQ (forcedThreadKillCount(), killsBefore) << "the engine's thread was killed instead of ending on its own";
    MidiProcessing::deleteInstance();
    EXPECT_EQ (MidiProcessing::getInstance(), nullptr);

    if (request != nullptr)
    {
        EXPECT_FALSE (request->isQueued());
        EXPECT_EQ (request->getState(), SysExTransaction::timedOut);
        EXPECT_EQ (request->getNumReplies(), 0u);
    }

    // Whatever the device got went out before the stop.
    EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), p.expectedCommands);
    EXPECT_EQ (sim.getReceivedCount(), p.expectedReceived);
    EXPECT_EQ (storedFiles(), p.expectedStored);

    if (blocker != nullptr)
    {
        EXPECT_FALSE (blocker->isQueued());
        EXPECT_EQ (blocker->getState(), SysExTransaction::timedOut);
    }

    worker.reset();
    blocker.reset();
}

INSTANTIATE_TEST_SUITE_P (Phases, FaultDrillShutdown, ::testing::ValuesIn (shutdownPhases),
                          [] (const ::testing::TestParamInfo<ShutdownPhase>& param)
                          { return std::string (param.param.name); });

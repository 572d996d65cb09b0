#include <gtest/gtest.h>

#include "device/CommThread.h"
#include "device/IRFileDecoder.h"
#include "device/MidiProcessing.h"
#include "device/SysExTransaction.h"
#include "support/CommThreadTestAccess.h"
#include "support/ForcedThreadKills.h"
#include "support/IRFileGenerator.h"
#include "support/NonRegularFiles.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"
#include "support/UploadTestFixture.h"

#include <atomic>
#include <map>
#include <set>

// Each test case runs in its own process (one engine per process), so every test
// builds its engine over a fresh simulated processor. The engine's clock stands still
// unless a test moves it, so no request of these tests ever times out by itself.

namespace
{
using Behaviour = SimulatedProcessor::CommandBehaviour;

constexpr int runBoundMs = 10000;

/** The worker's time-out for every request, in milliseconds. */
constexpr juce::uint32 requestTimeoutMs = 3000;

struct FileStatus
{
    juce::String text;
    int index = -1;
    int count = -1;
    bool running = true;
};

FileStatus statusOf (const CommThread& worker)
{
    FileStatus s;
    s.running = worker.getStatus (s.text, s.index, s.count);
    return s;
}

using uploadtest::commandNumbers;
using uploadtest::uploadSequence;

std::set<int> storedSlots (const SimulatedProcessor& sim)
{
    std::set<int> slots;

    for (const auto& entry : sim.getStoredIRs())
        slots.insert (entry.first);

    return slots;
}

/** Slots stored since before, as offsets from firstSlot. */
std::set<int> newSlotOffsets (const std::set<int>& before, const std::set<int>& after, int firstSlot)
{
    std::set<int> offsets;

    for (auto slot : after)
        if (before.count (slot) == 0)
            offsets.insert (slot - firstSlot);

    return offsets;
}

juce::MemoryBlock chunkOf (const juce::MemoryBlock& ir, int k)
{
    return juce::MemoryBlock (static_cast<const juce::uint8*> (ir.getData()) + k * 1024, 1024);
}

/** Exactly folder, a separator and name: File's path helpers would treat some names
    (a leading "~", for one) as paths of their own. */
juce::File exactlyIn (const juce::File& folder, const juce::String& name)
{
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

/** Makes a folder the working directory for its lifetime, then restores the one before
    (a test binary run by hand runs every test in one process). */
class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory (const juce::File& folder)
        : previous (juce::File::getCurrentWorkingDirectory())
    {
        EXPECT_TRUE (folder.setAsCurrentWorkingDirectory());
    }

    ~ScopedWorkingDirectory() { EXPECT_TRUE (previous.setAsCurrentWorkingDirectory()); }

private:
    const juce::File previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedWorkingDirectory)
};
} // namespace

//==============================================================================
class CommThreadTest : public UploadTestFixture
{
protected:
    CommThreadTest()
        : UploadTestFixture ("vornex-ir-upload-")
    {
    }

    void TearDown() override
    {
        UploadTestFixture::TearDown();
        otherRequest.reset(); // after the engine, like the worker
    }

    /** Writes the files and returns their names in upload order. */
    juce::StringArray writeFiles (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& files)
    {
        juce::StringArray names;

        for (const auto& f : files)
        {
            EXPECT_TRUE (irfile::writeTo (folder.getChildFile (f.first), f.second));
            names.add (f.first);
        }

        return names;
    }

    /** Three good files of different lengths; their IRs as the device must store them. */
    juce::StringArray writeThreeGoodFiles (std::vector<juce::MemoryBlock>& expectedIRs)
    {
        const std::vector<irfile::Words> words{ irfile::makeWords (2048, 1), irfile::makeWords (300, 2),
                                                irfile::makeWords (1024, 3) };
        expectedIRs.clear();

        for (const auto& w : words)
            expectedIRs.push_back (irfile::littleEndianBytes (w, 8192));

        return writeFiles ({ { "a.syx", irfile::goodFile (words[0]) },
                             { "b.syx", irfile::goodFile (words[1]) },
                             { "c.syx", irfile::goodFile (words[2]) } });
    }

    FileStatus runUpload (const juce::StringArray& names, int firstSlot)
    {
        worker = std::make_unique<CommThread>();
        EXPECT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, firstSlot));
        EXPECT_TRUE (worker->waitForThreadToExit (runBoundMs));
        return statusOf (*worker);
    }

    int runQuery()
    {
        worker = std::make_unique<CommThread>();
        EXPECT_TRUE (worker->startDeviceQuery());
        EXPECT_EQ (worker->getMode(), CommThread::deviceQueryMode);
        EXPECT_TRUE (worker->waitForThreadToExit (runBoundMs));
        int model = 99;
        EXPECT_FALSE (worker->getQueryResult (model));
        return model;
    }

    /** A request of another sender (command 46), for tests that queue one. */
    std::unique_ptr<SysExTransaction> otherRequest;
};

//==============================================================================
TEST_F (CommThreadTest, DeviceQueryKeepsTheModelOfACleanAnswer)
{
    struct QueryCase
    {
        const char* name;
        juce::uint8 model;
        juce::uint8 resultCode;
        int expected;
    };

    const QueryCase cases[]{
        { "Vornex III", 0x10, 0, 16 },
        { "an older model", 0x06, 0, 6 },
        { "result code 1", 0x10, 1, -1 },
        { "an older model with result code 2", 0x06, 2, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        sim.setModel (c.model);
        sim.setQueryResultCode (c.resultCode);

        EXPECT_EQ (runQuery(), c.expected);

        const auto received = sim.getReceived();
        ASSERT_EQ (received.size(), 1u);
        EXPECT_EQ (testbytes::of (received[0]), (testbytes::Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));
    }
}

TEST_F (CommThreadTest, DeviceQueryWithoutAnswerEndsWithMinusOneAfterTheTimeOut)
{
    // The test runs the engine's passes itself, so it chooses the clock reading of each.
    sim.setAnswersDeviceQuery (false);
    ASSERT_NO_FATAL_FAILURE (simtest::stopForManualPasses (*engine));
    worker = std::make_unique<CommThread>();
    ASSERT_TRUE (worker->startDeviceQuery());

    ASSERT_TRUE (simtest::passUntil (
        *engine, sim, [this]
        { return sim.getReceivedCount() == 1; },
        runBoundMs));

    // Another sender's request waits behind the query for as long as the query holds the
    // engine; the pass that retires the query sends it.
    SimulatedProcessor::Command other;
    other.command = 46;
    otherRequest = std::make_unique<SysExTransaction> (CommThread::transactionTimeoutMs);
    otherRequest->setMessage (SimulatedProcessor::makeCommandMessage (other));
    ASSERT_TRUE (engine->queueTransaction (otherRequest.get()));

    // Exactly the time-out after the send: the query still waits, nothing copied.
    clock.advance (requestTimeoutMs);
    engine->processMessages();
    EXPECT_EQ (sim.getReceivedCount(), 1u);
    EXPECT_TRUE (worker->isThreadRunning());
    int model = 99;
    EXPECT_TRUE (worker->getQueryResult (model));
    EXPECT_EQ (model, 99);

    // 1 ms more: the next pass times it out, and the worker ends with -1.
    clock.advance (1);
    engine->processMessages();
    EXPECT_EQ (sim.getReceivedCount(), 2u);
    ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
    EXPECT_FALSE (worker->getQueryResult (model));
    EXPECT_EQ (model, -1);
}

//==============================================================================
TEST_F (CommThreadTest, UploadsThreeFilesToConsecutiveSlotsByteForByte)
{
    std::vector<juce::MemoryBlock> expectedIRs;
    const auto names = writeThreeGoodFiles (expectedIRs);

    const auto status = runUpload (names, 2048);
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.text, "All files successfully submitted");
    EXPECT_EQ (status.index, 3);
    EXPECT_EQ (status.count, 3);

    // Exactly each file's words in its slot; a short IR is padded with zeros, not with
    // what the longer file before it left.
    const auto stored = sim.getStoredIRs();
    ASSERT_EQ (storedSlots (sim), (std::set<int>{ 2048, 2049, 2050 }));

    for (int f = 0; f < 3; ++f)
        EXPECT_TRUE (stored.at (2048 + f) == expectedIRs[(size_t) f]) << "slot " << 2048 + f;

    // Ten transactions per file, in order; the 73 stores to the slot and carries the
    // file's last chunk again.
    const auto commands = sim.getReceivedCommands();
    ASSERT_EQ (commandNumbers (commands), uploadSequence (3));

    for (int f = 0; f < 3; ++f)
    {
        SCOPED_TRACE ("file " + juce::String (f));

        for (int k = 0; k < 8; ++k)
        {
            const auto& chunk = commands[(size_t) (f * 10 + 1 + k)];
            EXPECT_EQ (chunk.length, 1024);
            EXPECT_TRUE (chunk.data == chunkOf (expectedIRs[(size_t) f], k)) << "chunk " << k;
        }

        const auto& store = commands[(size_t) (f * 10 + 9)];
        EXPECT_EQ (store.p3, (juce::uint32) (2048 + f));
        EXPECT_EQ (store.p1, 0);
        EXPECT_EQ (store.p2, 0);
        EXPECT_TRUE (store.data == chunkOf (expectedIRs[(size_t) f], 7));
    }

    // Message sizes: the first 71 of this process carries no data; every later 71 carries
    // the last chunk again, as do all 72s and 73s.
    const auto received = sim.getReceived();
    ASSERT_EQ (received.size(), 30u);
    EXPECT_EQ (received[0].getRawDataSize(), 23);

    for (size_t m = 1; m < received.size(); ++m)
        EXPECT_EQ (received[m].getRawDataSize(), 1194) << "message " << m;
}

TEST_F (CommThreadTest, AFileThatCannotBeReadOrDecodedEndsTheRunWithoutUsingASlot)
{
    enum class Second
    {
        file,     // a file holding the bytes
        missing,  // nothing: the name no longer exists
        namedPipe // a named pipe that nobody writes to, put where the listed file was
    };

    struct BadFileCase
    {
        const char* name;
        Second second;
        juce::MemoryBlock bytes;
    };

    auto corrupt = irfile::goodFile (irfile::makeWords (64, 5));
    static_cast<juce::uint8*> (corrupt.getData())[20] ^= 0x01; // a word byte: checksum no longer holds

    irfile::Recipe tooLong;
    tooLong.words = irfile::makeWords (2049, 6);

    // A whole IR's start message and its first four data messages, ending at a message
    // boundary: half the words are missing.
    auto cutShort = irfile::goodFile (irfile::makeWords (2048, 7));
    cutShort.setSize (12 + 4 * 1290);

    const BadFileCase cases[]{
        { "bad checksum", Second::file, corrupt },
        { "a 2048-word file cut after its fourth data message", Second::file, cutShort },
        { "more words than a slot holds", Second::file, irfile::build (tooLong) },
        { "missing file", Second::missing, {} },
        { "now a named pipe: never opened, so never waited on", Second::namedPipe, {} },
    };

    int firstSlot = 3000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        folder.deleteRecursively();
        folder.createDirectory();
        firstSlot += 10;

        const auto firstIR = irfile::makeWords (2048, 9);
        auto names = writeFiles ({ { "1.syx", irfile::goodFile (firstIR) }, { "3.syx", irfile::goodFile (firstIR) } });
        names.insert (1, "2.syx");

        std::unique_ptr<nonregular::NamedPipe> pipe;

        if (c.second == Second::file)
            irfile::writeTo (folder.getChildFile ("2.syx"), c.bytes);
        else if (c.second == Second::namedPipe)
            pipe = std::make_unique<nonregular::NamedPipe> (folder.getChildFile ("2.syx"));

        const auto before = storedSlots (sim);
        const auto status = runUpload (names, firstSlot);
        EXPECT_EQ (status.text, "Message timed out");
        EXPECT_EQ (status.index, 2);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence (1));
        EXPECT_EQ (newSlotOffsets (before, storedSlots (sim), firstSlot), (std::set<int>{ 0 }));

        juce::MemoryBlock stored;
        ASSERT_TRUE (sim.getStoredIR (firstSlot, stored));
        EXPECT_TRUE (stored == irfile::littleEndianBytes (firstIR, 8192));
    }
}

TEST_F (CommThreadTest, AFileCutInsideItsLastDataMessageIsNotStoredWhereverTheCutFalls)
{
    // A full 2048-word file: a 12-byte start message, eight data messages of 1290 bytes
    // announcing 256 words each, and the end message. A download that broke off inside
    // the last data message leaves that message without its F7, and it still announces
    // all 256 words.
    constexpr size_t lastDataStart = 12 + 7 * 1290;
    constexpr size_t dataMessageSize = 1290;
    const auto whole = testbytes::of (irfile::goodFile (irfile::makeWords (2048, 7)));
    ASSERT_EQ (whole.size(), lastDataStart + dataMessageSize + 13);
    ASSERT_EQ (whole[lastDataStart + 5], 0x7B);
    ASSERT_EQ (whole[lastDataStart + dataMessageSize - 1], 0xF7);

    // The cuts that leave the message's last byte but one equal to the checksum of the
    // bytes before it: the cut message passes the checksum test and would decode with
    // zeros for the words it lost.
    struct CutCase
    {
        juce::String name;
        size_t keptBytes; // of the last data message
    };

    std::vector<CutCase> cases;

    for (size_t kept = 2; kept < dataMessageSize; ++kept)
    {
        juce::uint8 sum = 0;

        for (size_t i = 0; i + 2 < kept; ++i)
            sum ^= whole[lastDataStart + i];

        if ((sum & 0x7F) == whole[lastDataStart + kept - 2])
            cases.push_back ({ "cut after " + juce::String ((int) kept) + " bytes of the last data message", kept });
    }

    // For these words 12 of the cuts do so; without them the test shows nothing.
    ASSERT_FALSE (cases.empty());

    // At the message boundary in front of the last data message: start and seven whole
    // data messages, no end message, so 256 of the announced words are missing.
    cases.push_back ({ "cut right after the seventh data message's F7", 0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();

        const testbytes::Bytes cut (whole.begin(), whole.begin() + (std::ptrdiff_t) (lastDataStart + c.keptBytes));
        const auto names = writeFiles ({ { "cut.syx", juce::MemoryBlock (cut.data(), cut.size()) } });

        const auto status = runUpload (names, 2048);
        EXPECT_EQ (status.text, "Message timed out");
        EXPECT_EQ (status.index, 1);
        EXPECT_EQ (sim.getReceivedCount(), 0u);
    }

    EXPECT_TRUE (sim.getStoredIRs().empty());
}

TEST_F (CommThreadTest, AFileOverTheSizeLimitEndsTheRunWithNothingSent)
{
    struct SizeCase
    {
        const char* name;
        juce::int64 size;
        bool expectStored;
    };

    const SizeCase cases[]{
        { "exactly the limit", irFileByteLimit, true },
        { "one byte over the limit", irFileByteLimit + 1, false },
        { "a sparse file of 3 GiB", juce::int64{ 3 } << 30, false },
    };

    int firstSlot = 2100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        ++firstSlot;

        const auto words = irfile::makeWords (2048, (juce::uint32) firstSlot);
        ASSERT_TRUE (irfile::writeAtEndOfHole (folder.getChildFile ("big.syx"), c.size, irfile::goodFile (words)));
        ASSERT_EQ (folder.getChildFile ("big.syx").getSize(), c.size);

        const auto status = runUpload ({ "big.syx" }, firstSlot);
        EXPECT_EQ (status.text, c.expectStored ? "All files successfully submitted" : "Message timed out");
        EXPECT_EQ (status.index, 1);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence (c.expectStored ? 1 : 0));

        juce::MemoryBlock stored;
        EXPECT_EQ (sim.getStoredIR (firstSlot, stored), c.expectStored);

        if (c.expectStored)
        {
            EXPECT_TRUE (stored == irfile::littleEndianBytes (words, 8192));
        }
    }
}

TEST_F (CommThreadTest, UploadsTheListedFileWhateverItsNameLooksLikeToPathHelpers)
{
    // Names that File's path helpers treat specially. Each file lies in the folder, and a
    // decoy of the same name, with other words, in the working directory: a name taken
    // for a path of its own would upload the decoy.
    const juce::StringArray names{ "~cab.syx", "~.syx", "..cab.syx", ".cab.syx", "...syx", " cab.syx", "cab .syx" };

    const auto workingDirectory = folder.getChildFile ("working directory");
    ASSERT_TRUE (workingDirectory.createDirectory().wasOk());
    const ScopedWorkingDirectory scopedWorkingDirectory (workingDirectory);

    std::vector<juce::MemoryBlock> expectedIRs;

    for (int n = 0; n < names.size(); ++n)
    {
        const auto listed = irfile::makeWords (512, (juce::uint32) (100 + n));
        ASSERT_TRUE (irfile::writeTo (exactlyIn (folder, names[n]), irfile::goodFile (listed)));
        ASSERT_TRUE (irfile::writeTo (exactlyIn (workingDirectory, names[n]),
                                      irfile::goodFile (irfile::makeWords (512, (juce::uint32) (200 + n)))));
        expectedIRs.push_back (irfile::littleEndianBytes (listed, 8192));
    }

    const auto status = runUpload (names, 2048);
    EXPECT_EQ (status.text, "All files successfully submitted");
    EXPECT_EQ (status.index, names.size());

    for (int n = 0; n < names.size(); ++n)
    {
        SCOPED_TRACE ("\"" + names[n] + "\"");
        juce::MemoryBlock stored;
        ASSERT_TRUE (sim.getStoredIR (2048 + n, stored));
        EXPECT_TRUE (stored == expectedIRs[(size_t) n]);
    }
}

TEST_F (CommThreadTest, AFailedStepStopsTheFileAndTheRun)
{
    struct StepCase
    {
        const char* name;
        int command;
        int occurrence; // of that command number in the run, 0-based
        Behaviour answer;
        std::vector<int> expectedCommands;
        std::set<int> expectedSlotOffsets;
    };

    const StepCase cases[]{
        { "chunk 3 of the second file answered with status 2", 72, 11, Behaviour::replyWithStatus (2), uploadSequence (1, { 71, 72, 72, 72, 72 }), { 0 } },
        { "chunk 3 answered only by a status answer with result 0", 72, 11, Behaviour::statusAnswerWith (0), uploadSequence (1, { 71, 72, 72, 72, 72 }), { 0 } },
        { "chunk 0 answered only by a status answer with result 4", 72, 8, Behaviour::statusAnswerWith (4), uploadSequence (1, { 71, 72 }), { 0 } },
        { "the second file's 71 answered with status 1", 71, 1, Behaviour::replyWithStatus (1), uploadSequence (1, { 71 }), { 0 } },
        { "the second file's 73 answered with status 3", 73, 1, Behaviour::replyWithStatus (3), uploadSequence (2), { 0 } },
    };

    int firstSlot = 2048;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        firstSlot += 10;
        const auto target = c.command;
        const auto occurrence = c.occurrence;
        const auto answer = c.answer;
        std::atomic<int> seen{ 0 };

        // Occurrences count from the start of the simulator, so count this run's own.
        sim.setCommandBehaviourFunction ([&seen, target, occurrence, answer] (const SimulatedProcessor::Command& cmd, int)
                                             -> std::optional<Behaviour>
                                         {
            if (cmd.command != target)
                return {};

            return seen++ == occurrence ? std::optional<Behaviour> (answer) : std::nullopt; });

        std::vector<juce::MemoryBlock> irs;
        const auto names = writeThreeGoodFiles (irs);
        const auto before = storedSlots (sim);
        const auto status = runUpload (names, firstSlot);
        sim.setCommandBehaviourFunction (nullptr);

        EXPECT_EQ (status.text, "Message timed out");
        EXPECT_EQ (status.index, 2);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), c.expectedCommands);
        EXPECT_EQ (newSlotOffsets (before, storedSlots (sim), firstSlot), c.expectedSlotOffsets);
    }
}

TEST_F (CommThreadTest, CancelIsReadAtEachFileAndAfterEachChunk)
{
    struct CancelCase
    {
        const char* name;
        int command;
        int occurrence;
        const char* expectedText;
        int expectedIndex;
        std::vector<int> expectedCommands;
        std::set<int> expectedSlots;
    };

    const CancelCase cases[]{
        { "during the second file's 71: its chunk 0 still goes", 71, 1, "Thread exited", 2, uploadSequence (1, { 71, 72 }), { 0 } },
        { "during chunk 3 of the second file", 72, 11, "Thread exited", 2, uploadSequence (1, { 71, 72, 72, 72, 72 }), { 0 } },
        { "during the second file's 73: the third is read but not sent", 73, 1, "Thread exited", 3, uploadSequence (2), { 0, 1 } },
        { "during the last file's 73: the run ends normally", 73, 2, "All files successfully submitted", 3, uploadSequence (3), { 0, 1, 2 } },
    };

    int firstSlot = 4000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        firstSlot += 10;
        std::vector<juce::MemoryBlock> irs;
        const auto names = writeThreeGoodFiles (irs);

        worker = std::make_unique<CommThread>();
        auto* w = worker.get();
        const auto target = c.command;
        const auto occurrence = c.occurrence;
        std::atomic<int> seen{ 0 };

        // The page's Cancel arrives while the worker waits for the named command's reply.
        sim.setCommandBehaviourFunction ([w, &seen, target, occurrence] (const SimulatedProcessor::Command& cmd, int)
                                             -> std::optional<Behaviour>
                                         {
            if (cmd.command == target && seen++ == occurrence)
                w->signalThreadShouldExit();

            return {}; });

        const auto before = storedSlots (sim);
        ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, firstSlot));
        ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
        sim.setCommandBehaviourFunction (nullptr);

        const auto status = statusOf (*worker);
        EXPECT_EQ (status.text, c.expectedText);
        EXPECT_EQ (status.index, c.expectedIndex);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), c.expectedCommands);
        EXPECT_EQ (newSlotOffsets (before, storedSlots (sim), firstSlot), c.expectedSlots);
    }
}

TEST_F (CommThreadTest, SlotIndicesRunOnPastTheBankButStayBelow6144)
{
    struct SlotCase
    {
        const char* name;
        int firstSlot;
        int files;
        const char* expectedText;
        int expectedIndex;
        std::set<int> expectedSlots;
    };

    const SlotCase cases[]{
        { "last slot of User 2 runs on past the user banks", 4095, 3, "All files successfully submitted", 3, { 4095, 4096, 4097 } },
        { "two files fit below the limit, the third is not sent", 6142, 3, "Message timed out", 2, { 6142, 6143 } },
        { "a first index at the limit sends nothing", 6144, 1, "Message timed out", 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim.clearReceived();
        const auto ir = irfile::makeWords (512, (juce::uint32) c.firstSlot);
        std::vector<std::pair<juce::String, juce::MemoryBlock>> files;

        for (int f = 0; f < c.files; ++f)
            files.push_back ({ "ir" + juce::String (f) + ".syx", irfile::goodFile (ir) });

        const auto before = storedSlots (sim);
        const auto status = runUpload (writeFiles (files), c.firstSlot);
        EXPECT_EQ (status.text, c.expectedText);
        EXPECT_EQ (status.index, c.expectedIndex);
        EXPECT_EQ (status.count, c.files);
        EXPECT_EQ (newSlotOffsets (before, storedSlots (sim), 0), c.expectedSlots);
        EXPECT_EQ (commandNumbers (sim.getReceivedCommands()), uploadSequence ((int) c.expectedSlots.size()));
    }
}

TEST_F (CommThreadTest, AnEmptyListSendsNothingAndSucceeds)
{
    const auto status = runUpload ({}, 2048);
    EXPECT_FALSE (status.running);
    EXPECT_EQ (status.text, "All files successfully submitted");
    EXPECT_EQ (status.index, 0);
    EXPECT_EQ (status.count, 0);
    EXPECT_EQ (sim.getReceivedCount(), 0u);
}

TEST_F (CommThreadTest, StartsAreRefusedWhileTheThreadRuns)
{
    const auto names = writeFiles ({ { "one.syx", irfile::goodFile (irfile::makeWords (100, 4)) } });

    // The device holds its answer to the 71 until the test has tried to start again.
    sim.setCommandBehaviour (71, Behaviour::silent());

    worker = std::make_unique<CommThread>();
    ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, 2500));
    ASSERT_TRUE (sim.waitForReceivedCount (1, runBoundMs));

    EXPECT_FALSE (worker->startIRTransfer (folder.getFullPathName(), { "one.syx", "one.syx" }, 3000));
    EXPECT_FALSE (worker->startDeviceQuery());
    EXPECT_EQ (worker->getMode(), CommThread::irTransferMode);

    sim.resetCommandBehaviours();
    const auto held = sim.getReceivedCommands();
    ASSERT_EQ (commandNumbers (held), (std::vector<int>{ 71 }));
    sim.sendToHost (SimulatedProcessor::makeCommandReply (held[0]));

    ASSERT_TRUE (worker->waitForThreadToExit (runBoundMs));
    const auto status = statusOf (*worker);
    EXPECT_EQ (status.text, "All files successfully submitted");
    EXPECT_EQ (status.count, 1);
    EXPECT_EQ (storedSlots (sim), (std::set<int>{ 2500 }));
}

//==============================================================================
// A request held for a silent device stays in the engine until the engine goes, so each
// shutdown case runs as a test of its own (its own process and engine).
namespace
{
enum class StopCall
{
    frameworkStopThread, // the framework's stop, which kills a thread that has not ended in time
    stopWorker           // what the connection panel calls at shutdown; it never kills
};

struct ShutdownCase
{
    const char* name;
    bool query;
    bool engineStopped; // a port set to NONE: the engine keeps the request unsent
    StopCall stop;
};

void PrintTo (const ShutdownCase& c, std::ostream* os)
{
    *os << c.name;
}

const ShutdownCase shutdownCases[]{
    { "UploadEngineRunningStopThread", false, false, StopCall::frameworkStopThread },
    { "UploadEngineRunningStopWorker", false, false, StopCall::stopWorker },
    { "QueryEngineRunningStopThread", true, false, StopCall::frameworkStopThread },
    { "UploadEngineStoppedStopThread", false, true, StopCall::frameworkStopThread },
    { "QueryEngineStoppedStopWorker", true, true, StopCall::stopWorker },
};
} // namespace

class CommThreadShutdownTest : public CommThreadTest,
                               public ::testing::WithParamInterface<ShutdownCase>
{
};

TEST_P (CommThreadShutdownTest, OnlyTheStopEndsAWaitOnASilentDeviceAndTheEngineReleasesTheRequest)
{
    const auto& c = GetParam();
    const auto killsBefore = forcedThreadKillCount();

    if (c.query)
        sim.setAnswersDeviceQuery (false);
    else
        sim.setCommandBehaviour (71, Behaviour::silent());

    const auto names = writeFiles ({ { "one.syx", irfile::goodFile (irfile::makeWords (100, 8)) } });

    worker = std::make_unique<CommThread>();

    if (c.query)
        ASSERT_TRUE (worker->startDeviceQuery());
    else
        ASSERT_TRUE (worker->startIRTransfer (folder.getFullPathName(), names, 2048));

    ASSERT_TRUE (sim.waitForReceivedCount (1, runBoundMs));

    if (c.engineStopped)
        engine->stopProcessing();

    // The device never answers and the engine's clock stands still, so the request can
    // neither complete nor time out: the stop is all that can end the wait. The bound
    // only guards against a hang. stopThread kills a worker that has not ended by then
    // (and returns false); stopWorker never kills it.
    const bool ended = c.stop == StopCall::frameworkStopThread ? worker->stopThread (runBoundMs)
                                                               : worker->stopWorker (runBoundMs);
    ASSERT_TRUE (ended) << "the stop did not end the worker's wait";
    ASSERT_FALSE (worker->isThreadRunning());

    if (c.query)
    {
        int model = 99;
        EXPECT_FALSE (worker->getQueryResult (model));
        EXPECT_EQ (model, -1);
    }
    else
    {
        const auto status = statusOf (*worker);
        EXPECT_EQ (status.text, "Thread exited");
        EXPECT_EQ (status.index, 1);
    }

    EXPECT_EQ (sim.getReceivedCount(), 1u);

    // The worker left its wait while the engine still held the request, unanswered and
    // not timed out, and kept it rather than free it under the engine.
    const auto kept = CommThreadTestAccess::abandonedRequests (*worker);
    ASSERT_EQ (kept.size(), 1u);
    const auto& request = *kept.front();
    EXPECT_TRUE (request.isQueued());
    EXPECT_EQ (request.getRawState(), SysExTransaction::pending);
    EXPECT_EQ (request.getNumReplies(), 0u);
    EXPECT_EQ (testbytes::of (request.message), testbytes::of (sim.getReceived().front()));

    // The engine checks what it holds on every pass; a few passes by hand (a freed
    // request would show under AddressSanitizer).
    engine->stopProcessing();

    for (int i = 0; i < 3; ++i)
        engine->processMessages();

    // The engine's deletion releases the request as timed out; the worker, deleted after
    // the engine as the connection panel does, frees it.
    MidiProcessing::deleteInstance();
    EXPECT_FALSE (request.isQueued());
    EXPECT_EQ (request.getState(), SysExTransaction::timedOut);
    EXPECT_EQ (request.getNumReplies(), 0u);
    worker.reset();

    EXPECT_EQ (forcedThreadKillCount(), killsBefore) << "a thread was killed instead of ending on its own";
}

INSTANTIATE_TEST_SUITE_P (Cases, CommThreadShutdownTest, ::testing::ValuesIn (shutdownCases),
                          [] (const ::testing::TestParamInfo<ShutdownCase>& param)
                          { return std::string (param.param.name); });

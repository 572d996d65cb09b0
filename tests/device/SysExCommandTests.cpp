/*
 * Tests the function-1 command codec: building commands from the shared outgoing record, parsing
 * messages into records, 8-to-7 bit packing, name conversion and command-number reading. Expected
 * bytes come from local helpers (referencePack, appendGroups, envelope) that pack and frame data
 * without calling the code under test. Builders read and update outgoingCommand, and reply parsing
 * writes lastCommandReply, both guarded by commandRecordLock, so tests seed those records through
 * setOutgoing and setLastReply first. Several tests depend on which fields a builder keeps from
 * earlier calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>
#include "device/SysExCodec.h"
#include "support/TestBytes.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using testbytes::Bytes;

namespace
{
/** Bit-stream packer used to make test inputs independently of the code under test. */
Bytes referencePack (const Bytes& data)
{
    // Each input byte is split into its 8 bits, most significant first, into one flat bit list.
    std::vector<int> bits;

    for (auto b : data)
        for (int k = 7; k >= 0; --k)
            bits.push_back ((b >> k) & 1);

    // Pads with zero bits to a multiple of 7, so n bytes give (8n + 6) / 7 groups; e.g. 3 bytes
    // are 24 bits, padded to 28, giving 4 packed bytes.
    while (bits.size() % 7 != 0)
        bits.push_back (0);

    Bytes packed;

    // Each run of 7 bits, first bit highest, becomes one packed byte below 0x80.
    for (size_t i = 0; i < bits.size(); i += 7)
    {
        int v = 0;
        for (size_t k = 0; k < 7; ++k)
            v = (v << 1) | bits[i + k];
        packed.push_back ((juce::uint8) v);
    }

    return packed;
}

// Writes value as count 7-bit groups, lowest group first; bits above 7 * count are dropped.
void appendGroups (Bytes& out, juce::uint32 value, int count)
{
    for (int k = 0; k < count; ++k)
        out.push_back ((juce::uint8) ((value >> (7 * k)) & 0x7F));
}

/** A complete function-1 message with the given fields and packed bytes. */
Bytes envelope (int command, int p2, juce::uint32 p3, int status, int length, const Bytes& packed)
{
    // Field layout: command, a zero p1 and p2 take 2 groups each, p3 takes 5, status and length 2
    // each, 15 bytes in all, followed by the packed data as given.
    Bytes payload;
    appendGroups (payload, (juce::uint32) command, 2);
    appendGroups (payload, 0, 2);
    appendGroups (payload, (juce::uint32) p2, 2);
    appendGroups (payload, p3, 5);
    appendGroups (payload, (juce::uint32) status, 2);
    appendGroups (payload, (juce::uint32) length, 2);
    payload.insert (payload.end(), packed.begin(), packed.end());
    // With no data the framed result is 23 bytes, as the 22-byte test asserts before dropping the
    // last byte.
    return testbytes::frame (SysEx::modelVornex3, 0x01, payload);
}

// The declared length always matches the data, and the data is packed by the reference packer
// rather than the codec.
Bytes reply (int status, const Bytes& data)
{
    return envelope (CMD_QUERY_STATUS, 0, 0, status, (int) data.size(), referencePack (data));
}

// Byte i is the low 8 bits of i * 37 + seed, e.g. pattern (3, 5) gives 5, 42, 79; different seeds
// give distinguishable chunks.
Bytes pattern (size_t count, int seed)
{
    Bytes bytes (count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (juce::uint8) ((int) i * 37 + seed);
    return bytes;
}

// Text is copied over 32 spaces, so the result is 32 bytes padded with spaces; the text must fit
// in 32 bytes.
Bytes nameBytes (const char* text)
{
    Bytes bytes (32, ' ');
    for (size_t i = 0; text[i] != 0; ++i)
        bytes[i] = (juce::uint8) text[i];
    return bytes;
}

// Takes only the first count data bytes, so comparisons ignore whatever lies past the length under
// test.
Bytes dataOf (const SysExCommand& c, int count)
{
    return Bytes (c.data, c.data + count);
}

// Every field is set to a non-default value, and data bytes run from 1 to 251 and are never zero,
// so a cleared, overwritten or kept byte shows up in comparisons.
SysExCommand sentinelRecord()
{
    SysExCommand c;
    c.command = 99;
    c.p1 = 7;
    c.p2 = 9;
    c.p3 = 123456u;
    c.status = 3;
    c.length = 5;
    for (int i = 0; i < SysExCommand::maxDataLength; ++i)
        c.data[i] = (juce::uint8) (i % 251 + 1);
    return c;
}

::testing::AssertionResult sameRecord (const SysExCommand& a, const SysExCommand& b)
{
    // Compares every field and then the whole data array, not just the first length bytes, so
    // stray writes past the length are caught too.
    if (a.command != b.command || a.p1 != b.p1 || a.p2 != b.p2 || a.p3 != b.p3
        || a.status != b.status || a.length != b.length)
        return ::testing::AssertionFailure() << "fields differ: command " << a.command << "/" << b.command
                                             << " p3 " << a.p3 << "/" << b.p3 << " length " << a.length << "/" << b.length;

    if (std::memcmp (a.data, b.data, sizeof (a.data)) != 0)
        return ::testing::AssertionFailure() << "data differ";

    return ::testing::AssertionSuccess();
}

// outgoingCommand and lastCommandReply are shared with the codec under commandRecordLock, so tests
// seed them under the same lock.
void setOutgoing (const SysExCommand& c)
{
    const juce::ScopedLock sl (commandRecordLock);
    outgoingCommand = c;
}

void setLastReply (const SysExCommand& c)
{
    const juce::ScopedLock sl (commandRecordLock);
    lastCommandReply = c;
}

// Fails the current test if parsing fails, but still returns the record so the caller's checks
// run.
SysExCommand parsed (const juce::MidiMessage& m)
{
    SysExCommand c;
    EXPECT_TRUE (parseCommandMessage (m, &c));
    return c;
}
} // namespace

//==============================================================================
TEST (SysExCommand, SelectPresetFromFreshRecordsIsTheKnown23Bytes)
{
    // A default record fixes the kept fields, so the select-preset message carries no data and
    // must match the 23 known bytes exactly.
    setOutgoing (SysExCommand{});

    juce::MidiMessage m;
    ASSERT_TRUE (buildSelectPresetCommand (m, 300));
    EXPECT_EQ (testbytes::of (m), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x2C, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0xF7 }));
}

// One builder call with the fields it must write; fields a case copies from the sentinel are the
// ones that builder is expected to keep.
struct BuilderCase
{
    const char* name;
    std::function<bool (juce::MidiMessage&)> build;
    int command, p2;
    juce::uint32 p3;
    int length;
    Bytes data; // the first length data bytes expected
};

TEST (SysExCommand, BuildersSetTheirCommandsFieldsAndKeepEveryOther)
{
    // The sentinel's length is 5, so builders that keep data send 23 + (8 * 5 + 6) / 7 = 29 bytes.
    const auto kept = sentinelRecord();
    const auto keptData = dataOf (kept, kept.length);
    // 1024 bytes is the largest data length the codec accepts, giving 23 + 1171 = 1194-byte IR
    // data messages.
    const auto chunk = pattern (1024, 5);

    // Cases using kept.length and keptData expect the builder to leave the data alone; the name
    // cases expect 32 bytes and IR data 1024.
    const BuilderCase cases[]{
        { "scene", [] (auto& m)
          { return buildSelectSceneCommand (m, 4); },
          CMD_SET_SCENE, 0, 4u, kept.length, keptData },
        { "save", [] (auto& m)
          { return buildSavePresetCommand (m, 12); },
          CMD_SAVE_PRESET, 0, 12u, kept.length, keptData },
        { "select", [] (auto& m)
          { return buildSelectPresetCommand (m, 300); },
          CMD_SELECT_PRESET, 0, 300u, kept.length, keptData },
        { "preset name", [] (auto& m)
          { return buildPresetNameCommand (m, "Lead"); },
          CMD_SET_PRESET_NAME, 0, kept.p3, 32, nameBytes ("Lead") },
        { "scene name", [] (auto& m)
          { return buildSceneNameCommand (m, 2, "Verse"); },
          CMD_SET_SCENE_NAME, 2, kept.p3, 32, nameBytes ("Verse") },
        { "status", [] (auto& m)
          { return buildStatusQueryCommand (m); },
          CMD_QUERY_STATUS, 0, kept.p3, kept.length, keptData },
        { "IR begin", [] (auto& m)
          { return buildIRBeginCommand (m); },
          CMD_IR_BEGIN, 0, 0u, kept.length, keptData },
        { "IR data", [&chunk] (auto& m)
          { return buildIRDataCommand (m, chunk.data()); },
          CMD_IR_DATA, 0, 0u, 1024, chunk },
        { "IR store", [] (auto& m)
          { return buildIRStoreCommand (m, 1500); },
          CMD_IR_STORE, 0, 1500u, kept.length, keptData },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the same sentinel so one builder's writes cannot leak into the
        // next case.
        setOutgoing (kept);

        juce::MidiMessage m;
        ASSERT_TRUE (c.build (m));
        // 23 fixed bytes plus the packed data; e.g. a 32-byte name gives 23 + 37 = 60.
        EXPECT_EQ (m.getRawDataSize(), 23 + (8 * c.length + 6) / 7);
        EXPECT_TRUE (hasValidSysExChecksum (m));

        const auto sent = parsed (m);
        EXPECT_EQ (sent.command, c.command);
        // The sentinel holds p1 7, so 0 here shows every builder resets p1.
        EXPECT_EQ (sent.p1, 0);
        EXPECT_EQ (sent.p2, c.p2);
        EXPECT_EQ (sent.p3, c.p3);
        EXPECT_EQ (sent.status, kept.status); // builders never write the status
        EXPECT_EQ (sent.length, c.length);
        EXPECT_EQ (dataOf (sent, c.length), c.data);

        // The fields stay in outgoingCommand for the commands that keep them.
        const juce::ScopedLock sl (commandRecordLock);
        EXPECT_EQ (outgoingCommand.command, c.command);
        EXPECT_EQ (outgoingCommand.p3, c.p3);
        EXPECT_EQ (outgoingCommand.status, kept.status);
        EXPECT_EQ (outgoingCommand.length, c.length);
        EXPECT_EQ (dataOf (outgoingCommand, c.length), c.data);
    }
}

TEST (SysExCommand, KeptDataAndParameterTravelWithLaterCommands)
{
    // From a default record, the steps below trace fields carried from one builder call to the
    // next.
    setOutgoing (SysExCommand{});
    juce::MidiMessage m;

    // A select-preset after a preset name repeats the name: 60 bytes.
    buildPresetNameCommand (m, "Clean");
    buildSelectPresetCommand (m, 300);
    EXPECT_EQ (m.getRawDataSize(), 60);
    // Offset 19 holds the two length groups: 6 header bytes, then command, p1 and p2 (2 each) and
    // p3 (5) fill bytes 6 to 18.
    EXPECT_EQ (read7BitField (m, 19, 2), 32u);
    EXPECT_EQ (dataOf (parsed (m), 32), nameBytes ("Clean"));

    // A scene name after select preset 300 carries p3 300.
    buildSceneNameCommand (m, 1, "Chorus");
    EXPECT_EQ (parsed (m).p3, 300u);

    // After an upload the store and a status query repeat the last chunk: 1194 bytes.
    buildIRBeginCommand (m);
    // Eight chunks with different seeds; only the last, seed 7, stays in the record, which the
    // query check relies on.
    for (int i = 0; i < 8; ++i)
    {
        const auto chunk = pattern (1024, i);
        buildIRDataCommand (m, chunk.data());
    }
    buildIRStoreCommand (m, 2048);
    // 1194 is 23 + 1171, the packed size of the last chunk's 1024 bytes.
    EXPECT_EQ (m.getRawDataSize(), 1194);

    buildStatusQueryCommand (m);
    EXPECT_EQ (m.getRawDataSize(), 1194);
    const auto query = parsed (m);
    // The status query keeps p3, so the store's 2048 travels with it.
    EXPECT_EQ (query.p3, 2048u);
    EXPECT_EQ (dataOf (query, 1024), pattern (1024, 7));
}

TEST (SysExCommand, BuildersOnTwoThreadsNeverMixTheirFields)
{
    setOutgoing (SysExCommand{});
    const auto chunk = pattern (1024, 1);
    // Counts messages whose parsed fields differ from what this thread's builder set, which would
    // mean the other thread's writes got into them.
    std::atomic<int> mixed{ 0 };

    constexpr int rounds = 2000;
    // The worker spins until go is set, so both loops start at about the same time and overlap.
    std::atomic<bool> go{ false };

    std::thread worker ([&]
                        {
        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
        {
            juce::MidiMessage m;
            buildIRDataCommand (m, chunk.data());
            SysExCommand c;
            // IR data must carry p3 0 and length 1024 whatever the main thread's select-preset
            // calls leave in the shared record.
            if (! parseCommandMessage (m, &c) || c.command != CMD_IR_DATA || c.p3 != 0u || c.length != 1024)
                ++mixed;
        } });

    go = true;

    for (int i = 0; i < rounds; ++i)
    {
        juce::MidiMessage m;
        buildSelectPresetCommand (m, 100 + i);
        SysExCommand c;
        // Each round selects a new preset number, so a p3 from another round or thread shows as a
        // mismatch.
        if (! parseCommandMessage (m, &c) || c.command != CMD_SELECT_PRESET || c.p3 != (juce::uint32) (100 + i))
            ++mixed;
    }

    worker.join();
    EXPECT_EQ (mixed.load(), 0);

    // What the worker left behind is kept for the next command on this thread.
    juce::MidiMessage m;
    // After the worker's first IR data the shared length is 1024, and select preset keeps it, so
    // the query has 1024 bytes whichever thread ran last.
    buildStatusQueryCommand (m);
    EXPECT_EQ (m.getRawDataSize(), 1194);
}

TEST (SysExCommand, BuildRefusesMissingRecordOrLengthOutOfRange)
{
    // A recognizable prior message shows that a refused build leaves the output untouched.
    const auto before = testbytes::message ({ 0xF0, 0x7E, 0xF7 });
    auto record = sentinelRecord();

    // Valid lengths are 0 to 1024; -1, 1025 and a far larger value must each fail.
    for (int length : { -1, 1025, 40000 })
    {
        record.length = length;
        auto out = before;
        EXPECT_FALSE (buildCommandMessage (out, &record)) << length;
        EXPECT_EQ (testbytes::of (out), testbytes::of (before)) << length;
    }

    auto out = before;
    // A null record is refused the same way.
    EXPECT_FALSE (buildCommandMessage (out, nullptr));
    EXPECT_EQ (testbytes::of (out), testbytes::of (before));
}

//==============================================================================
TEST (SysExCommand, PackedSizesFollowTheSevenToEightRule)
{
    // Packed size is (8 * count + 6) / 7; e.g. 8 bytes are 64 bits, filling 10 groups of 7 with 6
    // fill bits.
    const struct
    {
        int count, packed;
    } cases[]{ { 1, 2 }, { 3, 4 }, { 7, 8 }, { 8, 10 }, { 32, 37 }, { 1024, 1171 } };

    for (const auto& c : cases)
    {
        const auto data = pattern ((size_t) c.count, 3);
        // One guard byte past the expected size detects writes beyond it.
        Bytes packed ((size_t) c.packed + 1, 0xEE);
        EXPECT_EQ (pack8To7 (data.data(), c.count, packed.data()), c.packed) << c.count;
        EXPECT_EQ (packed.back(), 0xEE) << "wrote past " << c.packed;
        packed.pop_back();
        EXPECT_EQ (packed, referencePack (data)) << c.count;

        // Same guard for unpacking, which must return the original count.
        Bytes unpacked ((size_t) c.count + 1, 0xEE);
        EXPECT_EQ (unpack7To8 (packed.data(), c.packed, unpacked.data()), c.count) << c.count;
        EXPECT_EQ (unpacked.back(), 0xEE) << "wrote past " << c.count;
        unpacked.pop_back();
        EXPECT_EQ (unpacked, data) << c.count;
    }
}

TEST (SysExCommand, PackingVectors)
{
    // Hand-worked vectors: seven 0xFF bytes are 56 set bits, exactly eight groups of 0x7F; 0x80 is
    // a 1 then seven zeros, padded to 14 bits it packs to 0x40 0x00, and 0x01 to 0x00 0x40.
    const struct
    {
        Bytes data, packed;
    } cases[]{
        { Bytes (7, 0xFF), Bytes (8, 0x7F) },
        { { 0x80 }, { 0x40, 0x00 } },
        { { 0x61, 0x62, 0x63 }, { 0x30, 0x58, 0x4C, 0x30 } },
        { { 0x01 }, { 0x00, 0x40 } },
    };

    for (const auto& c : cases)
    {
        Bytes out (c.packed.size());
        EXPECT_EQ (pack8To7 (c.data.data(), (int) c.data.size(), out.data()), (int) c.packed.size());
        EXPECT_EQ (out, c.packed);
    }

    // Unpacking drops the four fill bits, whatever they hold.
    for (juce::uint8 last : Bytes{ 0x30, 0x3F })
    {
        // Three bytes are 24 bits in four groups of 7, so the last group ends in 4 fill bits; 0x30
        // and 0x3F differ only there.
        const Bytes packed{ 0x30, 0x58, 0x4C, last };
        // The fourth byte keeps 0xEE, showing only 3 bytes are written.
        Bytes out (4, 0xEE);
        EXPECT_EQ (unpack7To8 (packed.data(), 4, out.data()), 3);
        EXPECT_EQ (out, (Bytes{ 0x61, 0x62, 0x63, 0xEE }));
    }

    Bytes out (4, 0xEE);
    const Bytes some{ 1, 2, 3 };
    // A null input or a zero count returns 0 and writes nothing, as the final check on out shows.
    EXPECT_EQ (pack8To7 (nullptr, 4, out.data()), 0);
    EXPECT_EQ (pack8To7 (some.data(), 0, out.data()), 0);
    EXPECT_EQ (unpack7To8 (some.data(), 0, out.data()), 0);
    EXPECT_EQ (out, Bytes (4, 0xEE));
}

TEST (SysExCommand, RandomRecordsSurviveBuildAndParse)
{
    // A fixed seed makes every run use the same records.
    juce::Random random (20240611);

    for (int round = 0; round < 50; ++round)
    {
        SysExCommand sent;
        sent.command = random.nextInt (16384);
        sent.p1 = random.nextInt (16384);
        sent.p2 = random.nextInt (16384);
        sent.p3 = (juce::uint32) random.nextInt64();
        sent.status = random.nextInt (16384);
        // Round 0 uses the largest length, 1024, so the maximum size is covered at least once.
        sent.length = round == 0 ? 1024 : random.nextInt (1025);
        for (auto& b : sent.data)
            b = (juce::uint8) random.nextInt (256);

        juce::MidiMessage m;
        ASSERT_TRUE (buildCommandMessage (m, &sent));

        // Every byte between the leading 0xF0 and the last byte must be below 0x80, packed data
        // and checksum included.
        for (int i = 1; i < m.getRawDataSize() - 1; ++i)
            ASSERT_LT (m.getRawData()[i], 0x80) << "byte " << i;

        // Parsing into the sentinel shows which data bytes the parser clears or keeps.
        auto received = sentinelRecord();
        ASSERT_TRUE (parseCommandMessage (m, &received));

        auto expected = sent;
        // A zero length leaves the received data as the sentinel's; any other length zeroes every
        // data byte past it.
        if (sent.length == 0)
            std::memcpy (expected.data, received.data, sizeof (expected.data)); // data is kept
        else
            std::fill (expected.data + sent.length, std::end (expected.data), juce::uint8 (0));

        EXPECT_TRUE (sameRecord (received, expected)) << "length " << sent.length;
    }
}

//==============================================================================
TEST (SysExCommand, ParseRejectsMalformedEnvelopesWithoutTouchingTheRecord)
{
    // 32 data bytes pack to 37, so the good reply is 23 + 37 = 60 bytes.
    const auto good = reply (0, pattern (32, 9));
    ASSERT_EQ (good.size(), 60u);

    auto notF0 = good;
    notF0[0] = 0x90;
    auto function2 = good;
    // Byte 5 is the function byte; only function 1 is parsed.
    function2[5] = 0x02;
    // 21 bytes end on the last length group, one byte short of the 22 the parser needs.
    const Bytes shortOne (good.begin(), good.begin() + 21);
    // 1172 packed bytes would suffice for 1025 data bytes, (8200 + 6) / 7 = 1172, so only the
    // declared length is out of range.
    const auto declares1025 = envelope (CMD_QUERY_STATUS, 0, 0, 0, 1025, Bytes (1172, 0x11));
    // 32 declared bytes need 37 packed bytes; 20 and 36 are both too few, the second by one.
    const auto tooFewPacked = envelope (CMD_QUERY_STATUS, 0, 0, 0, 32, Bytes (20, 0x11));
    const auto oneShort = envelope (CMD_QUERY_STATUS, 0, 0, 0, 32, Bytes (36, 0x11));

    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[]{
        { "not F0", notF0 },
        { "three bytes", { 0xF0, 0x01, 0xF7 } },
        { "21 bytes", shortOne },
        { "function 2", function2 },
        { "declares 1025", declares1025 },
        { "32 declared, 20 packed", tooFewPacked },
        { "32 declared, 36 packed", oneShort },
    };

    for (const auto& c : cases)
    {
        auto record = sentinelRecord();
        EXPECT_FALSE (parseCommandMessage (testbytes::message (c.bytes), &record)) << c.name;
        // The sentinel must survive every rejection unchanged, field by field and byte by byte.
        EXPECT_TRUE (sameRecord (record, sentinelRecord())) << c.name;
    }

    // A null record is refused even for a well-formed message.
    EXPECT_FALSE (parseCommandMessage (testbytes::message (good), nullptr));
}

// Every field up to the length lies in the first 21 bytes, so 22 bytes are enough: here
// the checksum, without an end byte.
TEST (SysExCommand, ParseAcceptsAnEnvelopeOfExactly22Bytes)
{
    auto bytes = envelope (CMD_SET_SCENE, 5, 300, 2, 0, {});
    ASSERT_EQ (bytes.size(), 23u);
    // Dropping the last byte leaves 22 bytes ending in the checksum.
    bytes.pop_back();

    auto record = sentinelRecord();
    ASSERT_TRUE (parseCommandMessage (testbytes::message (bytes), &record));

    auto expected = sentinelRecord(); // data kept: the envelope declares none
    expected.command = CMD_SET_SCENE;
    expected.p1 = 0;
    expected.p2 = 5;
    expected.p3 = 300u;
    expected.status = 2;
    expected.length = 0;
    EXPECT_TRUE (sameRecord (record, expected));
}

TEST (SysExCommand, ParseIgnoresHeaderModelAndChecksum)
{
    // p3 and status take their largest values: 0xFFFFFFFF in 5 groups and 16383, the most 14 bits
    // can hold.
    auto bytes = envelope (CMD_SET_SCENE, 5, 0xFFFFFFFFu, 16383, 0, {});
    // Changes a maker-header byte and the model and flips one checksum bit; parsing still
    // succeeds, so none of these are checked.
    bytes[2] = 0x11;
    bytes[4] = 0x7F;
    bytes[bytes.size() - 2] ^= 0x01;

    SysExCommand c;
    ASSERT_TRUE (parseCommandMessage (testbytes::message (bytes), &c));
    EXPECT_EQ (c.command, CMD_SET_SCENE);
    EXPECT_EQ (c.p2, 5);
    EXPECT_EQ (c.p3, 0xFFFFFFFFu);
    EXPECT_EQ (c.status, 16383);
}

TEST (SysExCommand, ReplyOf1024BytesFillsDataAndStopsThere)
{
    // Bytes placed right after the record catch a parse that writes more than 1024 data bytes.
    struct Guarded
    {
        SysExCommand record;
        juce::uint8 after[16];
    } g;
    std::fill (std::begin (g.after), std::end (g.after), juce::uint8 (0xEE));

    const auto data = pattern (1024, 4);
    ASSERT_TRUE (parseCommandMessage (testbytes::message (reply (0, data)), &g.record));
    EXPECT_EQ (g.record.length, 1024);
    EXPECT_EQ (dataOf (g.record, 1024), data);
    EXPECT_EQ (Bytes (std::begin (g.after), std::end (g.after)), Bytes (16, 0xEE));
}

TEST (SysExCommand, DataIsClearedForNewDataAndKeptForNone)
{
    SysExCommand c;
    // A full 1024-byte reply first puts old data in bytes 32 onwards, so the next step's clearing
    // is visible.
    ASSERT_TRUE (parseCommandMessage (testbytes::message (reply (0, pattern (1024, 2))), &c));

    ASSERT_TRUE (parseCommandMessage (testbytes::message (reply (0, pattern (32, 6))), &c));
    EXPECT_EQ (dataOf (c, 32), pattern (32, 6));
    // The 32-byte reply zeroes all 992 bytes after its data.
    EXPECT_EQ (Bytes (c.data + 32, c.data + 1024), Bytes (992, 0));

    // A reply declaring no data updates length and status but leaves the 32 bytes from before.
    ASSERT_TRUE (parseCommandMessage (testbytes::message (reply (4, {})), &c));
    EXPECT_EQ (c.length, 0);
    EXPECT_EQ (c.status, 4);
    EXPECT_EQ (dataOf (c, 32), pattern (32, 6));
}

//==============================================================================
TEST (SysExCommand, ReplyStatusIsParsedIntoTheSharedRecord)
{
    // Seeding with the sentinel makes both replacement and keeping of data visible.
    setLastReply (sentinelRecord());

    // The reply is parsed into lastCommandReply and its status, 0 here, is returned.
    EXPECT_EQ (getCommandReplyStatus (testbytes::message (reply (0, pattern (32, 8)))), 0);

    Bytes out (40, 0xEE);
    // Copies the stored reply's 32 data bytes and returns its status; bytes from 32 on keep 0xEE.
    EXPECT_EQ (copyCommandReplyData (out.data()), 0);
    EXPECT_EQ (Bytes (out.begin(), out.begin() + 32), pattern (32, 8));
    EXPECT_EQ (Bytes (out.begin() + 32, out.end()), Bytes (8, 0xEE));

    EXPECT_EQ (getCommandReplyStatus (testbytes::message (reply (12, {}))), 12);
    Bytes none (4, 0xEE);
    // With length 0 nothing is copied, but the status 12 is still returned.
    EXPECT_EQ (copyCommandReplyData (none.data()), 12);
    EXPECT_EQ (none, Bytes (4, 0xEE));

    const juce::ScopedLock sl (commandRecordLock);
    EXPECT_EQ (lastCommandReply.command, CMD_QUERY_STATUS);
    EXPECT_EQ (lastCommandReply.length, 0);
    EXPECT_EQ (dataOf (lastCommandReply, 32), pattern (32, 8)); // a reply without data keeps the old data
}

TEST (SysExCommand, RejectedReplyIsNeverSuccessAndLeavesTheSharedRecord)
{
    setLastReply (sentinelRecord());

    auto statusMessage = reply (0, {});
    statusMessage[5] = 0x0E; // another function echoing the same bytes

    // Three rejects: a wrong function byte, a two-byte message, and thirty zero bytes with no
    // leading 0xF0.
    for (const auto& bytes : { statusMessage, Bytes{ 0xF0, 0xF7 }, Bytes (30, 0x00) })
    {
        const int status = getCommandReplyStatus (testbytes::message (bytes));
        EXPECT_EQ (status, invalidCommandReplyStatus);
        // The failure value must differ from 0, the success status, so a rejection cannot be read
        // as success.
        EXPECT_NE (status, 0);
    }

    const juce::ScopedLock sl (commandRecordLock);
    // None of the rejected messages changed the shared record.
    EXPECT_TRUE (sameRecord (lastCommandReply, sentinelRecord()));
}

TEST (SysExCommand, CopyOfReplyDataCopiesOnlyItsLength)
{
    auto record = sentinelRecord();
    // Length 3 copies the sentinel's first three data bytes, 1, 2, 3, and returns status 2.
    record.length = 3;
    record.status = 2;
    setLastReply (record);

    Bytes out (5, 0xEE);
    EXPECT_EQ (copyCommandReplyData (out.data()), 2);
    EXPECT_EQ (out, (Bytes{ 1, 2, 3, 0xEE, 0xEE }));

    record.length = 5000; // filled in place with a bad length: at most the record's data
    setLastReply (record);
    Bytes big (1030, 0xEE);
    copyCommandReplyData (big.data());
    // The six bytes past index 1023 keep their 0xEE fill.
    EXPECT_EQ (Bytes (big.begin() + 1024, big.end()), Bytes (6, 0xEE));
}

//==============================================================================
TEST (SysExCommand, NamesBecome32BytesOfSevenBitText)
{
    // Expected names: trailing whitespace dropped, leading spaces kept, padding with spaces to 32
    // and cutting at 32 characters; the last case expects each character's low seven bits, 0xE9 &
    // 0x7F = 0x69 and 0x263A & 0x7F = 0x3A.
    const struct
    {
        juce::String name;
        Bytes expected;
    } cases[]{
        { "Clean", nameBytes ("Clean") },
        { "Lead\t", nameBytes ("Lead") },
        { "  Pad \r\n ", nameBytes ("  Pad") },
        { "", nameBytes ("") },
        { "0123456789abcdefghijklmnopqrstuvwxyzABCD", nameBytes ("0123456789abcdefghijklmnopqrstuv") },
        { juce::String::charToString (0xE9) + "t" + juce::String::charToString (0x263A), nameBytes ("it:") },
    };

    for (const auto& c : cases)
    {
        // The 33rd byte guards against writing more than 32.
        Bytes out (33, 0xEE);
        EXPECT_TRUE (toSysExName (c.name, out.data()));
        EXPECT_EQ (out.back(), 0xEE) << c.name;
        out.pop_back();
        EXPECT_EQ (out, c.expected) << c.name;
    }
}

TEST (SysExCommand, CommandNumberNeedsNineBytesF0AndFunctionOne)
{
    // The number is read from bytes 6 and 7 as two 7-bit groups, low first: 0x27 + 0x01 * 128 =
    // 167. An 8-byte message, function 2 or a first byte other than 0xF0 fail and leave number at
    // -5.
    const struct
    {
        Bytes bytes;
        bool ok;
        int number;
    } cases[]{
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0x27, 0xF7 }, false, -5 },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0x27, 0x01, 0xF7 }, true, 167 },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x27, 0x01, 0xF7 }, false, -5 },
        { { 0xF1, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0x27, 0x01, 0xF7 }, false, -5 },
    };

    for (const auto& c : cases)
    {
        int number = -5;
        EXPECT_EQ (getCommandNumber (testbytes::message (c.bytes), number), c.ok);
        EXPECT_EQ (number, c.number);
    }
}
